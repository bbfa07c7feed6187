// Standard error's console on Windows.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "host_terminal.h"

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

int stderr_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

namespace {

size_t utf8_character_length(const std::string &text, size_t at) {
    size_t end = at + 1;
    while (end < text.size() && end - at < 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end++;
    return end - at;
}

}  // namespace

// paco writes names in the ANSI code page's bytes, and the console shows
// bytes as its output code page says; the cut follows the console, since
// that is what the user sees. Under a console that is none (output to a
// file) it is the ANSI code page.
size_t fitting_length(const std::string &text, size_t columns, size_t &characters) {
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = GetACP();
    size_t at = 0;
    characters = 0;
    while (at < text.size() && characters < columns) {
        const auto byte = static_cast<BYTE>(text[at]);
        size_t length = 1;
        if (code_page == CP_UTF8) length = utf8_character_length(text, at);
        else if (IsDBCSLeadByteEx(code_page, byte) != 0 && at + 1 < text.size()) length = 2;
        at += length;
        characters++;
    }
    return at;
}
