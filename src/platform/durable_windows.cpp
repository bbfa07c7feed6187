// Data and names on the disk on Windows: FlushFileBuffers for the file's
// data; a rename made with MOVEFILE_WRITE_THROUGH is lasting once made.
#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "host_durable.h"
#include "paco_common.h"
#include "windows_error.h"

bool flush_to_disk(FILE *file, std::string &error) {
    // fflush is the C runtime's and sets errno; FlushFileBuffers is the
    // system's and sets the thread's last error.
    if (fflush(file) != 0 || ferror(file) != 0) return fail(error, "cannot write", strerror(errno));
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || FlushFileBuffers(handle) == 0)
        return fail(error, "cannot write to the disk", error_text(GetLastError()));
    return true;
}

// A name made, renamed or removed is lasting once MoveFileEx with
// MOVEFILE_WRITE_THROUGH or the file's own flush has returned.
bool sync_folder_of(const std::string &, std::string &) { return true; }
