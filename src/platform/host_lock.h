// Locks that keep paco's commands apart on one file: any number of readers
// or one writer. A lock lives on a handle of its own, opened for it and kept
// as long as the lock lives, so that the streams a command opens and closes
// on the file meanwhile play no part in it; and it keeps no program from
// reading or writing the file (POSIX: flock, advisory; Windows: LockFileEx
// over one byte far past any file's end, never over data, since Windows'
// byte-range locks are mandatory). Nothing waits: a lock another command
// holds is `busy`. One implementation per host (lock_posix.cpp,
// lock_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

enum class LockMode : uint8_t { shared, exclusive };
enum class LockResult : uint8_t { locked, busy, failed };

// A held lock, released when it goes.
struct FileLock {
    intptr_t handle = -1;  // the host's: a file descriptor or a HANDLE; -1 when none is held
    FileLock() = default;
    FileLock(FileLock &&other) noexcept : handle(other.handle) { other.handle = -1; }
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();
};

// Locks the file in `mode`; `failed` with the reason in `error` (the file
// cannot be opened, the host has no locks there).
LockResult lock_file(const std::string &path, LockMode mode, FileLock &lock, std::string &error);

// The held lock changed to `mode`. Where that is `busy` or `failed` the
// file is no longer locked by it.
LockResult relock_file(FileLock &lock, LockMode mode, std::string &error);
