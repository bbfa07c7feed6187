// POSIX hosts: off_t is 64 bits wide (_FILE_OFFSET_BITS=64).
#include <sys/types.h>

#include "host_positions.h"

bool seek_to(FILE *file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool stream_length(FILE *file, uint64_t &length) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    if (end < 0) return false;
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}
