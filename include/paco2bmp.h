// paco2bmp: turns the image records packed in a game's data files into BMP files.
//
// The whole run works on the state declared here: three heap buffers obtained
// once, a colour-table array, the executable's folder, the two streams and the
// size of the image being written. Every failure prints one line on standard
// output and ends the process with exit code 1.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats.h"

// Longest path, terminating NUL included, that the host can open.
#if defined(_WIN32)
constexpr size_t path_max = 260;
#else
constexpr size_t path_max = PATH_MAX;
#endif

// The one rule for what a path scan treats as a folder separator. Windows
// knows the drive colon and the backslash; a forward slash is an ordinary
// character there. POSIX hosts add their own separator, the forward slash.
constexpr bool is_path_separator(char c) {
#if defined(_WIN32)
    return c == ':' || c == '\\';
#else
    return c == ':' || c == '\\' || c == '/';
#endif
}

// The working state below is defined in src/driver/working_state.cpp.

// Working buffers, obtained by extract_main before any input is read.
extern uint8_t *packed_buf;
extern uint8_t *pixel_buf;
extern uint8_t *dir_buf;
// Bytes actually loaded into packed_buf for the current block, and bytes
// unpack_block produced in pixel_buf: every read of a block or a record stays
// below these.
extern int32_t packed_len;
extern int32_t pixel_len;

// Colour tables of the last indexed record; never cleared during a run.
extern uint8_t clut_buf[clut_buf_size];
// Folder of the running executable with its trailing separator, or empty.
extern char exe_dir[path_max];

extern FILE *in_file;
extern FILE *out_file;

// Size of the image being handed to a writer.
extern int32_t image_width;
extern int32_t image_height;

// Driver.
[[noreturn]] void extract_main(int argc, char **argv);
void extract_file(const char *in_path);
void derive_base_name(char *name);
// The input file as the host knows it, defined per host in
// src/platform/input_file_*.cpp. True when an opened stream is a folder, told
// from what the host knows of it rather than by reading: a byte read from a
// pipe cannot be put back.
bool stream_is_folder(FILE *stream);
// in_file's position in 64 bits: a block may begin anywhere a 32-bit sum
// reaches. seek_input takes fseek's origins and returns 0 when it worked;
// input_position returns -1 on failure.
int seek_input(int64_t position, int origin);
int64_t input_position();

// The walk, step by step, for tools that look at each entry on its way
// (extract_file is begin_walk, then walk_entry for every entry). begin_walk
// reads the header and directory from in_file and sets input_is_package and
// walk_entry_count: the entries the walk visits, 1 for a single block.
void begin_walk();
extern bool input_is_package;
extern uint32_t walk_entry_count;
// The package's data_base, to which every block_offset is added (0 for a
// single block).
extern uint64_t walk_data_base;
// Entry k's output suffix: its directory position, or -1 for a single block.
int32_t walk_entry_index(uint32_t k);
// Entry k in full: load_entry, unpack_entry and, when both hold, the record
// conversion with its writer.
void walk_entry(const char *base_name, uint32_t k);
// Locates entry k and loads its block into packed_buf; false when the entry
// is passed over before anything is unpacked.
bool load_entry(uint32_t k);
// Unpacks the loaded block into pixel_buf; false when it is passed over.
bool unpack_entry();

// Why the walk passed the current entry over; `none` once it reached a
// writer. The program itself never reports it: tools that list a package do.
enum class PassOver : uint8_t {
    none,
    block_offset_over_32_bits,  // data_base + block_offset needs more than 32 bits
    block_over_limit,           // block_size, or a single-block file, over 307,200 bytes
    block_beyond_file,          // not one byte of the block could be read
    empty_block,                // block_size 0, or an empty single-block file
    unknown_method,             // method number above 2
    stored_length_zero,         // method 0 with stored length 0
    stored_beyond_block,        // method 0 stored length past the loaded bytes
    stream_without_end_code,    // the stream, or an opcode's operands, run past the loaded bytes
    output_over_limit,          // unpacking would write past 921,600 bytes
    reference_before_start,     // a back reference reaches before the first output byte
    empty_record,               // the stream ends at once: nothing unpacked
    record_head_cut,            // the record ends inside its 20-byte head (or before the mode)
    unknown_mode,               // pixel mode other than 2, 8 and 9
    colour_tables_outside,      // the colour tables run past the unpacked bytes
    pixel_block_outside,        // the pixel block's head lies past the unpacked bytes
    pixel_rows_outside,         // the pixel rows run past the unpacked bytes
    direct_colour_over_limit,   // a mode-2 image of more than 307,200 pixels
};
extern PassOver pass_over;
// A few words for the reason, without the numbers the caller knows.
const char *pass_over_text(PassOver reason);

// What the walk learnt of the current entry, field by field as it gets
// there; -1 where it did not get that far.
struct EntryOutcome {
    int64_t offset;      // file offset of the block
    int64_t size;        // block size (file length for a single block)
    int32_t loaded;      // bytes that arrived in packed_buf
    int32_t method;      // method number, bits 0-6 of the method byte
    int32_t length;      // unpack_block's result
    int32_t mode;        // pixel mode
    int32_t width;       // image width in pixels
    int32_t height;      // image height in rows
    int32_t clut_width;  // colours per table
    int32_t clut_rows;   // number of tables
    int32_t colours;     // colour words the BMP palette is made from
};
extern EntryOutcome entry_outcome;

// Whether the writers create files. Off, a writer only names its file: the
// walk decides every outcome exactly as it does when writing.
extern bool writing_files;
// Where failures are reported; standard output unless a tool chooses
// standard error.
extern FILE *message_stream;
// Null in paco2bmp. A tool that reports failures its own way sets it: a
// writer whose file cannot be created (`opened` false) or written to its end
// (`opened` true, the stream already closed) calls it with the path and the
// system's error number (0 when none is known) before its own message. The
// hook is not meant to return (it ends the run or throws); if it does, the
// writer goes on as without it.
extern void (*output_failure_hook)(const char *path, bool opened, int error_number);

// Decoding.
int32_t unpack_block(uint8_t *dest);
void convert_record(const char *base_name, int32_t entry_index);

// Bitmap output.
void build_output_path(char *path, const char *base_name, int32_t entry_index);
void write_rgb_bmp(const char *base_name, int32_t entry_index);
void write_indexed_bmp(const char *base_name, int32_t entry_index, int32_t colours);
void put_le16(int32_t v);
void put_le32(uint32_t v);

// How write_rgb_bmp widens colour15 words to triplets: plain C, or on x86
// SSE2 or AVX2, each where the processor has it. At `unset` the first 24-bit
// image takes the widest way widening_runs allows; tests set each way in
// turn and compare the files.
enum class Widening : uint8_t { unset, plain, sse2, avx2 };
extern Widening widening;
bool widening_runs(Widening way);

// Room for exe_dir + base_name + a two-character suffix + ".BMP": each part
// is shorter than path_max, so an assembled path is never cut. A path longer
// than the host allows simply fails to open.
constexpr size_t output_path_size = 2 * path_max + 8;

// Host layer: asks the user for the input file. Returns false when the
// choice was cancelled or could not be offered; on true, path holds the
// chosen file's full path.
bool open_file_dialog(char *path, size_t size);
