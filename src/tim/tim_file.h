// TIM files: an image record as a file of its own, and a TIM file read back
// as an image for the way into a record.
//
// A record already is an image in the TIM layout, but the extractor never
// reads some of its fields: the ID, the flag word's upper bytes and the
// blocks' stored lengths (of the colour-table block only its low three
// bytes, which place the pixel block). Where those disagree with the
// layout, the file takes the layout's value, so that every TIM tool reads
// it; everything else is the record's bytes as unpacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read_bmp.h"

constexpr uint32_t tim_id = 0x10;

// What a record needed to become a TIM file; all false for a record that is
// one already.
struct TimRepairs {
    bool id = false;              // ID not 0x10
    bool flag = false;            // flag word's upper bytes not 0
    bool table_length = false;    // colour-table block's stored length (bnum) not 12 + its tables
    bool table_height = false;    // H of the colour-table block above 255: the extractor reads its low byte
    bool pixel_length = false;    // pixel block's stored length not 12 + its rows
    size_t gap_bytes = 0;         // bytes between the tables and the pixel block, left out
    size_t overlap_bytes = 0;     // bytes the pixel block shares with the tables, written twice
    size_t tail_bytes = 0;        // bytes behind the pixel rows, left out
    bool any() const;
    // "ID, block lengths" and the like: what was set; empty when nothing.
    std::string text() const;
};

// The record (`length` bytes as unpacked, one the extractor converts) as a
// TIM file. False with `error` set when the colour tables the TIM layout
// gives run past the record.
bool tim_of_record(const uint8_t *record, size_t length, std::vector<uint8_t> &tim, TimRepairs &repairs,
                   std::string &error);

// Reads a TIM file held in memory for an entry of pixel mode `mode` (2, 8
// or 9): the first colour table becomes the palette (its first 16 or 256
// words), the pixel data the indices or pixels, each word's alpha as
// colour_word.h gives it. False with a short phrase in `error` when the
// file is not a TIM file, has another pixel mode or runs short.
bool read_tim(const uint8_t *data, size_t size, int32_t mode, BmpImage &image, std::string &error);
