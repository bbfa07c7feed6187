// What paco needs of the host beyond the C library: folders, standard
// error's terminal and the encoding of names. One implementation per host
// (host_posix.cpp, host_windows.cpp); paths are byte strings as the host's
// narrow file functions take them (the ANSI code page on Windows).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The separator paco puts between the folders of a path it builds.
#if defined(_WIN32)
constexpr char folder_separator = '\\';
#else
constexpr char folder_separator = '/';
#endif

bool is_folder(const std::string &path);
// Whether an opened stream is a folder, told without reading from it (a byte
// read from a pipe cannot be put back).
bool stream_is_folder(FILE *stream);

// Creates the folder and any missing parents; false with the reason.
bool make_folders(const std::string &path, std::string &error);

struct FolderItem {
    std::string name;
    bool is_folder;  // a real folder; a link to one counts as a file, so a walk never loops
};
// The items of a folder, without "." and "..", sorted by their bytes; false
// with the reason when the folder cannot be read.
bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error);

bool stderr_is_terminal();
// Columns of standard error's terminal; 80 when it does not say.
int stderr_columns();

// A name as the host stores it, as UTF-8 text for JSON and HTML. POSIX names
// are bytes: valid UTF-8 stays as it is, and each byte of an invalid
// sequence becomes U+FFFD. Windows names are converted from the ANSI code
// page.
std::string name_to_utf8(const std::string &name);
