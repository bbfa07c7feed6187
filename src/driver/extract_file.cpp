// The package reader: tells a package from a single block, loads each block
// into packed_buf and hands what unpacks to the record conversion.
#include <cstring>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include "paco2bmp.h"

constexpr int32_t header_size = 28;
constexpr int32_t dir_entry_size = 12;

// Cuts the input path down to the stem of every output name, in place: the
// text between the last separator in front of the path's first full stop and
// that full stop. The first full stop of the whole path counts, so a dotted
// folder name cuts the path inside that folder's name.
void derive_base_name(char *name) {
    char *stop = strchr(name, '.');
    if (stop != nullptr) *stop = '\0';
    for (size_t i = strlen(name); i > 0; i--) {
        if (is_path_separator(name[i - 1])) {
            memmove(name, name + i, strlen(name + i) + 1);
            return;
        }
    }
}

// Positions and the length query in 64 bits: a block may begin anywhere a
// 32-bit sum reaches, and the long that fseek takes has 32 bits on Windows.
// POSIX hosts build with a 64-bit off_t.
#if defined(_WIN32)
static int seek_input(int64_t position, int origin) { return _fseeki64(in_file, position, origin); }
static int64_t input_position() { return _ftelli64(in_file); }
#else
static_assert(sizeof(off_t) >= sizeof(int64_t), "the build needs a 64-bit off_t");
static int seek_input(int64_t position, int origin) { return fseeko(in_file, position, origin); }
static int64_t input_position() { return ftello(in_file); }
#endif

// Loads size bytes from offset into packed_buf. A failed positioning or a
// short read leaves packed_len at what actually arrived.
static void load_block(uint64_t offset, uint32_t size) {
    packed_len = 0;
    if (seek_input(static_cast<int64_t>(offset), SEEK_SET) != 0) return;
    packed_len = static_cast<int32_t>(fread(packed_buf, 1, size, in_file));
}

static void unpack_and_convert(const char *base_name, int32_t entry_index) {
    if (unpack_block(pixel_buf) > 0) convert_record(base_name, entry_index);
}

// A directory larger than dir_buf is read as far as dir_buf reaches; entries
// that lie beyond the bytes read cannot be located and end the walk.
static void walk_package(const char *base_name) {
    uint32_t entry_count = load_le16(packed_buf + 8);
    uint32_t dir_size = load_le24(packed_buf + 16);
    uint64_t data_base = load_le24(packed_buf + 20);

    if (dir_size > dir_buf_size) dir_size = dir_buf_size;
    size_t dir_len = fread(dir_buf, 1, dir_size, in_file);
    uint32_t entries_read = static_cast<uint32_t>(dir_len / dir_entry_size);
    if (entry_count > entries_read) entry_count = entries_read;

    for (uint32_t k = 0; k < entry_count; k++) {
        const uint8_t *entry = dir_buf + k * dir_entry_size;
        uint64_t offset = data_base + load_le32(entry);
        uint32_t block_size = load_le24(entry + 4);
        // The offset is a 32-bit sum; one that overflows names no position.
        if (offset > UINT32_MAX || block_size > packed_buf_size) continue;
        load_block(offset, block_size);
        unpack_and_convert(base_name, static_cast<int32_t>(k));
    }
}

static void read_single_block(const char *base_name) {
    if (seek_input(0, SEEK_END) != 0) return;
    const int64_t file_len = input_position();
    if (file_len < 0 || file_len > packed_buf_size) return;
    load_block(0, static_cast<uint32_t>(file_len));
    unpack_and_convert(base_name, -1);
}

void extract_file(const char *in_path) {
    static char name[path_max];
    snprintf(name, sizeof name, "%s", in_path);
    derive_base_name(name);

    size_t header_len = fread(packed_buf, 1, header_size, in_file);
    bool is_package = header_len >= 4 && memcmp(packed_buf, "PACO", 4) == 0;
    if (!is_package) {
        read_single_block(name);
        return;
    }
    // A package whose header is cut short has no directory to walk.
    if (header_len == header_size) walk_package(name);
}
