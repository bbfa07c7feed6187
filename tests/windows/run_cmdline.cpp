// Test launcher, a Windows console program: starts the program named by its
// first argument with a raw command line read from the file named by its
// second, and ends with the program's exit code. Wine builds a command line
// from its own arguments by quoting each one; going through this launcher
// hands the program exactly the bytes a test wrote, including its first word.
#include <windows.h>

#include <cstdio>
#include <vector>

extern "C" {
int _dowildcard = 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: run_cmdline PROGRAM COMMAND-LINE-FILE\n");
        return 125;
    }
    FILE *f = fopen(argv[2], "rb");
    if (f == nullptr) {
        fprintf(stderr, "run_cmdline: cannot read %s\n", argv[2]);
        return 125;
    }
    std::vector<char> line;
    for (int c; (c = fgetc(f)) != EOF;) line.push_back(static_cast<char>(c));
    fclose(f);
    line.push_back('\0');

    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &child)) {
        fprintf(stderr, "run_cmdline: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 125;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}
