/*
 * Builds a changed disc image in temporary files beside its targets and swaps it in with renames.
 * The public function at the end first settles names, the new sheet's text, clashes with the input
 * and locks, so that these refusals come before a staged file exists. It then copies each track
 * file, merging in that file's writes, stages the sheet, runs the caller's check on the temporary
 * files and renames them. Cleanup hangs on destructors: a staged file not renamed is deleted, and
 * earlier output set aside is moved back unless it was dropped. The order of the target list,
 * tracks first and sheet last, is shared by the staging and the renaming.
 */
#include "image_copy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "host_durable.h"
#include "host_files.h"
#include "host_interrupt.h"
#include "host_lock.h"
#include "host_positions.h"
#include "paco_common.h"
#include "sector_journal.h"

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

// Where a name's extension begins (its last '.', not a leading one); the
// name's end when it has none.
size_t extension_start(const std::string &name) {
    // Expects a name without its folder, since a dot in a folder's name would be found too.
    // "a.b.cue" gives 3, the last dot; ".cue" gives 4, its whole length, so it is all stem and has
    // no extension.
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

std::string stem_of(const std::string &name) { return name.substr(0, extension_start(name)); }
std::string extension_of(const std::string &name) { return name.substr(extension_start(name)); }

// Whether "FILE" (in any case) and a blank begin at `at`.
bool is_file_keyword_at(const std::string &line, size_t at) {
    // `at` must not lie past the line's end, or the unsigned subtraction wraps. A fifth character
    // has to exist before it is looked at, so a line that is just "FILE" without a line end does
    // not count as a FILE line.
    if (line.size() - at <= 4 || (line[at + 4] != ' ' && line[at + 4] != '\t'))
        return false;
    for (size_t i = 0; i < 4; i++)
        if (toupper(static_cast<unsigned char>(line[at + i])) != "FILE"[i])
            return false;
    return true;
}

// A file of the new image while it is written: its temporary name beside
// its target, removed when the object goes unless it was renamed.
struct StagedFile {
    // An empty `temp` means there is nothing to delete, which is the state of an element not yet
    // staged.
    std::string target, temp;
    bool renamed = false;
    StagedFile() = default;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    // The source gives up its temporary name explicitly, because a moved-from string need not be
    // empty and its destructor would otherwise delete the file the new object now owns.
    StagedFile(StagedFile &&other) noexcept
        : target(std::move(other.target)), temp(std::move(other.temp)), renamed(other.renamed) {
        other.temp.clear();
    }
    ~StagedFile() {
        if (!renamed && !temp.empty())
            remove_file(temp);
    }
};

// Opens the temporary file and hands the stream to `file`, while `staged` keeps the name. The two
// are separate so that the stream can be closed before the file is renamed or removed.
bool create_staged(const std::string &target, StagedFile &staged, File &file, std::string &error) {
    FILE *f = nullptr;
    staged.target = target;
    if (!create_temp_beside(target, staged.temp, f, error))
        return false;
    file = File(f, fclose);
    return true;
}

// Input bytes [from, to) onto the output's end.
bool copy_range(FILE *in, const std::string &in_name, uint64_t from, uint64_t to, FILE *out, std::string &error) {
    // An empty or backward range is normal here: two writes that adjoin leave nothing between
    // them, and a write past the input's end leaves the position beyond its length.
    if (from >= to)
        return true;
    if (!seek_to(in, from, error)) {
        error = in_name + ": " + error;
        return false;
    }
    // Works in pieces of 1 MiB, so that a whole track is not held in memory; a range of 2.5 MiB
    // takes two full pieces and one of half the size.
    std::vector<uint8_t> buffer(1u << 20);
    for (uint64_t left = to - from; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        // The range was cut to the length measured at opening, so a short read means a read error
        // or a file that has since become shorter; feof tells the two apart for the message.
        if (fread(buffer.data(), 1, n, in) != n)
            return fail(error, "cannot read " + in_name, feof(in) ? "it ends before its byte " + std::to_string(to) : errno_reason());
        if (fwrite(buffer.data(), 1, n, out) != n)
            return fail(error, "cannot write the copy of " + in_name, errno_reason());
        left -= n;
    }
    return true;
}

// One track file copied with its writes (sorted by offset) put in.
bool copy_track_file(const std::string &in_name, const std::vector<const SectorWrite *> &writes, FILE *out,
                     std::string &error) {
    // Cleared first so that a reason left by an earlier call is not reported for this one.
    errno = 0;
    const File in(fopen(in_name.c_str(), "rb"), fclose);
    if (!in)
        return fail(error, "cannot read " + in_name, errno_reason());
    uint64_t length = 0;
    if (!file_length(in.get(), length, error)) {
        error = "cannot read " + in_name + ": " + error;
        return false;
    }
    // The output is written front to back without seeking, which is why the writes must come
    // sorted and must not overlap. With a length of 10,000 and 2,048 bytes to put in at 4,096,
    // bytes 0 to 4,096 are copied, the new bytes follow, `at` becomes 6,144, and the last copy
    // takes 6,144 to 10,000.
    uint64_t at = 0;  // how far the new file is written
    for (const SectorWrite *w : writes) {
        const uint64_t upto = std::min(w->offset, length);
        if (!copy_range(in.get(), in_name, at, upto, out, error))
            return false;
        // Keeps the position from falling back to the input's length once a write has gone past
        // it. For a 4,096-byte input, a write of 2,048 at 4,096 brings `at` to 6,144; a next one
        // at 6,144 continues it, while one at 8,192 is refused as a gap.
        at = std::max(at, upto);
        if (w->offset > at) {
            error = in_name + ": a sector at byte " + std::to_string(w->offset) + " would leave a gap behind the " +
                    std::to_string(at) + " bytes before it";
            return false;
        }
        if (fwrite(w->bytes.data(), 1, w->bytes.size(), out) != w->bytes.size())
            return fail(error, "cannot write the copy of " + in_name, errno_reason());
        at = w->offset + w->bytes.size();
    }
    return copy_range(in.get(), in_name, at, length, out, error);
}

// Why the new image's files cannot be written where asked, or "".
std::string target_refusal(const ImageFiles &input, const std::vector<std::string> &targets) {
    // The opened image joins the track files because a sheet is an input as well; without a sheet
    // it merely repeats the one track file.
    std::vector<std::string> inputs = input.track_files;
    inputs.push_back(input.image_path);
    for (size_t i = 0; i < targets.size(); i++) {
        for (size_t j = 0; j < i; j++)
            if (targets[j] == targets[i] || same_file(targets[j], targets[i]))
                return "two files of the new image would be " + targets[i];
        for (const std::string &in : inputs)
            if (in == targets[i] || same_file(in, targets[i]))
                return targets[i] + " is a file of the image being copied: give the copy another name";
    }
    return "";
}

// The files of an earlier output at the targets, held against every other
// paco command until the new ones are renamed over them: a write into one
// meanwhile would be lost under the rename, and its undo would land in the
// new file. Held, they are refused where a journal of a cut-short write
// into them stands: left, it would put the earlier file's sectors into the
// new one.
bool hold_earlier_files(const std::vector<std::string> &targets, std::vector<FileLock> &held, std::string &error) {
    // The locks live in the caller's `held`, so they last beyond this call. A target that does not
    // exist yet has nothing to lock.
    for (const std::string &target : targets) {
        if (path_exists(target) && !is_folder(target)) {
            held.emplace_back();
            const LockResult result = lock_file(target, LockMode::exclusive, held.back(), error);
            // Just this case gets its own text; after any other failure the message from lock_file
            // stands.
            if (result == LockResult::busy)
                error = target + " is in use by another paco command; try again once it has ended";
            if (result != LockResult::locked)
                return false;
        }
        // Looked for after the lock is taken, so that another paco command holding the same lock
        // cannot be midway through its write, and also when the target itself is missing.
        const std::string journal = journal_path_of(target);
        if (path_exists(journal)) {
            error = journal;
            error += " is there from a write into " + target + " that was cut short: open it with paco first, which settles it";
            return false;
        }
    }
    return true;
}

// Files of an earlier output, kept under temporary names while the new
// ones are renamed over theirs: put back when it goes, unless drop() has
// removed them once the new files are all in place.
struct EarlierFiles {
    std::vector<std::pair<std::string, std::string>> aside;  // target, its temporary name
    EarlierFiles() = default;
    EarlierFiles(const EarlierFiles &) = delete;
    EarlierFiles &operator=(const EarlierFiles &) = delete;
    void drop() {
        for (const auto &file : aside)
            remove_file(file.second);
        // Emptying the list is what keeps the destructor from moving the removed files back.
        aside.clear();
    }
    ~EarlierFiles() {
        std::string ignored;
        for (const auto &file : aside)
            replace_file(file.second, file.first, ignored);
    }
};

// A target that does not exist is a success with nothing recorded. Otherwise an empty file is
// created to claim a free name, closed, and the target renamed over it. The pair is recorded after
// that rename succeeds, so the destructor puts back just what was really moved.
bool set_aside(const std::string &target, EarlierFiles &earlier, std::string &error) {
    if (!path_exists(target))
        return true;
    std::string temp;
    FILE *f = nullptr;
    if (!create_temp_beside(target, temp, f, error))
        return false;
    fclose(f);
    if (!replace_file(target, temp, error)) {
        remove_file(temp);
        return false;
    }
    earlier.aside.emplace_back(target, temp);
    return true;
}

// The staged files renamed over their targets, the sheet last; a failure
// takes back those renamed and puts the earlier files back.
bool rename_into_place(std::vector<StagedFile> &staged, std::string &error) {
    // Being local, this goes at the return, after the loop below has removed the new files, and
    // then moves the earlier ones back to the freed names. If the third rename fails, the first
    // two targets are removed and all earlier files set aside so far return; the third's temporary
    // file is left to its StagedFile.
    EarlierFiles earlier;
    for (size_t k = 0; k < staged.size(); k++) {
        if (set_aside(staged[k].target, earlier, error) && replace_file(staged[k].temp, staged[k].target, error)) {
            staged[k].renamed = true;
            continue;
        }
        for (size_t j = 0; j < k; j++)
            remove_file(staged[j].target);
        return false;
    }
    earlier.drop();
    return true;
}

}  // namespace

std::vector<std::string> new_track_file_names(const std::string &old_sheet, const std::vector<std::string> &old_files,
                                              const std::string &new_sheet) {
    const std::string old_stem = stem_of(file_name_of(old_sheet)), new_stem = stem_of(file_name_of(new_sheet));
    std::vector<std::string> names;
    for (const std::string &path : old_files) {
        const std::string name = file_name_of(path);
        std::string renamed = new_stem;
        if (old_files.size() == 1)
            renamed += extension_of(name);
        else if (!old_stem.empty() && name.compare(0, old_stem.size(), old_stem) == 0 && name.size() > old_stem.size())
            renamed += name.substr(old_stem.size());
        else
            renamed += '-' + name;
        names.push_back(renamed);
    }
    // Sorted as a copy, because `names` must stay in the sheet's order. For "game.cue" with
    // "game-a.bin" and "a.bin", both become "out-a.bin"; then all names are replaced by numbers,
    // not just those that met.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        for (size_t k = 0; k < names.size(); k++)
            names[k] = new_stem + "-" + std::to_string(k + 1) + extension_of(file_name_of(old_files[k]));
    return names;
}

bool rename_sheet_files(const std::string &sheet, const std::vector<std::string> &names, std::string &renamed,
                        std::string &error) {
    renamed.clear();
    size_t files = 0;
    int line_number = 0;
    for (size_t line_start = 0; line_start < sheet.size();) {
        line_number++;
        size_t line_end = sheet.find('\n', line_start);
        // The line keeps its newline, and a carriage return before it, so line endings pass
        // through unchanged.
        line_end = line_end == std::string::npos ? sheet.size() : line_end + 1;
        const std::string line = sheet.substr(line_start, line_end - line_start);
        line_start = line_end;

        // A UTF-8 byte order mark is stepped over just to find the keyword; it stays in the line
        // and so in the result.
        size_t at = line_number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            at++;
        if (!is_file_keyword_at(line, at)) {
            renamed += line;
            continue;
        }
        size_t name_begin = at + 4;
        while (name_begin < line.size() && (line[name_begin] == ' ' || line[name_begin] == '\t'))
            name_begin++;
        size_t name_end;
        if (name_begin < line.size() && line[name_begin] == '"') {
            name_end = line.find('"', name_begin + 1);
            if (name_end == std::string::npos) {
                error = "line " + std::to_string(line_number) + ": FILE name without its closing quote";
                return false;
            }
            name_end++;
        } else {
            // An unquoted name ends at the first blank or line end, so the file type behind it
            // stays in the rest of the line.
            name_end = name_begin;
            while (name_end < line.size() && line[name_end] != ' ' && line[name_end] != '\t' && line[name_end] != '\r' &&
                   line[name_end] != '\n')
                name_end++;
        }
        if (name_end == name_begin) {
            error = "line " + std::to_string(line_number) + ": FILE without a name";
            return false;
        }
        // Must come before `names[files]` is used below, as it keeps the index in range.
        if (files == names.size()) {
            error = "the sheet names more track files than the image has";
            return false;
        }
        if (names[files].find('"') != std::string::npos) {
            error = "a track file's name cannot hold '\"' in a CUE sheet: " + names[files];
            return false;
        }
        // `FILE game.bin BINARY` becomes `FILE "out.bin" BINARY`: the indent, the blanks and the
        // type are taken from the old line, and quotes are added where there were none.
        renamed += line.substr(0, name_begin) + "\"" + names[files] + "\"" + line.substr(name_end);
        files++;
    }
    if (files != names.size()) {
        error = "the sheet names " + std::to_string(files) + " track files where the image has " +
                std::to_string(names.size());
        return false;
    }
    return true;
}

bool write_image_copy(const ImageFiles &input, const std::vector<SectorWrite> &writes, const std::string &output,
                      const std::function<bool(const StagedImage &, std::string &)> &check,
                      std::vector<std::string> &written, std::string &error, const std::function<void()> &placed) {
    // Cleared at the start because the caller tells a failure before the renames from one after
    // them by whether this is filled.
    written.clear();
    if (input.track_files.empty() || (!input.cue_sheet && input.track_files.size() != 1)) {
        error = "an image is one BIN or ISO, or a CUE sheet with its track files";
        return false;
    }
    error = sector_writes_refusal(input.track_files, writes);
    if (!error.empty())
        return false;

    std::vector<std::string> targets, names;
    std::string old_text;  // the input's sheet
    if (input.cue_sheet) {
        names = new_track_file_names(input.image_path, input.track_files, output);
        const std::string folder = folder_prefix_of(output);
        std::transform(names.begin(), names.end(), std::back_inserter(targets),
                       [&folder](const std::string &name) { return folder + name; });
        std::vector<uint8_t> old_sheet;
        if (!read_whole_file(input.image_path, old_sheet, error))
            return false;
        old_text.assign(old_sheet.begin(), old_sheet.end());
    }
    // Put in last, so that targets[k] belongs to track file k and a sheet is the last element.
    // Without a sheet this is the single track's target.
    targets.push_back(output);
    std::string new_text;  // the new sheet
    if (input.cue_sheet && !rename_sheet_files(old_text, names, new_text, error)) {
        error = input.image_path + ": " + error;
        return false;
    }
    error = target_refusal(input, targets);
    // Declared before `staged`, so the locks outlast the renames and the removal of temporary
    // files on every return below.
    std::vector<FileLock> held;
    if (!error.empty() || !hold_earlier_files(targets, held, error))
        return false;

    // Every new file complete and on the disk before the check.
    std::vector<StagedFile> staged(targets.size());
    StagedImage image{output, input.cue_sheet, "", {}};
    for (size_t k = 0; k < input.track_files.size(); k++) {
        std::vector<const SectorWrite *> mine;
        for (const SectorWrite &w : writes)
            if (w.file == k)
                mine.push_back(&w);
        // Sorts pointers to this track's writes; the caller's list may be in any order and stays
        // untouched.
        std::sort(mine.begin(), mine.end(),
                  [](const SectorWrite *a, const SectorWrite *b) { return a->offset < b->offset; });
        // Scoped to one pass, so the stream is closed before the check opens the file by name and
        // before any rename.
        File out(nullptr, fclose);
        if (!create_staged(targets[k], staged[k], out, error) ||
            !copy_track_file(input.track_files[k], mine, out.get(), error) || !flush_to_disk(out.get(), error)) {
            error.insert(0, targets[k] + ": ");
            return false;
        }
        image.track_files.push_back(staged[k].temp);
    }
    if (input.cue_sheet) {
        std::vector<std::string> temp_names(image.track_files.size());
        std::transform(image.track_files.begin(), image.track_files.end(), temp_names.begin(),
                       [](const std::string &temp) { return file_name_of(temp); });
        // The sheet is made twice from the old text: this one names the temporary files, so that
        // the check can read the staged image, while `new_text`, which goes to the disk, names the
        // final ones.
        if (!rename_sheet_files(old_text, temp_names, image.sheet_text, error)) {
            error = output + ": " + error;
            return false;
        }
        File out(nullptr, fclose);
        if (!create_staged(output, staged.back(), out, error))
            return false;
        if (fwrite(new_text.data(), 1, new_text.size(), out.get()) != new_text.size())
            return fail(error, "cannot write " + staged.back().temp, errno_reason());
        if (!flush_to_disk(out.get(), error)) {
            error = staged.back().temp + ": " + error;
            return false;
        }
    }
    // Leaving here lets the staged files delete themselves; the earlier output has not been
    // touched yet.
    if (!check(image, error))
        return false;
    // An interrupt waits for the renames, so that it leaves the earlier
    // output or the new one whole, and says which.
    hold_interrupts();
    // The result is kept instead of returned at once, so that interrupts are released after a
    // failure too. By then the earlier files are already back, as that happens inside the call.
    const bool renamed = rename_into_place(staged, error);
    if (renamed && placed)
        placed();
    release_interrupts();
    if (!renamed)
        return false;
    // Filled before the folder is flushed: from here on the new files are in place, even if the
    // result is false.
    written = targets;
    if (sync_folder_of(output, error))
        return true;
    error = output + " is written, read back and in place; not confirmed: that its folder's names are on the disk (" +
            error + "), so after a power loss the folder may show the files it had before";
    return false;
}
