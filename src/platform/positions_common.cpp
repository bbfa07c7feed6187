// What positions are on every host, built on the host's 64-bit seek and
// tell (positions_host.h).
#include <cerrno>
#include <cstring>

#include "host_positions.h"
#include "positions_host.h"

bool seek_to(FILE *file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) && seek_64(file, static_cast<int64_t>(offset), SEEK_SET);
}

// Both hosts' seeks are C library calls, whose reason is in errno.
bool seek_to(FILE *file, uint64_t offset, std::string &error) {
    if (seek_to(file, offset)) return true;
    error = "cannot go to byte " + std::to_string(offset) + " (" + strerror(errno) + ")";
    return false;
}

bool read_at(FILE *file, uint64_t offset, uint8_t *bytes, size_t length) {
    while (length > 0) {
        const long long got = read_some_at(file, offset, bytes, length);
        if (got <= 0) {
            if (got == 0) errno = 0;
            return false;
        }
        offset += static_cast<uint64_t>(got);
        bytes += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool stream_length(FILE *file, uint64_t &length) {
    if (!seek_64(file, 0, SEEK_END) || !tell_64(file, length)) return false;
    rewind(file);
    return true;
}
