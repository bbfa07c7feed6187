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

// Buffer sizes: a compressed block, an unpacked record (640 x 480 x 3), a
// package directory (512 entries of 12 bytes) and 256 colour words.
constexpr int32_t packed_buf_size = 307200;
constexpr int32_t pixel_buf_size = 921600;
constexpr int32_t dir_buf_size = 6144;
constexpr int32_t clut_buf_size = 512;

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

// Little-endian fields of the input formats, read byte by byte so that any
// alignment works.
inline uint32_t load_le16(const uint8_t *p) { return p[0] | p[1] << 8; }
inline uint32_t load_le24(const uint8_t *p) { return load_le16(p) | uint32_t{p[2]} << 16; }
inline uint32_t load_le32(const uint8_t *p) { return load_le24(p) | uint32_t{p[3]} << 24; }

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

// Decoding.
int32_t unpack_block(uint8_t *dest);
void convert_record(const char *base_name, int32_t entry_index);

// Bitmap output.
void build_output_path(char *path, const char *base_name, int32_t entry_index);
void write_rgb_bmp(const char *base_name, int32_t entry_index);
void write_indexed_bmp(const char *base_name, int32_t entry_index, int32_t colours);
void put_le16(int32_t v);
void put_le32(uint32_t v);

// Room for exe_dir + base_name + a two-character suffix + ".BMP": each part
// is shorter than path_max, so an assembled path is never cut. A path longer
// than the host allows simply fails to open.
constexpr size_t output_path_size = 2 * path_max + 8;

// Host layer: asks the user for the input file. Returns false when the
// choice was cancelled or could not be offered; on true, path holds the
// chosen file's full path.
bool open_file_dialog(char *path, size_t size);
