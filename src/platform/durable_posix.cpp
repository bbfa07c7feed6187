// Data and names on the disk on POSIX systems: fsync of the file, and of
// the folder for its names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_durable.h"
#include "host_files.h"
#include "paco_common.h"

namespace {

// The failed call's reason is in errno.
bool fail_from_errno(std::string &error, const std::string &what) { return fail(error, what, strerror(errno)); }

}  // namespace

bool flush_to_disk(FILE *file, std::string &error) {
    if (fflush(file) != 0 || ferror(file) != 0) return fail_from_errno(error, "cannot write");
    if (fsync(fileno(file)) != 0) return fail_from_errno(error, "cannot write to the disk");
    return true;
}

bool sync_folder_of(const std::string &path, std::string &error) {
    const std::string folder = containing_folder(path);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_from_errno(error, "cannot open the folder " + folder);
    // Some file systems refuse fsync on a folder; their names are lasting
    // by other means, so only a failure of the write itself counts.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok || fail_from_errno(error, "cannot write the folder " + folder + " to the disk");
}
