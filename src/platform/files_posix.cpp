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

#include "host_durable.h"
#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"

bool ends_with_separator(const std::string &path) { return !path.empty() && path.back() == '/'; }

std::string file_key(std::string path) { return path; }

std::string file_name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

bool is_unmatched_pattern(const std::string &path) {
    struct stat st {};
    return path.find_first_of("*?[") != std::string::npos && lstat(path.c_str(), &st) != 0 && errno == ENOENT;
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

bool path_exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// --- the package writer's and the disc writer's -------------------------------

namespace {

// The failed call's reason is in errno.
bool fail_from_errno(std::string &error, const std::string &what) { return fail(error, what, strerror(errno)); }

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
    if (!stream_length(file, length)) return fail_from_errno(error, "cannot find the file's end");
    return true;
}

namespace {

// The temporary file's name: the target's behind a dot, then ".paco-" and
// six random characters, the target's name cut (at a character boundary
// where it is UTF-8) so that the whole fits the folder's name limit.
std::string temp_pattern(const std::string &target) {
    const std::string folder = containing_folder(target);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::string suffix = ".paco-XXXXXX";
    const size_t room = (limit > 0 ? static_cast<size_t>(limit) : size_t{255}) - suffix.size() - 1;
    std::string name = file_name_of(target);
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut--;
        name.resize(cut);
    }
    return (folder == "/" ? "" : folder) + "/." + name + suffix;
}

// A replaced file keeps its permission bits, its owner and its group as
// far as the user may set them: the owner takes root, and a group only one
// the user belongs to.
// The owner first: a change of owner clears the set-id bits.
void take_permissions_of(const struct stat &target, int fd) {
    const bool owner_kept =
        fchown(fd, target.st_uid, target.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0;
    static_cast<void>(owner_kept);  // else the user's own, as for any new file
    fchmod(fd, target.st_mode & 07777);
}

}  // namespace

bool check_target(const std::string &target, std::string &error) {
    const std::string file = final_path(target);
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(error, "is a folder, not a file");
        if (is_read_only(file))
            return fail(error, "is read-only", "paco does not replace a file it may not write");
    }
    // The temporary file and the rename need the folder, whether or not
    // the target exists.
    return check_folder_writable(containing_folder(file), error);
}

bool check_folder_writable(const std::string &folder, std::string &error) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return fail_from_errno(error, "cannot use folder " + folder);
    if (!S_ISDIR(st.st_mode)) return fail(error, "cannot use folder " + folder, "not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0) return fail_from_errno(error, "cannot write in folder " + folder);
    return true;
}

bool is_link(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_read_only(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

bool create_new_file(const std::string &path, FILE *&file, bool &existed, std::string &error) {
    file = nullptr;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    existed = fd < 0 && errno == EEXIST;
    if (fd < 0) return fail_from_errno(error, "cannot create " + path);
    file = fdopen(fd, "wb");
    if (file != nullptr) return true;
    fail_from_errno(error, "cannot open " + path);
    close(fd);
    unlink(path.c_str());
    return false;
}

bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error) {
    file = nullptr;
    std::string pattern = temp_pattern(target);
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return fail_from_errno(error, "cannot create a temporary file in its folder");
    temp_path = pattern;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        take_permissions_of(st, fd);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    file = fdopen(fd, "w+b");
    if (file != nullptr) return true;
    fail_from_errno(error, "cannot open the temporary file " + temp_path);
    close(fd);
    unlink(temp_path.c_str());
    return false;
}

std::string final_path(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool replace_file(const std::string &from, const std::string &to, std::string &error) {
    if (rename(from.c_str(), to.c_str()) != 0) return fail_from_errno(error, "cannot rename " + from + " to " + to);
    // A rename is only lasting once the folder that holds the name is on
    // disk; the rename itself has been made, whatever the sync says.
    std::string ignored;
    sync_folder_of(to, ignored);
    return true;
}

bool remove_file(const std::string &path, std::string &error) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    return fail_from_errno(error, "cannot remove " + path);
}
