/*
 * Reaches files and folders through directory descriptors, one path component at a time, and runs
 * a program in a child process while collecting its output. The file helpers split a path, walk to
 * its folder and work relative to that descriptor. For a run, the parent opens the working folder
 * and pipes, forks, and start_child wires up the streams before execv. The parent must then close
 * its copies of the write ends, or the pipes would not reach their end. poll_round and drain
 * gather text until the descriptors close or the deadline passes, and reap collects the child
 * before its result is complete.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// --- folder walks --------------------------------------------------------------

static std::vector<std::string> split_path(const std::string &path) {
    // Empty pieces are dropped, so "/a//b/" gives {a, b}, and both "" and "/" give nothing. The
    // leading slash is lost here, which is why walk needs the path as well as the parts.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // The last piece ends at the end of the string; start then becomes size + 1, which stops
        // the loop.
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

static int open_start(const std::string &path) {
    return open(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the folder reached by walking `parts` [0, count) from the start of
// `path`; -1 on failure. With create set, missing folders are made.
static int walk(const std::string &path, const std::vector<std::string> &parts, size_t count,
                bool create) {
    int fd = open_start(path);
    for (size_t i = 0; i < count && fd >= 0; i++) {
        // The result is ignored because the folder may already exist; the openat below decides
        // whether the step worked.
        if (create) mkdirat(fd, parts[i].c_str(), 0755);
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Closing the parent at each step keeps at most two descriptors open however deep the path
        // is. A failed openat leaves fd at -1, which ends the loop and becomes the result.
        close(fd);
        fd = next;
    }
    return fd;
}

static int open_dir(const std::string &path) {
    const std::vector<std::string> parts = split_path(path);
    return walk(path, parts, parts.size(), false);
}

// Opens the folder holding the last component of path and names that component.
static int open_parent(const std::string &path, std::string &leaf) {
    // For "a/b/c" this opens a/b and sets leaf to "c"; for a bare "c" it opens the starting folder
    // itself. A path without components, such as "/", has no leaf and fails.
    const std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return -1;
    leaf = parts.back();
    return walk(path, parts, parts.size() - 1, false);
}

bool make_dirs(const std::string &path) {
    const std::vector<std::string> parts = split_path(path);
    int fd = walk(path, parts, parts.size(), true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::vector<std::string> list_files(const std::string &dir) {
    std::vector<std::string> names;
    int fd = open_dir(dir);
    if (fd < 0) return names;
    // On success the stream owns fd, and closedir closes it; only when fdopendir fails must fd be
    // closed here.
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return names;
    }
    for (struct dirent *e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    // readdir gives names in no set order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

static int open_file(const std::string &path, int flags, mode_t mode = 0644) {
    std::string leaf;
    int dir = open_parent(path, leaf);
    if (dir < 0) return -1;
    int fd = openat(dir, leaf.c_str(), flags | O_CLOEXEC, mode);
    close(dir);
    return fd;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes) {
    bytes.clear();
    int fd = open_file(path, O_RDONLY);
    if (fd < 0) return false;
    uint8_t chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    // The loop ends with n at 0 at the end of the file and at -1 on an error. After a failure
    // bytes may hold the part read so far, so callers must check the result first.
    return n == 0;
}

static bool write_all(int fd, const uint8_t *p, size_t len) {
    while (len > 0) {
        // write may take fewer bytes than asked, so the pointer and the remaining length move on
        // by what was accepted. An empty buffer succeeds without a call.
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

static bool write_with_mode(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode) {
    int fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size());
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(fd) != 0) ok = false;
    return ok;
}

bool write_whole_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    return write_with_mode(path, bytes, 0644);
}

// The hole is made by extending the empty file to its whole length first: a
// file system that keeps no holes allocates that length, which the file's
// allocated size then shows, and the file goes again.
std::string write_sparse_file(const std::string &path, const std::vector<uint8_t> &head,
                              uint64_t tail_offset, const std::vector<uint8_t> &tail) {
    // The tail ends exactly at the end of the file: a 2048-byte tail at offset 1,000,000 makes the
    // length 1,002,048.
    const off_t length = static_cast<off_t>(tail_offset + tail.size());
    int fd = open_file(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return "cannot create " + path + ": " + strerror(errno);
    struct stat st;
    std::string why;
    // Allocation is measured before any data goes in. st_blocks counts 512-byte units, so more
    // than 2048 of them, or 1 MiB, for a file that is still all hole means the hole is not kept.
    if (ftruncate(fd, length) != 0) {
        why = "cannot hold a file of " + std::to_string(length) + " bytes: " + strerror(errno);
    } else if (fstat(fd, &st) != 0 || st.st_blocks * 512 > (off_t{1} << 20)) {
        why = "cannot hold a sparse file of " + std::to_string(length) + " bytes";
    } else if (!write_all(fd, head.data(), head.size()) ||
               pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_offset)) !=
                   static_cast<ssize_t>(tail.size())) {
        why = "cannot write " + path + ": " + strerror(errno);
    }
    // The first reason found is kept; a close error is reported only when nothing failed earlier.
    if (close(fd) != 0 && why.empty()) why = "cannot write " + path + ": " + strerror(errno);
    if (!why.empty()) remove_tree(path);
    return why;
}

bool copy_executable(const std::string &from, const std::string &to) {
    std::vector<uint8_t> bytes;
    // The source is read completely before the target is opened, so an unreadable source leaves
    // the target untouched.
    return read_whole_file(from, bytes) && write_with_mode(to, bytes, 0755);
}

static void remove_at(int dir, const char *name) {
    // This settles files and symbolic links, removing the link and not what it points to. A folder
    // makes it fail and goes on below, where O_NOFOLLOW keeps a link from being entered.
    if (unlinkat(dir, name, 0) == 0) return;
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return;
    }
    // The names are collected before anything is removed, since changing a folder while readdir
    // walks it can make entries come out unpredictably.
    std::vector<std::string> names;
    for (struct dirent *e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    // The children are removed relative to this folder's descriptor, so the stream must stay open
    // until the loop is done.
    for (const std::string &n : names) remove_at(dirfd(d), n.c_str());
    closedir(d);
    // This works only on an empty folder, so it has to follow the removal of the children.
    unlinkat(dir, name, AT_REMOVEDIR);
}

void remove_tree(const std::string &path) {
    std::string leaf;
    int dir = open_parent(path, leaf);
    if (dir < 0) return;
    remove_at(dir, leaf.c_str());
    close(dir);
}

TempDir::TempDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                          "/paco2bmp-test-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so it needs a writable copy with
    // its own terminator.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    char resolved[PATH_MAX];
    if (realpath(buf.data(), resolved) == nullptr) throw std::runtime_error("realpath");
    path = resolved;
}

// The path was made absolute by realpath, so a later change of the working folder does not affect
// the removal.
TempDir::~TempDir() { remove_tree(path); }

// --- running the program ---------------------------------------------------------

static int64_t now_ms() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines keep their length.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Holds the read end in fd[0] and the write end in fd[1]. Both close on exec, so the started
// program keeps only the copies dup2 makes. There is no destructor: whoever creates a Pipe closes
// its ends or hands them on.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
};

// In the child: standard streams in place, the working folder entered, the
// program started. Only returns by _exit.
[[noreturn]] static void start_child(const std::string &program, const std::vector<std::string> &args,
                                     int cwd_fd, int out_fd, int err_fd) {
    int null_fd = open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on the new descriptor, so 0, 1 and 2 survive execv. Exit code 126
    // stands for a failed set-up and 127, below, for a program that could not be started.
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    if (cwd_fd >= 0 && fchdir(cwd_fd) != 0) _exit(126);
    // The pointers refer into program and args, which stay alive until execv replaces the process;
    // the list must end with a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // An ignored signal stays ignored across exec, so the default is restored in case the test
    // process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), argv.data());
    // Descriptor 2 is already redirected, so this message arrives in the captured error text, or
    // on the terminal when errors go there.
    dprintf(2, "harness: cannot start %s: %s\n", program.c_str(), strerror(errno));
    _exit(127);
}

static int open_cwd(const std::string &cwd) {
    // -1 tells start_child to stay in the caller's folder. Opening the folder before the fork lets
    // a missing one throw in the caller.
    if (cwd.empty()) return -1;
    int fd = open_dir(cwd);
    if (fd < 0) throw std::runtime_error("no such folder: " + cwd);
    return fd;
}

// Reads what is there from fd into text; closes it and sets it to -1 at its end.
static void drain(int &fd, std::string &text) {
    char buf[4096];
    // One read per call, at most 4096 bytes; anything more is still there for the next poll.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);  // end of output; a pty master reports EIO once the child is gone
        fd = -1;
    }
}

// Polls the open descriptors once; false when none is left open.
static bool poll_round(int *fds[], std::string *texts[], int count, int wait_ms) {
    struct pollfd p[3];
    // map leads from a polled entry back to its place in fds. With fds holding {-1, 7, 9}, p gets
    // 7 and 9 and map becomes {1, 2}. The arrays have room for three, so count must not exceed
    // that.
    int map[3], n = 0;
    for (int i = 0; i < count; i++)
        if (*fds[i] >= 0) {
            p[n] = {*fds[i], POLLIN, 0};
            map[n++] = i;
        }
    if (n == 0) return false;
    // A timeout or an interrupted poll is not an end: descriptors are still open, so the caller
    // may try again.
    if (poll(p, static_cast<nfds_t>(n), std::max(wait_ms, 0)) <= 0) return true;
    // Any event leads to a read, not just POLLIN: a hang-up without data has to reach drain, which
    // sees the end and closes the descriptor.
    for (int k = 0; k < n; k++)
        if (p[k].revents != 0) drain(*fds[map[k]], *texts[map[k]]);
    return true;
}

// Waits for the child, killing it at the deadline; fills the exit fields.
static void reap(int pid, int64_t deadline, RunResult &r) {
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return;
        // timed_out also makes sure the kill is sent once; the loop then goes on until waitpid has
        // collected the child.
        if (now_ms() >= deadline && !r.timed_out) {
            r.timed_out = true;
            kill(pid, SIGKILL);
        }
        usleep(2000);
    }
    // At most one of these holds, so a killed child keeps exit_code at -1.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &cwd, int timeout_seconds) {
    const int64_t deadline = now_ms() + 1000LL * timeout_seconds;
    int cwd_fd = open_cwd(cwd);
    Pipe out, err;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        setsid();  // no controlling terminal
        start_child(program, args, cwd_fd, out.fd[1], err.fd[1]);
    }
    if (cwd_fd >= 0) close(cwd_fd);
    // While the parent held a write end, the matching read end would never report end of file.
    close(out.fd[1]);
    close(err.fd[1]);
    RunResult r;
    int *fds[] = {&out.fd[0], &err.fd[0]};
    std::string *texts[] = {&r.out, &r.err};
    // Ends when both pipes are closed or time is up. The wait can turn negative between the two
    // clock readings, which poll_round raises to 0.
    while (now_ms() < deadline && poll_round(fds, texts, 2, static_cast<int>(deadline - now_ms()))) {
    }
    reap(pid, deadline, r);
    while (poll_round(fds, texts, 2, 100)) {  // what is left after a kill
    }
    return r;
}

PtySession::PtySession(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, int timeout_seconds, bool errors_on_terminal)
    : deadline_ms_(now_ms() + 1000LL * timeout_seconds) {
    int cwd_fd = open_cwd(cwd);
    Pipe out, err;
    struct winsize ws = {};
    ws.ws_row = 40;
    ws.ws_col = 200;
    // In the child, forkpty has already made the new terminal its controlling one and put it on
    // descriptors 0 to 2, which start_child then replaces.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
        // One descriptor of the terminal stays open in the program, so the
        // terminal lives until the program ends, not only while it has
        // /dev/tty open.
        const int terminal = dup(0);
        if (terminal < 0) _exit(126);
        start_child(program, args, cwd_fd, out.fd[1], errors_on_terminal ? terminal : err.fd[1]);
    }
    if (cwd_fd >= 0) close(cwd_fd);
    close(out.fd[1]);
    close(err.fd[1]);
    out_ = out.fd[0];
    err_ = err.fd[0];
    // Programs started later by this process must not inherit the master, or they would keep this
    // terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// A session left unfinished (a failed expectation) ends the program at once.
PtySession::~PtySession() {
    // finish sets pid_ to -1, so a finished session has nothing left to kill.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    finish();
}

bool PtySession::pump(int wait_ms) {
    int *fds[] = {&master_, &out_, &err_};
    std::string *texts[] = {&terminal_, &out_text_, &err_text_};
    return poll_round(fds, texts, 3, wait_ms);
}

bool PtySession::expect(const std::string &text) {
    for (;;) {
        // The search restarts from matched_ each round, so text split over two reads is still
        // found. On "ab ok ok", expecting "ok" sets matched_ to 5, and expecting it again finds
        // the second one at 6. Text already received matches even after the deadline.
        size_t at = terminal_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        const int64_t left = deadline_ms_ - now_ms();
        if (left <= 0 || master_ < 0 || !pump(static_cast<int>(std::min<int64_t>(left, 100))))
            return false;
    }
}

void PtySession::type_line(const std::string &line) {
    // Enter sends a carriage return, which a terminal in its default mode turns into a newline for
    // the program.
    const std::string keys = line + "\r";
    if (master_ >= 0) write_all(master_, reinterpret_cast<const uint8_t *>(keys.data()), keys.size());
}

void PtySession::type_eof() {
    // In line mode this byte signals end of input only on an empty line; after typed text it just
    // hands that text over.
    const uint8_t eof = 0x04;
    if (master_ >= 0) write_all(master_, &eof, 1);
}

RunResult PtySession::finish() {
    RunResult r;
    if (pid_ <= 0) return r;
    // The terminal stays readable until the child is gone; the pipes end with it.
    while (now_ms() < deadline_ms_ && (out_ >= 0 || err_ >= 0) &&
           pump(static_cast<int>(std::min<int64_t>(deadline_ms_ - now_ms(), 100)))) {
    }
    reap(pid_, deadline_ms_, r);
    // The child has been collected and its id may be reused, so it must not be signalled again.
    pid_ = -1;
    // Collects what is still buffered; the cap of 50 rounds of 10 ms limits idle waiting to about
    // half a second if something keeps a descriptor open.
    for (int i = 0; i < 50 && pump(10); i++) {
    }
    for (int *fd : {&master_, &out_, &err_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    r.out = out_text_;
    r.err = err_text_;
    r.terminal = terminal_;
    return r;
}

bool under_ci() {
    const char *ci = getenv("CI");
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return ci != nullptr && std::string(ci) == "true";
}
