// What paco import does when the user interrupts it (Ctrl-C, or SIGTERM on
// POSIX, Ctrl-Break on Windows): the temporary file it is writing, if any,
// is removed, a line says so, and the program ends as the host ends an
// interrupted program (POSIX: the signal again with its default action,
// so a shell sees 130 or 143; Windows: exit code STATUS_CONTROL_C_EXIT).
// One implementation per host (interrupt_posix.cpp, interrupt_windows.cpp).
// The handler only does what is safe there: it removes a path made ready
// beforehand, writes a message made ready beforehand, and ends.
#pragma once

#include <string>

// From here on an interrupt ends the program as above; `message` is the
// line it writes (without its line end).
void handle_interrupts(const std::string &message);

// The line an interrupt writes from now on, in place of the one before:
// for a command whose interrupt means something else once a step is done
// (nothing written yet; a journal standing; the change complete).
void set_interrupt_message(const std::string &message);

// The file an interrupt removes from now on; an empty path removes none.
// Set it as soon as the file exists and clear it once the file is renamed
// or removed.
void remove_on_interrupt(const std::string &path);

// Between these an interrupt waits, so that making a file and naming it
// with remove_on_interrupt is one step to it. The calling thread must not
// stop in between; held by one thread at a time.
void hold_interrupts();
void release_interrupts();
