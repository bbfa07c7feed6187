// Windows: the C runtime's 64-bit positions; ReadFile at an offset.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "positions_host.h"

bool seek_64(FILE *file, int64_t offset, int whence) { return _fseeki64(file, offset, whence) == 0; }

bool tell_64(FILE *file, uint64_t &position) {
    const __int64 at = _ftelli64(file);
    // A failed _ftelli64 gives -1; `position` is then left as it was, not set to a wrapped value.
    if (at < 0) return false;
    position = static_cast<uint64_t>(at);
    return true;
}

// A synchronous handle moves its file pointer on such a read too; the
// stream is sought before it is read again.
long long read_some_at(FILE *file, uint64_t offset, uint8_t *bytes, size_t length) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (ReadFile(handle, bytes, asked, &got, &at)) return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
}
