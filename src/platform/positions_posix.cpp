// POSIX hosts: off_t is 64 bits wide (_FILE_OFFSET_BITS=64).
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "positions_host.h"

// Seeking and telling go through the stream's own position, while the positioned read goes to its
// descriptor and moves neither.
bool seek_64(FILE *file, int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence) == 0; }

bool tell_64(FILE *file, uint64_t &position) {
    const off_t at = ftello(file);
    // Unchecked, a failed -1 would become position 2^64 - 1.
    if (at < 0) return false;
    position = static_cast<uint64_t>(at);
    return true;
}

long long read_some_at(FILE *file, uint64_t offset, uint8_t *bytes, size_t length) {
    ssize_t got;
    // A signal that interrupts the read before any byte came is no failure.
    do
        got = pread(fileno(file), bytes, length, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}
