// paco patch make: the pairs of files to compare (two files, or the track
// files of two images of one layout), each pair read once in large pieces
// side by side, and one patch for each pair that differs.
#include <algorithm>
#include <functional>

#include "disc_image.h"
#include "disc_write.h"
#include "host_files.h"
#include "paco_common.h"
#include "patch_files.h"
#include "patch_run.h"
#include "ppf.h"
#include "vcdiff.h"

namespace {

struct FilePair {
    std::string original, edited;
    // 0 for a pair of plain files.
    uint32_t sector_size = 0;
};

// A format given by option wins over the name. Left to the name, "fix.PPF" gives ppf in any letter
// case, and "fix.bin" is refused.
bool format_of(const PatchMakeOptions &options, PatchFormat &format, std::string &error) {
    format = options.format;
    if (format != PatchFormat::by_name) return true;
    if (ends_with_any_case(options.output, ".ppf")) format = PatchFormat::ppf;
    else if (ends_with_any_case(options.output, ".xdelta") || ends_with_any_case(options.output, ".vcdiff"))
        format = PatchFormat::xdelta;
    else
        return fail(error, options.output + ": its name tells no format (.ppf, .xdelta or .vcdiff): give --format ppf or xdelta");
    return true;
}

uint32_t sector_size_of_file(const DiscImage &image, size_t file) {
    // The first track that lies in the file decides for the whole file; a file without a track
    // gives 0.
    const auto t = std::find_if(image.tracks.begin(), image.tracks.end(), [file](const Track &x) { return x.file == file; });
    return t == image.tracks.end() ? 0 : t->sector_size();
}

// Relies on the tracks of one file standing next to each other in the list. For tracks in files 0,
// 0, 1 the second and third are last, the first is not. The end of the list is tested first, which
// keeps track + 1 in range.
bool last_track_of_its_file(const DiscImage &image, size_t track) {
    return track + 1 == image.tracks.size() || image.tracks[track + 1].file != image.tracks[track].file;
}

// Why two images cannot be compared file by file, or "".
std::string layout_difference(const DiscImage &a, const DiscImage &b) {
    // The counts of files and tracks are settled before the loop, which indexes both images with
    // the same i.
    if (a.files.size() != b.files.size())
        return "ORIGINAL has " + count_of(a.files.size(), "track file", "track files") + ", EDITED " +
               std::to_string(b.files.size());
    if (a.tracks.size() != b.tracks.size())
        return "ORIGINAL has " + count_of(a.tracks.size(), "track", "tracks") + ", EDITED " + std::to_string(b.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); i++) {
        const Track &x = a.tracks[i];
        const Track &y = b.tracks[i];
        // Sectors added at the end of a file move nothing that follows in it, so the last track
        // there may grow: 300 sectors may become 310, but not 290. A track with another behind it
        // in the same file must keep its count.
        const bool longer_at_end = last_track_of_its_file(a, i) && y.sector_count >= x.sector_count;
        if (x.mode != y.mode || x.file != y.file || x.file_offset != y.file_offset || x.first_lba != y.first_lba ||
            x.start_lba != y.start_lba || (x.sector_count != y.sector_count && !longer_at_end))
            return "track " + std::to_string(x.number) + " is " + track_mode_name(x.mode) + " with " +
                   sectors_text(x.sector_count) + " in ORIGINAL, " + track_mode_name(y.mode) + " with " +
                   sectors_text(y.sector_count) + " in EDITED";
    }
    return "";
}

// The images `a` and `b` stay open, and locked, while their files are read.
bool file_pairs(const PatchMakeOptions &options, DiscImage &a, DiscImage &b, std::vector<FilePair> &pairs,
                std::string &error) {
    bool original_is_image = false, edited_is_image = false;
    if (!open_if_image(options.original, ImageAccess::read, a, original_is_image, error) ||
        !open_if_image(options.edited, ImageAccess::read, b, edited_is_image, error))
        return false;
    // An image against a plain file has no track layout to compare, so both must be images or
    // neither.
    if (original_is_image != edited_is_image)
        return fail(error, (original_is_image ? options.original : options.edited) + " is a disc image, " +
                               (original_is_image ? options.edited : options.original) + " is not");
    if (!original_is_image) {
        pairs.push_back({options.original, options.edited, 0});
        return true;
    }
    const std::string difference = layout_difference(a, b);
    if (!difference.empty()) return fail(error, "the two images differ in layout: " + difference);
    // Paired by index, which is sound because layout_difference has found equal file counts and
    // each track in the same file on both sides.
    for (size_t i = 0; i < a.files.size(); i++) pairs.push_back({a.files[i].path, b.files[i].path, sector_size_of_file(a, i)});
    return true;
}

// The validation block's bytes that lie in the piece at `offset`.
void take_block_part(PpfPatch &patch, uint64_t offset, const uint8_t *piece, size_t n) {
    // The piece and the block are cut to their overlap. With a block starting at 100, a piece of
    // 120 bytes at 0 fills block[0] to block[19], and the next piece, at 120, goes on from
    // block[20]. Where the two do not meet, `from` is not below `to` and nothing is copied.
    const uint64_t start = patch.block_offset();
    const uint64_t from = std::max(offset, start);
    const uint64_t to = std::min(offset + n, start + ppf_block_size);
    for (uint64_t at = from; at < to; at++) patch.block[static_cast<size_t>(at - start)] = piece[at - offset];
}

// One piece of both files: `n` bytes of the edited one at `at`, `common`
// of them in the original too.
using PieceHandler = std::function<bool(uint64_t at, const uint8_t *original, size_t common, const uint8_t *edited,
                                        size_t n, std::string &error)>;

// Both files read side by side, once, in pieces of `piece_size`. An
// EDITED shorter than ORIGINAL is refused, a longer one unless `may_grow`.
bool read_pair(const FilePair &pair, size_t piece_size, bool may_grow, uint64_t &original_length,
               const PieceHandler &handle, std::string &error) {
    OpenFile original(nullptr, fclose), edited(nullptr, fclose);
    uint64_t edited_length = 0;
    if (!open_for_reading(pair.original, original, original_length, error) ||
        !open_for_reading(pair.edited, edited, edited_length, error))
        return false;
    // Both lengths are judged before the first piece is read, so a refused pair never reaches the
    // handler.
    if (edited_length < original_length)
        return fail(error, pair.edited + " is shorter than " + pair.original + " (" + thousands(edited_length) + " bytes, " +
                               thousands(original_length) + "): a patch cannot make a file shorter");
    if (!may_grow && edited_length > original_length)
        return fail(error, pair.edited + " is longer than " + pair.original +
                               ": undo data cannot make it shorter again; leave out --undo");
    std::vector<uint8_t> a(piece_size), b(piece_size);
    // Runs over the edited length, which is at least the original's here; two empty files call the
    // handler not once.
    for (uint64_t at = 0; at < edited_length;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(piece_size, edited_length - at));
        // How much of the piece the original has too. With 10 bytes in the original, 14 in the
        // edited file and pieces of 8, the first piece has n 8 and common 8, the second n 6 and
        // common 2. A piece that starts at or past the original's end has 0, tested first so that
        // the unsigned subtraction cannot wrap.
        const auto common = static_cast<size_t>(at >= original_length ? 0 : std::min<uint64_t>(n, original_length - at));
        if (fread(b.data(), 1, n, edited.get()) != n) return fail(error, "cannot read " + pair.edited);
        // No seek is needed: the two streams move in step until the original ends, and from then
        // on it is not read again.
        if (common > 0 && fread(a.data(), 1, common, original.get()) != common)
            return fail(error, "cannot read " + pair.original);
        // The buffers are used again for the next piece, so a handler must not keep these
        // pointers. Past `common` the original's buffer holds nothing of this piece.
        if (!handle(at, a.data(), common, b.data(), n, error)) return false;
        at += n;
    }
    return true;
}

struct PendingPatch {
    MadePatch made;
    // The finished patch file, held in memory until all pairs are compared; empty when the two
    // files do not differ.
    std::vector<uint8_t> bytes;
};

bool make_ppf(const FilePair &pair, const PatchMakeOptions &options, const std::string &diz, PendingPatch &p,
              std::string &error) {
    PpfPatch patch;
    patch.has_undo = options.undo;
    // Asks whether the option was given, not whether its text is empty, so an empty description is
    // not replaced by the file's name.
    patch.description = options.description_given ? options.description : ppf_description_of_name(file_name_of(pair.edited));
    patch.diz = diz;
    PpfDiff diff;
    ppf_diff_begin(diff, patch, pair.sector_size);
    uint64_t length = 0;
    const auto feed = [&patch, &diff](uint64_t at, const uint8_t *a, size_t common, const uint8_t *b, size_t n,
                                      std::string &) {
        // The block is taken from the original, the file the patch will be applied to.
        take_block_part(patch, at, a, common);
        ppf_diff_feed(diff, at, a, b, common);
        // The piece is split where the original ends, and the added bytes are fed with null as
        // their original. At offset 8 with common 2 and n 6, the 4 added bytes go in at offset 10.
        if (common < n) ppf_diff_feed(diff, at + common, nullptr, b + common, n - common);
        return true;
    };
    if (!read_pair(pair, patch_piece_size, !options.undo, length, feed, error)) return false;
    ppf_diff_end(diff);
    // The original must hold the block whole, or it would be partly unfilled. The length is known
    // once read_pair has run, and the flag has to be set before ppf_file_bytes makes the file.
    patch.has_block = length >= patch.block_offset() + ppf_block_size;
    // The empty first field is the patch's path, which make_patches fills in when it knows how
    // many pairs differ.
    p.made = MadePatch{"", pair.original, length, pair.sector_size, diff.counts.bytes, diff.counts.sectors, patch.has_block};
    if (!patch.records.empty()) p.bytes = ppf_file_bytes(patch);
    return true;
}

bool make_vcdiff(const FilePair &pair, PendingPatch &p, std::string &error) {
    VcdiffWriter writer;
    writer.counts.sector_size = pair.sector_size;
    uint64_t length = 0;
    const auto window = [&writer](uint64_t at, const uint8_t *a, size_t common, const uint8_t *b, size_t n,
                                  std::string &e) { return vcdiff_write_window(writer, a, common, b, n, at, e); };
    // Each piece becomes one window, hence the window size as piece size. Growth is always
    // allowed, as check_options refuses --undo for this format.
    if (!read_pair(pair, vcdiff_window_size, true, length, window, error)) return false;
    p.made = MadePatch{"", pair.original, length, pair.sector_size, writer.counts.bytes, writer.counts.sectors, true};
    // Windows are written for equal pieces too, so the count of changed bytes, not the writer's
    // output, tells whether the pair differs.
    if (writer.counts.bytes > 0) p.bytes = vcdiff_file_bytes(writer);
    return true;
}

// Where the patch of one of several differing files goes: beside PATCH,
// named after the file, with PATCH's ending.
std::string patch_name_for(const std::string &output, const std::string &file) {
    // For PATCH "out/fix.ppf" and the file "disc/Track 2.bin" this gives "out/Track 2.ppf". A file
    // name without a dot is kept whole, and a PATCH without one adds no ending.
    const std::string name = file_name_of(file);
    const std::string out_name = file_name_of(output);
    const size_t dot = out_name.rfind('.');
    const std::string ending = dot == std::string::npos ? "" : out_name.substr(dot);
    return folder_prefix_of(output) + name.substr(0, name.rfind('.')) + ending;
}

// Runs before any file to compare is opened, so a wrong option is told without a long read.
bool check_options(const PatchMakeOptions &options, PatchFormat &format, std::string &diz, std::string &error) {
    if (!format_of(options, format, error)) return false;
    if (format == PatchFormat::xdelta) {
        // Names the first of the three that was given, in this order, or stays null when none was.
        const char *ppf_only = options.undo ? "--undo" : options.description_given ? "--description" : !options.diz.empty() ? "--diz" : nullptr;
        if (ppf_only != nullptr) return fail(error, std::string(ppf_only) + " is for PPF patches: a VCDIFF patch has no place for it");
    }
    if (options.description_given) {
        const std::string refusal = ppf_description_refusal(options.description);
        if (!refusal.empty()) return fail(error, "--description: " + refusal);
    }
    if (options.diz.empty()) return true;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(options.diz, bytes, error)) return false;
    diz.assign(bytes.begin(), bytes.end());
    const std::string refusal = ppf_diz_refusal(diz);
    return refusal.empty() || fail(error, options.diz + ": " + refusal);
}

}  // namespace

// Compares all pairs first and writes afterwards, because the patches' names depend on how many
// pairs differ. A failed comparison therefore leaves no patch behind.
bool make_patches(const PatchMakeOptions &options, PatchMakeResult &result, std::string &error) {
    std::string diz;
    PatchFormat format = PatchFormat::by_name;
    std::vector<FilePair> pairs;
    // Declared here so that the images stay open and locked until the patches are written, not
    // just while the pairs are listed.
    DiscImage original, edited;
    if (!check_options(options, format, diz, error) || !file_pairs(options, original, edited, pairs, error)) return false;
    std::vector<PendingPatch> pending;
    for (const FilePair &pair : pairs) {
        PendingPatch p;
        if (format == PatchFormat::ppf ? !make_ppf(pair, options, diz, p, error) : !make_vcdiff(pair, p, error)) return false;
        if (p.bytes.empty()) result.alike.push_back(pair.original);
        else pending.push_back(std::move(p));
    }
    for (PendingPatch &p : pending) {
        // With one differing pair the patch is PATCH itself, even if the images have several track
        // files; with two or more, each patch is named after its track file.
        p.made.patch = pending.size() == 1 ? options.output : patch_name_for(options.output, p.made.file);
        // Checked against all pairs, those found alike too, and for every patch before the first
        // is written.
        for (const FilePair &pair : pairs)
            if (same_file(p.made.patch, pair.original) || same_file(p.made.patch, pair.edited))
                return fail(error, p.made.patch + " would overwrite one of the files compared");
    }
    // If a write fails, the patches written before it stay, and result.made lists them.
    for (PendingPatch &p : pending) {
        if (!write_file_staged(p.made.patch, p.bytes, error)) return false;
        result.made.push_back(p.made);
    }
    return true;
}
