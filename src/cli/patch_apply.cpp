// paco patch apply: the patch told by its bytes and checked against the
// file before anything is written; then a new file beside the output (or,
// in place, beside a plain file), read back and renamed into place, or in
// place on a disc image's file its changed sectors through the journal,
// read back.
#include <algorithm>

#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"
#include "patch_files.h"
#include "patch_run.h"
#include "patch_sectors.h"
#include "ppf.h"
#include "vcdiff.h"

namespace {

// "GAME.ppf was made from another image: ...", "GAME.ppf: cut short ...".
std::string patch_error(const std::string &patch, const std::string &error) {
    // An error that begins "made from" continues the sentence, so GAME.ppf and "made from another
    // image" give "GAME.ppf was made from another image"; any other reason follows a colon.
    const std::string made = "made from";
    return patch + (error.compare(0, made.size(), made) == 0 ? " was " : ": ") + error;
}

bool read_ppf_patch(const PatchApplyOptions &options, const std::vector<uint8_t> &bytes, PpfPatch &patch,
                    std::string &error) {
    if (!read_ppf(bytes.data(), bytes.size(), patch, error)) return fail(error, patch_error(options.patch, error));
    return true;
}

// What the records change in the file: the sectors whose bytes differ
// afterwards and the bytes.
bool count_changes(const PpfPatch &patch, bool undo, FILE *file, const std::string &path, uint64_t length,
                   PatchApplyResult &result, std::string &error) {
    // Taken by offset, not in the patch's own order, which write_records and read_back_records
    // follow.
    const std::vector<const PpfRecord *> sorted = ppf_records_by_offset(patch);
    ChangeCount count;
    count.sector_size = result.sector_size;
    // One buffer serves the whole run, so no record may be longer than ppf_record_max;
    // read_back_records relies on the same limit.
    std::vector<uint8_t> found(ppf_record_max);
    for (const PpfRecord *r : sorted) {
        // The part of the record that lies inside the file. In a file of 1000 bytes, a record of
        // 20 bytes at 990 has 10 bytes here, and one at 1000 has none. The offset is tested first
        // because length - offset is unsigned and would wrap to a huge number past the end.
        const auto here = static_cast<size_t>(r->offset >= length ? 0 : std::min<uint64_t>(r->length, length - r->offset));
        if (here > 0 && !read_at(file, path, r->offset, found.data(), here, error)) return false;
        const uint8_t *bytes = ppf_record_bytes(patch, *r, undo);
        // Both lengths go in: the bytes from `here` on have no old value to compare with, as the
        // record makes the file longer there.
        count_changes(count, r->offset, found.data(), here, bytes, r->length);
    }
    result.changed_sectors = count.sectors;
    result.bytes = count.bytes;
    result.records = patch.records.size();
    return true;
}

// Copies exactly `length` bytes from the start, in pieces of patch_piece_size (4 MiB): a 10 MiB
// file goes as 4, 4 and 2 MiB, an empty one as no piece at all.
bool copy_file(FILE *in, const std::string &path, uint64_t length, FILE *out, std::string &error) {
    std::vector<uint8_t> piece(patch_piece_size);
    // The checks and the count before this have moved the stream's position, so it goes back to
    // the start.
    if (!seek_to(in, 0, error)) return fail(error, "cannot read " + path, error);
    for (uint64_t at = 0; at < length;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(piece.size(), length - at));
        if (fread(piece.data(), 1, n, in) != n) return fail(error, "cannot read " + path);
        if (fwrite(piece.data(), 1, n, out) != n) return fail(error, "cannot write the new file");
        at += n;
    }
    return true;
}

// Every record's bytes as the file holds them now.
bool read_back_records(const PpfPatch &patch, bool undo, FILE *file, const std::string &path, std::string &error) {
    std::vector<uint8_t> back(ppf_record_max);
    for (size_t i = 0; i < patch.records.size(); i++) {
        const PpfRecord &r = patch.records[i];
        if (!read_at(file, path, r.offset, back.data(), r.length, error)) return false;
        // Comparing after all writes means that a record must not have been overwritten with other
        // bytes by a later one. The number in the message counts from 1, in the patch's order.
        if (!std::equal(back.begin(), back.begin() + r.length, ppf_record_bytes(patch, r, undo)))
            return fail(error, path + ": record " + thousands(i + 1) + " does not read back as written");
    }
    return true;
}

// Every record's bytes written into the new file, then read back.
bool write_records(const PpfPatch &patch, bool undo, StagedOutput &out, std::string &error) {
    // Each record is placed by its own seek, over the copy of the image that copy_file left; one
    // that begins at the end of the file or crosses it makes the file longer.
    for (const PpfRecord &r : patch.records)
        if (!seek_to(out.file, r.offset, error) || fwrite(ppf_record_bytes(patch, r, undo), 1, r.length, out.file) != r.length)
            return fail(error, "cannot write " + out.temp);
    // The same stream is read next, and C requires a flush or a seek between writing and reading.
    // The flush also brings out a write error that buffering had hidden.
    if (fflush(out.file) != 0) return fail(error, "cannot write " + out.temp);
    return read_back_records(patch, undo, out.file, out.temp, error);
}

// In place on a disc image's file: its changed sectors through the journal.
bool in_sectors(const PatchApplyOptions &options, const PatchApplyResult &result) {
    // A sector size of 0 stands for a plain file, which goes through a new file even with
    // --in-place.
    return options.in_place && result.sector_size != 0;
}

// The image opened anew for the read-back, past what its reader buffered.
bool reopen(const std::string &path, OpenFile &file, std::string &error) {
    uint64_t length = 0;
    return open_for_reading(path, file, length, error);
}

// Where the result goes: OUT, or for --in-place the image itself (by a
// new file renamed over it).
bool begin_result(const PatchApplyOptions &options, StagedOutput &out, std::string &error) {
    // The final rename would replace the image although --in-place was not given, so this is
    // refused before a temporary file exists.
    if (!options.in_place && same_file(options.output, options.image))
        return fail(error, options.output + " is " + options.image + " itself: give --in-place to change it");
    return begin_staged(options.in_place ? options.image : options.output, out, error);
}

// Nothing is written until the patch has been read, found to fit and counted. After that there are
// three ends: a dry run stops with the counts, a disc image in place gets its changed sectors, and
// anything else becomes a new file.
bool apply_ppf(const PatchApplyOptions &options, const std::vector<uint8_t> &bytes, DiscImage *image, FILE *in,
               uint64_t length, PatchApplyResult &result, std::string &error) {
    PpfPatch patch;
    if (!read_ppf_patch(options, bytes, patch, error)) return false;
    // Gives check_ppf_fits the file's bytes by offset, so that it needs neither the stream nor the
    // path.
    const ReadBytesAt read = [in, &options](uint64_t offset, uint8_t *out, size_t n, std::string &e) {
        return read_at(in, options.image, offset, out, n, e);
    };
    if (!check_ppf_fits(patch, length, read, options.undo, error)) return fail(error, patch_error(options.patch, error));
    // Counted before the dry run returns, so a dry run reports the same numbers as a real one.
    if (!count_changes(patch, options.undo, in, options.image, length, result, error)) return false;
    if (options.dry_run) return true;
    if (in_sectors(options, result)) {
        SectorChanges changes{image, options.image, in, length, result.sector_size, {}, {}, {}, {}, 0};
        // Holds references to the local patch and to the options, so it must be called before
        // apply_ppf returns, as write_changed_sectors is given it to do.
        const auto read_back = [&patch, &options](std::string &why) {
            OpenFile back(nullptr, fclose);
            return reopen(options.image, back, why) && read_back_records(patch, options.undo, back.get(), options.image, why);
        };
        return gather_ppf_sectors(changes, patch, options.undo, error) && write_changed_sectors(changes, read_back, error);
    }
    StagedOutput out;
    // The steps stop at the first that fails, and `out` then deletes its temporary file when it
    // goes out of scope. The whole image is copied first because the records hold just the changed
    // places.
    return begin_result(options, out, error) && copy_file(in, options.image, length, out.file, error) &&
           write_records(patch, options.undo, out, error) && commit_staged(out, error);
}

// A target window written: where, how long, its checksum.
struct WrittenWindow {
    uint64_t offset;
    size_t size;
    uint32_t checksum;
};

// Every window read back from the file against the checksum of what was
// written.
bool read_back_windows(FILE *file, const std::string &path, const std::vector<WrittenWindow> &windows,
                       std::string &error) {
    std::vector<uint8_t> back;
    for (size_t i = 0; i < windows.size(); i++) {
        back.resize(windows[i].size);
        if (!read_at(file, path, windows[i].offset, back.data(), back.size(), error)) return false;
        // The checksum must start from 1 here as it does where the sink takes it, or equal bytes
        // would not match.
        if (adler32(1, back.data(), back.size()) != windows[i].checksum)
            return fail(error, path + ": window " + thousands(i + 1) + " does not read back as written");
    }
    return true;
}

// Works in one pass: vcdiff_apply hands each finished target window to `sink`, which counts it,
// notes its checksum and passes it on. The target of a failed patch never takes effect, since the
// rename or the sector write comes after the last window.
bool apply_vcdiff(const PatchApplyOptions &options, const std::vector<uint8_t> &bytes, DiscImage *image, FILE *in,
                  uint64_t length, PatchApplyResult &result, std::string &error) {
    if (options.undo) return fail(error, options.patch + ": a VCDIFF patch carries no undo data");
    // Tells the caller that result.records counts windows, not PPF records.
    result.windows = true;
    const bool sectors = in_sectors(options, result);
    SectorChanges changes{image, options.image, in, length, result.sector_size, {}, {}, {}, {}, 0};
    StagedOutput out;
    // The new file must be open before the first window arrives. A dry run and a sector write need
    // none, and leave out.file null.
    if (!options.dry_run && !sectors && !begin_result(options, out, error)) return false;
    ChangeCount count;
    count.sector_size = result.sector_size;
    std::vector<uint8_t> before;
    std::vector<WrittenWindow> written;
    const ReadBytesAt read = [in, &options](uint64_t offset, uint8_t *bytes_out, size_t n, std::string &e) {
        return read_at(in, options.image, offset, bytes_out, n, e);
    };
    const TargetSink sink = [&](uint64_t offset, const uint8_t *target, size_t n, std::string &e) {
        // Old bytes exist for the part of the window inside the file: with 100 bytes in the file,
        // a window of 50 at 80 has 20 here and 30 beyond the end.
        const auto here = static_cast<size_t>(offset >= length ? 0 : std::min<uint64_t>(n, length - offset));
        before.resize(here);
        if (here > 0 && !read_at(in, options.image, offset, before.data(), here, e)) return false;
        count_changes(count, offset, before.data(), here, target, n);
        // Keeping the checksum instead of the bytes lets the read-back check a large target
        // without holding it in memory.
        written.push_back({offset, n, adler32(1, target, n)});
        if (options.dry_run) return true;
        if (sectors) return gather_result_bytes(changes, offset, before.data(), here, target, n, e);
        // Written without a seek, so the windows must come in order and without gaps for the bytes
        // to land at their offsets.
        return fwrite(target, 1, n, out.file) == n || fail(e, "cannot write " + out.temp);
    };
    size_t windows = 0;
    if (!vcdiff_apply(bytes.data(), bytes.size(), length, read, sink, windows, error))
        return fail(error, patch_error(options.patch, error));
    result.records = windows;
    result.changed_sectors = count.sectors;
    result.bytes = count.bytes;
    if (options.dry_run) return true;
    if (sectors) {
        const auto read_back = [&written, &options](std::string &why) {
            OpenFile back(nullptr, fclose);
            return reopen(options.image, back, why) && read_back_windows(back.get(), options.image, written, why);
        };
        // The gathering fed window by window has to be ended before the sectors are written; if
        // that fails, write_changed_sectors is not called.
        return end_result_bytes(changes, error) && write_changed_sectors(changes, read_back, error);
    }
    if (fflush(out.file) != 0) return fail(error, "cannot write " + out.temp);
    return read_back_windows(out.file, out.temp, written, error) && commit_staged(out, error);
}

}  // namespace

// The bytes of the patch, not its name, choose the format. The image is opened under its lock
// before its plain stream, and the lock lasts until this returns.
bool apply_patch(const PatchApplyOptions &options, PatchApplyResult &result, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(options.patch, bytes, error)) return false;
    const bool vcdiff = looks_like_vcdiff(bytes.data(), bytes.size());
    // Past this test a patch that is not VCDIFF is a PPF, which the choice at the end relies on.
    if (!vcdiff && !looks_like_ppf(bytes.data(), bytes.size()))
        return fail(error, options.patch + ": neither a PPF nor a VCDIFF patch (by its first bytes)");
    // An image is held, locked, until the result has read back.
    DiscImage image;
    bool is_image = false;
    // A dry run changes nothing, so read access is enough for it even with --in-place.
    const ImageAccess access = options.in_place && !options.dry_run ? ImageAccess::write : ImageAccess::read;
    if (!open_if_image(options.image, access, image, is_image, error)) return false;
    if (is_image && opened_from_sheet(image)) {
        const std::vector<std::string> files = track_file_paths(image);
        return fail(error, options.image + " is a CUE sheet: a patch applies to one file; name the track file it is for (" +
                               files[0] + (files.size() > 1 ? ", ..." : "") + ")");
    }
    // The first track's sector size stands for the whole file. For a plain file the field stays as
    // the caller passed it, and in_sectors expects 0 there.
    if (is_image) result.sector_size = image.tracks[0].sector_size();
    result.file = options.image;
    // Opened after open_if_image, which may settle a cut-short write, so the length and the bytes
    // are those of the settled file.
    OpenFile in(nullptr, fclose);
    uint64_t length = 0;
    if (!open_for_reading(options.image, in, length, error)) return false;
    return vcdiff ? apply_vcdiff(options, bytes, &image, in.get(), length, result, error)
                  : apply_ppf(options, bytes, &image, in.get(), length, result, error);
}
