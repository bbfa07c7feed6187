// Writing a changed disc image as a new one (paco's -o OUT): every track
// file copied byte for byte with the changed sectors put in, and for a CUE
// sheet a new sheet that names the new track files and keeps every other
// line as it was. Everything is written to new files beside the targets,
// flushed to the disk, and only then renamed into place, the sheet last;
// on any failure nothing of the new image is left behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sector_write.h"

// The input image as the reader opened it.
struct ImageFiles {
    std::string image_path;                // the CUE, BIN or ISO opened
    bool cue_sheet = false;                // image_path is a CUE sheet naming the track files
    std::vector<std::string> track_files;  // in the sheet's FILE order; the image itself when no sheet
};

// The new image while its files still have their temporary names, for the
// check before they are renamed into place.
struct StagedImage {
    std::string output;                    // where it goes
    bool cue_sheet = false;
    std::string sheet_text;                // a sheet's: naming the staged track files
    std::vector<std::string> track_files;  // the staged files, in the sheet's FILE order
};

// Writes the new image at `output`: for a sheet, `output` is the new sheet
// and its track files go beside it, named by new_track_file_names; else
// `output` is the new BIN or ISO. `writes` name the input's track files. A
// write past a track file's end makes the new file longer, as long as it
// leaves no gap. Refused (nothing written) when an output file would be one
// of the input's files: changing the input is the in-place write's job.
// Every new file is written and flushed under a temporary name, then
// `check` (false with its reason) reads it, and only then are the files
// renamed into place, the sheet last. Files of an earlier output at those
// names are kept aside until every rename is made: any failure before that
// leaves the earlier output as it was and nothing of the new one.
// `written` receives the paths written, the sheet last, once the new image
// is in place; when it is filled and the result is false, only the flush of
// the folder's names behind the renames failed (the error says so).
// An interrupt waits while the files are renamed; `placed`, when given, is
// called once they all are, before an interrupt can come.
bool write_image_copy(const ImageFiles &input, const std::vector<SectorWrite> &writes, const std::string &output,
                      const std::function<bool(const StagedImage &, std::string &)> &check,
                      std::vector<std::string> &written, std::string &error,
                      const std::function<void()> &placed = {});

// --- pieces, for tests ----------------------------------------------------

// The names (without folder) of the new sheet's track files. With one
// track file: the new sheet's name with the old file's extension
// ("out.cue": "out.bin"). With more, the old name with the old sheet's name
// at its start replaced by the new sheet's ("game.cue" with
// "game (Track 2).bin", to "out.cue": "out (Track 2).bin"), or else put
// behind it ("out-data.bin"); where two names would meet, numbered
// ("out-1.bin", "out-2.bin").
std::vector<std::string> new_track_file_names(const std::string &old_sheet, const std::vector<std::string> &old_files,
                                              const std::string &new_sheet);

// The sheet's text with the k-th FILE line naming names[k], quoted; every
// other byte as it was. False when the sheet has not one FILE line per name
// or a FILE line is malformed.
bool rename_sheet_files(const std::string &sheet, const std::vector<std::string> &names, std::string &renamed,
                        std::string &error);
