// Names on POSIX hosts: bytes, shown as UTF-8 where they are valid.
#include <cstddef>
#include <cstdint>

#include "host_names.h"

// Length of the valid UTF-8 sequence at s[at], 0 when none begins there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
static size_t utf8_sequence_at(const std::string &s, size_t at) {
    const auto byte = [&](size_t i) { return at + i < s.size() ? static_cast<uint8_t>(s[at + i]) : 0; };
    const auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const uint8_t low = b0 == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = b0 == 0xED ? 0x9F : 0xBF;
        return byte(1) >= low && byte(1) <= high && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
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
            at++;
        } else {
            text.append(name, at, len);
            at += len;
        }
    }
    return text;
}

std::string name_in_file_url(const std::string &name) { return name; }
