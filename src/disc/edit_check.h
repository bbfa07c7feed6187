// The read-back of a disc edit: the image as written opened again and
// held against what the edit meant to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_replace.h"

// A file's bytes as read_entry_bytes gives them, reduced to a CRC-32 and
// the length: enough to tell a file read back from one that changed.
struct FileDigest {
    std::string path;
    uint64_t length = 0;
    uint32_t crc = 0;
};
bool file_digests(const DiscImage &image, std::vector<FileDigest> &digests, std::string &error);

// The image at `result_path` read back after the edit was written there:
// each written sector as intended and, raw, sound by the separate checker;
// the file system read again; each replaced file giving its new bytes and
// every other file its old ones (`before`, from file_digests).
bool verify_disc_edit(const std::string &result_path, const DiscEdit &edit, const std::vector<FileDigest> &before,
                      std::string &error);
