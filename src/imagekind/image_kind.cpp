// Each kind by its signature. A TIM file has no signature of its own, only
// the word 0x10 and a flags word whose low 3 bits are a mode 0 to 4 and bit
// 3 says whether a colour table follows; every other flag bit is 0.
#include "image_kind.h"

#include <cstring>

namespace {

// Tells a buffer's image kind by comparing its first bytes with fixed signatures, and words the
// result for messages. The first test that matches decides, and its kind is what the two text
// functions work from. Each test checks the size before it reads, so a buffer too short for one
// signature just falls through to the next.
bool begins_with(const uint8_t *data, size_t size, const char *magic, size_t length) {
    return size >= length && memcmp(data, magic, length) == 0;
}

// Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

bool is_tim(const uint8_t *data, size_t size) {
    if (size < 8 || le32(data) != 0x10) return false;
    const uint32_t flags = le32(data + 4);
    // Flags 0x9 pass (mode 1 with a table); 0xD fails on mode 5, 0x18 on bit 4.
    return (flags & ~uint32_t{0xF}) == 0 && (flags & 7) <= 4;
}

}  // namespace

ImageKind image_kind_of(const uint8_t *data, size_t size) {
    if (size == 0) return ImageKind::empty;
    if (begins_with(data, size, "BM", 2)) return ImageKind::bmp;
    if (begins_with(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageKind::png;
    if (begins_with(data, size, "\xFF\xD8\xFF", 3)) return ImageKind::jpeg;
    if (begins_with(data, size, "GIF87a", 6) || begins_with(data, size, "GIF89a", 6)) return ImageKind::gif;
    // The lengths are given because these signatures hold a NUL, where strlen would stop.
    if (begins_with(data, size, "II*\0", 4) || begins_with(data, size, "MM\0*", 4)) return ImageKind::tiff;
    // Bytes 4 to 7 vary between files and are skipped.
    if (begins_with(data, size, "RIFF", 4) && size >= 12 && memcmp(data + 8, "WEBP", 4) == 0) return ImageKind::webp;
    if (is_tim(data, size)) return ImageKind::tim;
    return ImageKind::unknown;
}

const char *image_kind_text(ImageKind kind) {
    switch (kind) {
        case ImageKind::empty:
            return "an empty file";
        case ImageKind::bmp:
            return "a BMP file";
        case ImageKind::png:
            return "a PNG image";
        case ImageKind::jpeg:
            return "a JPEG image";
        case ImageKind::gif:
            return "a GIF image";
        case ImageKind::tiff:
            return "a TIFF image";
        case ImageKind::webp:
            return "a WebP image";
        case ImageKind::tim:
            return "a TIM image";
        case ImageKind::unknown:
            break;
    }
    return "a file of unknown kind";
}

std::string other_kind_refusal(ImageKind found, ImageKind wanted, const char *name) {
    if (found == ImageKind::empty) return "empty file";
    // An empty result means no refusal.
    if (found == wanted || found == ImageKind::unknown) return "";
    return std::string(image_kind_text(found)) + ", not a " + name + " file";
}
