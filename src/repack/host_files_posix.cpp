// The package writer's host functions on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host_files.h"

namespace {

// The reason comes from errno, so this has to run straight after the failing call, before any
// cleanup can overwrite it. It returns false so that callers can return its result directly.
bool fail(std::string &error, const std::string &what) {
    error = what + " (" + strerror(errno) + ")";
    return false;
}

// "a/b.pac" gives "a", "/b.pac" gives "/" and a bare "b.pac" gives ".", so the result is never
// empty for a file name.
std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename is only lasting once the folder that holds the name is on disk.
void sync_folder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the rename has already happened by now, so a folder that cannot be opened is
    // not reported as a failure.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool list_folder(const std::string &folder, std::vector<std::string> &names, std::string &error) {
    names.clear();
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return fail(error, "cannot read the folder");
    while (const dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(dir);
    return true;
}

bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error) {
    same = false;
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0) return fail(error, "cannot look at " + a);
    if (stat(b.c_str(), &sb) != 0) {
        // A missing `b` is an answer and not an error: `same` stays false.
        if (errno == ENOENT) return true;
        return fail(error, "cannot look at " + b);
    }
    // Inode numbers are unique only within one device, so both must match.
    same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return true;
}

bool file_length(FILE *file, uint64_t &length, std::string &error) {
    // A folder opens as a stream here, and a pipe has no end to seek to.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return fail(error, "cannot look at the file");
    if (!S_ISREG(st.st_mode)) {
        // Set directly and not through fail(), since no call failed and errno says nothing here.
        error = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
        return false;
    }
    if (fseeko(file, 0, SEEK_END) != 0) return fail(error, "cannot find the file's end");
    const off_t end = ftello(file);
    if (end < 0) return fail(error, "cannot find the file's end");
    length = static_cast<uint64_t>(end);
    // Leaves the stream at the start of the file, whatever its position was before the call.
    rewind(file);
    return true;
}

bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error) {
    file = nullptr;
    // The temporary file sits in the target's own folder because rename() cannot cross file
    // systems.
    std::string pattern = folder_of(target) + "/." + name_of(target) + ".paco-XXXXXX";
    // mkstemp() writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return fail(error, "cannot create a temporary file in its folder");
    temp_path = pattern;
    struct stat st {};
    mode_t mode = 0;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp() creates the file readable and writable by its owner only, hence the fchmod(). On
    // success the stream owns `fd`, and fclose() closes it.
    file = fchmod(fd, mode) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (file != nullptr) return true;
    fail(error, "cannot open the temporary file " + temp_path);
    // No stream took over the descriptor, so it is closed here, after fail() has read errno.
    close(fd);
    unlink(temp_path.c_str());
    return false;
}

bool flush_to_disk(FILE *file, std::string &error) {
    // fflush() must come before fsync(), which knows nothing of bytes still in the stream's
    // buffer. ferror() also catches a write that failed earlier.
    if (fflush(file) != 0 || ferror(file) != 0) return fail(error, "cannot write");
    if (fsync(fileno(file)) != 0) return fail(error, "cannot write to the disk");
    return true;
}

std::string final_path(const std::string &path) {
    struct stat st {};
    // lstat() looks at the link itself, where stat() would follow it and never report one.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool replace_file(const std::string &from, const std::string &to, std::string &error) {
    if (rename(from.c_str(), to.c_str()) != 0) return fail(error, "cannot rename " + from + " to " + to);
    // Only after the rename, as it is the folder's changed entry that has to reach the disk.
    sync_folder(folder_of(to));
    return true;
}

bool remove_file(const std::string &path) { return unlink(path.c_str()) == 0; }

std::string join_path(const std::string &folder, const std::string &name) {
    // Without this an empty folder would turn "b" into "/b", a name in the root.
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
