// What paco patch's make and apply share: files open for reading, read
// in large pieces, and a new file written beside its target and renamed
// into place once it is on the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disc_image.h"
#include "disc_write.h"

// The size of the pieces the files are read in.
constexpr size_t patch_piece_size = size_t{4} << 20;

using OpenFile = std::unique_ptr<FILE, int (*)(FILE *)>;

// Opens a file for reading with its length; false with "cannot read PATH
// (reason)".
bool open_for_reading(const std::string &path, OpenFile &file, uint64_t &length, std::string &error);

// `n` bytes at `offset`; false with "cannot read PATH at byte N".
bool read_at(FILE *file, const std::string &path, uint64_t offset, uint8_t *out, size_t n, std::string &error);

// A new file beside a target, removed again unless it was renamed over
// the target (commit_staged).
struct StagedOutput {
    std::string target, temp;
    FILE *file = nullptr;
    StagedOutput() = default;
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;
    ~StagedOutput();
};

bool begin_staged(const std::string &target, StagedOutput &out, std::string &error);
// Flushed to the disk, closed, renamed over the target, the folder synced.
bool commit_staged(StagedOutput &out, std::string &error);

// The bytes as the whole new content of `target`, through begin_staged and
// commit_staged.
bool write_file_staged(const std::string &target, const std::vector<uint8_t> &bytes, std::string &error);

// Opens a disc image as the disc commands do (open_settled_image: its
// track files locked for `access`, a journal of a cut-short write settled),
// to be held while the command works on it; `is_image` false, and true
// returned, for a file that is no image by its bytes, even one named .bin,
// .img or .iso (an audio track file, any file): a patch applies to it as
// it is. A CUE sheet that cannot be read is an error; where the image
// cannot be opened, open_settled_image has said why and `error` is empty.
bool open_if_image(const std::string &path, ImageAccess access, DiscImage &image, bool &is_image, std::string &error);
