// paco import: the images in the folder matched to the input's entries by
// the names paco2bmp gives their outputs, and every image file not used
// named with the reason.
#include <algorithm>

#include "image_names.h"
#include "import_run.h"
#include "package_images.h"
#include "picture_format.h"

// For a package, names are made for every slot the directory buffer has room for, not just for the
// entries the walk counts; match_images passes that count separately.
InputNames input_names(const CoreWalk &walk, const std::string &package_path) {
    InputNames names;
    names.base = base_name_of(package_path);
    constexpr int32_t most_entries = dir_buf_size / dir_entry_size;
    const int32_t count = walk.is_package() ? most_entries : 1;
    for (int32_t k = 0; k < count; k++) {
        names.outputs.push_back(walk.output_name(names.base, walk.entry_index(static_cast<uint32_t>(k))));
        // The suffix is the two characters after the base name, or empty for a single block. With
        // base "MAP", an output starting "MAP03" gives "03" and the label "entry 03". The output
        // must be at least as long as the base, or substr throws.
        names.suffixes.push_back(names.outputs.back().substr(names.base.size(), walk.is_package() ? 2 : 0));
        names.labels.push_back(walk.is_package() ? "entry " + names.suffixes.back() : "the single block");
    }
    return names;
}

bool match_images(ImportRun &run, const CoreWalk &walk) {
    const std::string &folder = run.options.folder;
    std::vector<FolderItem> items;
    std::string error;
    if (!read_folder(folder, items, error)) {
        report_error(folder, "", "cannot read the folder (" + error + ")");
        return false;
    }
    std::vector<std::string> files;
    // An empty only_files means no restriction; otherwise names must match exactly, letter case
    // included.
    for (const FolderItem &item : items)
        if (!item.is_folder && (run.options.only_files.empty() ||
                                std::find(run.options.only_files.begin(), run.options.only_files.end(), item.name) !=
                                    run.options.only_files.end()))
            files.push_back(item.name);
    EntryNames names;
    names.input = run.shown_package();
    names.outputs = run.names.outputs;
    names.suffixes = run.names.suffixes;
    names.entries = walk.entry_count();
    names.is_package = walk.is_package();
    ImageMatch match;
    NameProblem problem;
    const bool matched = match_image_names(files, names, match, problem);
    // Reported before the result is looked at, so unused files are named even when the matching
    // fails.
    report_unused(folder, match.unused);
    if (!matched) {
        report_error(join_path(folder, problem.file), run.names.labels[size_t(problem.entry)], problem.what);
        return false;
    }
    // Must come before the reporting case below: it also returns false but prints no error, and
    // no_images is how the caller tells it from a failure.
    if (match.used() == 0 && run.options.quiet_without_images) {
        run.no_images = true;
        return false;
    }
    if (match.used() == 0) {
        report_error(folder, "", "no image for any entry of " + names.input + " (" + images_of_entries(names) +
                                     "); nothing written");
        return false;
    }
    // Indexed by entry, with an empty name where an entry has no image; send_images_to_workers
    // relies on that.
    run.image_of_entry = std::move(match.image_of_entry);
    return true;
}
