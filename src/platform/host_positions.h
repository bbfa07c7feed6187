// Positions in files past 2 GiB, which the C library's fseek and ftell
// cannot reach on 32-bit hosts. Built in positions_common.cpp on the
// host's own 64-bit seek and tell (positions_host.h, positions_posix.cpp,
// positions_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Sets the stream's position; false when the host refuses it.
bool seek_to(FILE *file, uint64_t offset);
// The same with "cannot go to byte N (the system's reason)" in `error`.
bool seek_to(FILE *file, uint64_t offset, std::string &error);

// The stream's length in bytes, whatever kind of file it reads; false when
// it cannot be found. The position is left at the start.
bool stream_length(FILE *file, uint64_t &length);

// `length` bytes from byte `offset` of the stream's file, read past the
// stream's buffer, so that several threads may read one file at once.
// False when they cannot all be read: errno holds the reason, 0 where the
// file ends first. Afterwards the stream must be sought before it is read.
bool read_at(FILE *file, uint64_t offset, uint8_t *bytes, size_t length);
