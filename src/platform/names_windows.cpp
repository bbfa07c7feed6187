// Names on Windows: the ANSI code page's bytes, converted to UTF-8.
#include <windows.h>

#include "host_names.h"

// Goes from the ANSI code page to UTF-8 by way of UTF-16, each conversion called once to measure
// and again to fill.
std::string name_to_utf8(const std::string &name) {
    // MultiByteToWideChar fails on a zero length.
    if (name.empty()) return name;
    const int length = static_cast<int>(name.size());
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), length, &wide[0], wide_length);
    // Explicit lengths keep a terminating null out of the counts.
    const int utf8_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0,
                                                nullptr, nullptr);
    std::string text(static_cast<size_t>(utf8_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &text[0], utf8_length, nullptr, nullptr);
    return text;
}

// Nothing is percent-escaped here.
std::string name_in_file_url(const std::string &name) { return name_to_utf8(name); }
