// Interrupts on Windows: Ctrl-C, Ctrl-Break and the console being closed.
// The console runs the handler on a thread of its own while the others go
// on, so it removes the file (opened with FILE_SHARE_DELETE, so that the
// removal is allowed while it is open; the system deletes it once the last
// handle goes), writes its line and ends the process at once: no exit
// handlers, which could wait for a lock the interrupted threads hold.
#include <windows.h>

#include <atomic>

#include "host_interrupt.h"

namespace {

// Never freed: the console's thread may run the handler while the
// program's statics are destroyed at its exit.
std::string *const messages = new std::string[2];
std::atomic<const std::string *> message_text{nullptr};
int current_message = 0;
std::string *const paths = new std::string[2];
std::atomic<const char *> temp_path{nullptr};
int current = 0;
// Held by the program across a step and its message, and taken for good
// by the handler: a flag tested before reading the message would let the
// step and its new message slip in between, and the line said would be
// behind what the files show.
SRWLOCK step_gate = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    AcquireSRWLockExclusive(&step_gate);  // never released: the process ends below
    const char *path = temp_path.load();
    if (path != nullptr) DeleteFileA(path);
    const std::string *message = message_text.load();
    DWORD written = 0;
    if (message != nullptr)
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message->data(), static_cast<DWORD>(message->size()), &written,
                  nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

}  // namespace

void handle_interrupts(const std::string &message) {
    set_interrupt_message(message);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// As for the paths: the handler may be writing the other line right now.
void set_interrupt_message(const std::string &message) {
    current_message = 1 - current_message;
    messages[current_message] = message + "\r\n";
    message_text.store(&messages[current_message]);
}

void remove_on_interrupt(const std::string &path) {
    if (path.empty()) {
        temp_path.store(nullptr);
        return;
    }
    current = 1 - current;
    paths[current] = path;
    temp_path.store(paths[current].c_str());
}

// The handler has a thread of its own: it waits for the gate. Where it has
// taken the gate first, the program waits here until the handler ends it,
// before the step.
void hold_interrupts() { AcquireSRWLockExclusive(&step_gate); }

void release_interrupts() { ReleaseSRWLockExclusive(&step_gate); }
