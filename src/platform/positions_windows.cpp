// Windows: the C runtime's 64-bit positions.
#include "host_positions.h"

bool seek_to(FILE *file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool stream_length(FILE *file, uint64_t &length) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    const __int64 end = _ftelli64(file);
    if (end < 0) return false;
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}
