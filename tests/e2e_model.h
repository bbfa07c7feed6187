// What the end-to-end tests expect of a run: images described by their own
// pixels and colours, the records and blocks made from them, and the BMP
// files a run must write, built here independently of the program's writer.
// Also the built program installed in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

// One image as a record holds it. Mode 2 keeps a colour15 word per pixel;
// modes 8 and 9 keep a colour-table index per pixel (one per pixel here, the
// record packs mode 8 two to a byte) and the record's colour tables.
struct TestImage {
    int mode = 2;
    int width = 0, height = 0;
    std::vector<uint16_t> pixels15;
    Bytes indices;
    uint16_t colours_per_table = 0;
    uint8_t tables = 0;
    std::vector<uint16_t> clut;
};

// Mode 2 image of width x height with varied colours, bit 15 set on some.
TestImage direct_image(int width, int height, uint32_t seed);
// Mode 9 (width even) or mode 8 (width a multiple of 4) image whose record
// carries `tables` colour tables of `colours_per_table` words; the pixels
// use indices below min(colours_per_table, 16 for mode 8, 256 for mode 9).
TestImage indexed_image(int mode, int width, int height, uint16_t colours_per_table,
                        uint32_t seed, uint8_t tables = 1);

Bytes image_record(const TestImage &image);
// The record stored (method byte 0x00 or 0x80) or encoded (1, 2, 0x81, 0x82).
Bytes image_block(const TestImage &image, uint8_t method_byte);

// clut_buf as a run leaves it: zeros at the start, and each indexed record
// overwrites its first words with that record's colour tables.
struct Palette {
    std::vector<uint16_t> words = std::vector<uint16_t>(256, 0);
    void take(const TestImage &image);
};

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb &o) const { return red == o.red && green == o.green && blue == o.blue; }
};
// A colour15 word widened by shift: 5-bit channels moved to the top of a byte.
Rgb widen(uint16_t colour15);
// The colour the image shows at (x, y), top row 0, with palette as the run
// left it after taking this image.
Rgb pixel_colour(const TestImage &image, const Palette &palette, int x, int y);

// The BMP file for image: 24-bit for mode 2, 8-bit for 9, 4-bit for 8.
Bytes expected_bmp(const TestImage &image, const Palette &palette);

// "0A" for 10, "G0" for 256: the output name suffix of a package entry.
std::string entry_suffix(int entry_index);

// A package's entries: the block stored at each directory position and, when
// the program must write a file for it, the image it shows.
struct PackageEntry {
    Bytes block;
    bool written = false;
    TestImage image;
};
PackageEntry image_entry(const TestImage &image, uint8_t method_byte);
PackageEntry skipped_entry(const Bytes &block);

Bytes package_of(const std::vector<PackageEntry> &entries);
// A package whose last block begins at file position `last_at`, far behind
// the others: `head` holds the header, the directory and the other blocks,
// `tail` the last block. For files written sparse.
struct FarPackage {
    Bytes head, tail;
};
FarPackage package_with_last_block_at(const std::vector<PackageEntry> &entries, uint32_t last_at);
// Output name -> bytes that a run over these entries writes; an
// entry_index of -1 for a single-block file.
using FileMap = std::map<std::string, Bytes>;
FileMap expected_files(const std::string &base_name, const std::vector<PackageEntry> &entries);
FileMap expected_single(const std::string &base_name, const TestImage &image);

// The built program copied into <root>/bin, with <root>/work as a separate
// working folder, both fresh.
struct ProgramFolder {
    ProgramFolder();
    explicit ProgramFolder(const std::string &bin_below_root);
    TempDir root;
    std::string bin, work, exe;
};

// The folder holds exactly `files` (besides the names in `ignore`), each
// with exactly the bytes given.
::testing::AssertionResult folder_holds(const std::string &dir, const FileMap &files,
                                        const std::vector<std::string> &ignore = {"paco2bmp"});

// A relative folder path of exactly `length` characters: folder names of
// `each` characters (the last one shorter) joined by '/'.
std::string deep_path(size_t length, size_t each = 200);

// Removes everything but the program from its folder, between runs.
void remove_outputs(const std::string &dir);

// The program's failure messages, up to the path in brackets.
extern const char open_error[];            // "file open error!["
extern const char write_error[];           // "file write error!["
extern const char create_error_rgb[];      // "file create error![" (24-bit files)
extern const char create_error_indexed[];  // "file create errror.[" (8- and 4-bit files)
// One message line: the head above, the path, "]" and a line end.
std::string message(const char *head, const std::string &path);

// A run that ended by itself with exit code 0 and printed nothing at all.
void expect_success(const RunResult &r);
// A run that ended by itself with exit code 1, printing exactly `out` on
// standard output and nothing on standard error.
void expect_failure(const RunResult &r, const std::string &out);

// The base name of an input path the test did not spell out itself (one
// under the temporary folder): the text between the last '/' in front of
// the first full stop and that full stop.
std::string base_of(const std::string &path);
