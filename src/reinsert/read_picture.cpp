#include "read_picture.h"

#include <vector>

#include "image_kind.h"
#include "paco_common.h"
#include "read_png.h"
#include "tim_file.h"

bool read_picture_file(const std::string &path, int32_t mode, BmpImage &image, std::string &error) {
    const bool png = ends_with_any_case(path, ".png"), tim = ends_with_any_case(path, ".tim");
    if (!png && !tim) {
        if (read_bmp_file(path, image, error)) return true;
        // The BMP reader's message begins with the path, which the caller gives.
        const std::string prefix = path + ": ";
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!load_image_file(path, bytes, error)) return false;
    // The kind of file first, as the BMP reader tells it: "a BMP file, not a PNG file".
    const ImageKind kind = image_kind_of(bytes.data(), bytes.size());
    error = other_kind_refusal(kind, png ? ImageKind::png : ImageKind::tim, png ? "PNG" : "TIM");
    if (!error.empty()) return false;
    return png ? read_png(bytes.data(), bytes.size(), image, error)
               : read_tim(bytes.data(), bytes.size(), mode, image, error);
}
