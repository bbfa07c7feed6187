// What paco needs of the host's files and folders beyond the C library. One
// implementation per host (files_posix.cpp, files_windows.cpp), and what
// every host shares in files_common.cpp; paths are byte strings as the
// host's narrow file functions take them (the ANSI code page on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The separator paco puts between the folders of a path it builds.
#if defined(_WIN32)
constexpr char folder_separator = '\\';
#else
constexpr char folder_separator = '/';
#endif

// Whether a path ends in a separator: on Windows a backslash, a slash or a
// drive's colon, elsewhere a slash.
bool ends_with_separator(const std::string &path);

// The file's own name: the part of the path behind its last separator (on
// Windows a backslash, a slash or a drive's colon, elsewhere a slash), as
// the file system takes the path.
std::string file_name_of(const std::string &path);

// The path in front of the file's own name, its last separator included;
// "" when there is none.
std::string folder_prefix_of(const std::string &path);

// The folder holding the file, as the system takes it: the path in front
// of the last separator ("." when there is none; the root, or a drive's
// colon, kept whole).
std::string containing_folder(const std::string &path);

// The path without the separators behind its last name ("out/" gives
// "out"); the root and a drive's colon stay.
std::string without_trailing_separators(std::string path);

// The stem paco puts in front of an input's output names: the file's own
// name up to its first full stop, or, for a name that begins with one, up
// to its last full stop behind the first character (".MAP.PKG" gives
// ".MAP", ".PKG" stays ".PKG"). Folders on the way play no role, whatever
// full stops they hold. paco2bmp has its own rule (derive_base_name), kept
// for its callers' sake.
std::string base_name_of(const std::string &path);

// Two paths name one file when their keys are equal: when the paths are
// equal, and on Windows also when they differ only in the case of ASCII
// letters or in the kind of slash.
std::string file_key(std::string path);

bool is_folder(const std::string &path);

// Creates the folder and any missing parents; false with the reason.
bool make_folders(const std::string &path, std::string &error);

// A path with wildcards in it that names no file: a pattern that matched
// nothing and was passed on as it stood, by the shell on POSIX or by the C
// runtime's expansion on Windows (where * and ? cannot be in a name).
bool is_unmatched_pattern(const std::string &path);

struct FolderItem {
    std::string name;
    bool is_folder;  // a real folder; a link to one counts as a file, so a walk never loops
};
// The items of a folder, without "." and "..", sorted by their bytes; false
// with the reason when the folder cannot be read.
bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error);

// Whether the path names an existing file (of any kind).
bool path_exists(const std::string &path);

// --- the package writer's and the disc writer's -------------------------------
// Each returns its failure as "what (the system's reason)" in `error`.

// Whether two paths name one file, through any path or link. A path that
// names no existing file names no file that the other could be.
bool same_file(const std::string &a, const std::string &b, bool &same, std::string &error);
// The same where a failure to look counts as "not one file".
bool same_file(const std::string &a, const std::string &b);

// The length of an open regular file, past 2 GiB too (stream_length in
// host_positions.h takes any kind); the position is left at its start.
bool file_length(FILE *file, uint64_t &length, std::string &error);

// Whether the path itself is a symbolic link (on Windows, a reparse
// point), whatever it names.
bool is_link(const std::string &path);

// Whether the file is kept from writing: on Windows its read-only
// attribute; elsewhere no write permission for the user, or none for
// anyone in its mode bits, so that root too leaves a `chmod 444` file
// alone. False for a file that does not exist.
bool is_read_only(const std::string &path);

// Creates `path`, which must not exist yet (O_EXCL; CREATE_NEW), open for
// writing. False with the reason; `existed` when a file of that name was
// there already.
bool create_new_file(const std::string &path, FILE *&file, bool &existed, std::string &error);

// Whether paco may write `target` (through a link, the file it names): no
// folder; when it exists, not read-only (is_read_only), since a file
// kept from writing is not silently replaced; and its folder exists and
// may be written in, where the temporary file goes.
bool check_target(const std::string &target, std::string &error);

// Whether paco may make files in `folder`: it exists, is a folder, and may
// be written in.
bool check_folder_writable(const std::string &folder, std::string &error);

// check_target for a run that makes the target's folder with its parents
// first, as import -o does, but is not to make it (a dry run): where the
// folder is not there yet, the nearest of its parents that is must be a
// folder that may be written in. Makes nothing.
bool check_target_of_dry_run(const std::string &target, std::string &error);

// The path itself where it exists, else the nearest of its parents that
// does ("." at worst, for a relative path).
std::string nearest_existing(const std::string &path);

// Creates a new, empty file in the folder of `target`, open for writing and
// reading, and names it in `temp_path`; its name fits the folder's name
// limit whatever the length of the target's. When `target` exists the file
// takes what a rename would lose: on POSIX its permission bits and, as far
// as the user may set them, its owner and group; on Windows its hidden,
// system, archive and not-indexed attributes. Else it has the permissions
// of a newly created file.
bool create_temp_beside(const std::string &target, std::string &temp_path, FILE *&file, std::string &error);


// The file a path names in the end: through symbolic links, so that a
// rename replaces the file and not a link to it. The path itself where it
// is no link or its target cannot be found.
std::string final_path(const std::string &path);

// Renames `from` over `to` in one step, replacing `to` when it exists.
bool replace_file(const std::string &from, const std::string &to, std::string &error);

// Removes a file; true when it is gone (also when it never was).
bool remove_file(const std::string &path, std::string &error);
// The same for a clean-up, whose failure has nothing more to say.
bool remove_file(const std::string &path);

// The whole file's bytes; false with "cannot read PATH" and the reason
// where there is one.
bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

// `folder` and `name` joined with the host's separator, none added behind
// one that is there.
std::string join_path(const std::string &folder, const std::string &name);
