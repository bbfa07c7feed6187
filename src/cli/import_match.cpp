// paco import: the images in the folder matched to the input's entries by
// the names paco2bmp gives their outputs.
#include <iterator>

#include "image_names.h"
#include "import_run.h"
#include "picture_format.h"

InputNames input_names(const CoreWalk &walk, const std::string &package_path) {
    InputNames names;
    names.base = base_name_of(package_path);
    constexpr int32_t most_entries = dir_buf_size / dir_entry_size;
    const int32_t count = walk.is_package() ? most_entries : 1;
    for (int32_t k = 0; k < count; k++) {
        const std::string bmp = walk.output_name(names.base, walk.entry_index(static_cast<uint32_t>(k)));
        for (const PictureFormat format : picture_formats) names.outputs.push_back(picture_name(bmp, format));
        const std::string suffix = bmp.substr(names.base.size(), 2);
        names.labels.push_back(walk.is_package() ? "entry " + suffix : "the single block");
    }
    return names;
}

bool match_images(ImportRun &run, uint32_t entries) {
    const std::string &folder = run.options.folder;
    std::vector<FolderItem> items;
    std::string error;
    if (!read_folder(folder, items, error)) {
        report_error(folder, "", "cannot read the folder (" + error + ")");
        return false;
    }
    std::vector<std::string> files;
    for (const FolderItem &item : items)
        if (!item.is_folder) files.push_back(item.name);
    NameProblem problem;
    if (!match_image_names(files, run.names.outputs, entries, run.image_of_entry, problem,
                           std::size(picture_formats))) {
        report_error(join_path(folder, problem.file), run.names.labels[size_t(problem.entry)], problem.what);
        return false;
    }
    return true;
}
