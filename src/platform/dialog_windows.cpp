// paco2bmp's file-open dialog on Windows: the common dialog.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "paco2bmp.h"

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
