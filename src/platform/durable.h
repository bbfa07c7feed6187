// What the disc writer needs of the host: data that is on the disk before
// the next step begins, positions in image files past 2 GiB, files created
// beside a target and renamed over it, and whether two paths name one file.
// One implementation per host (durable_posix.cpp, durable_windows.cpp).
// Each returns false with "what (the system's reason)" in `error`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Flushes the stream and has the system write the file's data to the disk.
bool durable_flush(FILE *file, std::string &error);

// Has the system write the folder holding `path` (its names: a file
// created, renamed or removed there) to the disk. Nothing to do on hosts
// whose renames are lasting once made.
bool durable_sync_folder_of(const std::string &path, std::string &error);

// Sets the stream's position; positions past 2 GiB too.
bool durable_seek(FILE *file, uint64_t offset, std::string &error);
// The length of an open file; the position is left at its start.
bool durable_length(FILE *file, uint64_t &length, std::string &error);

// Creates a new, empty file with a name no other file has, beginning with
// `target`'s name, in `target`'s folder, open for reading and writing,
// with the permissions `target` has, or a new file would have.
bool durable_create_beside(const std::string &target, std::string &path, FILE *&file, std::string &error);

// Renames `from` over `to` in one step, replacing `to` when it exists.
bool durable_rename(const std::string &from, const std::string &to, std::string &error);

// Removes a file; true when it is gone (also when it never was).
bool durable_remove(const std::string &path, std::string &error);

// Whether the path names an existing file (of any kind).
bool durable_exists(const std::string &path);

// Whether two paths name one existing file, through any path or link.
bool durable_same_file(const std::string &a, const std::string &b);
