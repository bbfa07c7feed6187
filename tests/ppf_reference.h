// PPF patches as the tests know them, written from the format's layout
// apart from paco's own reader and writer: hand-made 1.0, 2.0 and 3.0
// files and an applier that judges what paco writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using PpfBytes = std::vector<uint8_t>;

struct HandRecord {
    uint64_t offset;
    PpfBytes bytes;
    PpfBytes old_bytes;     // 3.0 with undo data only
    int repeat_count = 0;   // 1.0: a repeat record of bytes[0], this many times
};

struct HandPpf {
    int version = 3;
    std::string description = "hand-made";
    uint32_t file_size = 0;     // 2.0
    PpfBytes block;             // 2.0, 3.0: 1,024 bytes, empty for none (3.0)
    bool undo = false;          // 3.0
    std::vector<HandRecord> records;
    std::string diz;            // 2.0, 3.0: "" for none
};

PpfBytes hand_ppf_bytes(const HandPpf &patch);

// Applies a PPF 1.0, 2.0 or 3.0 patch to `image` (its undo data with
// `undo`); false with the reason when the patch cannot be read.
bool reference_apply_ppf(const PpfBytes &patch, PpfBytes &image, bool undo, std::string &error);
