/*
 * Turns the packages on a disc image into files held in memory, in two stages. stage_disc_packages
 * opens the image once and records its package entries without their bytes; open_staged_package
 * later reads one entry's sectors into the caller's buffer and opens a stream over it. The
 * packages of an image share one DiscImage, so it and the locks it holds last until the last of
 * them goes.
 */
#include "disc_inputs.h"

#include <cstdio>
#include <memory>

#include "disc_image.h"
#include "disc_write.h"
#include "host_files.h"
#include "host_memory.h"

std::string host_folders(const DiscImage &image, const DiscEntry &e) {
    std::vector<const std::string *> names;  // innermost first
    // A negative parent ends the climb. For DATA/SUB/MAP.PKG the names collected are SUB, DATA,
    // and the reverse walk below gives "DATA/SUB/".
    for (int p = e.parent; p >= 0; p = image.entries[static_cast<size_t>(p)].parent)
        names.push_back(&image.entries[static_cast<size_t>(p)].name);
    std::string folders;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        folders += **name;
        folders += folder_separator;
    }
    return folders;
}

bool read_package_bytes(const DiscImage &image, const DiscEntry &e, std::vector<uint8_t> &bytes, std::string &error) {
    const uint64_t size = entry_output_size(image, e);
    // Tested before the reserve, so an oversized entry ends in a message and not in a huge
    // allocation; a size equal to the limit passes.
    if (size > memory_file_limit) {
        error = "a file of " + std::to_string(size) + " bytes is too large to be a package (at most " +
                std::to_string(memory_file_limit) + ")";
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size));
    const ByteSink sink = [&bytes](const uint8_t *run, size_t length, std::string &) {
        bytes.insert(bytes.end(), run, run + length);
        return true;
    };
    return read_entry_bytes(image, e, sink, error);
}

FILE *open_staged_package(const StagedPackage &package, std::vector<uint8_t> &bytes, std::string &error) {
    if (!read_package_bytes(*package.disc, package.entry, bytes, error)) return nullptr;
    return open_memory_file(bytes, error);
}

bool stage_disc_packages(const std::string &image_path, DiscStaging &staging) {
    const auto opened = std::make_shared<DiscImage>();
    if (!open_settled_image(image_path, *opened, ImageAccess::read)) return false;
    const std::shared_ptr<const DiscImage> disc = opened;
    const DiscImage &image = *disc;
    for (const DiscEntry &e : image.entries) {
        if (e.is_folder || !is_package_name(e.name)) continue;
        if (e.form != SectorForm::form1) {
            fprintf(stderr, "paco: %s: %s: skipped, a Form %s file holds no package\n", image_path.c_str(),
                    e.path.c_str(), sector_form_name(e.form));
            continue;
        }
        staging.packages.push_back({disc, e, image_path, host_folders(image, e)});
    }
    // An image without packages is still a success: the caller gets true and an unchanged list.
    if (staging.packages.empty()) fprintf(stderr, "paco: no .PKG or .TMZ file on %s\n", image_path.c_str());
    return true;
}
