// Standard error's terminal, for paco's progress line. One implementation
// per host (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <cstddef>
#include <string>

bool stderr_is_terminal();
// Columns of standard error's terminal; 80 when it does not say.
int stderr_columns();

// How much of `text` fits in `columns` characters on standard error's
// terminal: the length in bytes of the longest start of it that shows at
// most that many characters, never cutting one; `characters` receives how
// many it shows. Characters are as the terminal decodes the bytes: UTF-8 on
// POSIX; on Windows the console's output code page (a double-byte code
// page's lead and trail byte are one character; UTF-8 under code page
// 65001; one byte each in the others).
size_t fitting_length(const std::string &text, size_t columns, size_t &characters);
