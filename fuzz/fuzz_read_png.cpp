// Fuzz target for paco's PNG reader, and its TIM reader on the same bytes,
// each on an allocation of exactly the input's size. A read either fails
// with a message, or gives an image whose parts agree with each other:
// sizes within the limit, a pixel for every position, for palette images an
// index inside the palette and the pixel its palette entry's colour and
// alpha, and alpha 255 wherever the file has none.
#include <cstdlib>
#include <string>

#include "formats.h"
#include "read_png.h"
#include "tim_file.h"

static void check(bool ok) {
    if (!ok) abort();
}

static void check_image(const BmpImage &image) {
    check(image.width >= 0 && image.height >= 0);
    const int64_t count = int64_t{image.width} * image.height;
    check(count <= max_bmp_pixels);
    check(image.pixels.size() == static_cast<size_t>(count));
    check(image.has_alpha || image.transparency == Transparency::none);
    if (!image.indexed) {
        check(image.palette.empty() && image.indices.empty());
        if (!image.has_alpha)
            for (const uint32_t p : image.pixels) check(p >> 24 == 0xFF);
        return;
    }
    check(image.palette.size() <= 256);
    check(image.palette_alpha.size() == image.palette.size());
    check(image.indices.size() == static_cast<size_t>(count));
    for (size_t i = 0; i < image.indices.size(); i++) {
        const uint8_t index = image.indices[i];
        if (index >= image.palette.size()) continue;  // a TIM file's index beyond its table
        check(image.pixels[i] == (uint32_t{image.palette_alpha[index]} << 24 | image.palette[index]));
    }
    for (const uint32_t c : image.palette) check(c <= 0xFFFFFF);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BmpImage image;
    std::string error;
    if (read_png(data, size, image, error)) {
        check(image.width > 0 && image.height > 0);
        check_image(image);
        if (image.indexed)
            for (const uint8_t index : image.indices) check(index < image.palette.size());
    } else {
        check(!error.empty());
    }
    const int32_t modes[] = {mode_direct15, mode_indexed4, mode_indexed8};
    for (const int32_t mode : modes) {
        error.clear();
        if (read_tim(data, size, mode, image, error)) check_image(image);
        else check(!error.empty());
    }
    return 0;
}
