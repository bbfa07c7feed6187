// The whole working state of a run, defined in one place; include/paco2bmp.h
// says what each part holds. Everything starts at zero: no buffer, no stream,
// an empty exe_dir and an empty colour table.
#include "paco2bmp.h"

uint8_t *packed_buf;
uint8_t *pixel_buf;
uint8_t *dir_buf;
// Bytes that actually arrived, which a short read leaves below the block's size; load_entry zeroes
// it first, so a block passed over leaves 0.
int32_t packed_len;
int32_t pixel_len;

uint8_t clut_buf[clut_buf_size];
char exe_dir[path_max];

FILE *in_file;
FILE *out_file;

int32_t image_width;
int32_t image_height;

// Set by begin_walk from the first four bytes; when false, the walk has one entry, the whole file,
// with index -1.
bool input_is_package;
uint32_t walk_entry_count;
// Kept in 64 bits so that adding an entry's 32-bit offset cannot wrap before the range check: 0x20
// + 0xFFFFFFF0 gives 0x100000010, which is refused.
uint64_t walk_data_base;
PassOver pass_over;
// load_entry resets the fields to -1, so a step that was not reached stays distinguishable from a
// result of 0.
EntryOutcome entry_outcome;

bool writing_files = true;
Widening widening = Widening::unset;
FILE *message_stream = stdout;
void (*output_failure_hook)(const char *path, bool opened, int error_number) = nullptr;

const char *pass_over_text(PassOver reason) {
    switch (reason) {
    case PassOver::none: return "written";
    case PassOver::block_offset_over_32_bits: return "block offset beyond 32 bits";
    case PassOver::block_over_limit: return "block larger than 307,200 bytes";
    case PassOver::block_beyond_file: return "block beyond the end of the file";
    // Replaces empty_record in unpack_entry when the block's size is 0.
    case PassOver::empty_block: return "empty block";
    case PassOver::unknown_method: return "unknown method";
    case PassOver::stored_length_zero: return "stored length 0";
    case PassOver::stored_beyond_block: return "stored record longer than the block";
    case PassOver::stream_without_end_code: return "stream ends without its end code";
    case PassOver::output_over_limit: return "output larger than 921,600 bytes";
    case PassOver::reference_before_start: return "back reference before the start of the output";
    case PassOver::empty_record: return "nothing unpacked";
    case PassOver::record_head_cut: return "record shorter than its header";
    case PassOver::unknown_mode: return "unknown pixel mode";
    case PassOver::colour_tables_outside: return "colour table outside the record";
    case PassOver::pixel_block_outside: return "pixel block outside the record";
    case PassOver::pixel_rows_outside: return "pixel rows outside the record";
    case PassOver::direct_colour_over_limit: return "direct-colour image over 307,200 pixels";
    }
    // Reached only by a value with no case above; the switch has no default.
    return "unknown reason";
}
