/*
 * Gives tests a uniquely named temporary folder that is deleted with its object, a file check that
 * does not throw, and repeatable pseudo-random bytes.
 */
#include "disc_support.h"

#include <stdlib.h>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "paco-disc-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path stays empty, and the destructor then
    // deletes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty())
        fs::remove_all(path, ignored);
}

bool file_exists(const std::string &path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

Bytes varied_bytes(size_t count, uint32_t seed) {
    Bytes out(count);
    // The + 1 gives seed 0 a nonzero state, since xorshift never leaves zero.
    uint32_t v = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}
