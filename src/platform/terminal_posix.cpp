// Standard error's terminal on POSIX hosts.
#include <sys/ioctl.h>
#include <unistd.h>

#include "host_terminal.h"

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

int stderr_columns() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// A UTF-8 character is a byte that does not continue one and the (at most
// three) continuation bytes behind it; a stray continuation byte shows as
// one character of its own.
size_t fitting_length(const std::string &text, size_t columns, size_t &characters) {
    size_t at = 0;
    characters = 0;
    while (at < text.size() && characters < columns) {
        size_t end = at + 1;
        while (end < text.size() && end - at < 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end++;
        at = end;
        characters++;
    }
    return at;
}
