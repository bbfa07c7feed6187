// The benchmarks drive the library directly and never ask for a file.
#include "paco2bmp.h"

bool open_file_dialog(char *, size_t) { return false; }
