// paco2bmp's input file on POSIX hosts: what the host knows of an opened
// stream, and positions in 64 bits (the build's off_t has 64 bits).
#include <sys/stat.h>
#include <sys/types.h>

#include "paco2bmp.h"

static_assert(sizeof(off_t) >= sizeof(int64_t), "the build needs a 64-bit off_t");

bool stream_is_folder(FILE *stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

int seek_input(int64_t position, int origin) { return fseeko(in_file, position, origin); }
int64_t input_position() { return ftello(in_file); }
