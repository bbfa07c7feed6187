// What the disc reader needs of the host: positions in image files past
// 2 GiB, which the C library's fseek cannot reach on 32-bit hosts.
#pragma once

#include <cstdint>
#include <cstdio>

// Sets the file's position; false when the host refuses it.
bool disc_file_seek(FILE *file, uint64_t offset);
// The file's length in bytes; false when it cannot be found. The position is
// left at the start.
bool disc_file_length(FILE *file, uint64_t &length);
