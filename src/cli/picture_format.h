// The picture files paco writes and reads: BMP (paco2bmp's own files), PNG
// and TIM. Each is named as paco2bmp names its BMP file, with the format's
// extension in place of ".BMP".
#pragma once

#include <string>

enum class PictureFormat { bmp, png, tim };

constexpr PictureFormat picture_formats[] = {PictureFormat::bmp, PictureFormat::png, PictureFormat::tim};

// "bmp", "png", "tim": the names --format takes.
const char *format_name(PictureFormat format);
// ".BMP", ".PNG", ".TIM".
const char *format_extension(PictureFormat format);
// A name of paco2bmp's (ending in ".BMP") for the format.
std::string picture_name(const std::string &bmp_name, PictureFormat format);
