// Folder names matched against the extractor's output names. The names are
// compared after folding ASCII letters only: other bytes belong to the
// host's code page and are compared as they are.
#include "image_names.h"

#include <algorithm>
#include <map>

#include "paco_common.h"

namespace {

// BMP, PNG and TIM are read; the others are named as not read.
const NamedKind named_kinds[] = {
    {".BMP", ImageKind::bmp, true},   {".PNG", ImageKind::png, true},    {".TIM", ImageKind::tim, true},
    {".JPG", ImageKind::jpeg, false}, {".JPEG", ImageKind::jpeg, false}, {".GIF", ImageKind::gif, false},
    {".TIF", ImageKind::tiff, false}, {".TIFF", ImageKind::tiff, false}, {".WEBP", ImageKind::webp, false},
};

std::string upper_case(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name;
}

// "its entries are 00 to 11", "its only entry is 00", "it has no entries".
std::string entries_text(const EntryNames &names) {
    if (names.entries == 0) return "it has no entries";
    if (names.entries == 1) return "its only entry is " + names.suffixes.front();
    return "its entries are " + names.suffixes.front() + " to " + names.suffixes[names.entries - 1];
}

std::string read_kinds_text() {
    std::string text;
    for (const NamedKind &named : named_kinds)
        if (named.read) text += (text.empty() ? "" : ", ") + std::string(named.ending);
    return text;
}

// The output name of position k with another ending.
std::string name_with_ending(const std::string &output, const std::string &ending) {
    return output.substr(0, output.size() - 4) + ending;
}

}  // namespace

std::string fold_case(const std::string &name) { return lower_ascii(name); }

const NamedKind *named_kind_of(const std::string &file) {
    const std::string upper = upper_case(file);
    for (const NamedKind &named : named_kinds) {
        const std::string ending = named.ending;
        if (upper.size() > ending.size() && upper.compare(upper.size() - ending.size(), ending.size(), ending) == 0)
            return &named;
    }
    return nullptr;
}

size_t ImageMatch::used() const {
    return static_cast<size_t>(std::count_if(image_of_entry.begin(), image_of_entry.end(),
                                             [](const std::string &f) { return !f.empty(); }));
}

std::string images_of_entries(const EntryNames &names, const std::string &ending) {
    if (names.entries == 0) return "it has no entries";
    const std::string first = name_with_ending(names.outputs.front(), ending);
    if (!names.is_package) return "its image is " + first;
    if (names.entries == 1) return "its only entry's image is " + first;
    return "its entries' images are " + first + " to " + name_with_ending(names.outputs[names.entries - 1], ending);
}

bool match_image_names(const std::vector<std::string> &files, const EntryNames &names, ImageMatch &match,
                       NameProblem &problem) {
    // Stems, so that a kind read later matches by the same names.
    std::map<std::string, size_t> entry_of_stem;
    for (size_t k = 0; k < names.outputs.size(); k++)
        entry_of_stem.emplace(fold_case(name_with_ending(names.outputs[k], "")), k);

    // Sorted, so that the same folder always reports the same problem.
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    match = ImageMatch{};
    match.image_of_entry.assign(names.entries, std::string());
    for (const std::string &file : sorted) {
        const NamedKind *kind = named_kind_of(file);
        if (kind == nullptr) continue;
        if (!kind->read) {
            match.unused.push_back({file, std::string(image_kind_text(kind->kind)) +
                                              ", which import does not read (it reads " + read_kinds_text() + " files)"});
            continue;
        }
        const std::string stem = file.substr(0, file.size() - std::string(kind->ending).size());
        const auto found = entry_of_stem.find(fold_case(stem));
        if (found == entry_of_stem.end()) {
            match.unused.push_back(
                {file, "not an image of " + names.input + " (" + images_of_entries(names, kind->ending) + ")"});
            continue;
        }
        const size_t k = found->second;
        problem.file = file;
        problem.entry = static_cast<int32_t>(k);
        if (k >= names.entries) {
            problem.what = names.input + " has no such entry (" + entries_text(names) + ")";
            return false;
        }
        if (!match.image_of_entry[k].empty()) {
            problem.what = "names the same entry as " + match.image_of_entry[k];
            return false;
        }
        match.image_of_entry[k] = file;
    }
    return true;
}
