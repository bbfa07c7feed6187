// The stem of an input's output names, from the file's own name. The one
// host difference, which characters separate a path's parts, is
// file_name_of's (files_posix.cpp, files_windows.cpp).
#include "host_files.h"

std::string base_name_of(const std::string &path) {
    const std::string name = file_name_of(path);
    if (name.empty() || name[0] != '.') return name.substr(0, name.find('.'));
    // A dot-file: its own leading full stop is no end of the stem.
    const size_t last = name.rfind('.');
    return last == 0 ? name : name.substr(0, last);
}
