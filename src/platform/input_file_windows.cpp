// paco2bmp's input file on Windows: what the host knows of an opened stream,
// and positions in 64 bits (the long that fseek takes has 32 bits there).
#include <sys/stat.h>

#include "paco2bmp.h"

bool stream_is_folder(FILE *stream) {
    struct _stat st;
    return _fstat(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

int seek_input(int64_t position, int origin) { return _fseeki64(in_file, position, origin); }
int64_t input_position() { return _ftelli64(in_file); }
