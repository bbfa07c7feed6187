// The input layout of fuzz_disc, shared with its seed maker: an optional
// CUE sheet, a NUL byte, then the image file's bytes from sector 16 on.
// The system area (sectors 0 to 15), which the reader never reads but for
// telling a raw image from an ISO, is added by the target, so that inputs
// stay small: 16 raw Mode 2 sectors when the bytes begin with the sync
// pattern, else 16 sectors of 2,048 zero bytes. Without a NUL byte the whole
// input is the image. The image is written as d.bin, the sheet as d.cue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr char fuzz_disc_image_name[] = "d.bin";
constexpr uint32_t fuzz_disc_system_sectors = 16;
