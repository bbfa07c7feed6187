#include "disc_support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "paco-disc-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty())
        fs::remove_all(path, ignored);
}

bool file_exists(const std::string &path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

Bytes varied_bytes(size_t count, uint32_t seed) {
    Bytes out(count);
    uint32_t v = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

bool run_and_kill(const std::string &program, const std::vector<std::string> &args, long delay_us) {
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), program);
        std::vector<char *> argv;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    usleep(static_cast<useconds_t>(delay_us));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}
