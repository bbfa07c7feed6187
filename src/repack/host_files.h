// What paco's package writer needs from the host, one implementation per
// host (host_files_posix.cpp, host_files_windows.cpp). Every function
// returns its failure with a short phrase in `error`; none ends the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The names in a folder, "." and ".." left out.
bool list_folder(const std::string &folder, std::vector<std::string> &names, std::string &error);

// Whether two paths name one file, through any path or link. A path that
// names no existing file names no file that the other could be.
bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error);

// The length of an open regular file, past 2 GiB too.
bool file_length(FILE *file, uint64_t &length, std::string &error);

// Creates a new, empty file in the folder of `target`, open for writing and
// reading, and names it in `temp_path`. Its permissions are those of
// `target` when it exists, else those of a newly created file.
bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error);

// Flushes the stream and has the system write the file's data to the disk.
bool flush_to_disk(FILE *file, std::string &error);

// The file a path names in the end: through symbolic links, so that a
// rename replaces the file and not a link to it. The path itself where it
// is no link or its target cannot be found.
std::string final_path(const std::string &path);

// Renames `from` over `to` in one step, replacing `to` when it exists.
bool replace_file(const std::string &from, const std::string &to, std::string &error);

// Removes a file; false when it could not be removed.
bool remove_file(const std::string &path);

// `folder` and `name` joined with the host's separator.
std::string join_path(const std::string &folder, const std::string &name);
