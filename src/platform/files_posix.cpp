// paco's files and folders on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>

#include "host_files.h"
#include "paco_common.h"

bool ends_with_separator(const std::string &path) { return !path.empty() && path.back() == '/'; }

std::string file_key(std::string path) { return path; }

bool is_folder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folders(const std::string &path, std::string &error) {
    // Each parent in turn, then the folder itself; a parent that exists
    // already (or cannot be made) is left to the final check.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0777);
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path))) return true;
    error = errno == EEXIST ? "not a folder" : strerror(errno);
    return false;
}

bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error) {
    items.clear();
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        error = strerror(errno);
        return false;
    }
    for (const dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string item_path = path;
        item_path += '/';
        item_path += name;
        struct stat st {};
        const bool folder = lstat(item_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        items.push_back({name, folder});
    }
    closedir(dir);
    std::sort(items.begin(), items.end(),
              [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return true;
}

// --- paco import's package writer ---------------------------------------------

namespace {

// The failed call's reason is in errno.
bool fail_from_errno(std::string &error, const std::string &what) { return fail(error, what, strerror(errno)); }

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
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error) {
    same = false;
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0) return fail_from_errno(error, "cannot look at " + a);
    if (stat(b.c_str(), &sb) != 0) {
        if (errno == ENOENT) return true;
        return fail_from_errno(error, "cannot look at " + b);
    }
    same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return true;
}

bool file_length(FILE *file, uint64_t &length, std::string &error) {
    // A folder opens as a stream here, and a pipe has no end to seek to.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return fail_from_errno(error, "cannot look at the file");
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
        return false;
    }
    if (fseeko(file, 0, SEEK_END) != 0) return fail_from_errno(error, "cannot find the file's end");
    const off_t end = ftello(file);
    if (end < 0) return fail_from_errno(error, "cannot find the file's end");
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}

bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error) {
    file = nullptr;
    std::string pattern = folder_of(target) + "/." + name_of(target) + ".paco-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return fail_from_errno(error, "cannot create a temporary file in its folder");
    temp_path = pattern;
    struct stat st {};
    mode_t mode = 0;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    file = fchmod(fd, mode) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (file != nullptr) return true;
    fail_from_errno(error, "cannot open the temporary file " + temp_path);
    close(fd);
    unlink(temp_path.c_str());
    return false;
}

bool flush_to_disk(FILE *file, std::string &error) {
    if (fflush(file) != 0 || ferror(file) != 0) return fail_from_errno(error, "cannot write");
    if (fsync(fileno(file)) != 0) return fail_from_errno(error, "cannot write to the disk");
    return true;
}

std::string final_path(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool replace_file(const std::string &from, const std::string &to, std::string &error) {
    if (rename(from.c_str(), to.c_str()) != 0) return fail_from_errno(error, "cannot rename " + from + " to " + to);
    sync_folder(folder_of(to));
    return true;
}

bool remove_file(const std::string &path) { return unlink(path.c_str()) == 0; }

std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
