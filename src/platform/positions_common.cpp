// What positions share on every host: the failure put in words. Both hosts'
// seeks are C library calls, whose reason is in errno.
#include <cerrno>
#include <cstring>

#include "host_positions.h"

bool seek_to(FILE *file, uint64_t offset, std::string &error) {
    if (seek_to(file, offset)) return true;
    error = "cannot go to byte " + std::to_string(offset) + " (" + strerror(errno) + ")";
    return false;
}
