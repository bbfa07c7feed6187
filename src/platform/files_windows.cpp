// paco's files and folders on Windows: the ANSI file functions, so that
// paths are the same byte strings paco2bmp takes.
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"
#include "windows_error.h"

// The system's text for an error code, without its line end.
std::string error_text(DWORD code) {
    // The buffer starts empty so that a code the system has no text for leaves it "" and falls
    // through to the "error N" form below.
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

// A drive's colon is left out here, unlike in ends_with_separator: make_folders cuts a path only
// at slashes, and read_folder tests for the colon itself.
static bool is_separator(char c) { return c == '\\' || c == '/'; }

bool ends_with_separator(const std::string &path) {
    if (path.empty()) return false;
    const char c = path.back();
    return c == '\\' || c == '/' || c == ':';
}

std::string file_name_of(const std::string &path) {
    // "C:\out\A.PKG" and "C:A.PKG" both give "A.PKG". A path that ends in a separator gives "",
    // which folder_prefix_of turns into the whole path.
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string file_key(std::string path) {
    // "Out/MAP.PKG" becomes "out\map.pkg". The key is for comparing only; the path is taken by
    // value, so the caller's spelling stays.
    for (char &c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    return path;
}

bool is_folder(const std::string &path) {
    // INVALID_FILE_ATTRIBUTES has all its bits set, so it must be ruled out first; otherwise a
    // missing path would pass the directory test.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// For "a\b\c" the loop makes "a" and "a\b", and the call behind it makes the whole. Starting at 1
// keeps a leading separator from giving an empty prefix, and of doubled separators only the first
// cuts. The parents' results are dropped because only the last folder decides.
bool make_folders(const std::string &path, std::string &error) {
    // Each parent in turn (a drive or share root simply fails), then the
    // folder itself.
    for (size_t at = 1; at < path.size(); at++)
        if (is_separator(path[at]) && !is_separator(path[at - 1]))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    if (CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
    // Taken before is_folder, whose own system call may replace the last error.
    const DWORD code = GetLastError();
    // Whatever the call's reason, a folder that is there is what was asked for.
    // ERROR_ALREADY_EXISTS past this point means that something other than a folder holds the
    // name.
    if (is_folder(path)) return true;
    error = code == ERROR_ALREADY_EXISTS ? "not a folder" : error_text(code);
    return false;
}

bool is_unmatched_pattern(const std::string &path) {
    return path.find_first_of("*?") != std::string::npos && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error) {
    items.clear();
    // "C:" must become "C:*", the drive's current folder; "C:\*" would list its root instead.
    const bool ends_in_separator = !path.empty() && (is_separator(path.back()) || path.back() == ':');
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + (ends_in_separator ? "*" : "\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = error_text(GetLastError());
        return false;
    }
    // FindFirstFileA has already filled in the first item, so the body runs before the first
    // FindNextFileA. The continue for "." and ".." jumps to the loop's condition and so still
    // moves on.
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const DWORD a = found.dwFileAttributes;
        items.push_back({name, (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    std::sort(items.begin(), items.end(),
              [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return true;
}

bool path_exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// --- the package writer's and the disc writer's -------------------------------

namespace {

// The failed call's reason is the thread's last error.
bool fail_from_last_error(std::string &error, const std::string &what) {
    // Call this straight after the failed call, since a system call in between may replace the
    // reason.
    return fail(error, what, error_text(GetLastError()));
}

// Volume and file index name a file whatever path reached it.
bool identity_of(const std::string &path, BY_HANDLE_FILE_INFORMATION &info, bool &exists, std::string &error) {
    // A missing file is an answer and not a failure: the result is true with `exists` false, and
    // `info` is left as it was. False means the system would not tell.
    exists = false;
    // Access 0 asks for the file's attributes only, so no right to read its data is needed.
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open folders too. Links are followed, as
    // FILE_FLAG_OPEN_REPARSE_POINT is not given.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        return fail_from_last_error(error, "cannot look at " + path);
    }
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    // The reason is fetched before CloseHandle, which could replace it.
    if (!ok) fail_from_last_error(error, "cannot look at " + path);
    CloseHandle(h);
    exists = ok;
    return ok;
}

}  // namespace

bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error) {
    same = false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    bool a_exists = false, b_exists = false;
    if (!identity_of(a, ia, a_exists, error) || !identity_of(b, ib, b_exists, error)) return false;
    // Two missing files both leave zeroed records, which would compare equal; the two exists flags
    // keep them from counting as one file.
    same = a_exists && b_exists && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    return true;
}

bool file_length(FILE *file, uint64_t &length, std::string &error) {
    // The C runtime's seek sets errno, not the thread's last error.
    if (!stream_length(file, length)) return fail(error, "cannot find the file's end", strerror(errno));
    return true;
}

bool check_target(const std::string &target, std::string &error) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Tested before the read-only attribute, which Windows may also set on folders, so that a
        // folder gets the fitting reason.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(error, "is a folder, not a file");
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return fail(error, "is read-only", "clear its read-only attribute to have paco replace it");
    }
    // The temporary file and the rename need the folder, whether or not
    // the target exists.
    return check_folder_writable(containing_folder(target), error);
}

bool check_folder_writable(const std::string &folder, std::string &error) {
    const DWORD folder_attributes = GetFileAttributesA(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES) return fail_from_last_error(error, "cannot use folder " + folder);
    if ((folder_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(error, "cannot use folder " + folder, "not a folder");
    // Whether a file may be made there is only known by making one.
    char probe[MAX_PATH];
    // The 0 makes GetTempFileNameA create the file and not just compose a name, and that creation
    // is the test. The empty probe is deleted at once.
    if (GetTempFileNameA(folder.c_str(), "pac", 0, probe) == 0) return fail_from_last_error(error, "cannot write in folder " + folder);
    DeleteFileA(probe);
    return true;
}

bool is_link(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_read_only(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool create_new_file(const std::string &path, FILE *&file, bool &existed, std::string &error) {
    file = nullptr;
    // CREATE_NEW tests for the name and takes it in one step, so no other program can slip a file
    // in between.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return fail(error, "cannot create " + path, error_text(code));
    }
    existed = false;
    // Ownership moves up a layer with each success: the descriptor takes over the handle, then the
    // stream takes over the descriptor. The clean-up therefore closes only the topmost layer
    // reached; closing both would close the handle twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file != nullptr) return true;
    fail(error, "cannot open " + path, strerror(errno));
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    // CREATE_NEW succeeded, so the file removed here is the one this call made.
    DeleteFileA(path.c_str());
    return false;
}

// GetTempFileNameA creates the file, with a short name no other file has;
// it is opened again with FILE_SHARE_DELETE so that an interrupt may remove
// it while it is open. A new file takes the folder's default permissions,
// which a rename keeps.
bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error) {
    file = nullptr;
    char name[MAX_PATH];
    if (GetTempFileNameA(containing_folder(target).c_str(), "pac", 0, name) == 0)
        return fail_from_last_error(error, "cannot create a temporary file in its folder");
    temp_path = name;
    // TRUNCATE_EXISTING opens the file just made and fails if it has gone, where a creating mode
    // would make another.
    const HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const int fd = h == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    file = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (file == nullptr) {
        fail_from_last_error(error, "cannot open the temporary file " + temp_path);
        if (fd >= 0) _close(fd);
        else if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // The name is removed only after its handle is closed, so that no empty temporary file
        // stays behind.
        DeleteFileA(name);
        return false;
    }
    // Read-only is not among the kept attributes. A target with archive and read-only (0x20 |
    // 0x01) gives 0x20; one with none of the kept bits gets FILE_ATTRIBUTE_NORMAL, which is valid
    // only alone.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        SetFileAttributesA(name, (attributes & kept) != 0 ? attributes & kept : FILE_ATTRIBUTE_NORMAL);
    return true;
}

// Symbolic links are rare on Windows (making one takes a privilege); a path
// that is one has the link itself replaced.
std::string final_path(const std::string &path) { return path; }

bool replace_file(const std::string &from, const std::string &to, std::string &error) {
    // MOVEFILE_WRITE_THROUGH holds the call until the move is on the disk, which lets
    // sync_folder_of do nothing on Windows. Without MOVEFILE_COPY_ALLOWED a move to another volume
    // fails instead of turning into a copy; create_temp_beside avoids that by using the target's
    // own folder.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return fail_from_last_error(error, "cannot rename " + from + " to " + to);
    return true;
}

bool remove_file(const std::string &path, std::string &error) {
    if (DeleteFileA(path.c_str()) != 0) return true;
    // Saved first, as it is both tested and reported. A file or folder that is not there counts as
    // removed, so a clean-up may run twice.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    return fail(error, "cannot remove " + path, error_text(code));
}
