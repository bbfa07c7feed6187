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
