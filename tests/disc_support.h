// What the disc layer's tests share: a temporary folder removed afterwards,
// and files as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string file(const std::string &name) const { return (path / name).string(); }
};

bool file_exists(const std::string &path);

// `count` bytes that differ from file to file and place to place.
Bytes varied_bytes(size_t count, uint32_t seed);
