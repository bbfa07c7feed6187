// POSIX hosts: fmemopen reads the bytes in place.
#include <cerrno>
#include <cstring>

#include "host_memory.h"

FILE *open_memory_file(const std::vector<uint8_t> &bytes, std::string &error) {
    // A null buffer would have fmemopen allocate one of its own.
    static uint8_t none[1];
    void *start = bytes.empty() ? none : const_cast<uint8_t *>(bytes.data());
    errno = 0;
    FILE *f = fmemopen(start, bytes.size(), "rb");
    if (f == nullptr) error = std::string("cannot read the bytes as a stream: ") + strerror(errno ? errno : ENOMEM);
    return f;
}
