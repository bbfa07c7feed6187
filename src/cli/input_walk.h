// One input walked by the shared core exactly as paco2bmp walks it, entry by
// entry, with what the walk learnt of each entry kept for the report. With
// the settings' writing_files on the writers create the BMP files (into its
// output folder); off, they only name them, and every outcome is decided the
// same way.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core_session.h"
#include "picture_format.h"

struct EntryReport {
    int32_t index = -1;                // the output suffix's index, -1 for a single block
    EntryOutcome outcome{};            // the walk's fields, -1 where it did not get that far
    PassOver reason = PassOver::none;  // PassOver::none when the entry reached its writer
    std::string name;      // the output file name paco2bmp gives this position, in the walk's format
    std::string suffix;    // what the name adds to the base name before ".BMP"
    PictureFormat format = PictureFormat::bmp;
    std::string tim_fixes;   // TIM: the fields the file sets to the layout's values, empty when none
    std::string file_error;  // PNG and TIM: why the file cannot be written, empty when it can
    // PNG walks, for the picture page: an indexed image's palette words (16
    // or 256, the colours behind a short table included), empty for direct
    // colour; and, when the walk writes their layer (marks_folder below),
    // how many pixels show a colour with bit 15 set (alpha 254).
    std::vector<uint16_t> palette;
    int32_t marked_pixels = 0;
    bool written() const { return reason == PassOver::none; }
};

struct InputReport {
    std::string path;  // as opened
    bool is_package = false;
    std::vector<EntryReport> entries;
    int written_count() const;
    int skipped_count() const { return static_cast<int>(entries.size()) - written_count(); }
};

// How an input is opened when it is walked: null with the reason when it
// cannot be. `held` keeps what the stream reads from (a disc's package in
// memory) until the stream is closed; an input opened by its path leaves it
// empty. An empty opener opens the path with open_input_file.
using InputOpener = std::function<FILE *(std::vector<uint8_t> &held, std::string &error)>;

// Opens and walks the input at path, each of its records named from
// base_name, and closes it again. The colour tables start zeroed, as in a
// run of paco2bmp on this input alone. False with the reason when the input
// cannot be opened as a file. A file the writers cannot create or write
// ends the walk with OutputFailed (core_session.h).
bool walk_input(const std::string &path, const std::string &base_name, const WalkSettings &settings,
                InputReport &report, std::string &error);
// The same for files of `format`: BMP files are the core's own; PNG and TIM
// files are made here from what the core hands its writer (and written
// into the settings' folder when it writes files). An entry whose file
// cannot be made keeps the reason in file_error; one that cannot be written
// ends the walk with OutputFailed, as a BMP file does.
// With marks_folder set (PNG walks that write files), an image with marked
// pixels also gets a PNG of the same size and name in that folder (made when
// missing): magenta where a pixel has bit 15 set over a colour, transparent
// elsewhere. The picture page lays it over the image.
bool walk_input(const std::string &path, const std::string &base_name, const WalkSettings &settings,
                PictureFormat format, InputReport &report, std::string &error,
                const std::string &marks_folder = "", const InputOpener &opener = nullptr);

// Why the entry was passed over, with the numbers that say more: "unknown
// method 5", "unknown pixel mode 3". Empty for a written entry.
std::string pass_over_reason(const EntryReport &entry);
std::string pass_over_reason(PassOver reason, const EntryOutcome &outcome);
// "block cut short by the end of the file: 80 of 100 bytes" when fewer bytes
// than the block's size could be read (but some were), else empty. A written
// entry can have one: its record ended within the bytes that were there.
std::string cut_short_note(const EntryReport &entry);
// The reason and the note together, "; " between them.
std::string skipped_reason(const EntryReport &entry);
