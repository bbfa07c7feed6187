// Data and names that are on the disk before the next step begins: what
// the package writer and the disc writer need so that a cut-off leaves the
// old file or the new one, never half of one. One implementation per host
// (durable_posix.cpp, durable_windows.cpp). Each returns false with "what
// (the system's reason)" in `error`.
#pragma once

#include <cstdio>
#include <string>

// Flushes the stream and has the system write the file's data to the disk.
bool flush_to_disk(FILE *file, std::string &error);

// Has the system write the folder holding `path` (its names: a file
// created, renamed or removed there) to the disk. Nothing to do on hosts
// whose renames are lasting once made.
bool sync_folder_of(const std::string &path, std::string &error);
