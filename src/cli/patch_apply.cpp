// paco patch apply: the patch told by its bytes and checked against the
// file before anything is written; then a new file beside the output (or
// beside the file itself, in place), every record read back, renamed into
// place.
#include <algorithm>

#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"
#include "patch_files.h"
#include "patch_run.h"
#include "ppf.h"

namespace {

// "GAME.ppf was made from another image: ...", "GAME.ppf: cut short ...".
std::string patch_error(const std::string &patch, const std::string &error) {
    const std::string made = "made from";
    return patch + (error.compare(0, made.size(), made) == 0 ? " was " : ": ") + error;
}

bool read_patch(const PatchApplyOptions &options, PpfPatch &patch, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(options.patch, bytes, error)) return false;
    if (bytes.size() >= 3 && bytes[0] == 0xD6 && bytes[1] == 0xC3 && bytes[2] == 0xC4)
        return fail(error, options.patch + ": a VCDIFF patch; VCDIFF patches are not applied yet");
    if (!looks_like_ppf(bytes.data(), bytes.size()))
        return fail(error, options.patch + ": neither a PPF nor a VCDIFF patch (by its first bytes)");
    if (!read_ppf(bytes.data(), bytes.size(), patch, error)) return fail(error, patch_error(options.patch, error));
    return true;
}

// What the records change in the file: the sectors whose bytes differ
// afterwards and the bytes.
bool count_changes(const PpfPatch &patch, bool undo, FILE *file, const std::string &path, uint64_t length,
                   PatchApplyResult &result, std::string &error) {
    std::vector<const PpfRecord *> sorted;
    for (const PpfRecord &r : patch.records) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const PpfRecord *a, const PpfRecord *b) { return a->offset < b->offset; });
    ChangeCount count;
    count.sector_size = result.sector_size;
    std::vector<uint8_t> found(ppf_record_max);
    for (const PpfRecord *r : sorted) {
        const auto here = static_cast<size_t>(r->offset >= length ? 0 : std::min<uint64_t>(r->length, length - r->offset));
        if (here > 0 && !read_at(file, path, r->offset, found.data(), here, error)) return false;
        const uint8_t *bytes = ppf_record_bytes(patch, *r, undo);
        count_changes(count, r->offset, found.data(), bytes, here);
        count_changes(count, r->offset + here, nullptr, bytes + here, r->length - here);
    }
    result.changed_sectors = count.sectors;
    result.bytes = count.bytes;
    result.records = patch.records.size();
    return true;
}

bool copy_file(FILE *in, const std::string &path, uint64_t length, FILE *out, std::string &error) {
    std::vector<uint8_t> piece(patch_piece_size);
    if (!seek_to(in, 0, error)) return fail(error, "cannot read " + path, error);
    for (uint64_t at = 0; at < length;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(piece.size(), length - at));
        if (fread(piece.data(), 1, n, in) != n) return fail(error, "cannot read " + path);
        if (fwrite(piece.data(), 1, n, out) != n) return fail(error, "cannot write the new file");
        at += n;
    }
    return true;
}

// Every record's bytes written into the new file, then read back.
bool write_records(const PpfPatch &patch, bool undo, StagedOutput &out, std::string &error) {
    for (const PpfRecord &r : patch.records)
        if (!seek_to(out.file, r.offset, error) || fwrite(ppf_record_bytes(patch, r, undo), 1, r.length, out.file) != r.length)
            return fail(error, "cannot write " + out.temp);
    if (fflush(out.file) != 0) return fail(error, "cannot write " + out.temp);
    std::vector<uint8_t> back(ppf_record_max);
    for (size_t i = 0; i < patch.records.size(); i++) {
        const PpfRecord &r = patch.records[i];
        if (!read_at(out.file, out.temp, r.offset, back.data(), r.length, error)) return false;
        if (!std::equal(back.begin(), back.begin() + r.length, ppf_record_bytes(patch, r, undo)))
            return fail(error, out.temp + ": record " + thousands(i + 1) + " does not read back as written");
    }
    return true;
}

bool write_result(const PatchApplyOptions &options, const PpfPatch &patch, FILE *in, uint64_t length,
                  std::string &error) {
    const std::string &target = options.in_place ? options.image : options.output;
    if (!options.in_place && same_file(options.output, options.image))
        return fail(error, options.output + " is " + options.image + " itself: give --in-place to change it");
    StagedOutput out;
    return begin_staged(target, out, error) && copy_file(in, options.image, length, out.file, error) &&
           write_records(patch, options.undo, out, error) && commit_staged(out, error);
}

}  // namespace

bool apply_patch(const PatchApplyOptions &options, PatchApplyResult &result, std::string &error) {
    PpfPatch patch;
    if (!read_patch(options, patch, error)) return false;
    std::vector<std::string> sheet_files;
    if (!disc_sector_size(options.image, result.sector_size, sheet_files, error)) return false;
    if (!sheet_files.empty())
        return fail(error, options.image + " is a CUE sheet: a patch applies to one file; name the track file it is for (" +
                               sheet_files[0] + (sheet_files.size() > 1 ? ", ..." : "") + ")");
    result.file = options.image;
    OpenFile in(nullptr, fclose);
    uint64_t length = 0;
    if (!open_for_reading(options.image, in, length, error)) return false;
    const ReadBytesAt read = [&in, &options](uint64_t offset, uint8_t *out, size_t n, std::string &e) {
        return read_at(in.get(), options.image, offset, out, n, e);
    };
    if (!check_ppf_fits(patch, length, read, options.undo, error)) return fail(error, patch_error(options.patch, error));
    if (!count_changes(patch, options.undo, in.get(), options.image, length, result, error)) return false;
    if (options.dry_run) return true;
    return write_result(options, patch, in.get(), length, error);
}
