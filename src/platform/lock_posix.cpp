// File locks on POSIX systems: flock on a descriptor of the lock's own.
// flock locks belong to the open file, not to the process, so two opens in
// one program exclude each other as two programs do, and closing another
// descriptor of the file keeps them (unlike fcntl's process locks).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_lock.h"
#include "paco_common.h"

namespace {

LockResult take(int fd, LockMode mode, std::string &error) {
    if (flock(fd, (mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return LockResult::locked;
    if (errno == EWOULDBLOCK) return LockResult::busy;
    fail(error, "cannot lock the file", strerror(errno));
    return LockResult::failed;
}

}  // namespace

FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        if (handle >= 0) close(static_cast<int>(handle));
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle >= 0) close(static_cast<int>(handle));
}

LockResult lock_file(const std::string &path, LockMode mode, FileLock &lock, std::string &error) {
    lock = FileLock{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail(error, "cannot open " + path + " to lock it", strerror(errno));
        return LockResult::failed;
    }
    const LockResult result = take(fd, mode, error);
    if (result == LockResult::locked) lock.handle = fd;
    else close(fd);
    return result;
}

// flock changes a held lock in place; where the new one cannot be had the
// old one is gone already.
LockResult relock_file(FileLock &lock, LockMode mode, std::string &error) {
    const LockResult result = take(static_cast<int>(lock.handle), mode, error);
    if (result != LockResult::locked) lock = FileLock{};
    return result;
}
