// paco import of a disc image: FOLDER is what paco extract IMAGE -o FOLDER
// wrote (the disc's folders mirrored), edited. Each package of the disc
// with images in its folder is copied out to a temporary file and imported
// as a package file is, into a second temporary file, whose bytes then
// replace the package on the disc as paco disc put replaces a file. All
// packages go into one edit of the image: one journal in place, one new
// image with -o; nothing is written when any package fails.
#include <algorithm>
#include <cstdio>

#include "disc_inputs.h"
#include "disc_write.h"
#include "host_files.h"
#include "import_run.h"
#include "package_images.h"

namespace {

// A temporary file removed when it goes.
struct TempFile {
    std::string path;
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        if (!path.empty()) remove_file(path);
    }
};

std::vector<PackageImages> disc_packages(const DiscImage &image, const ImportOptions &options) {
    std::vector<PackageImages> packages;
    for (size_t k = 0; k < image.entries.size(); k++) {
        const DiscEntry &e = image.entries[k];
        if (e.is_folder || !is_package_name(e.name) || e.form != SectorForm::form1) continue;
        packages.push_back({k, images_folder_of(options.folder, host_folders(image, e)), base_name_of(e.name), {}});
    }
    return packages;
}

bool new_temp_file(TempFile &file, std::string &error) {
    FILE *f = nullptr;
    if (!create_temp_file("paco-import", file.path, f, error)) return false;
    fclose(f);
    return true;
}

// One package imported into new bytes and put into the edit. 0, or the
// exit code of the error it reported; `imported` when it had images.
int import_one(const DiscImage &image, const ImportOptions &options, const PackageImages &package, DiscEdit &edit,
               bool &imported) {
    const DiscEntry &e = image.entries[package.source];
    const std::string shown = options.package + "/" + e.path;
    imported = false;
    TempFile staged, result;
    std::string error;
    if (!copy_to_temp(image, e, staged.path, error) || !new_temp_file(result, error))
        return report_error(shown, "", error);
    ImportOptions one = options;
    one.package = staged.path;
    one.folder = package.folder;
    one.output = result.path;
    one.in_place = false;
    one.shown_package = shown;
    one.shown_target = shown;
    one.base_name = e.name;
    one.only_files = package.files;
    one.quiet_without_images = true;
    bool no_images = false;
    const int code = import_package(one, no_images);
    if (code != 0 || no_images) return code;
    imported = true;
    if (options.dry_run) return 0;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(result.path, bytes, error)) return report_error(shown, "", error);
    ReplacedFile done;
    FitProblem problem;
    const ReplaceResult r = replace_disc_file(edit, e.path, bytes, options.allow_move, done, problem, error);
    if (r == ReplaceResult::does_not_fit && !problem.no_free_run)
        error += "; --compact or --no-grow keeps the package shorter, --allow-move places it in the first free "
                 "run large enough (its sector address changes)";
    if (r != ReplaceResult::replaced) return report_error(options.package, "", error + "; nothing written");
    return 0;
}

}  // namespace

int run_disc_import(const ImportOptions &options) {
    DiscImage image;
    if (!open_settled_image(options.package, image)) return 1;
    const DiscOutput out{options.in_place, options.output, options.verify == "all"};
    const std::string refusal = disc_output_refusal(image, out);
    if (!refusal.empty()) return report_error(options.output, "", refusal);
    if (!is_folder(options.folder)) return report_error(options.folder, "", "is no folder");
    std::vector<PackageImages> packages = disc_packages(image, options);
    assign_image_files(packages, "the disc");
    DiscEdit edit;
    begin_disc_edit(image, edit);
    size_t imported = 0;
    for (const PackageImages &package : packages) {
        if (package.files.empty()) continue;
        bool had_images = false;
        const int code = import_one(image, options, package, edit, had_images);
        if (code != 0) return code;
        imported += had_images ? 1 : 0;
    }
    if (imported == 0)
        return report_error(options.folder, "", "no image for any package of " + options.package + "; nothing written");
    const std::string target = options.in_place ? options.package : options.output;
    if (options.dry_run) {
        printf("dry run: %zu %s imported; %s would be written\n", imported, imported == 1 ? "package" : "packages",
               target.c_str());
        return 0;
    }
    std::string error;
    if (!write_disc_edit(image, edit, out, error)) return report_error(options.package, "", error);
    size_t changed = 0;
    for (const ReplacedFile &r : edit.replaced) {
        if (r.sectors_written == 0 && !r.record_changed) continue;
        changed++;
        printf("%s\n", replaced_file_line(r).c_str());
    }
    printf("%zu %s with images, %zu changed, %s changed; %s %s\n", imported, imported == 1 ? "package" : "packages",
           changed, sectors_text(edit.sectors.size()).c_str(), target.c_str(),
           edit.sectors.empty() && options.in_place ? "left as it was" : options.in_place ? "written in place" : "written");
    return 0;
}
