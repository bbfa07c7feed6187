// paco2bmp's file-open dialog on POSIX hosts, on the controlling terminal. Standard output is left to
// the program's messages, so the dialog talks only to /dev/tty.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "paco2bmp.h"

// Description (UTF-8) and pattern of the dialog's one filter.
static constexpr char filter_description[] = "ミルフェナ２の画像ファイル";
static constexpr char filter_pattern[] = "*.PKG;*.TMZ";

// Matches name against one pattern of '*' and '?' wildcards, ignoring case
// as the Windows dialog does; the pattern ends at its length or a ';'.
static bool wildcard_match(const char *pat, size_t pat_len, const char *name) {
    if (pat_len == 0) return *name == '\0';
    if (*pat == '*') {
        for (const char *p = name;; p++) {
            if (wildcard_match(pat + 1, pat_len - 1, p)) return true;
            if (*p == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    if (*pat != '?' && tolower(static_cast<unsigned char>(*pat)) !=
                           tolower(static_cast<unsigned char>(*name)))
        return false;
    return wildcard_match(pat + 1, pat_len - 1, name + 1);
}

static bool matches_filter(const char *name) {
    for (const char *pat = filter_pattern;;) {
        const char *end = strchr(pat, ';');
        size_t len = end != nullptr ? static_cast<size_t>(end - pat) : strlen(pat);
        if (wildcard_match(pat, len, name)) return true;
        if (end == nullptr) return false;
        pat = end + 1;
    }
}

static bool is_listed_file(const struct dirent *entry) {
    struct stat st;
    return matches_filter(entry->d_name) && stat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode);
}

// The listing's order, as the platform's open dialog shows it: by name with
// letter case ignored; names that differ only in case follow each other in
// byte order, so that every name has a place of its own.
static int compare_names(const char *a, const char *b) {
    const int ignoring_case = strcasecmp(a, b);
    return ignoring_case != 0 ? ignoring_case : strcmp(a, b);
}

// Finds the listed file that sorts right after `after` (or the first one when
// `after` is empty) into `found`, which must be another buffer: `after` has to
// stay as it is while the folder is read. Scanning the folder once per row
// keeps the dialog free of allocations; folders of image files are small.
static bool next_listed_file(const char *after, char *found, size_t size) {
    DIR *dir = opendir(".");
    if (dir == nullptr) return false;
    bool have = false;
    for (struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        if (strlen(entry->d_name) >= size || !is_listed_file(entry)) continue;
        if (after[0] != '\0' && compare_names(entry->d_name, after) <= 0) continue;
        if (have && compare_names(entry->d_name, found) >= 0) continue;
        strcpy(found, entry->d_name);
        have = true;
    }
    closedir(dir);
    return have;
}

// Lists the matching files, numbered from 1, and returns their count.
static long list_files(FILE *tty) {
    char name[256] = "";
    char next[sizeof name];
    long count = 0;
    while (next_listed_file(name, next, sizeof next)) {
        fprintf(tty, "%4ld  %s\n", ++count, next);
        strcpy(name, next);
    }
    if (count == 0) fprintf(tty, "      (no matching files here)\n");
    return count;
}

static bool nth_listed_file(long n, char *name, size_t size) {
    char after[256] = "";
    for (long i = 0; i < n; i++) {
        if (!next_listed_file(after, name, size)) return false;
        snprintf(after, sizeof after, "%s", name);
    }
    return true;
}

// Makes a path absolute as it reads, the way the command line names a file:
// a relative path is joined to the current folder, "." parts are dropped and
// ".." takes away the part before it. Symbolic links stay as they are, so a
// linked folder's name stays in the path. False when the result does not fit.
static bool make_absolute(const char *typed, char *path, size_t size) {
    size_t len = 0;
    if (typed[0] != '/') {
        if (getcwd(path, size) == nullptr) return false;
        len = strlen(path);
        if (len == 1) len = 0;  // the root: each part brings its own slash
    }
    path[len] = '\0';
    for (const char *part = typed; *part != '\0';) {
        const size_t part_len = strcspn(part, "/");
        if (part_len == 2 && part[0] == '.' && part[1] == '.') {
            const char *last_slash = strrchr(path, '/');
            len = last_slash != nullptr ? static_cast<size_t>(last_slash - path) : 0;
            path[len] = '\0';
        } else if (part_len > 0 && !(part_len == 1 && part[0] == '.')) {
            if (len + 1 + part_len >= size) return false;
            path[len++] = '/';
            memcpy(path + len, part, part_len);
            len += part_len;
            path[len] = '\0';
        }
        part += part_len;
        if (*part == '/') part++;
    }
    return true;
}

// True when the folder part of an absolute path is an existing folder.
static bool folder_exists(char *path) {
    char *slash = strrchr(path, '/');
    struct stat st;
    if (slash == path) return stat("/", &st) == 0 && S_ISDIR(st.st_mode);
    *slash = '\0';
    const bool exists = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    *slash = '/';
    return exists;
}

// Turns one answer into a full path. A number picks a listed file; anything
// else is a path whose folder must exist, while the file itself need not.
static bool resolve_answer(FILE *tty, char *answer, long listed, char *path, size_t size) {
    char *digits_end = nullptr;
    long pick = strtol(answer, &digits_end, 10);
    if (isdigit(static_cast<unsigned char>(answer[0])) && *digits_end == '\0' && pick >= 1 &&
        pick <= listed) {
        char name[256];
        if (nth_listed_file(pick, name, sizeof name) && make_absolute(name, path, size)) return true;
        fprintf(tty, "That file is no longer there.\n");
        return false;
    }
    char *slash = strrchr(answer, '/');
    const char *name = slash != nullptr ? slash + 1 : answer;
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        fprintf(tty, "Please give a file name, not only a folder.\n");
        return false;
    }
    char full[path_max];
    if (make_absolute(answer, full, sizeof full) && folder_exists(full) && strlen(full) < size) {
        strcpy(path, full);
        return true;
    }
    const char *folder = ".";
    if (slash != nullptr) {
        *slash = '\0';
        folder = slash == answer ? "/" : answer;
    }
    fprintf(tty, "The folder was not found, or the path is longer than %zu characters: %s\n", size - 1,
            folder);
    return false;
}

// Reads one line; false on end of input. A line longer than the buffer is
// drained and comes back empty-handed as "too long".
static bool read_answer(FILE *tty, char *line, size_t size, bool *too_long) {
    *too_long = false;
    if (fgets(line, static_cast<int>(size), tty) == nullptr) return false;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
        line[len - 1] = '\0';
        return true;
    }
    if (feof(tty)) return true;
    for (int c = fgetc(tty); c != '\n' && c != EOF; c = fgetc(tty)) {
    }
    *too_long = true;
    return true;
}

// The terminal is opened twice, once for the answers and once for what the
// dialog shows, so reading and writing never share one stream's buffer.
bool open_file_dialog(char *path, size_t size) {
    FILE *answers = fopen("/dev/tty", "r");
    if (answers == nullptr) return false;
    FILE *tty = fopen("/dev/tty", "w");
    if (tty == nullptr) {
        fclose(answers);
        return false;
    }
    fprintf(tty, "Open: %s (%s)\n", filter_description, filter_pattern);
    const long listed = list_files(tty);
    bool chosen = false;
    for (;;) {
        fprintf(tty, "File name or number (empty to cancel): ");
        fflush(tty);
        char answer[path_max];
        bool too_long = false;
        if (!read_answer(answers, answer, sizeof answer, &too_long)) break;
        if (too_long) {
            fprintf(tty, "That name is too long.\n");
            continue;
        }
        if (answer[0] == '\0') break;
        if (resolve_answer(tty, answer, listed, path, size)) {
            chosen = true;
            break;
        }
    }
    fclose(tty);
    fclose(answers);
    return chosen;
}
