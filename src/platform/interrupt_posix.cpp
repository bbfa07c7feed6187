// Interrupts on POSIX hosts: SIGINT and SIGTERM (and SIGHUP, a closed
// terminal). The handler calls only unlink, write, signal and raise, which
// are async-signal-safe, and reads the path through a lock-free atomic
// pointer, so it may run on any thread at any moment. While interrupts are
// held the signals are blocked on the holding thread, and a handler on any
// other thread waits (nanosleep, also safe there) until they are released.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstring>

#include "host_interrupt.h"

namespace {

// The lines and paths live on the heap and are never freed: a signal may
// come while the program's statics are destroyed at its exit.
std::string *const messages = new std::string[2];  // the current line and the one before it
std::atomic<const std::string *> message_text{nullptr};  // what the handler writes
int current_message = 0;
std::string *const paths = new std::string[2];     // the current path and the one before it
std::atomic<const char *> temp_path{nullptr};  // what the handler removes
int current = 0;
std::atomic<bool> held{false};
sigset_t held_signals, mask_before;

void on_interrupt(int sig) {
    while (held.load()) {
        const struct timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    const char *path = temp_path.load();
    if (path != nullptr) unlink(path);
    const std::string *message = message_text.load();
    if (message != nullptr) {
        ssize_t ignored = write(STDERR_FILENO, message->data(), message->size());
        (void)ignored;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void handle_interrupts(const std::string &message) {
    set_interrupt_message(message);
    sigemptyset(&held_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held_signals, sig);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // An interrupt the caller chose to ignore (nohup, a background job)
        // stays ignored.
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

// As for the paths: the handler may be writing the other line right now.
void set_interrupt_message(const std::string &message) {
    current_message = 1 - current_message;
    messages[current_message] = message + "\n";
    message_text.store(&messages[current_message]);
}

void remove_on_interrupt(const std::string &path) {
    if (path.empty()) {
        temp_path.store(nullptr);
        return;
    }
    // The handler may be reading the other string right now; this one is
    // not in its hands until the store.
    current = 1 - current;
    paths[current] = path;
    temp_path.store(paths[current].c_str());
}

void hold_interrupts() {
    pthread_sigmask(SIG_BLOCK, &held_signals, &mask_before);
    held.store(true);
}

// A signal that came meanwhile is delivered here, on unblocking.
void release_interrupts() {
    held.store(false);
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}
