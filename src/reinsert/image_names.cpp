// Folder names matched against the extractor's output names. The names are
// compared after folding ASCII letters only: other bytes belong to the
// host's code page and are compared as they are.
#include "image_names.h"

#include <algorithm>
#include <map>

std::string fold_case(const std::string &name) {
    std::string folded = name;
    std::transform(name.begin(), name.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

bool match_image_names(const std::vector<std::string> &files, const std::vector<std::string> &entry_names,
                       size_t entries, std::vector<std::string> &image_of_entry, NameProblem &problem,
                       size_t names_per_entry) {
    std::map<std::string, size_t> entry_of_name;
    for (size_t n = 0; n < entry_names.size(); n++) entry_of_name.emplace(fold_case(entry_names[n]), n / names_per_entry);

    // Sorted, so that the same folder always reports the same problem.
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    image_of_entry.assign(entries, std::string());
    for (const std::string &file : sorted) {
        const auto found = entry_of_name.find(fold_case(file));
        if (found == entry_of_name.end()) continue;
        const size_t k = found->second;
        problem.file = file;
        problem.entry = static_cast<int32_t>(k);
        if (k >= entries) {
            problem.what = "the input has no such entry (it has " + std::to_string(entries) +
                           (entries == 1 ? " entry)" : " entries)");
            return false;
        }
        if (!image_of_entry[k].empty()) {
            problem.what = "names the same entry as " + image_of_entry[k];
            return false;
        }
        image_of_entry[k] = file;
    }
    return true;
}
