// paco patch's jobs, below its command line (command_patch.cpp): make
// compares two files (or the track files of two images) in large
// sequential reads and writes their patches; apply checks a patch against
// its image and writes the result into a new file or in place, read back
// before it counts. The formats are src/patch's; the files are these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PatchFormat { by_name, ppf, xdelta };

struct PatchMakeOptions {
    std::string original, edited, output;
    PatchFormat format = PatchFormat::by_name;
    bool description_given = false;
    std::string description;
    std::string diz;  // the FILE_ID.DIZ file's path, "" for none
    bool undo = false;
};

// One patch written, for one pair of files.
struct MadePatch {
    std::string patch;  // its path
    std::string file;   // the original file it patches
    uint64_t file_length = 0;
    uint32_t sector_size = 0;  // 0: no disc image
    uint64_t differing_bytes = 0, differing_sectors = 0;
    bool has_block = false;  // PPF's validation block
};

struct PatchMakeResult {
    std::vector<MadePatch> made;
    std::vector<std::string> alike;  // files (track files) with no differences: no patch
};

// False, with the reason in `error` and no patch written, when the inputs
// cannot be compared or a patch cannot be written.
bool make_patches(const PatchMakeOptions &options, PatchMakeResult &result, std::string &error);

struct PatchApplyOptions {
    std::string image, patch, output;
    bool in_place = false, undo = false, dry_run = false;
};

struct PatchApplyResult {
    std::string file;          // the file patched
    uint32_t sector_size = 0;  // 0: no disc image
    uint64_t changed_sectors = 0;
    uint64_t bytes = 0;  // that change
    size_t records = 0;  // or windows
    bool windows = false;  // a VCDIFF's
};

// False, with the reason in `error`, when the patch cannot be read, does
// not belong to the image, or the result cannot be written and read back;
// nothing is written then.
bool apply_patch(const PatchApplyOptions &options, PatchApplyResult &result, std::string &error);
