// Windows hosts have no fmemopen: the bytes go to a temporary file that the
// system keeps in its cache (FILE_ATTRIBUTE_TEMPORARY) and deletes when its
// last handle closes (FILE_FLAG_DELETE_ON_CLOSE), also when the program is
// ended before it closes the stream.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "host_memory.h"
#include "windows_error.h"

static HANDLE create_deleted_on_close(std::string &error) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"pac", 0, name) == 0) {
        error = "no temporary file: " + error_text(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // GetTempFileNameW made the file empty; it is opened again to be deleted on close.
    const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "no temporary file: " + error_text(GetLastError());
        DeleteFileW(name);
    }
    return h;
}

static bool write_all(HANDLE h, const std::vector<uint8_t> &bytes, std::string &error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, size_t{1} << 24));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, part, &written, nullptr) || written == 0) {
            error = "cannot write a temporary file: " + error_text(GetLastError());
            return false;
        }
        done += written;
    }
    LARGE_INTEGER start{};
    if (SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return true;
    error = "cannot rewind a temporary file: " + error_text(GetLastError());
    return false;
}

FILE *open_memory_file(const std::vector<uint8_t> &bytes, std::string &error) {
    const HANDLE h = create_deleted_on_close(error);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!write_all(h, bytes, error)) {
        CloseHandle(h);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(h);
        error = "cannot open a temporary file as a stream";
        return nullptr;
    }
    FILE *f = _fdopen(fd, "rb");
    if (f == nullptr) {
        _close(fd);  // closes the handle too
        error = "cannot open a temporary file as a stream";
    }
    return f;
}
