// What paco's commands that change a disc image share: a journal left by a
// cut-short run settled before the image is read, and an edit of the
// image's files written (in place through the journal, or as a new image
// with -o) and read back before it counts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "file_replace.h"
#include "image_copy.h"
#include "sector_write.h"

// How a command uses the image: reading it (ls, get, list, extract, and
// writing a new image with -o), or writing into it in place.
enum class ImageAccess : uint8_t { read, write };

// Opens the image for a command, which holds it until the image goes: the
// track files locked first (shared to read, exclusive to write; a file
// another paco command holds refuses the image at once: "GAME.bin is being
// written by another paco command"), the sheet and the first sectors read
// again behind the locks; a journal left by a cut-short write settled
// (sector_journal.h), under an exclusive lock, and said on standard error;
// then open_disc_image. To write, a track file that is a link or read-only
// refuses the image. False with the reason said.
bool open_settled_image(const std::string &path, DiscImage &image, ImageAccess access);

// The image's track files (opened by open_disc_tracks) locked for reading,
// the locks held by `image` until it goes, no journal settled: for a
// command that only reports what it finds (disc check). False with the
// reason said.
bool lock_image_for_reading(DiscImage &image);

struct DiscOutput {
    bool in_place = false;
    std::string output;  // -o: a .cue for an image opened from a sheet, else a .bin or .iso
    bool verify_all = false;  // --verify all: every file of the disc read before and after
    std::string command = "paco";  // for the line an interrupt writes: "paco import"
    bool dry_run = false;  // of a command whose real run makes the output's folder first
};

// From here an interrupt of `command` ("paco import"), writing the image in
// place or as `output`, says what it leaves: in place, that nothing was
// written, then (write_disc_edit) that the journal puts the image back,
// then that the change is complete.
void handle_disc_write_interrupts(const std::string &command, bool in_place, const std::string &output);

// Why the output cannot be written for this image, or "".
std::string disc_output_refusal(const DiscImage &image, const DiscOutput &out);

// Writes the edit: in place, only its sectors, through the journal; with
// -o, a whole new image under temporary names beside the output. Then reads
// it back (verify_disc_edit: what changed, or with verify_all every file):
// an in-place result that does not read back gets its old sectors again; a
// new image is renamed over the output only once it reads back. The
// image's streams are closed on the way.
bool write_disc_edit(DiscImage &image, const DiscEdit &edit, const DiscOutput &out, std::string &error);

// The writes into the image (open and locked to write) through its
// journal, its streams closed first, then `read_back` (false with its
// reason in the string); where that fails the old sectors go back through
// the journal too, and `error` says how that went. From the write on, an
// interrupt of `command` ("paco disc put") says what it leaves of `shown`,
// the image or file written.
bool write_sectors_read_back(DiscImage &image, const std::vector<SectorWrite> &writes,
                             const std::vector<SectorWrite> &old, const std::string &command, const std::string &shown,
                             const std::function<bool(std::string &)> &read_back, std::string &error);

// "IMAGE: error" for an error of the image's write, unless the error names
// the image already (a BIN or ISO is its own track file): each path once.
std::string image_error(const std::string &image, const std::string &error);

// A new image staged by write_image_copy opened with its file system, as
// it will read once in place.
bool open_staged_image(const StagedImage &staged, DiscImage &image, std::string &error);

// "1 sector", "1,234 sectors"
std::string sectors_text(uint64_t n);
// The lines a replaced file is reported with (no newline at the end).
std::string replaced_file_line(const ReplacedFile &r);
