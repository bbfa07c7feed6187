// Small helpers every part of paco shares: the error return of functions
// that report their failure in a string, and counted words for messages.
// Header only, with no state; it depends on nothing of the project.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Sets `error` and returns false, for `return fail(error, ...);`.
inline bool fail(std::string &error, const std::string &what) {
    error = what;
    return false;
}

// The same with the reason behind it: "what (reason)".
inline bool fail(std::string &error, const std::string &what, const std::string &reason) {
    error = what + " (" + reason + ")";
    return false;
}

// What the system gave as the reason of the C library call that just
// failed ("No space left on device"); a failure that left none is an
// input or output error.
inline std::string errno_reason() { return std::strerror(errno != 0 ? errno : EIO); }

// The low `bytes` bytes of `v` appended to `out`, low byte first.
inline void append_le(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// "2,352": the number with its thousands set apart, as paco's disc
// messages give sizes and sector counts.
inline std::string thousands(uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

// Whether a byte is an ASCII control character (0x00 to 0x1F, 0x7F).
inline bool is_control_char(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The text with its ASCII letters in lower case, every other byte as it is.
inline std::string lower_ascii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether `name` ends in `end` (given in lower case), in any letter case of
// ASCII letters: ".cue", ".pkg".
inline bool ends_with_any_case(const std::string &name, const std::string &end) {
    return name.size() >= end.size() && lower_ascii(name.substr(name.size() - end.size())) == end;
}

// "1 entry", "2 entries": the number and the word that goes with it.
inline std::string count_of(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
