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

// `program` with `args` (its output dropped), killed after `delay_us`;
// whether it had ended by itself.
bool run_and_kill(const std::string &program, const std::vector<std::string> &args, long delay_us);
