// What an applier checks before it writes a PPF patch into an image.
#include <algorithm>
#include <cstring>

#include "paco_common.h"
#include "ppf.h"

namespace {

std::string record_name(size_t index) { return "record " + thousands(index + 1); }

// The image's validation block as it was before the patch: as it is, or
// for `undo` with the records' old bytes put back over it.
bool block_before_patch(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool undo,
                        std::array<uint8_t, ppf_block_size> &block, std::string &error) {
    const uint64_t start = patch.block_offset();
    if (length < start + ppf_block_size)
        return fail(error, "made from another image: its validation block lies at bytes " + thousands(start) + " to " +
                               thousands(start + ppf_block_size - 1) + ", the image has " + thousands(length));
    if (!read(start, block.data(), block.size(), error)) return false;
    if (!undo) return true;
    for (const PpfRecord &r : patch.records) {
        const uint64_t from = std::max(r.offset, start);
        const uint64_t to = std::min(r.offset + r.length, start + ppf_block_size);
        for (uint64_t at = from; at < to; at++)
            block[static_cast<size_t>(at - start)] = patch.old_bytes(r)[static_cast<size_t>(at - r.offset)];
    }
    return true;
}

bool check_block(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool undo, std::string &error) {
    if (!patch.has_block) return true;
    std::array<uint8_t, ppf_block_size> block{};
    if (!block_before_patch(patch, length, read, undo, block, error)) return false;
    const auto differs = std::mismatch(block.begin(), block.end(), patch.block.begin());
    if (differs.first == block.end()) return true;
    return fail(error, std::string(undo ? "made from another image than this one's original" : "made from another image") +
                           ": its validation block differs at byte " + thousands(static_cast<uint64_t>(differs.first - block.begin())));
}

// Every record begins at or before the end the ones before it left, and
// with undo stays inside the image.
bool check_record_places(const PpfPatch &patch, uint64_t length, bool undo, std::string &error) {
    uint64_t end = length;
    for (size_t i = 0; i < patch.records.size(); i++) {
        const PpfRecord &r = patch.records[i];
        if (r.offset > end || (undo && r.offset + r.length > length))
            return fail(error, record_name(i) + " reaches past the end of the image: bytes " + thousands(r.offset) +
                                   " to " + thousands(r.offset + r.length - 1) + ", the image has " +
                                   thousands(undo ? length : end));
        end = std::max(end, r.offset + r.length);
    }
    return true;
}

// The first record whose bytes in the image (where it has them) are not
// its new ones (`new_side`) or old ones: `found` false when there is none.
struct Mismatch {
    bool found = false;
    size_t record = 0;
    uint64_t at = 0;
};

bool first_mismatch(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool new_side, Mismatch &m,
                    std::string &error) {
    std::vector<uint8_t> found(ppf_record_max);
    for (size_t i = 0; i < patch.records.size(); i++) {
        const PpfRecord &r = patch.records[i];
        if (r.offset >= length) continue;
        const auto n = static_cast<size_t>(std::min<uint64_t>(r.length, length - r.offset));
        if (!read(r.offset, found.data(), n, error)) return false;
        const uint8_t *expected = new_side ? patch.new_bytes(r) : patch.old_bytes(r);
        const auto end = found.begin() + static_cast<std::ptrdiff_t>(n);
        const auto differs = std::mismatch(found.begin(), end, expected);
        if (differs.first == end) continue;
        m = Mismatch{true, i, r.offset + static_cast<uint64_t>(differs.first - found.begin())};
        return true;
    }
    m = Mismatch{};
    return true;
}

// The bytes each record expects to find (its old ones, or for undo its
// new ones) against the image's.
bool check_record_bytes(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool undo,
                        std::string &error) {
    Mismatch m;
    if (!first_mismatch(patch, length, read, undo, m, error)) return false;
    if (!m.found) return true;
    const std::string where = record_name(m.record) + "'s bytes differ at byte " + thousands(m.at);
    if (undo) return fail(error, "the image is not the patched one: " + where);
    Mismatch patched;
    if (!first_mismatch(patch, length, read, true, patched, error)) return false;
    if (!patched.found) return fail(error, "the image is patched already: every record's new bytes are there");
    return fail(error, "made from another image: " + record_name(m.record) + "'s original bytes differ at byte " +
                           thousands(m.at));
}

}  // namespace

bool check_ppf_fits(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool undo, std::string &error) {
    if (undo && !patch.has_undo) return fail(error, "it holds no undo data");
    if (!check_block(patch, length, read, undo, error)) return false;
    if (patch.has_file_size && patch.file_size != length)
        return fail(error, "made from another image: it was made from a file of " + thousands(patch.file_size) +
                               " bytes, the image has " + thousands(length));
    if (!check_record_places(patch, length, undo, error)) return false;
    return !patch.has_undo || check_record_bytes(patch, length, read, undo, error);
}

uint64_t ppf_result_length(const PpfPatch &patch, uint64_t length, bool undo) {
    if (undo) return length;
    for (const PpfRecord &r : patch.records) length = std::max(length, r.offset + r.length);
    return length;
}
