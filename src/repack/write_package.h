// Writing a new package whole or not at all: a temporary file in the
// target's folder receives the input's bytes with the plan's pieces laid
// over them, is flushed to the disk, checked, and only then renamed over
// the target. Until then the target is untouched; on any failure the
// temporary file goes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "placement.h"

// The temporary file; removed when the object goes unless it was renamed.
struct TempFile {
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    std::string path;
    FILE *file = nullptr;
    bool renamed = false;
};

// Copies `input` (read from its first byte, `input_length` bytes) into
// `out` with the pieces laid over it; gaps behind the input's end are zeros.
bool write_overlaid(FILE *input, uint64_t input_length, const PackagePlan &plan, FILE *out, std::string &error);
// The same handed to `out` in pieces, front to back (a package kept in
// memory); `out` returns false with its reason.
using ByteWriter = std::function<bool(const uint8_t *bytes, size_t length, std::string &error)>;
bool write_overlaid(FILE *input, uint64_t input_length, const PackagePlan &plan, const ByteWriter &out,
                    std::string &error);

// The whole input in memory, for --compact, which copies every block anew.
bool read_input(FILE *input, uint64_t input_length, std::vector<uint8_t> &bytes, std::string &error);

// The whole way: temporary file beside `target`, the overlaid copy, the
// flush, `check(temp path)` (returns false with its reason in the error),
// `before_rename` (which must close every stream still open on the target)
// and the rename over `target` (over the file it links to, when it is a
// symbolic link).
bool write_package_atomically(FILE *input, uint64_t input_length, const PackagePlan &plan,
                              const std::string &target,
                              const std::function<bool(const std::string &, std::string &)> &check,
                              const std::function<void()> &before_rename, std::string &error);
