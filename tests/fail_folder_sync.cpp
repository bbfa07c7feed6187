// Preloaded into paco by a test: once a journal (a file whose name ends in
// .paco-journal) has been removed, every fsync of a folder fails with EIO,
// as when the disk gives out right behind the removal. Nothing else of the
// program changes.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

bool journal_removed = false;

template <typename Function>
Function next_of(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int unlink(const char *path) noexcept {
    static const auto real = next_of<int (*)(const char *)>("unlink");
    const int result = real(path);
    const char end[] = ".paco-journal";
    const size_t length = std::strlen(path);
    if (result == 0 && length >= sizeof end - 1 && std::strcmp(path + length - (sizeof end - 1), end) == 0)
        journal_removed = true;
    return result;
}

extern "C" int fsync(int fd) {
    static const auto real = next_of<int (*)(int)>("fsync");
    struct stat st {};
    if (journal_removed && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
