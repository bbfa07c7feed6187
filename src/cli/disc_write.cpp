#include "disc_write.h"

#include <algorithm>
#include <cstdio>

#include "host_files.h"
#include "edit_check.h"
#include "image_copy.h"
#include "paco_common.h"
#include "sector_journal.h"

namespace {

std::vector<std::string> track_paths(const DiscImage &image) {
    std::vector<std::string> paths(image.files.size());
    std::transform(image.files.begin(), image.files.end(), paths.begin(), [](const TrackFile &f) { return f.path; });
    return paths;
}

bool exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

}  // namespace

std::string image_error(const std::string &image, const std::string &error) {
    return error.find(image + ": ") != std::string::npos ? error : image + ": " + error;
}

std::string sectors_text(uint64_t n) { return thousands(n) + (n == 1 ? " sector" : " sectors"); }

bool settle_disc_journal(const std::string &image_path) {
    if (!exists(journal_path_of(image_path))) return true;
    DiscImage tracks;
    std::string error;
    JournalRecovery recovery;
    bool ok = open_disc_tracks(image_path, tracks, error);
    if (ok) {
        const std::vector<std::string> files = track_paths(tracks);
        tracks = DiscImage{};  // the track files closed before they are written
        ok = recover_interrupted_write(image_path, files, recovery, error);
    }
    fflush(stdout);
    if (!ok) {
        fprintf(stderr, "paco: %s: a journal of a cut-short write is there and cannot be settled: %s\n",
                image_path.c_str(), error.c_str());
        return false;
    }
    if (!recovery.message.empty()) fprintf(stderr, "paco: %s\n", recovery.message.c_str());
    return true;
}

bool open_settled_image(const std::string &path, DiscImage &image) {
    if (!settle_disc_journal(path)) return false;
    std::string error;
    if (open_disc_image(path, image, error)) return true;
    fflush(stdout);
    fprintf(stderr, "paco: %s\n", error.c_str());
    return false;
}

std::string disc_output_refusal(const DiscImage &image, const DiscOutput &out) {
    if (out.in_place) return "";
    const bool cue = ends_with_any_case(out.output, ".cue");
    if (opened_from_sheet(image) && !cue)
        return out.output + ": the image is a CUE sheet with its track files, so its copy is one too: name it .cue";
    if (!opened_from_sheet(image) && cue)
        return out.output + ": the image is a single " + (image.raw() ? "BIN" : "ISO") + " file: name its copy .bin or .iso";
    // Before any work: an output paco cannot write would throw it away.
    std::string error;
    if (!check_target(out.output, error)) return out.output + ": " + error;
    return "";
}

bool open_staged_image(const StagedImage &staged, DiscImage &image, std::string &error) {
    if (staged.cue_sheet) return open_disc_sheet_text(staged.sheet_text, staged.output, image, error);
    return !staged.track_files.empty() && open_disc_image(staged.track_files[0], image, error);
}

namespace {

bool read_back(const DiscImage &result, const DiscEdit &edit, const DiscOutput &out,
               const std::vector<FileDigest> &before, std::string &error) {
    return verify_disc_edit(result, edit, out.verify_all ? &before : nullptr, error);
}

bool write_in_place(DiscImage &image, const DiscEdit &edit, const DiscOutput &out,
                    const std::vector<FileDigest> &before, std::string &error) {
    std::vector<SectorWrite> old;  // what goes back should the check fail
    if (!edit_old_sectors(edit, old, error)) return false;
    const std::vector<std::string> files = track_paths(image);
    for (TrackFile &f : image.files) f.stream.reset();  // written below, read again by the check
    if (!write_sectors_journaled(image.path, files, edit_writes(edit), error)) return false;
    DiscImage result;
    if (open_disc_image(image.path, result, error)) {
        if (read_back(result, edit, out, before, error)) return true;
    } else {
        error = "read back: " + error;
    }
    result = DiscImage{};
    std::string undo_error;
    if (write_sectors_journaled(image.path, files, old, undo_error)) error += "; the old sectors were put back";
    else error += "; putting the old sectors back failed too: " + undo_error;
    return false;
}

bool write_new_image(const DiscImage &image, const DiscEdit &edit, const DiscOutput &out,
                     const std::vector<FileDigest> &before, std::string &error) {
    const ImageFiles input{image.path, opened_from_sheet(image), track_paths(image)};
    const auto check = [&](const StagedImage &staged, std::string &why) {
        DiscImage result;
        if (!open_staged_image(staged, result, why)) {
            why = "read back: " + why;
            return false;
        }
        return read_back(result, edit, out, before, why);
    };
    std::vector<std::string> written;
    if (write_image_copy(input, edit_writes(edit), out.output, check, written, error)) return true;
    if (written.empty()) error += " (" + out.output + " is left as it was)";
    return false;
}

}  // namespace

bool write_disc_edit(DiscImage &image, const DiscEdit &edit, const DiscOutput &out, std::string &error) {
    if (out.in_place && edit.sectors.empty()) {
        for (TrackFile &f : image.files) f.stream.reset();
        return true;
    }
    std::vector<FileDigest> before;
    if (out.verify_all && !file_digests(image, before, error)) return false;
    // The copy opens the track files itself; the check reads the result anew.
    const bool ok = out.in_place ? write_in_place(image, edit, out, before, error)
                                 : write_new_image(image, edit, out, before, error);
    for (TrackFile &f : image.files) f.stream.reset();
    return ok;
}

std::string replaced_file_line(const ReplacedFile &r) {
    std::string line = r.path + ": " + thousands(r.new_size) + " bytes (were " + thousands(r.old_size) +
                       "), " + sectors_text(r.new_sectors) + " from sector " + std::to_string(r.new_lba) +
                       " (were " + thousands(r.old_sectors) + "); " + sectors_text(r.sectors_written) +
                       " of the file written";
    line += r.record_changed ? ", its directory record (sector " + std::to_string(r.record_lba) + ") updated"
                             : ", its directory record unchanged";
    for (uint32_t lba : r.other_record_lbas) line += ", its record in another tree (sector " + std::to_string(lba) + ") too";
    if (r.moved)
        line += "\n" + r.path + ": moved from sector " + std::to_string(r.old_lba) + " to sector " +
                std::to_string(r.new_lba) + ": a game that reads the file by its sector address will not find it there";
    return line;
}
