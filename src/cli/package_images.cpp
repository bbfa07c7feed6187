/*
 * Shares out the files of image folders among the packages whose stems begin their names. Each
 * distinct folder is read once, and each file is compared with that folder's packages only.
 * Picture files left without a package are collected per folder and reported together, so a
 * crowded folder gives a bounded number of lines.
 */
#include "package_images.h"

#include <algorithm>
#include <cstdio>

#include "host_files.h"

namespace {

// Named one line each; the rest only counted.
constexpr size_t unused_lines_shown = 10;

bool is_picture_name(const std::string &name) {
    const NamedKind *kind = named_kind_of(name);
    return kind != nullptr && kind->read;
}

}  // namespace

std::string images_folder_of(const std::string &folder, const std::string &subfolder) {
    // Drops the trailing separator before joining; the empty subfolder is handled first because
    // size() - 1 would wrap around.
    return subfolder.empty() ? folder : join_path(folder, subfolder.substr(0, subfolder.size() - 1));
}

void report_unused(const std::string &folder, const std::vector<UnusedImage> &unused) {
    for (size_t i = 0; i < unused.size() && i < unused_lines_shown; i++)
        fprintf(stderr, "paco import: %s: %s\n", join_path(folder, unused[i].file).c_str(), unused[i].why.c_str());
    if (unused.size() > unused_lines_shown) {
        // With 13 unused files, 10 are named and the last line says "3 more files not used".
        const size_t more = unused.size() - unused_lines_shown;
        fprintf(stderr, "paco import: %s: %zu more %s not used\n", folder.c_str(), more, more == 1 ? "file" : "files");
    }
}

void assign_image_files(std::vector<PackageImages> &packages, const std::string &owner) {
    std::vector<std::string> folders;
    for (const PackageImages &p : packages)
        if (std::find(folders.begin(), folders.end(), p.folder) == folders.end()) folders.push_back(p.folder);
    const std::string why = "not used, no package of " + owner + " in this folder is named so";
    for (const std::string &folder : folders) {
        std::vector<FolderItem> items;
        std::string error;
        // An unreadable folder is passed over silently, leaving its packages' file lists as they
        // were.
        if (!read_folder(folder, items, error)) continue;  // no folder: none of its packages has images
        std::vector<UnusedImage> unused;
        for (const FolderItem &item : items) {
            if (item.is_folder) continue;
            const std::string name = fold_case(item.name);
            PackageImages *owner_of = nullptr;
            // For stems AB and ABC, abc_0.png matches both and goes to ABC, whichever comes first.
            // Between equally long stems the earlier package keeps the file, as only a longer one
            // replaces it.
            for (PackageImages &p : packages)
                if (p.folder == folder && name.compare(0, p.base.size(), fold_case(p.base)) == 0 &&
                    (owner_of == nullptr || p.base.size() > owner_of->base.size()))
                    owner_of = &p;
            if (owner_of != nullptr) owner_of->files.push_back(item.name);
            else if (is_picture_name(item.name)) unused.push_back({item.name, why});
        }
        report_unused(folder, unused);
    }
}
