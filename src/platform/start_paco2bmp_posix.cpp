// paco2bmp's start-up on POSIX hosts: the executable's own path in argv[0].
#include <unistd.h>

#include "paco2bmp.h"

int main(int argc, char **argv) {
    static char exe_path[path_max];
    const ssize_t len = readlink("/proc/self/exe", exe_path, sizeof exe_path - 1);
    if (len > 0) {
        exe_path[len] = '\0';
        argv[0] = exe_path;
    } else if (argv[0] == nullptr) {
        argv[0] = exe_path;  // empty: outputs go to the current folder
    }
    extract_main(argc, argv);
}
