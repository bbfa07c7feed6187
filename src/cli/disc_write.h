// What paco's commands that change a disc image share: a journal left by a
// cut-short run settled before the image is read, and an edit of the
// image's files written (in place through the journal, or as a new image
// with -o) and read back before it counts.
#pragma once

#include <string>

#include "file_replace.h"
#include "image_copy.h"

// Looks for the image's journal and, when a killed run left one, puts the
// old sectors back (or removes an incomplete journal) and says so on
// standard error. False, with the reason said, when that fails.
bool settle_disc_journal(const std::string &image_path);

// open_disc_image after settle_disc_journal; false with the reason said.
bool open_settled_image(const std::string &path, DiscImage &image);

struct DiscOutput {
    bool in_place = false;
    std::string output;  // -o: a .cue for an image opened from a sheet, else a .bin or .iso
    bool verify_all = false;  // --verify all: every file of the disc read before and after
};

// Why the output cannot be written for this image, or "".
std::string disc_output_refusal(const DiscImage &image, const DiscOutput &out);

// Writes the edit: in place, only its sectors, through the journal; with
// -o, a whole new image under temporary names beside the output. Then reads
// it back (verify_disc_edit: what changed, or with verify_all every file):
// an in-place result that does not read back gets its old sectors again; a
// new image is renamed over the output only once it reads back. The
// image's streams are closed on the way.
bool write_disc_edit(DiscImage &image, const DiscEdit &edit, const DiscOutput &out, std::string &error);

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
