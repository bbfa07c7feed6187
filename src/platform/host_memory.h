// Bytes held in memory read as a file: a disc's package walked by the core,
// which reads through a FILE*, without a copy of it on the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The largest stream open_memory_file makes; a package is a few MB.
constexpr uint64_t memory_file_limit = uint64_t{512} << 20;

// A read-only stream at the first of `bytes`, which must stay as they are
// until the stream is closed (POSIX: fmemopen over them; Windows: a
// temporary file the system deletes when it is closed, the bytes written
// into it and the stream rewound). Null with the reason on failure.
FILE *open_memory_file(const std::vector<uint8_t> &bytes, std::string &error);
