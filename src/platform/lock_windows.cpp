// File locks on Windows: LockFileEx over one byte far past any file's end,
// on a handle of the lock's own. Windows' byte-range locks are mandatory:
// over the file's data they would refuse the program's own reads and
// writes through its other handles; past the end they refuse only other
// locks. Two handles in one program exclude each other as two programs do.
#include <windows.h>

#include "host_lock.h"
#include "paco_common.h"
#include "windows_error.h"

namespace {

// The byte locked: 2^62, past any file a disc image can be.
constexpr DWORD lock_offset_high = 0x40000000;

HANDLE handle_of(const FileLock &lock) { return reinterpret_cast<HANDLE>(lock.handle); }

OVERLAPPED lock_place() {
    OVERLAPPED place{};
    place.OffsetHigh = lock_offset_high;
    return place;
}

LockResult take(HANDLE h, LockMode mode, std::string &error) {
    OVERLAPPED place = lock_place();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(h, flags, 0, 1, 0, &place) != 0) return LockResult::locked;
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION || code == ERROR_IO_PENDING)
        return LockResult::busy;
    fail(error, "cannot lock the file", error_text(code));
    return LockResult::failed;
}

void release(FileLock &lock) {
    if (lock.handle == -1) return;
    OVERLAPPED place = lock_place();
    UnlockFileEx(handle_of(lock), 0, 1, 0, &place);
    CloseHandle(handle_of(lock));
    lock.handle = -1;
}

}  // namespace

FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        release(*this);
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(*this); }

LockResult lock_file(const std::string &path, LockMode mode, FileLock &lock, std::string &error) {
    lock = FileLock{};
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail(error, "cannot open " + path + " to lock it", error_text(GetLastError()));
        return LockResult::failed;
    }
    const LockResult result = take(h, mode, error);
    if (result == LockResult::locked) lock.handle = reinterpret_cast<intptr_t>(h);
    else CloseHandle(h);
    return result;
}

// A Windows lock cannot change its mode: it is let go and taken anew.
LockResult relock_file(FileLock &lock, LockMode mode, std::string &error) {
    const HANDLE h = handle_of(lock);
    OVERLAPPED place = lock_place();
    UnlockFileEx(h, 0, 1, 0, &place);
    const LockResult result = take(h, mode, error);
    if (result != LockResult::locked) {
        CloseHandle(h);
        lock.handle = -1;
    }
    return result;
}
