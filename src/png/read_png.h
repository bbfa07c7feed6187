// paco's PNG reader: any PNG file an editor saves, read through libspng into
// the image the BMP reader gives, palette indices included.
//
// Every colour type, bit depths 1 to 16, interlaced or not; PLTE and tRNS
// are taken, gAMA, sRGB and iCCP are not applied (values as stored).
// Channels of other widths are scaled to 8 bits (v * 255 / max, rounded).
// A palette image keeps its indices and its palette in the file's order;
// every other image has only pixels. No image above max_bmp_pixels is
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "read_bmp.h"

// The 8 bytes every PNG file begins with.
bool has_png_signature(const uint8_t *data, size_t size);

// Reads a whole PNG file held in memory. Returns false with `error` set (a
// short lower-case phrase) when the pixels cannot be read.
bool read_png(const uint8_t *data, size_t size, BmpImage &image, std::string &error);
