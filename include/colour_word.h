// A colour word of the image records as the picture files show it: each
// 5-bit channel widened by a shift left by 3, as the BMP files widen it, and
// an alpha that tells the two blacks apart. Word 0x0000 is the hole (alpha
// 0); a colour other than black with bit 15 set is drawn semi-transparent on
// the console (alpha 254); every other word, opaque black 0x8000 included,
// is opaque (alpha 255). Shared by the PNG writer, the TIM reader and the
// way back into a record.
#pragma once

#include <cstdint>

constexpr uint16_t word_stp_bit = 0x8000;    // bit 15
constexpr uint16_t word_colour_bits = 0x7FFF;

// 0x00RRGGBB from the word's red (bits 0-4), green (5-9) and blue (10-14).
constexpr uint32_t rgb_of_word(uint16_t w) {
    return uint32_t(w & 0x001F) << 19 | uint32_t(w & 0x03E0) << 6 | uint32_t(w & 0x7C00) >> 7;
}

constexpr uint8_t alpha_of_word(uint16_t w) {
    if (w == 0) return 0;
    return (w & word_stp_bit) != 0 && (w & word_colour_bits) != 0 ? 254 : 255;
}

// What an alpha value means for a word: 0 the hole, 1 to 254 bit 15 set
// over a colour, 255 opaque.
enum class AlphaClass : uint8_t { hole, semi, opaque };

constexpr AlphaClass alpha_class(uint8_t alpha) {
    return alpha == 0 ? AlphaClass::hole : alpha == 255 ? AlphaClass::opaque : AlphaClass::semi;
}

constexpr AlphaClass word_alpha_class(uint16_t w) { return alpha_class(alpha_of_word(w)); }
