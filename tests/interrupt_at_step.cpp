// Preloaded into paco by a test: an interrupt (SIGINT) raised at one step
// of a write, named by PACO_INTERRUPT_AT: "journal-sync", as the journal's
// bytes have been flushed; "rename-N", as the N-th rename of the run has
// been made. Nothing else of the program changes.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function next_of(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool step_is(const std::string &step) {
    const char *at = getenv("PACO_INTERRUPT_AT");
    return at != nullptr && step == at;
}

bool names_a_journal(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const char end[] = ".paco-journal";
    return n >= static_cast<ssize_t>(sizeof end - 1) && memcmp(path + n - (sizeof end - 1), end, sizeof end - 1) == 0;
}

int renames = 0;

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = next_of<int (*)(int)>("fsync");
    const int result = real(fd);
    if (step_is("journal-sync") && names_a_journal(fd)) raise(SIGINT);
    return result;
}

extern "C" int rename(const char *from, const char *to) noexcept {
    static const auto real = next_of<int (*)(const char *, const char *)>("rename");
    const int result = real(from, to);
    if (step_is("rename-" + std::to_string(++renames))) raise(SIGINT);
    return result;
}
