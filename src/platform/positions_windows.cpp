// Windows: the C runtime's 64-bit positions.
#include "positions_host.h"

bool seek_64(FILE *file, int64_t offset, int whence) { return _fseeki64(file, offset, whence) == 0; }

bool tell_64(FILE *file, uint64_t &position) {
    const __int64 at = _ftelli64(file);
    // A failed _ftelli64 gives -1; `position` is then left as it was, not set to a wrapped value.
    if (at < 0) return false;
    position = static_cast<uint64_t>(at);
    return true;
}
