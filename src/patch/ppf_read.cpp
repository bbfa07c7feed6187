// Reading PPF 1.0, 2.0 and 3.0 patches (layout in ppf.h).
#include <algorithm>
#include <cstring>

#include "paco_common.h"
#include "ppf.h"

namespace {

// Turns the bytes of a PPF patch into a PpfPatch, or into a one-line error. read_ppf runs four
// steps in a fixed order: read_head finds the version and where the records start, find_diz finds
// where they end, read_records fills in the records and their bytes, and check_no_overlap compares
// the finished list. Each step relies on bounds the earlier ones checked. The other public
// functions recognise a patch, vet or shape its texts, and sort its records.
constexpr size_t magic_size = 5;
constexpr size_t head_size = magic_size + 1 + ppf_description_size;  // 56
// Both sizes leave out the terminating zero that sizeof counts, as the patch holds only the
// marker's characters.
constexpr size_t diz_begin_size = sizeof ppf_diz_begin - 1;
constexpr size_t diz_end_size = sizeof ppf_diz_end - 1;

// Low byte first: the loop starts at the highest byte, so 34 12 gives 0x1234. More than 8 bytes
// would not fit.
uint64_t load_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// The description without its padding: trailing blanks and zeros.
std::string unpadded(const uint8_t *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) n--;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Where the records end: before a FILE_ID.DIZ at the end, when there is
// one, which is read into patch.diz.
bool find_diz(const uint8_t *data, size_t size, size_t records_start, PpfPatch &patch, size_t &records_end,
              std::string &error) {
    // Without a FILE_ID.DIZ the records run to the end of the file, and the early returns below
    // leave it so.
    records_end = size;
    if (patch.version == 1) return true;
    const size_t length_size = patch.version == 2 ? 4 : 2;
    if (size < records_start + diz_end_size + length_size) return true;
    // The tail is found backwards: the length field is last, the end marker just before it. The
    // size test above keeps this position at or after records_start, so the subtractions below
    // cannot wrap.
    const size_t end_marker = size - length_size - diz_end_size;
    if (memcmp(data + end_marker, ppf_diz_end, diz_end_size) != 0) return true;
    const uint64_t text_length = load_le(data + size - length_size, static_cast<int>(length_size));
    // The order of the two tests matters: the second subtracts text_length, which would wrap if it
    // were larger than the room.
    if (text_length > end_marker - records_start || end_marker - records_start - text_length < diz_begin_size)
        return fail(error, "its FILE_ID.DIZ says " + thousands(text_length) + " bytes, more than the patch holds");
    const size_t text_start = end_marker - static_cast<size_t>(text_length);
    if (memcmp(data + text_start - diz_begin_size, ppf_diz_begin, diz_begin_size) != 0)
        return fail(error, "its FILE_ID.DIZ is damaged: no @BEGIN_FILE_ID.DIZ where its length says");
    patch.diz.assign(reinterpret_cast<const char *>(data + text_start), static_cast<size_t>(text_length));
    records_end = text_start - diz_begin_size;
    return true;
}

bool read_head(const uint8_t *data, size_t size, PpfPatch &patch, size_t &records_start, std::string &error) {
    if (!looks_like_ppf(data, size)) return fail(error, "not a PPF patch (no PPF10, PPF20 or PPF30 at its start)");
    if (size < head_size) return fail(error, "cut short: " + thousands(size) + " bytes, its head alone is 56");
    patch.version = data[3] - '0';
    // The method byte is one less than the version, so PPF30 carries 2.
    if (data[5] != patch.version - 1)
        return fail(error, "damaged: PPF" + std::to_string(patch.version) + "0 with encoding method " +
                               std::to_string(data[5]));
    const uint8_t *description = data + magic_size + 1;
    // Zeros pass here because they may be padding. One still inside after unpadding is refused
    // further down: A, 0, B fails at byte 7, counted from the start of the patch.
    for (size_t i = 0; i < ppf_description_size; i++)
        if (description[i] != 0 && is_control_char(static_cast<char>(description[i])))
            return fail(error, "its description has a control character at byte " + std::to_string(6 + i));
    patch.description = unpadded(description, ppf_description_size);
    if (patch.description.find('\0') != std::string::npos)
        return fail(error, "its description has a control character at byte " +
                               std::to_string(6 + patch.description.find('\0')));
    records_start = head_size;
    if (patch.version == 2) {
        if (size < head_size + 4 + ppf_block_size) return fail(error, "cut short inside its head (1,084 bytes)");
        patch.has_file_size = true;
        patch.file_size = static_cast<uint32_t>(load_le(data + head_size, 4));
        patch.has_block = true;
        memcpy(patch.block.data(), data + head_size + 4, ppf_block_size);
        records_start = head_size + 4 + ppf_block_size;
    } else if (patch.version == 3) {
        // Four bytes follow the description: three flags, checked below, and a fourth that is
        // skipped unread.
        if (size < head_size + 4) return fail(error, "cut short inside its head (60 bytes)");
        const uint8_t *flags = data + head_size;
        if (flags[0] > 1 || flags[1] > 1 || flags[2] > 1)
            return fail(error, "damaged: image type, validation and undo flags " + std::to_string(flags[0]) + ", " +
                                   std::to_string(flags[1]) + ", " + std::to_string(flags[2]) + " (each 0 or 1)");
        patch.image_type = flags[0];
        patch.has_block = flags[1] == 1;
        patch.has_undo = flags[2] == 1;
        records_start = head_size + 4;
        // The block moves the start of the records from byte 60 to byte 1,084.
        if (patch.has_block) {
            if (size < records_start + ppf_block_size) return fail(error, "cut short inside its validation block");
            memcpy(patch.block.data(), data + records_start, ppf_block_size);
            records_start += ppf_block_size;
        }
    }
    return true;
}

// The records between `at` and `end`, each checked against the patch's end.
bool read_records(const uint8_t *data, size_t at, size_t end, PpfPatch &patch, std::string &error) {
    const int offset_size = patch.version == 3 ? 8 : 4;
    const size_t copies = patch.has_undo ? 2 : 1;
    while (at < end) {
        const std::string which = "record " + thousands(patch.records.size() + 1) + " (at byte " + thousands(at) + ")";
        if (end - at < static_cast<size_t>(offset_size) + 1) return fail(error, "cut short in " + which);
        PpfRecord r;
        r.offset = load_le(data + at, offset_size);
        r.length = data[at + static_cast<size_t>(offset_size)];
        at += static_cast<size_t>(offset_size) + 1;
        // An index into patch.bytes rather than a pointer, since the vector may move as it grows.
        r.data = patch.bytes.size();
        // In version 1 a length of 0 marks a run: the byte to repeat, then the count. FF 10 (hex)
        // becomes 16 bytes of FF, stored expanded, so later code sees an ordinary record.
        if (r.length == 0 && patch.version == 1) {
            if (end - at < 2) return fail(error, "cut short in " + which);
            r.length = data[at + 1];
            if (r.length == 0) return fail(error, "damaged: " + which + " repeats a byte 0 times");
            patch.bytes.insert(patch.bytes.end(), r.length, data[at]);
            at += 2;
        } else {
            if (r.length == 0) return fail(error, "damaged: " + which + " changes no bytes");
            // With undo data the new bytes are followed by as many old ones: a length of 3 takes 6
            // bytes.
            const size_t stored = r.length * copies;
            if (end - at < stored)
                return fail(error, "cut short in " + which + ": it needs " + thousands(stored) + " bytes, " +
                                       thousands(end - at) + " are there");
            patch.bytes.insert(patch.bytes.end(), data + at, data + at + stored);
            at += stored;
        }
        // This bound also keeps offset + length from wrapping in check_no_overlap.
        if (r.offset > (UINT64_MAX >> 1)) return fail(error, "damaged: " + which + " lies past byte 2^63");
        patch.records.push_back(r);
    }
    return true;
}

// Two records that write one byte leave the result to their order, which
// no maker means: such a patch is taken for a damaged one.
bool check_no_overlap(const PpfPatch &patch, std::string &error) {
    // Once sorted, comparing neighbours is enough: if a record reaches into any later one, it also
    // reaches into the next, which starts no later. A record at 10 of length 4 may be followed by
    // one at 14, but not by one at 13.
    const std::vector<const PpfRecord *> sorted = ppf_records_by_offset(patch);
    for (size_t i = 1; i < sorted.size(); i++) {
        const PpfRecord &before = *sorted[i - 1];
        const PpfRecord &after = *sorted[i];
        if (before.offset + before.length <= after.offset) continue;
        // The pointers lead into patch.records, so the distance from its start gives the record's
        // place in the file, counted from 1 for the message.
        const auto a = static_cast<size_t>(&before - patch.records.data()) + 1;
        const auto b = static_cast<size_t>(&after - patch.records.data()) + 1;
        return fail(error, "damaged: records " + thousands(std::min(a, b)) + " and " + thousands(std::max(a, b)) +
                               " both write byte " + thousands(after.offset));
    }
    return true;
}

}  // namespace

// The size is tested first, so shorter input is refused without being read.
bool looks_like_ppf(const uint8_t *data, size_t size) {
    return size >= magic_size && memcmp(data, "PPF", 3) == 0 && data[4] == '0' && data[3] >= '1' && data[3] <= '3';
}

// An empty result means the text is accepted.
std::string ppf_description_refusal(const std::string &text) {
    if (text.size() > ppf_description_size)
        return "a description is at most 50 bytes, this one has " + std::to_string(text.size());
    const bool control = std::any_of(text.begin(), text.end(), is_control_char);
    return control ? "a description cannot hold control characters" : "";
}

// Cuts and replaces rather than refusing, so the result passes ppf_description_refusal.
std::string ppf_description_of_name(const std::string &name) {
    std::string text = name.substr(0, ppf_description_size);
    std::replace_if(text.begin(), text.end(), is_control_char, '?');
    return text;
}

// The pointers are good only while patch.records is neither changed nor destroyed. The stable sort
// keeps records of equal offset in file order.
std::vector<const PpfRecord *> ppf_records_by_offset(const PpfPatch &patch) {
    std::vector<const PpfRecord *> sorted(patch.records.size());
    std::transform(patch.records.begin(), patch.records.end(), sorted.begin(), [](const PpfRecord &r) { return &r; });
    std::stable_sort(sorted.begin(), sorted.end(), [](const PpfRecord *a, const PpfRecord *b) { return a->offset < b->offset; });
    return sorted;
}

// The limit is what the 2-byte length field written by ppf_file_bytes can hold. An empty result
// means accepted.
std::string ppf_diz_refusal(const std::string &text) {
    if (text.size() > 0xFFFF) return "a FILE_ID.DIZ is at most 65,535 bytes, this one has " + thousands(text.size());
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        return is_control_char(c) && c != '\t' && c != '\r' && c != '\n';
    });
    return control ? "a FILE_ID.DIZ cannot hold control characters other than tabs and line ends" : "";
}

// The patch is reset first, so nothing of an earlier one remains. After a failure it may be partly
// filled and should not be used.
bool read_ppf(const uint8_t *data, size_t size, PpfPatch &patch, std::string &error) {
    patch = PpfPatch{};
    size_t records_start = 0;
    size_t records_end = 0;
    return read_head(data, size, patch, records_start, error) &&
           find_diz(data, size, records_start, patch, records_end, error) &&
           read_records(data, records_start, records_end, patch, error) && check_no_overlap(patch, error);
}
