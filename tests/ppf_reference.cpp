// The tests' own PPF files and applier (see ppf_reference.h).
#include "ppf_reference.h"

#include <algorithm>
#include <cstring>

namespace {

// Lays a HandPpf out as file bytes, and in the other direction walks a patch's records and writes
// them into an image in memory. Numbers go through put_le and get_le, low byte first on any host.
// The builder and the applier both hold the layout's sizes as plain numbers, so a change to one
// needs the same change in the other. The builder checks nothing, which lets tests lay out bad
// patches too.
void put_le(PpfBytes &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The cast comes before the shift because an 8-byte offset needs shifts of up to 56. The caller
// makes sure the bytes are there.
uint64_t get_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void put_text(PpfBytes &out, const std::string &s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

PpfBytes hand_ppf_bytes(const HandPpf &patch) {
    PpfBytes out;
    put_text(out, "PPF" + std::to_string(patch.version) + "0");
    out.push_back(static_cast<uint8_t>(patch.version - 1));
    std::string description = patch.description;
    // Pads or cuts to 50, so the head is always 5 + 1 + 50 = 56 bytes.
    description.resize(50, ' ');
    put_text(out, description);
    if (patch.version == 2) {
        // 56 + 4 + 1,024 puts the first record at 1084, where the applier looks for it; a block of
        // another size would shift the records.
        put_le(out, patch.file_size, 4);
        out.insert(out.end(), patch.block.begin(), patch.block.end());
    } else if (patch.version == 3) {
        out.push_back(0);
        out.push_back(patch.block.empty() ? 0 : 1);
        out.push_back(patch.undo ? 1 : 0);
        out.push_back(0);
        out.insert(out.end(), patch.block.begin(), patch.block.end());
    }
    for (const HandRecord &r : patch.records) {
        put_le(out, r.offset, patch.version == 3 ? 8 : 4);
        // A length of 0 marks a repeat, followed by the byte and its count, which must fit one
        // byte.
        if (r.repeat_count > 0) {
            out.push_back(0);
            out.push_back(r.bytes[0]);
            out.push_back(static_cast<uint8_t>(r.repeat_count));
            continue;
        }
        out.push_back(static_cast<uint8_t>(r.bytes.size()));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        // The record stores one length for both, so old_bytes must be as long as bytes.
        if (patch.undo) out.insert(out.end(), r.old_bytes.begin(), r.old_bytes.end());
    }
    if (!patch.diz.empty()) {
        put_text(out, "@BEGIN_FILE_ID.DIZ" + patch.diz + "@END_FILE_ID.DIZ");
        put_le(out, patch.diz.size(), patch.version == 2 ? 4 : 2);
    }
    return out;
}

// Records are written as they are read, so on false the earlier ones are already in the image. Ask
// for undo only of a patch that has undo data.
bool reference_apply_ppf(const PpfBytes &patch, PpfBytes &image, bool undo, std::string &error) {
    if (patch.size() < 56 || memcmp(patch.data(), "PPF", 3) != 0) {
        error = "no PPF head";
        return false;
    }
    const int version = patch[3] - '0';
    size_t at = 56;
    bool has_undo = false;
    if (version == 2) at = 1084;
    if (version == 3) {
        has_undo = patch[58] == 1;
        at = patch[57] == 1 ? 1084 : 60;
    }
    size_t end = patch.size();
    const int length_size = version == 2 ? 4 : 2;
    const size_t tail = 16 + static_cast<size_t>(length_size);
    // Taken off from the back: for a 3.0 patch with the text "DIZ" it is 16 + 2, then 3, then 18
    // for the opening marker, 39 bytes in all.
    if (version > 1 && end >= at + tail && memcmp(&patch[end - tail], "@END_FILE_ID.DIZ", 16) == 0)
        end = end - tail - get_le(&patch[end - static_cast<size_t>(length_size)], length_size) - 18;
    const int offset_size = version == 3 ? 8 : 4;
    while (at < end) {
        if (at + static_cast<size_t>(offset_size) + 1 > end) {
            error = "record cut short";
            return false;
        }
        const uint64_t offset = get_le(&patch[at], offset_size);
        size_t n = patch[at + static_cast<size_t>(offset_size)];
        at += static_cast<size_t>(offset_size) + 1;
        PpfBytes bytes;
        if (n == 0 && version == 1) {
            // The byte comes first and the count second, while assign takes the count first.
            bytes.assign(patch[at + 1], patch[at]);
            at += 2;
        } else {
            if (at + n * (has_undo ? 2 : 1) > end) {
                error = "record data cut short";
                return false;
            }
            const size_t from = undo ? at + n : at;
            bytes.assign(patch.begin() + static_cast<std::ptrdiff_t>(from),
                         patch.begin() + static_cast<std::ptrdiff_t>(from + n));
            at += n * (has_undo ? 2 : 1);
        }
        // Bytes between the old end and the record become 0. The image is never shortened, so
        // undoing a patch that made it longer leaves the extra length.
        if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return true;
}
