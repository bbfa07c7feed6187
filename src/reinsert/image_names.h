// Which image file of the folder goes back into which entry: the names the
// extractor gives its outputs for this input, in any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A name that cannot be taken: the file, the entry it names and why.
struct NameProblem {
    std::string file;
    int32_t entry = -1;
    std::string what;
};

// `files` are the names in the folder; `entry_names[k]` is the extractor's
// output name for entry k, for every entry a directory can hold (one name
// for a single block); the first `entries` of them exist in the input.
// With `names_per_entry` above 1, entry k has the names at k *
// names_per_entry and the ones behind it (one per picture format).
// Fills `image_of_entry` (one slot per existing entry, empty where no file
// names it). Names of no entry are ignored; a file named for an entry the
// input does not have, or two files naming one entry, are problems.
bool match_image_names(const std::vector<std::string> &files, const std::vector<std::string> &entry_names,
                       size_t entries, std::vector<std::string> &image_of_entry, NameProblem &problem,
                       size_t names_per_entry = 1);

// ASCII letters folded to lower case, every other byte as it is.
std::string fold_case(const std::string &name);
