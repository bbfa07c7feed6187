// Making PPF 3.0 patches: the records from two files' differences, and the
// patch file's bytes (layout in ppf.h).
#include <algorithm>

#include "paco_common.h"
#include "ppf.h"

namespace {

// A record's own bytes besides its data: an 8-byte offset and the length.
constexpr size_t record_head_size = 9;

// The longest run of unchanged bytes worth carrying: shorter than the head
// of the record it saves, counting the undo copy.
size_t bridge_limit(const PpfPatch &patch) {
    const size_t copies = patch.has_undo ? 2 : 1;
    return std::min(ppf_bridge_max, (record_head_size - 1) / copies);
}

void close_record(PpfDiff &diff) {
    if (!diff.open) return;
    PpfPatch &patch = *diff.patch;
    diff.current.data = patch.bytes.size();
    diff.current.length = static_cast<uint32_t>(diff.new_part.size());
    patch.bytes.insert(patch.bytes.end(), diff.new_part.begin(), diff.new_part.end());
    if (patch.has_undo) patch.bytes.insert(patch.bytes.end(), diff.old_part.begin(), diff.old_part.end());
    patch.records.push_back(diff.current);
    diff.open = false;
    diff.gap = 0;
}

void start_record(PpfDiff &diff, uint64_t offset) {
    diff.open = true;
    diff.current = PpfRecord{};
    diff.current.offset = offset;
    diff.new_part.clear();
    diff.old_part.clear();
    diff.gap = 0;
}

// A differing byte at `offset`: onto the open record, across its gap of
// unchanged bytes when that is allowed and shorter, else into a new one.
void add_differing(PpfDiff &diff, uint64_t offset, uint8_t old_byte, uint8_t new_byte) {
    count_change(diff.counts, offset);
    if (diff.open) {
        const size_t room = ppf_record_max - diff.new_part.size();
        if (diff.gap > bridge_limit(*diff.patch) || diff.gap + 1 > room) close_record(diff);
    }
    if (!diff.open) start_record(diff, offset);
    // The bridged bytes are alike in both files.
    diff.new_part.insert(diff.new_part.end(), diff.gap_bytes.begin(), diff.gap_bytes.begin() + diff.gap);
    diff.old_part.insert(diff.old_part.end(), diff.gap_bytes.begin(), diff.gap_bytes.begin() + diff.gap);
    diff.gap = 0;
    diff.new_part.push_back(new_byte);
    diff.old_part.push_back(old_byte);
}

}  // namespace

void ppf_diff_begin(PpfDiff &diff, PpfPatch &patch, uint32_t sector_size) {
    diff = PpfDiff{};
    diff.patch = &patch;
    diff.counts.sector_size = sector_size;
}

void ppf_diff_feed(PpfDiff &diff, uint64_t offset, const uint8_t *original, const uint8_t *edited, size_t n) {
    const size_t limit = bridge_limit(*diff.patch);
    size_t i = 0;
    while (i < n) {
        if (!diff.open && original != nullptr) {
            i = first_difference(original, edited, i, n);
            if (i == n) break;
        }
        if (original == nullptr || original[i] != edited[i]) {
            add_differing(diff, offset + i, original == nullptr ? 0 : original[i], edited[i]);
        } else if (diff.gap < limit) {
            diff.gap_bytes[diff.gap++] = edited[i];
        } else {
            close_record(diff);
        }
        i++;
    }
}

void ppf_diff_end(PpfDiff &diff) { close_record(diff); }

std::vector<uint8_t> ppf_file_bytes(const PpfPatch &patch) {
    std::vector<uint8_t> out = {'P', 'P', 'F', '3', '0', 2};
    std::string description = patch.description.substr(0, ppf_description_size);
    description.resize(ppf_description_size, ' ');
    out.insert(out.end(), description.begin(), description.end());
    out.push_back(patch.image_type);
    out.push_back(patch.has_block ? 1 : 0);
    out.push_back(patch.has_undo ? 1 : 0);
    out.push_back(0);
    if (patch.has_block) out.insert(out.end(), patch.block.begin(), patch.block.end());
    for (const PpfRecord &r : patch.records) {
        append_le(out, r.offset, 8);
        out.push_back(static_cast<uint8_t>(r.length));
        out.insert(out.end(), patch.new_bytes(r), patch.new_bytes(r) + r.length);
        if (patch.has_undo) out.insert(out.end(), patch.old_bytes(r), patch.old_bytes(r) + r.length);
    }
    if (!patch.diz.empty()) {
        const std::string text = ppf_diz_begin + patch.diz + ppf_diz_end;
        out.insert(out.end(), text.begin(), text.end());
        append_le(out, patch.diz.size(), 2);
    }
    return out;
}
