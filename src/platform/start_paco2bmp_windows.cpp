// paco2bmp's start-up on Windows: the executable's own path in argv[0].
//
// Path scans here know the colon and the backslash only. A forward slash
// stays in the base name, so SUB/MAP.PKG gives SUB/MAP; Windows itself reads
// that slash as a separator when the output file is created, so the files
// go into a folder SUB beside the executable when it exists, and the run
// ends with the writer's create error, naming that path, when it does not.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "paco2bmp.h"

// The C runtime hands the words of the command line over as typed: a * or ?
// in an argument is part of the input path, never expanded into file names.
extern "C" {
int _dowildcard = 0;
}

int main(int argc, char **argv) {
    // The word that started the program plays no role: outputs go beside the
    // executable, wherever it was started from.
    // A path cut short at 255 characters would name some other folder, so
    // that run stops before it asks for or reads anything.
    static char exe_path[256];
    const DWORD len = GetModuleFileNameA(nullptr, exe_path, sizeof exe_path);
    exe_path[sizeof exe_path - 1] = '\0';
    if (len == 0 || len >= sizeof exe_path) {
        printf("file create error![%s]\n", exe_path);
        exit(1);
    }
    argv[0] = exe_path;
    extract_main(argc, argv);
}
