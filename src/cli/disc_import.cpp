// paco import of a disc image: FOLDER is what paco extract IMAGE -o FOLDER
// wrote (the disc's folders mirrored), edited. Each package of the disc
// with images in its folder is read into memory and imported as a package
// file is, its new bytes kept in memory too; those that changed then
// replace their packages on the disc as paco disc put replaces a file:
// first every package that fits where it is, then, with --allow-move, the
// others, each in the first free run large enough. All packages go into
// one edit of the image: one journal in place, one new image with -o;
// nothing is written when any package fails. A dry run does all of it but
// the writing.
#include <algorithm>
#include <cstdio>

#include "disc_inputs.h"
#include "disc_write.h"
#include "host_files.h"
#include "import_run.h"
#include "input_files.h"
#include "package_images.h"

namespace {

std::vector<PackageImages> disc_packages(const DiscImage &image, const ImportOptions &options) {
    std::vector<PackageImages> packages;
    for (size_t k = 0; k < image.entries.size(); k++) {
        const DiscEntry &e = image.entries[k];
        if (e.is_folder || !is_package_name(e.name) || e.form != SectorForm::form1) continue;
        const std::string folders = host_folders(image, e) + package_folder(e.name, options.per_package);
        packages.push_back({k, images_folder_of(options.folder, folders), base_name_of(e.name), {}});
    }
    return packages;
}

// A package of the disc imported: its new bytes, when they differ from the
// old ones.
struct ImportedPackage {
    const DiscEntry *entry = nullptr;
    std::vector<uint8_t> bytes;
};

// One package imported in memory. 0, or the exit code of the error it
// reported; `imported` when it had images, `changed` filled when its bytes
// change.
int import_one(const DiscImage &image, const ImportOptions &options, const PackageImages &package, bool &imported,
               std::vector<ImportedPackage> &changed) {
    const DiscEntry &e = image.entries[package.source];
    const std::string shown = options.package + "/" + e.path;
    imported = false;
    std::vector<uint8_t> old_bytes, new_bytes;
    std::string error;
    if (!read_package_bytes(image, e, old_bytes, error)) return report_error(shown, "", error);
    ImportOptions one = options;
    one.package = shown;
    one.folder = package.folder;
    one.output = shown;
    one.in_place = false;
    one.shown_package = shown;
    one.shown_target = shown;
    one.base_name = e.name;
    one.only_files = package.files;
    one.quiet_without_images = true;
    one.package_bytes = &old_bytes;
    one.result_bytes = &new_bytes;
    bool no_images = false;
    const int code = import_package(one, no_images);
    if (code != 0 || no_images) return code;
    imported = true;
    if (new_bytes != old_bytes) changed.push_back({&e, std::move(new_bytes)});
    return 0;
}

// One pass of the placement: each package replaced, moving only in the
// second pass; in the first, with --allow-move, one that does not fit
// where it is goes into `left`. 0, or the exit code of the error it
// reported.
int place_pass(const ImportOptions &options, const std::vector<const ImportedPackage *> &pass, bool moving,
               DiscEdit &edit, std::vector<const ImportedPackage *> &left) {
    for (const ImportedPackage *p : pass) {
        ReplacedFile done;
        FitProblem problem;
        std::string error;
        const ReplaceResult r = replace_disc_file(edit, p->entry->path, p->bytes, moving, done, problem, error);
        if (r == ReplaceResult::replaced) continue;
        if (r == ReplaceResult::does_not_fit && !moving && options.allow_move) {
            left.push_back(p);
            continue;
        }
        if (r == ReplaceResult::does_not_fit && !problem.no_free_run)
            error += "; --compact or --no-grow keeps the package shorter, --allow-move places it in the first "
                     "free run large enough (its sector address changes)";
        return report_error(options.package, "", error + "; nothing written");
    }
    return 0;
}

// The changed packages into the edit: those that fit where they are first,
// so that a package that can grow in place is never moved because another
// took its free sectors; then, with --allow-move, the rest. 0, or the exit
// code of the error it reported.
int place_packages(const ImportOptions &options, const std::vector<ImportedPackage> &changed, DiscEdit &edit) {
    std::vector<const ImportedPackage *> all(changed.size()), to_move, unplaced;
    std::transform(changed.begin(), changed.end(), all.begin(), [](const ImportedPackage &p) { return &p; });
    const int code = place_pass(options, all, false, edit, to_move);
    if (code != 0 || to_move.empty()) return code;
    return place_pass(options, to_move, true, edit, unplaced);  // a move that fails is an error, none is left
}

// Each line behind the dry run's mark.
void print_marked(const char *mark, const std::string &lines) {
    size_t start = 0;
    while (start <= lines.size()) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        printf("%s%s\n", mark, lines.substr(start, end - start).c_str());
        start = end + 1;
    }
}

void print_edit(const ImportOptions &options, const DiscEdit &edit, size_t imported) {
    const char *mark = options.dry_run ? "dry run: " : "";
    size_t changed = 0;
    for (const ReplacedFile &r : edit.replaced) {
        if (r.sectors_written == 0 && !r.record_changed) continue;
        changed++;
        print_marked(mark, replaced_file_line(r));
    }
    const std::string target = options.in_place ? options.package : options.output;
    const bool nothing = edit.sectors.empty() && options.in_place;
    const std::string how = nothing ? (options.dry_run ? "would be left as it was" : "left as it was")
                                    : std::string(options.dry_run ? "would be written" : "written") +
                                          (options.in_place ? " in place" : "");
    printf("%s%zu %s with images, %zu changed, %s changed; %s %s\n", mark, imported,
           imported == 1 ? "package" : "packages", changed, sectors_text(edit.sectors.size()).c_str(), target.c_str(),
           how.c_str());
}

}  // namespace

int run_disc_import(const ImportOptions &options) {
    DiscImage image;
    const DiscOutput out{options.in_place, options.output, options.verify == "all", "paco import", options.dry_run};
    if (!open_settled_image(options.package, image, options.in_place ? ImageAccess::write : ImageAccess::read)) return 1;
    const std::string refusal = disc_output_refusal(image, out);
    if (!refusal.empty()) return report_error(options.output, "", refusal);
    if (!is_folder(options.folder)) return report_error(options.folder, "", "is no folder");
    std::vector<PackageImages> packages = disc_packages(image, options);
    assign_image_files(packages, "the disc");
    size_t imported = 0;
    std::vector<ImportedPackage> changed;
    for (const PackageImages &package : packages) {
        if (package.files.empty()) continue;
        bool had_images = false;
        const int code = import_one(image, options, package, had_images, changed);
        if (code != 0) return code;
        imported += had_images ? 1 : 0;
    }
    if (imported == 0)
        return report_error(options.folder, "", "no image for any package of " + options.package + "; nothing written");
    DiscEdit edit;
    begin_disc_edit(image, edit);
    const int placed = place_packages(options, changed, edit);
    if (placed != 0) return placed;
    std::string error;
    if (!options.dry_run && !write_disc_edit(image, edit, out, error)) {
        fprintf(stderr, "paco import: %s\n", image_error(options.package, error).c_str());
        return 1;
    }
    print_edit(options, edit, imported);
    return 0;
}
