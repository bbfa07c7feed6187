// The disc writer's host functions on Windows: 64-bit positions through
// _fseeki64, _commit for the flush to the disk, MoveFileEx for the rename
// over a file. Names are the ANSI code page's bytes, as the C library's
// narrow functions take them.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "durable.h"

namespace {

bool fail(std::string &error, const std::string &what) {
    error = what + " (" + strerror(errno) + ")";
    return false;
}

bool fail_win(std::string &error, const std::string &what) {
    error = what + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool identity_of(const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool durable_flush(FILE *file, std::string &error) {
    if (fflush(file) != 0 || ferror(file) != 0)
        return fail(error, "cannot write");
    if (_commit(_fileno(file)) != 0)
        return fail(error, "cannot write to the disk");
    return true;
}

// A name made, renamed or removed is lasting once MoveFileEx with
// MOVEFILE_WRITE_THROUGH or the file's own flush has returned.
bool durable_sync_folder_of(const std::string &, std::string &) { return true; }

bool durable_seek(FILE *file, uint64_t offset, std::string &error) {
    if (offset > static_cast<uint64_t>(INT64_MAX) || _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0)
        return fail(error, "cannot go to byte " + std::to_string(offset));
    return true;
}

bool durable_length(FILE *file, uint64_t &length, std::string &error) {
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return fail(error, "cannot find the file's end");
    const __int64 end = _ftelli64(file);
    if (end < 0)
        return fail(error, "cannot find the file's end");
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}

bool durable_create_beside(const std::string &target, std::string &path, FILE *&file, std::string &error) {
    file = nullptr;
    // A counter and the process and tick numbers make a name; _O_EXCL makes
    // sure no other file has it.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        const unsigned n = GetCurrentProcessId() * 7919u + GetTickCount() + counter++;
        path = target + ".paco-" + std::to_string(n % 1000000u);
        const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(error, "cannot create a file beside " + target);
        }
        file = _fdopen(fd, "w+b");
        if (file != nullptr)
            return true;
        fail(error, "cannot open " + path);
        _close(fd);
        DeleteFileA(path.c_str());
        return false;
    }
    return fail(error, "cannot find a free name beside " + target);
}

bool durable_rename(const std::string &from, const std::string &to, std::string &error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return fail_win(error, "cannot rename " + from + " to " + to);
    return true;
}

bool durable_remove(const std::string &path, std::string &error) {
    if (DeleteFileA(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
        GetLastError() == ERROR_PATH_NOT_FOUND)
        return true;
    return fail_win(error, "cannot remove " + path);
}

bool durable_exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool durable_same_file(const std::string &a, const std::string &b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return identity_of(a, ia) && identity_of(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}
