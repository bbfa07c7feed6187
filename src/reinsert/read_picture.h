// An edited picture file read for the way back into its entry, whatever its
// format: the name's extension says which (.PNG, .TIM, else BMP, in any
// letter case), and the file must be what its name says.
#pragma once

#include <cstdint>
#include <string>

#include "read_bmp.h"

// Reads the file at `path` for an entry of pixel mode `mode` (a TIM file
// must have the entry's mode). False with a short phrase in `error`, which
// does not repeat the path.
bool read_picture_file(const std::string &path, int32_t mode, BmpImage &image, std::string &error);
