// Standard error's terminal, for paco's progress line. One implementation
// per host (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

bool stderr_is_terminal();
// Columns of standard error's terminal; 80 when it does not say.
int stderr_columns();
