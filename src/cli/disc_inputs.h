// Disc images as inputs of paco list and extract: every package on the
// disc (.PKG and .TMZ, any letter case) read into memory when it is walked,
// one at a time, and read by the shared walk as it reads any package, so
// that a disc gives the same report and files as the packages copied out
// with paco disc get.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disc_image.h"

struct StagedPackage {
    std::shared_ptr<const DiscImage> disc;  // the open image it is read from
    DiscEntry entry;                        // its place there
    std::string image;      // the image's path as given
    std::string subfolder;  // its folders on the disc with the host's separators, each followed by one
};

// The packages of one run's disc images, the images open until it ends.
struct DiscStaging {
    std::vector<StagedPackage> packages;
};

// The package's bytes read from its image into `bytes` and opened as a
// read-only stream over them (host_memory.h); `bytes` must outlive the
// stream. Null with the reason when the sectors cannot be read or the file
// is too large to hold.
FILE *open_staged_package(const StagedPackage &package, std::vector<uint8_t> &bytes, std::string &error);

// Every package of the image into `staging`, in the disc's order, its
// bytes not yet read. What cannot be a package (a Form 2 file) is said on
// standard error and left out. False, with the reason said, when the image
// cannot be read.
bool stage_disc_packages(const std::string &image_path, DiscStaging &staging);

// The entry's folders on the disc with the host's separators, each
// followed by one ("DATA/" for DATA/MAP.PKG); empty at the root.
std::string host_folders(const DiscImage &image, const DiscEntry &e);
// The entry's bytes (a package's, so no more than memory_file_limit) read
// into `bytes`.
bool read_package_bytes(const DiscImage &image, const DiscEntry &e, std::vector<uint8_t> &bytes, std::string &error);
