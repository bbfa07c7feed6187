// What kind of image file some bytes are, told by their first bytes alone:
// import tells BMP, PNG and TIM files apart by this; a file of another kind
// than its name says is named in the message that refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ImageKind { empty, bmp, png, jpeg, gif, tiff, webp, tim, unknown };

ImageKind image_kind_of(const uint8_t *data, size_t size);

// "a PNG image", "a TIM image", ...; "a BMP file"; "an empty file"; "a file
// of unknown kind".
const char *image_kind_text(ImageKind kind);

// Why bytes of kind `found` are not read as a `wanted` file (named `name`:
// "BMP"): "empty file", "a PNG image, not a BMP file"; "" for bytes of the
// wanted kind or of no kind known, which the reader itself looks at.
std::string other_kind_refusal(ImageKind found, ImageKind wanted, const char *name);
