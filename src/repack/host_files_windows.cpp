// The package writer's host functions on Windows (ANSI paths).
#include <io.h>
#include <windows.h>

#include "host_files.h"

namespace {

bool fail(std::string &error, const std::string &what) {
    // Read before anything else, because the calls below may replace the thread's last error.
    const DWORD code = GetLastError();
    char text[256] = "";
    // IGNORE_INSERTS leaves placeholders such as %1 in a system message alone, as no arguments are
    // passed for them.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    // System messages usually end in a full stop and a line break, which would look wrong inside
    // the brackets.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    error = what + " (" + (reason.empty() ? "error " + std::to_string(code) : reason) + ")";
    return false;
}

// The file system takes both slashes, and a drive's colon, as separators.
std::string folder_of(const std::string &path) {
    const size_t cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) return ".";
    // The colon stays: "C:b.pac" gives "C:", the current folder of that drive.
    if (path[cut] == ':') return path.substr(0, cut + 1);
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// Volume and file index name a file whatever path reached it.
bool identity_of(const std::string &path, BY_HANDLE_FILE_INFORMATION &info, bool &exists, std::string &error) {
    exists = false;
    // Access 0 asks for no right to read or write, which is enough to query the file's identity.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder too.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A missing file counts as success with `exists` false; `info` is then not filled in.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        return fail(error, "cannot look at " + path);
    }
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    // The message is built before CloseHandle, which could change the last error.
    if (!ok) fail(error, "cannot look at " + path);
    CloseHandle(h);
    exists = ok;
    return ok;
}

}  // namespace

bool list_folder(const std::string &folder, std::vector<std::string> &names, std::string &error) {
    names.clear();
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA(join_path(folder, "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // Nothing matched "*", which can happen in an empty drive root, as it has no "." entry.
        // The list is then empty and the call succeeds.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        return fail(error, "cannot read the folder");
    }
    // FindFirstFileA has already delivered the first name, so it is handled before the next one is
    // asked for.
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found) != 0);
    // FindNextFileA returns zero both at the end and on failure; only the last error tells them
    // apart, so it is saved before FindClose.
    const DWORD code = GetLastError();
    FindClose(h);
    if (code != ERROR_NO_MORE_FILES) return fail(error, "cannot read the folder");
    return true;
}

bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error) {
    same = false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    bool a_exists = false, b_exists = false;
    if (!identity_of(a, ia, a_exists, error) || !identity_of(b, ib, b_exists, error)) return false;
    // Both must exist: two missing paths leave two zeroed structures, which would otherwise
    // compare equal.
    same = a_exists && b_exists && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    return true;
}

bool file_length(FILE *file, uint64_t &length, std::string &error) {
    // The 64-bit calls are needed because long has 32 bits on Windows, too few for offsets from 2
    // GiB up.
    if (_fseeki64(file, 0, SEEK_END) != 0) return fail(error, "cannot find the file's end");
    const __int64 end = _ftelli64(file);
    if (end < 0) return fail(error, "cannot find the file's end");
    length = static_cast<uint64_t>(end);
    rewind(file);
    return true;
}

// GetTempFileNameA creates the file, with a name no other file has; a new
// file takes the folder's default permissions, which a rename keeps.
bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error) {
    file = nullptr;
    char name[MAX_PATH];
    // The 0 makes the function pick a unique number and create the file itself; `name` must have
    // room for MAX_PATH characters.
    if (GetTempFileNameA(folder_of(target).c_str(), "pac", 0, name) == 0)
        return fail(error, "cannot create a temporary file in its folder");
    temp_path = name;
    // The file exists already and is empty, so the truncation by "w+b" loses nothing.
    file = fopen(name, "w+b");
    if (file != nullptr) return true;
    fail(error, "cannot open the temporary file " + temp_path);
    DeleteFileA(name);
    return false;
}

bool flush_to_disk(FILE *file, std::string &error) {
    if (fflush(file) != 0 || ferror(file) != 0) return fail(error, "cannot write");
    // The stream leads to a C runtime descriptor and that to the system handle, which
    // FlushFileBuffers needs. fflush() comes first so that the stream's buffer has reached the
    // system.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || FlushFileBuffers(handle) == 0) return fail(error, "cannot write to the disk");
    return true;
}

// Symbolic links are rare on Windows (making one takes a privilege); a path
// that is one has the link itself replaced.
std::string final_path(const std::string &path) { return path; }

bool replace_file(const std::string &from, const std::string &to, std::string &error) {
    // WRITE_THROUGH returns only once the move is on the disk. Without MOVEFILE_COPY_ALLOWED a
    // move to another volume fails, so `from` must be on the same volume as `to`.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return fail(error, "cannot rename " + from + " to " + to);
    return true;
}

bool remove_file(const std::string &path) { return DeleteFileA(path.c_str()) != 0; }

std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    // Nothing is added after a colon: "C:" and "*" give "C:*", the drive's current folder, while
    // "C:\*" would mean its root.
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}
