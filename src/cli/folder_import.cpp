// paco import of a folder of packages: FOLDER is what paco extract
// PACKAGES -o FOLDER wrote (the packages' subfolders mirrored), edited. Each
// package with images in its subfolder is imported as a package file is.
// In place, each package is replaced as its import ends. With -o, the whole
// tree is built in a new folder beside the output (every file copied, the
// imported packages written anew) and renamed into place once every import
// has passed, so that an error leaves nothing behind.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host_files.h"
#include "import_run.h"
#include "input_files.h"
#include "package_images.h"

namespace fs = std::filesystem;

namespace {

// A folder being built, removed with all it holds unless it was kept.
struct BuildFolder {
    std::string path;
    bool kept = false;
    BuildFolder() = default;
    BuildFolder(const BuildFolder &) = delete;
    BuildFolder &operator=(const BuildFolder &) = delete;
    ~BuildFolder() {
        std::error_code ec;
        if (!path.empty() && !kept) fs::remove_all(path, ec);
    }
};

// A new empty folder beside `output`, named after it; for a dry run whose
// output's folder is not there yet (the real run makes it), in the nearest
// of its parents that is.
bool make_build_folder(const std::string &output, bool dry_run, BuildFolder &build, std::string &error) {
    std::string stem = without_trailing_separators(output);
    if (dry_run) stem = join_path(nearest_existing(containing_folder(stem)), file_name_of(stem));
    for (int n = 0; n < 1000; n++) {
        const std::string path = stem + ".paco-" + std::to_string(n) + ".tmp";
        std::error_code ec;
        if (fs::create_directory(path, ec)) {
            build.path = path;
            return true;
        }
        if (ec) {
            error = "cannot make a folder beside it (" + ec.message() + ")";
            return false;
        }
    }
    error = "cannot make a folder beside it (1000 names taken)";
    return false;
}

// Every file under `from` copied to the same place under `to`, but those
// whose path below `from` is in `skipped`; folders made as they come.
bool copy_tree(const std::string &from, const std::string &to, const std::string &below,
               const std::vector<std::string> &skipped, std::string &error) {
    std::vector<FolderItem> items;
    if (!read_folder(from, items, error)) {
        error = from + ": cannot read the folder (" + error + ")";
        return false;
    }
    for (const FolderItem &item : items) {
        const std::string source = join_path(from, item.name), copy = join_path(to, item.name);
        const std::string path = below + item.name;
        std::error_code ec;
        if (item.is_folder) {
            if (!fs::create_directory(copy, ec) && ec) {
                error = copy + ": cannot make the folder (" + ec.message() + ")";
                return false;
            }
            if (!copy_tree(source, copy, path + folder_separator, skipped, error)) return false;
        } else if (std::find(skipped.begin(), skipped.end(), path) == skipped.end() && !fs::copy_file(source, copy, ec)) {
            error = source + ": cannot copy (" + ec.message() + ")";
            return false;
        }
    }
    return true;
}

// The packages under the folder argument and where their images are.
bool find_packages(const ImportOptions &options, std::vector<FoundInput> &inputs,
                   std::vector<PackageImages> &packages) {
    DiscStaging none;
    if (!expand_arguments({options.package}, inputs, none, false)) return false;
    give_each_package_a_folder(inputs, options.per_package);
    if (inputs.empty()) {
        report_error(options.package, "", "no .PKG or .TMZ file under it; nothing written");
        return false;
    }
    for (size_t i = 0; i < inputs.size(); i++) {
        packages.push_back({i, images_folder_of(options.folder, inputs[i].subfolder), inputs[i].base_name, {}});
    }
    assign_image_files(packages, options.package);
    return true;
}

// Whether `path` (which need not exist) is `folder` or lies under it.
bool is_inside(const std::string &path, const std::string &folder) {
    std::error_code ec;
    const fs::path outer = fs::weakly_canonical(folder, ec);
    const fs::path inner = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end() && !o->empty(); ++o, ++i)
        if (i == inner.end() || *o != *i) return false;
    return true;
}

ImportOptions one_package(const ImportOptions &options, const FoundInput &input, const PackageImages &images) {
    ImportOptions one = options;
    one.package = input.path;
    one.folder = images.folder;
    one.only_files = images.files;
    one.quiet_without_images = true;
    return one;
}

int import_in_place(const ImportOptions &options, const std::vector<FoundInput> &inputs,
                    const std::vector<PackageImages> &packages) {
    size_t imported = 0;
    for (const PackageImages &p : packages) {
        if (p.files.empty()) continue;
        bool no_images = false;
        const int code = import_package(one_package(options, inputs[p.source], p), no_images);
        if (code != 0 && imported > 0 && !options.dry_run)
            fprintf(stderr, "paco import: %s: stopped at %s; the %zu %s before it imported\n", options.package.c_str(),
                    inputs[p.source].path.c_str(), imported, imported == 1 ? "package" : "packages");
        if (code != 0) return code;
        imported += no_images ? 0 : 1;
    }
    if (imported == 0)
        return report_error(options.folder, "", "no image for any package under " + options.package + "; nothing written");
    printf("%s%zu %s with images imported in place under %s\n", options.dry_run ? "dry run: " : "", imported,
           imported == 1 ? "package" : "packages", options.package.c_str());
    return 0;
}

int import_into_new_folder(const ImportOptions &options, const std::vector<FoundInput> &inputs,
                           const std::vector<PackageImages> &packages) {
    std::string error;
    BuildFolder build;
    if (!make_build_folder(options.output, options.dry_run, build, error)) return report_error(options.output, "", error);
    std::vector<std::string> imported_paths;
    for (const PackageImages &p : packages)
        if (!p.files.empty()) imported_paths.push_back(inputs[p.source].shown);
    // A dry run builds the tree too, for the imports' checks of their
    // targets, and removes it.
    if (!copy_tree(options.package, build.path, "", imported_paths, error))
        return report_error(options.output, "", error + "; nothing written");
    size_t imported = 0;
    for (const PackageImages &p : packages) {
        if (p.files.empty()) continue;
        const FoundInput &input = inputs[p.source];
        ImportOptions one = one_package(options, input, p);
        one.output = join_path(build.path, input.shown);
        one.shown_target = join_path(options.output, input.shown);
        bool no_images = false;
        const int code = import_package(one, no_images);
        if (code != 0) return code;
        std::error_code ec;
        if (no_images && !fs::copy_file(input.path, one.output, ec))
            return report_error(input.path, "", "cannot copy (" + ec.message() + "); nothing written");
        imported += no_images ? 0 : 1;
    }
    if (imported == 0)
        return report_error(options.folder, "", "no image for any package under " + options.package + "; nothing written");
    const char *packages_word = imported == 1 ? "package" : "packages";
    if (options.dry_run) {
        printf("dry run: %zu %s with images; %s would be written\n", imported, packages_word, options.output.c_str());
        return 0;
    }
    std::error_code ec;
    fs::rename(build.path, without_trailing_separators(options.output), ec);
    if (ec) return report_error(options.output, "", "cannot rename the new folder into place (" + ec.message() + ")");
    build.kept = true;
    printf("%zu %s with images; %s written\n", imported, packages_word, options.output.c_str());
    return 0;
}

}  // namespace

int run_folder_import(const ImportOptions &options) {
    if (!is_folder(options.folder)) return report_error(options.folder, "", "is no folder");
    if (!options.in_place && path_exists(without_trailing_separators(options.output)))
        return report_error(options.output, "", "exists already: -o names a new folder for the whole tree of " +
                                                    options.package + "; nothing written");
    if (!options.in_place && is_inside(options.output, options.package))
        return report_error(options.output, "", "is inside " + options.package + ", whose tree it would copy; nothing written");
    std::vector<FoundInput> inputs;
    std::vector<PackageImages> packages;
    if (!find_packages(options, inputs, packages)) return 1;
    return options.in_place ? import_in_place(options, inputs, packages)
                            : import_into_new_folder(options, inputs, packages);
}
