// The Windows host: start-up with the executable's own path in argv[0], and
// the common file-open dialog for choosing the input.
//
// Path scans here know the colon and the backslash only. A forward slash
// stays in the base name, so SUB/MAP.PKG gives SUB/MAP; Windows itself reads
// that slash as a separator when the output file is created, so the files
// go into a folder SUB beside the executable when it exists, and the run
// ends with the writer's create error, naming that path, when it does not.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "paco2bmp.h"

// The C runtime hands the words of the command line over as typed: a * or ?
// in an argument is part of the input path, never expanded into file names.
extern "C" {
int _dowildcard = 0;
}

// The dialog's one filter, in the double-NUL form: the description in code
// page 932 ("ミルフェナ２の画像ファイル"), a NUL, the pattern, a NUL, and the
// literal's own terminating NUL, which ends the list.
static constexpr char filter_list[] =
    "\x83\x7E\x83\x8B\x83\x74\x83\x46\x83\x69\x82\x51\x82\xCC"
    "\x89\xE6\x91\x9C\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\0"
    "*.PKG;*.TMZ\0";
static_assert(sizeof filter_list == 26 + 1 + 11 + 2, "description, NUL, pattern, two NULs");

// The request's length in its first 32-bit form, without the fields that
// later versions of the record appended.
constexpr DWORD dialog_request_size = 76;
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == dialog_request_size,
              "the record ends with lpTemplateName in its first 32-bit form");

bool open_file_dialog(char *path, size_t size) {
    OPENFILENAMEA request;
    ZeroMemory(&request, sizeof request);
    path[0] = '\0';
    request.lStructSize = dialog_request_size;
    request.hwndOwner = nullptr;
    request.lpstrFilter = filter_list;
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = static_cast<DWORD>(size);
    // A typed path must lie in an existing folder; the file itself need not
    // exist. No read-only check box.
    request.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return GetOpenFileNameA(&request) != 0;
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
