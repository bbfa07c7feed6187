#include "wine_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(PACO2BMP_EXE) || !defined(RUN_CMDLINE_EXE)
#error "PACO2BMP_EXE and RUN_CMDLINE_EXE must name the cross-built programs"
#endif

static std::string prefix_path;
static pid_t display_pid = -1;

static std::string temp_root() {
    const char *tmp = getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// The processes named `name` (Wine gives a Windows program its
// executable's name) working in `folder`: the programs a run there started,
// which Wine detaches from the process that started them.
static std::vector<pid_t> programs_in(const std::string &folder, const std::string &name) {
    std::error_code ignored;
    const std::filesystem::path where = std::filesystem::canonical(folder, ignored);
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        Bytes comm;
        if (!read_whole_file(entry.path().string() + "/comm", comm) ||
            std::string(comm.begin(), comm.end()) != name + "\n")
            continue;
        if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == where) found.push_back(std::stoi(id));
    }
    return found;
}

// Runs argv with standard output and error going to files (never pipes: a
// helper process that Wine starts on the way may outlive the run and would
// hold a pipe open), in cwd, killing it at the deadline; `watch` may ask for
// an interrupt (RunOptions).
static RunResult spawn(const std::vector<std::string> &argv, const std::string &cwd,
                       int timeout_seconds, const std::vector<std::string> &env_extra = {},
                       const RunOptions &watch = {}) {
    std::string out_name = temp_root() + "/paco2bmp-out-XXXXXX";
    std::string err_name = temp_root() + "/paco2bmp-err-XXXXXX";
    const int out_fd = mkstemp(&out_name[0]);
    const int err_fd = mkstemp(&err_name[0]);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        setpgid(0, 0);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string &e : env_extra) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    RunResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    bool interrupted = false;
    std::vector<pid_t> targets;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // The program found first, so that the signal follows the
        // condition at once.
        if (watch.interrupt_when && !interrupted && targets.empty()) {
            targets = programs_in(cwd, watch.interrupted_program);
        } else if (watch.interrupt_when && !interrupted && watch.interrupt_when()) {
            for (pid_t target : targets) kill(target, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (!watch.interrupt_when) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    Bytes out, err;
    read_whole_file(out_name, out);
    read_whole_file(err_name, err);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    close(out_fd);
    close(err_fd);
    unlink(out_name.c_str());
    unlink(err_name.c_str());
    return r;
}

RunResult run_tool(const std::vector<std::string> &argv, int timeout_seconds) {
    return spawn(argv, "", timeout_seconds);
}

void WineEnvironment::SetUp() {
    setenv("WINEDEBUG", "-all", 1);
    // No runtime installers for .NET or HTML: nothing here needs them, and
    // they would ask to download.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const char *given = getenv("WINEPREFIX");
    if (given != nullptr && given[0] != '\0') {
        prefix_path = given;
    } else {
        std::string templ = temp_root() + "/paco2bmp-wine-XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) throw std::runtime_error("mkdtemp");
        prefix_path = templ;
        own_prefix_ = true;
        setenv("WINEPREFIX", prefix_path.c_str(), 1);
    }
    // Wine's desktop process, started with the prefix, keeps the display it
    // found: the virtual one must be there first, for the dialog cases.
    if (!ensure_display()) throw std::runtime_error("cannot start a virtual X display (Xvfb)");
    // The first start fills the prefix; the server then stays up between the
    // cases, so each one starts in well under a second. Should this process
    // die, the server still ends a minute after its last program.
    const RunResult boot = spawn({"wineboot", "-i"}, "", 300);
    if (boot.exit_code != 0) throw std::runtime_error("wineboot failed: " + boot.err);
    spawn({"wineserver", "-p60"}, "", 30);
}

void WineEnvironment::TearDown() {
    spawn({"wineserver", "-k"}, "", 30);
    spawn({"wineserver", "-w"}, "", 30);
    if (display_pid > 0) {
        kill(display_pid, SIGTERM);
        waitpid(display_pid, nullptr, 0);
        display_pid = -1;
    }
    if (own_prefix_) remove_tree(prefix_path);
}

const std::string &WineEnvironment::prefix() { return prefix_path; }

std::string win_path(const std::string &unix_path) {
    std::string w = "Z:" + unix_path;
    for (char &c : w)
        if (c == '/') c = '\\';
    return w;
}

WinProgram::WinProgram(const std::string &bin_below_root)
    : bin(root.path + "/" + bin_below_root), work(root.path + "/work"), exe(bin + "/paco2bmp.exe") {
    if (!make_dirs(bin) || !make_dirs(work) || !copy_executable(PACO2BMP_EXE, exe))
        throw std::runtime_error("cannot install the program in " + bin);
}

namespace {

// `exe` (one of the program's folder) started with exactly `command_line`.
RunResult run_exe(const WinProgram &program, const std::string &exe, const std::string &command_line,
                  const RunOptions &options) {
    const std::string line_file = program.root.path + "/command-line.txt";
    if (!write_whole_file(line_file, Bytes(command_line.begin(), command_line.end())))
        throw std::runtime_error("cannot write " + line_file);
    std::vector<std::string> env;
    // Wine takes the code page from the locale's name; the locale itself
    // need not be installed.
    if (options.japanese) env.push_back("LC_ALL=ja_JP.UTF-8");
    return spawn({"wine", RUN_CMDLINE_EXE, win_path(exe), win_path(line_file)},
                 options.cwd.empty() ? program.work : options.cwd, options.timeout_seconds, env, options);
}

}  // namespace

RunResult run_command_line(const WinProgram &program, const std::string &command_line,
                           const RunOptions &options) {
    return run_exe(program, program.exe, command_line, options);
}

RunResult run_with(const WinProgram &program, const std::string &arguments,
                   const RunOptions &options) {
    return run_command_line(program, "paco2bmp.exe " + arguments, options);
}

RunResult run_paco_exe(const WinProgram &program, const std::string &arguments, const RunOptions &options) {
    return run_exe(program, program.bin + "/paco.exe", "paco.exe " + arguments, options);
}

std::string win_message(const char *format_head, const std::string &path) {
    return std::string(format_head) + path + "]\r\n";
}

::testing::AssertionResult holds(const std::string &dir, const FileMap &files) {
    return folder_holds(dir, files, {"paco2bmp.exe"});
}

bool ensure_display() {
    if (display_pid > 0) return true;
    // Never the caller's own display: the dialogs would pop up there.
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n == 1 && c == '\n') break;
        if (n == 1) number += c;
        if (n == 0) break;
        if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    display_pid = pid;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
