// Inside src/platform: the one host difference of positions, the C
// library's 64-bit seek and tell (positions_posix.cpp, positions_windows.cpp),
// under which positions_common.cpp builds what host_positions.h offers.
#pragma once

#include <cstdint>
#include <cstdio>

// fseek with a 64-bit offset; false when the host refuses it.
bool seek_64(FILE *file, int64_t offset, int whence);
// ftell with a 64-bit result; false when the host cannot tell.
bool tell_64(FILE *file, uint64_t &position);
