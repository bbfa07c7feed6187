#include "disc_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "disc_image.h"
#include "disc_write.h"
#include "host_files.h"

DiscStaging::~DiscStaging() {
    for (const StagedPackage &p : packages) remove_file(p.temp_path);
}

std::string DiscStaging::shown_path(const std::string &path) const {
    const auto p = std::find_if(packages.begin(), packages.end(),
                                [&path](const StagedPackage &staged) { return staged.temp_path == path; });
    return p == packages.end() ? path : p->image + "/" + p->disc_path;
}

bool is_disc_image(const std::string &path) { return is_disc_image_file(path); }

std::string host_folders(const DiscImage &image, const DiscEntry &e) {
    std::vector<const std::string *> names;  // innermost first
    for (int p = e.parent; p >= 0; p = image.entries[static_cast<size_t>(p)].parent)
        names.push_back(&image.entries[static_cast<size_t>(p)].name);
    std::string folders;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        folders += **name;
        folders += folder_separator;
    }
    return folders;
}

bool copy_to_temp(const DiscImage &image, const DiscEntry &e, std::string &temp_path, std::string &error) {
    std::error_code ec;
    const std::string temp_folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) {
        error = "no folder for temporary files: " + ec.message();
        return false;
    }
    FILE *out = nullptr;
    if (!create_temp_beside(join_path(temp_folder, "paco-disc"), temp_path, out, error)) return false;
    // The disc reader gives runs of up to 64 KiB: each goes out in one write
    // as it is, not copied into a stream buffer first.
    setvbuf(out, nullptr, _IONBF, 0);
    const ByteSink sink = [out](const uint8_t *bytes, size_t length, std::string &why) {
        if (fwrite(bytes, 1, length, out) == length) return true;
        why = std::string("cannot write a temporary file: ") + strerror(errno ? errno : EIO);
        return false;
    };
    bool ok = read_entry_bytes(image, e, sink, error);
    if (fclose(out) != 0 && ok) {
        error = "cannot write a temporary file";
        ok = false;
    }
    return ok;
}

bool stage_disc_packages(const std::string &image_path, DiscStaging &staging) {
    DiscImage image;
    std::string error;
    if (!open_settled_image(image_path, image)) return false;
    for (const DiscEntry &e : image.entries) {
        if (e.is_folder || !is_package_name(e.name)) continue;
        if (e.form != SectorForm::form1) {
            fprintf(stderr, "paco: %s: %s: skipped, a Form %s file holds no package\n", image_path.c_str(),
                    e.path.c_str(), sector_form_name(e.form));
            continue;
        }
        StagedPackage staged{"", image_path, e.path, e.name, host_folders(image, e)};
        if (!copy_to_temp(image, e, staged.temp_path, error)) {
            if (!staged.temp_path.empty()) remove_file(staged.temp_path);
            fprintf(stderr, "paco: %s: %s: %s\n", image_path.c_str(), e.path.c_str(), error.c_str());
            return false;
        }
        staging.packages.push_back(staged);
    }
    if (staging.packages.empty()) fprintf(stderr, "paco: no .PKG or .TMZ file on %s\n", image_path.c_str());
    return true;
}
