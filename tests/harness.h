// Test harness for running the built program as a user would: in a folder of
// its own, with a given argument list and working folder, capturing what it
// prints and how it ends. Paths may be longer than the host's path maximum:
// every folder walk goes one component at a time, relative to the folder
// before it, so arbitrarily deep trees can be made, entered and removed.
//
// POSIX implementation (fork/exec, forkpty); the interface uses only standard
// types so another host can provide the same functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
    int exit_code = -1;      // the program's exit code, -1 when it did not exit
    int signal = 0;          // the signal that ended it, 0 when none did
    bool timed_out = false;  // killed after the time limit
    std::string out;         // standard output (a pipe)
    std::string err;         // standard error (a pipe)
    std::string terminal;    // what it wrote on its terminal (PtySession only)
};

// Runs `program` with argv = {program, args...} in the folder `cwd` (empty:
// the caller's). A relative `program` is found from `cwd`. Standard input is
// /dev/null, and the program runs in a session of its own without a
// controlling terminal, so a prompt on /dev/tty fails at once instead of
// waiting for someone at the test's console. After `timeout_seconds` it is
// killed and timed_out is set.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &cwd = "", int timeout_seconds = 30);

// The program on a fresh pseudo-terminal (200 columns), which is its
// controlling terminal (/dev/tty); standard input is /dev/null and standard
// output and error are pipes as in run_program, unless errors_on_terminal
// puts standard error on the terminal too. Every call waits at most until
// the session's deadline, counted from the start.
class PtySession {
public:
    PtySession(const std::string &program, const std::vector<std::string> &args,
               const std::string &cwd, int timeout_seconds = 15, bool errors_on_terminal = false);
    ~PtySession();
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    // Reads the terminal until `text` appears after the end of the previous
    // match; false on end of output or at the deadline.
    bool expect(const std::string &text);
    // Everything written on the terminal so far (typed input echoed).
    const std::string &terminal() const { return terminal_; }
    // The running program's process id, for looking at it while it waits.
    int pid() const { return pid_; }
    // Types `line` and Enter.
    void type_line(const std::string &line);
    // Types the end-of-input key (Ctrl-D) at the start of a line.
    void type_eof();
    // Waits for the program to end (killing it at the deadline) and returns
    // the whole run, terminal output included. A session destroyed before
    // finish() kills the program.
    RunResult finish();

private:
    bool pump(int wait_ms);  // one poll round; false when nothing is left to read
    int pid_ = -1;
    int master_ = -1, out_ = -1, err_ = -1;
    int64_t deadline_ms_ = 0;
    size_t matched_ = 0;
    std::string terminal_, out_text_, err_text_;
};

// Folders and files. Paths are split at '/' and walked one component at a
// time, so none of these is bound by the path maximum.

// A fresh, empty folder under $TMPDIR (or /tmp), as an absolute path with no
// symbolic links in it; removed with everything in it when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path;
};

// Creates the folder and any missing parents; false on failure.
bool make_dirs(const std::string &path);
// Names in a folder, sorted, without "." and ".."; empty when it cannot be read.
std::vector<std::string> list_files(const std::string &dir);
// Whole contents of a file; false when it cannot be read.
bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes);
// Creates or replaces a file; false on failure.
bool write_whole_file(const std::string &path, const std::vector<uint8_t> &bytes);
// Writes `head` at the start of a new file and `tail` at byte `tail_offset`,
// the bytes between them a hole that takes no room on disk. Returns "" when
// the file was written; otherwise one line saying why not, which begins
// with "cannot hold" when the file system cannot keep a hole that large.
std::string write_sparse_file(const std::string &path, const std::vector<uint8_t> &head,
                              uint64_t tail_offset, const std::vector<uint8_t> &tail);
// Copies a file and makes the copy executable; false on failure.
bool copy_executable(const std::string &from, const std::string &to);
// Removes a file, a symbolic link or a whole folder tree.
void remove_tree(const std::string &path);

// Whether the tests run under CI=true, where a missing tool fails them.
bool under_ci();
