// Fuzz target for paco's BMP reader on arbitrary bytes, taken as a whole
// file. libFuzzer hands the input over in an allocation of exactly its size,
// so AddressSanitizer sees any read past the end. A read either fails with
// a message, or gives an image whose parts agree with each other: sizes
// within the limit, one pixel (and for indexed images one index inside the
// palette) for every position, the pixels of an indexed image its palette's
// colours, and alpha 255 unless the header gives an alpha mask.
#include <cstdlib>
#include <string>

#include "read_bmp.h"

static void check(bool ok) {
    if (!ok) abort();
}

static void check_image(const BmpImage &image) {
    check(image.width >= 0 && image.height >= 0);
    const int64_t count = int64_t{image.width} * image.height;
    check(count <= max_bmp_pixels);
    check(image.pixels.size() == static_cast<size_t>(count));
    const int32_t b = image.bits;
    check(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
    check(image.indexed == (b <= 8));
    if (!image.indexed) {
        check(image.palette.empty() && image.indices.empty());
        if (!image.has_alpha)
            for (const uint32_t p : image.pixels) check(p >> 24 == 0xFF);
        return;
    }
    check(!image.has_alpha);
    check(image.palette.size() <= (size_t{1} << b));
    check(image.indices.size() == static_cast<size_t>(count));
    for (size_t i = 0; i < image.indices.size(); i++) {
        check(image.indices[i] < image.palette.size());
        check(image.pixels[i] == (0xFF000000u | image.palette[image.indices[i]]));
    }
    for (const uint32_t c : image.palette) check(c <= 0xFFFFFF);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BmpImage image;
    std::string error;
    if (read_bmp(data, size, image, error)) check_image(image);
    else check(!error.empty());
    return 0;
}
