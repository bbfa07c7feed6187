// What paco's files and folders share on every host: the parts built on
// the host's own (which characters separate a path's parts, in
// file_name_of and ends_with_separator; files_posix.cpp, files_windows.cpp).
#include "host_files.h"

#include <cstdint>
#include <memory>

#include "paco_common.h"

std::string base_name_of(const std::string &path) {
    const std::string name = file_name_of(path);
    if (name.empty() || name[0] != '.') return name.substr(0, name.find('.'));
    // A dot-file: its own leading full stop is no end of the stem.
    const size_t last = name.rfind('.');
    return last == 0 ? name : name.substr(0, last);
}

std::string folder_prefix_of(const std::string &path) {
    return path.substr(0, path.size() - file_name_of(path).size());
}

std::string containing_folder(const std::string &path) {
    std::string folder = folder_prefix_of(path);
    if (folder.empty()) return ".";
    // The root ("/", "\\") and a drive ("C:") stand whole; a separator
    // behind a folder's name goes.
    if (folder.size() > 1 && folder.back() != ':') folder.pop_back();
    return folder;
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && ends_with_separator(path) && path.back() != ':') path.pop_back();
    return path;
}

std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return ends_with_separator(folder) ? folder + name : folder + folder_separator + name;
}

std::string nearest_existing(const std::string &path) {
    std::string existing = without_trailing_separators(path);
    while (!path_exists(existing) && containing_folder(existing) != existing) existing = containing_folder(existing);
    return existing;
}

bool check_target_of_dry_run(const std::string &target, std::string &error) {
    const std::string folder = containing_folder(target);
    if (path_exists(folder)) return check_target(target, error);
    return check_folder_writable(nearest_existing(folder), error);
}

bool same_file(const std::string &a, const std::string &b) {
    bool same = false;
    std::string ignored;
    return same_file(a, b, same, ignored) && same;
}

bool remove_file(const std::string &path) {
    std::string ignored;
    return remove_file(path, ignored);
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    errno = 0;
    const std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "rb"), fclose);
    uint64_t length = 0;
    if (!f) return fail(error, "cannot read " + path, errno_reason());
    if (!file_length(f.get(), length, error)) {
        error = "cannot read " + path + ": " + error;
        return false;
    }
    // A length that does not fit in memory (a 32-bit host) is no file to hold.
    if (length > SIZE_MAX / 2) {
        error = "cannot read " + path + ": too large to hold in memory";
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    if (length != 0 && fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}
