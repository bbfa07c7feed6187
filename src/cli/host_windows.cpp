// paco's host layer on Windows: the ANSI file functions, so that paths are
// the same byte strings paco2bmp takes.
#include <windows.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "host.h"

// The C runtime expands * and ? in the arguments, as a POSIX shell does
// before paco sees them: `paco list *.PKG` works in the Windows console too.
extern "C" {
int _dowildcard = -1;
}

// The system's text for an error code, without its line end.
static std::string error_text(DWORD code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

bool stream_is_folder(FILE *stream) {
    struct _stat st;
    return _fstat(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_folder(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_folders(const std::string &path, std::string &error) {
    // Each parent in turn (a drive or share root simply fails), then the
    // folder itself.
    for (size_t at = 1; at < path.size(); at++)
        if (is_separator(path[at]) && !is_separator(path[at - 1]))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    if (CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
    const DWORD code = GetLastError();
    if (is_folder(path)) return true;
    error = code == ERROR_ALREADY_EXISTS ? "not a folder" : error_text(code);
    return false;
}

bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error) {
    items.clear();
    const bool ends_in_separator = !path.empty() && (is_separator(path.back()) || path.back() == ':');
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + (ends_in_separator ? "*" : "\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = error_text(GetLastError());
        return false;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const DWORD a = found.dwFileAttributes;
        items.push_back({name, (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    std::sort(items.begin(), items.end(),
              [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return true;
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

int stderr_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

std::string name_to_utf8(const std::string &name) {
    if (name.empty()) return name;
    const int length = static_cast<int>(name.size());
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), length, &wide[0], wide_length);
    const int utf8_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0,
                                                nullptr, nullptr);
    std::string text(static_cast<size_t>(utf8_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &text[0], utf8_length, nullptr, nullptr);
    return text;
}
