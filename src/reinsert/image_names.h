// Which image file of the folder goes back into which entry: the names the
// extractor gives its outputs for this input, in any letter case. Every
// other image file in the folder is named with the reason it is not used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_kind.h"

// A name that cannot be taken: the file, the entry it names and why.
struct NameProblem {
    std::string file;
    int32_t entry = -1;
    std::string what;
};

// An image file that goes into no entry, and why.
struct UnusedImage {
    std::string file;
    std::string why;
};

// The kinds of image file (image_kind.h), told by the name's ending in any
// letter case. Import reads the kinds marked `read`; a file of another kind
// is named as not used. A kind becomes used by setting its mark: its files
// are then matched by the same names with their own ending.
struct NamedKind {
    const char *ending;  // ".BMP"
    ImageKind kind;
    bool read;
};
// The kind a file's name gives it, or null when it names no image.
const NamedKind *named_kind_of(const std::string &file);

// What the input's entries are called.
struct EntryNames {
    std::string input;  // the input as messages name it: "SAMPLE.PKG"
    // The extractor's output name of every position a directory can hold
    // (one name for a single block), ending in ".BMP", and each position's
    // suffix ("0A"; empty for a single block).
    std::vector<std::string> outputs;
    std::vector<std::string> suffixes;
    size_t entries = 0;  // the first `entries` positions exist in the input
    bool is_package = true;
};

struct ImageMatch {
    std::vector<std::string> image_of_entry;  // one per existing entry, empty where no file names it
    std::vector<UnusedImage> unused;          // in the order of the sorted names
    size_t used() const;
};

// Matches the names in the folder (`files`) to the entries. Files that are
// no image are passed over; an image of a kind not read, or one that names
// no entry, is put in `unused`. A file named for an entry the input does
// not have, or two files naming one entry, are problems (false).
bool match_image_names(const std::vector<std::string> &files, const EntryNames &names, ImageMatch &match,
                       NameProblem &problem);

// "its entries' images are X00.BMP to X11.BMP" (with `ending` for ".BMP"),
// "its image is T.BMP", "it has no entries".
std::string images_of_entries(const EntryNames &names, const std::string &ending = ".BMP");

// ASCII letters folded to lower case, every other byte as it is.
std::string fold_case(const std::string &name);
