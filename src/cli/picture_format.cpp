/*
 * Maps each format to its name and extension, with BMP as the default, and swaps a name's last
 * four characters for the extension: "A.BMP" becomes "A.PNG", a shorter name the extension alone.
 */
#include "picture_format.h"

const char *format_name(PictureFormat format) {
    switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::tim: return "tim";
    default: return "bmp";
    }
}

const char *format_extension(PictureFormat format) {
    switch (format) {
    case PictureFormat::png: return ".PNG";
    case PictureFormat::tim: return ".TIM";
    default: return ".BMP";
    }
}

std::string picture_name(const std::string &bmp_name, PictureFormat format) {
    const size_t stem = bmp_name.size() >= 4 ? bmp_name.size() - 4 : 0;
    return bmp_name.substr(0, stem) + format_extension(format);
}
