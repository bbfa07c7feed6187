// The disc writer's host functions on POSIX systems (off_t is 64 bits
// wide: _FILE_OFFSET_BITS=64).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "durable.h"

namespace {

bool fail(std::string &error, const std::string &what) {
    error = what + " (" + strerror(errno) + ")";
    return false;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool durable_flush(FILE *file, std::string &error) {
    if (fflush(file) != 0 || ferror(file) != 0)
        return fail(error, "cannot write");
    if (fsync(fileno(file)) != 0)
        return fail(error, "cannot write to the disk");
    return true;
}

bool durable_sync_folder_of(const std::string &path, std::string &error) {
    const std::string folder = folder_of(path);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, "cannot open the folder " + folder);
    // Some file systems refuse fsync on a folder; their names are lasting
    // by other means, so only a failure of the write itself counts.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok || fail(error, "cannot write the folder " + folder + " to the disk");
}

bool durable_seek(FILE *file, uint64_t offset, std::string &error) {
    if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return fail(error, "cannot go to byte " + std::to_string(offset));
    return true;
}

bool durable_length(FILE *file, uint64_t &length, std::string &error) {
    if (fseeko(file, 0, SEEK_END) != 0)
        return fail(error, "cannot find the file's end");
    const off_t end = ftello(file);
    if (end < 0)
        return fail(error, "cannot find the file's end");
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}

bool durable_create_beside(const std::string &target, std::string &path, FILE *&file, std::string &error) {
    file = nullptr;
    std::string pattern = target + ".paco-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return fail(error, "cannot create a file beside " + target);
    path = pattern;
    // mkstemp makes the file private; it gets the target's permissions, or
    // those of a new file, as the rename will make it the target.
    struct stat st {};
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    file = fdopen(fd, "w+b");
    if (file != nullptr)
        return true;
    fail(error, "cannot open " + path);
    close(fd);
    unlink(path.c_str());
    return false;
}

bool durable_rename(const std::string &from, const std::string &to, std::string &error) {
    if (rename(from.c_str(), to.c_str()) != 0)
        return fail(error, "cannot rename " + from + " to " + to);
    return true;
}

bool durable_remove(const std::string &path, std::string &error) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    return fail(error, "cannot remove " + path);
}

bool durable_exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool durable_same_file(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
