// The package reader: tells a package from a single block, loads each block
// into packed_buf and hands what unpacks to the record conversion.
#include <cstring>

#include "paco2bmp.h"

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

// Loads size bytes from offset into packed_buf. A failed positioning or a
// short read leaves packed_len at what actually arrived.
static void load_block(uint64_t offset, uint32_t size) {
    packed_len = 0;
    if (seek_input(static_cast<int64_t>(offset), SEEK_SET) != 0) return;
    packed_len = static_cast<int32_t>(fread(packed_buf, 1, size, in_file));
}

// A directory larger than dir_buf is read as far as dir_buf reaches; entries
// that lie beyond the bytes read cannot be located and end the walk.
static void read_directory() {
    uint32_t entry_count = load_le16(packed_buf + 8);
    uint32_t dir_size = load_le24(packed_buf + 16);
    // Taken now: the first block loaded overwrites the header in packed_buf.
    walk_data_base = load_le24(packed_buf + 20);

    if (dir_size > dir_buf_size) dir_size = dir_buf_size;
    size_t dir_len = fread(dir_buf, 1, dir_size, in_file);
    uint32_t entries_read = static_cast<uint32_t>(dir_len / dir_entry_size);
    if (entry_count > entries_read) entry_count = entries_read;
    walk_entry_count = entry_count;
}

void begin_walk() {
    walk_entry_count = 0;
    walk_data_base = 0;
    size_t header_len = fread(packed_buf, 1, package_header_size, in_file);
    input_is_package = header_len >= 4 && memcmp(packed_buf, "PACO", 4) == 0;
    if (!input_is_package) {
        walk_entry_count = 1;
        return;
    }
    // A package whose header is cut short has no directory to walk.
    if (header_len == package_header_size) read_directory();
}

int32_t walk_entry_index(uint32_t k) { return input_is_package ? static_cast<int32_t>(k) : -1; }

static bool pass(PassOver reason) {
    pass_over = reason;
    return false;
}

static bool load_package_entry(uint32_t k) {
    const uint8_t *entry = dir_buf + k * dir_entry_size;
    const uint64_t offset = walk_data_base + load_le32(entry);
    const uint32_t block_size = load_le24(entry + 4);
    entry_outcome.offset = offset;
    entry_outcome.size = block_size;
    // The offset is a 32-bit sum; one that overflows names no position.
    if (offset > UINT32_MAX) return pass(PassOver::block_offset_over_32_bits);
    if (block_size > packed_buf_size) return pass(PassOver::block_over_limit);
    load_block(offset, block_size);
    return true;
}

static bool load_single_block() {
    entry_outcome.offset = 0;
    if (seek_input(0, SEEK_END) != 0) return pass(PassOver::block_beyond_file);
    const int64_t file_len = input_position();
    if (file_len < 0) return pass(PassOver::block_beyond_file);
    entry_outcome.size = file_len;
    if (file_len > packed_buf_size) return pass(PassOver::block_over_limit);
    load_block(0, static_cast<uint32_t>(file_len));
    return true;
}

bool load_entry(uint32_t k) {
    entry_outcome = EntryOutcome{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    pass_over = PassOver::none;
    packed_len = 0;
    if (!(input_is_package ? load_package_entry(k) : load_single_block())) return false;
    entry_outcome.loaded = packed_len;
    return true;
}

bool unpack_entry() {
    if (packed_len > 0) entry_outcome.method = packed_buf[0] & 0x7F;
    const int32_t result = unpack_block(pixel_buf);
    entry_outcome.length = result;
    if (result == 0) pass_over = PassOver::empty_record;
    if (packed_len == 0 && entry_outcome.size == 0) pass_over = PassOver::empty_block;
    return result > 0;
}

void walk_entry(const char *base_name, uint32_t k) {
    if (load_entry(k) && unpack_entry()) convert_record(base_name, walk_entry_index(k));
}

void extract_file(const char *in_path) {
    static char name[path_max];
    snprintf(name, sizeof name, "%s", in_path);
    derive_base_name(name);

    begin_walk();
    for (uint32_t k = 0; k < walk_entry_count; k++) walk_entry(name, k);
}
