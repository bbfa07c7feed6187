// The read-back of a disc edit: the image as written, opened again, held
// against what the edit meant to write. It reads what the change touched:
// every sector written (its bytes, and on a raw image its codes and header
// address), the volume's directories (by opening its file system), and
// each replaced file whole; every other file must keep its record. With
// the whole check, every file of the disc is also read and must give what
// it gave before the edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_replace.h"

// A file's bytes as read_entry_bytes gives them, reduced to a CRC-32 and
// the length: enough to tell a file read back from one that changed. A
// file that cannot be read (a damaged sector) is only marked so: a write
// elsewhere must leave it as damaged as it was, and nothing more.
struct FileDigest {
    std::string path;
    uint64_t length = 0;
    uint32_t crc = 0;
    bool damaged = false;
};
std::vector<FileDigest> file_digests(const DiscImage &image);

// `result` is the written image opened with its file system; `edit` was
// made over the image before. `whole_before` (the digests of every file
// before, from file_digests) asks for the whole check; null for the
// check of what changed. False with the reason ("read back: ...").
bool verify_disc_edit(const DiscImage &result, const DiscEdit &edit, const std::vector<FileDigest> *whole_before,
                      std::string &error);
