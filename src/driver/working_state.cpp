// The whole working state of a run, defined in one place; include/paco2bmp.h
// says what each part holds. Everything starts at zero: no buffer, no stream,
// an empty exe_dir and an empty colour table.
#include "paco2bmp.h"

uint8_t *packed_buf;
uint8_t *pixel_buf;
uint8_t *dir_buf;
int32_t packed_len;
int32_t pixel_len;

uint8_t clut_buf[clut_buf_size];
char exe_dir[path_max];

FILE *in_file;
FILE *out_file;

int32_t image_width;
int32_t image_height;
