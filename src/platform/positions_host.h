// Inside src/platform: the host differences of positions, the C library's
// 64-bit seek and tell and the system's positioned read
// (positions_posix.cpp, positions_windows.cpp),
// under which positions_common.cpp builds what host_positions.h offers.
#pragma once

#include <cstdint>
#include <cstdio>

// fseek with a 64-bit offset; false when the host refuses it.
bool seek_64(FILE *file, int64_t offset, int whence);
// ftell with a 64-bit result; false when the host cannot tell.
bool tell_64(FILE *file, uint64_t &position);
// One positioned read of at most `length` bytes into `bytes`: how many came,
// 0 at the end, -1 with errno set on failure.
long long read_some_at(FILE *file, uint64_t offset, uint8_t *bytes, size_t length);
