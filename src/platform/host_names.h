// Names as the host stores them, turned into text. One implementation per
// host (names_posix.cpp, names_windows.cpp).
#pragma once

#include <string>

// A name as the host stores it, as UTF-8 text for JSON and HTML. POSIX names
// are bytes: valid UTF-8 stays as it is, and each byte of an invalid
// sequence becomes U+FFFD. Windows names are converted from the ANSI code
// page.
std::string name_to_utf8(const std::string &name);

// The bytes a browser reads a file URL's path as: on POSIX the name's own
// bytes, on Windows the name's UTF-8.
std::string name_in_file_url(const std::string &name);
