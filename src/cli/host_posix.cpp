// paco's host layer on POSIX systems.
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host.h"

bool is_folder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool stream_is_folder(FILE *stream) {
    struct stat st {};
    return fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folders(const std::string &path, std::string &error) {
    // Each parent in turn, then the folder itself; a parent that exists
    // already (or cannot be made) is left to the final check.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0777);
    // An existing folder counts as made, which also covers "a/b/", whose last folder the loop has
    // already created.
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path))) return true;
    error = errno == EEXIST ? "not a folder" : strerror(errno);
    return false;
}

bool read_folder(const std::string &path, std::vector<FolderItem> &items, std::string &error) {
    items.clear();
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        error = strerror(errno);
        return false;
    }
    for (const dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string item_path = path;
        item_path += '/';
        item_path += name;
        struct stat st {};
        // lstat does not follow links, which is what keeps a linked folder from being walked. An
        // item that cannot be examined is still listed, as a file.
        const bool folder = lstat(item_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        items.push_back({name, folder});
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result the same on any file system.
    std::sort(items.begin(), items.end(),
              [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return true;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

int stderr_columns() {
    struct winsize ws {};
    // A terminal may answer with a width of 0, which is treated as no answer.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Length of the valid UTF-8 sequence at s[at], 0 when none begins there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
static size_t utf8_sequence_at(const std::string &s, size_t at) {
    // Past the end this gives 0, which no test for a following byte accepts, so a sequence cut off
    // by the end of the name is invalid.
    const auto byte = [&](size_t i) { return at + i < s.size() ? static_cast<uint8_t>(s[at + i]) : 0; };
    const auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would encode less than U+0800; after 0xED one above
        // 0x9F would be a surrogate.
        const uint8_t low = b0 == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = b0 == 0xED ? 0x9F : 0xBF;
        return byte(1) >= low && byte(1) <= high && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would encode less than U+10000; after 0xF4 one above
        // 0x8F would pass U+10FFFF.
        const uint8_t low = b0 == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = b0 == 0xF4 ? 0x8F : 0xBF;
        return byte(1) >= low && byte(1) <= high && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

std::string name_to_utf8(const std::string &name) {
    std::string text;
    for (size_t at = 0; at < name.size();) {
        const size_t len = utf8_sequence_at(name, at);
        if (len == 0) {
            text += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the next is tried as a fresh start: E2 82 41 gives two
            // U+FFFD and then "A".
            at++;
        } else {
            text.append(name, at, len);
            at += len;
        }
    }
    return text;
}
