#include "disc_inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "disc_image.h"
#include "host.h"

DiscStaging::~DiscStaging() {
    for (const StagedPackage &p : packages) remove_file(p.temp_path);
}

bool is_disc_image(const std::string &path) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t head[2352 + 12] = {};
    const size_t got = fread(head, 1, sizeof head, f);
    uint8_t iso_mark[6] = {};
    const bool has_mark = fseek(f, 16 * 2048, SEEK_SET) == 0 && fread(iso_mark, 1, 6, f) == 6;
    fclose(f);
    if (got == sizeof head && memcmp(head, sync, 12) == 0 && memcmp(head + 2352, sync, 12) == 0) return true;
    if (has_mark && memcmp(iso_mark + 1, "CD001", 5) == 0) return true;
    // A sheet: text whose first word is FILE or REM (past a byte-order mark and blank lines).
    size_t i = got >= 3 && memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < got && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) i++;
    return (got - i >= 5 && memcmp(head + i, "FILE ", 5) == 0) || (got - i >= 4 && memcmp(head + i, "REM ", 4) == 0);
}

namespace {

std::string host_folders(const DiscImage &image, const DiscEntry &e) {
    std::string folders;
    for (int p = e.parent; p >= 0; p = image.entries[static_cast<size_t>(p)].parent)
        folders = image.entries[static_cast<size_t>(p)].name + folder_separator + folders;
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
    setvbuf(out, nullptr, _IOFBF, 1 << 16);  // a package in few writes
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

}  // namespace

bool stage_disc_packages(const std::string &image_path, DiscStaging &staging) {
    DiscImage image;
    std::string error;
    if (!open_disc_image(image_path, image, error)) {
        fprintf(stderr, "paco: %s\n", error.c_str());
        return false;
    }
    for (const DiscEntry &e : image.entries) {
        if (e.is_folder || !is_package_name(e.name)) continue;
        if (e.form != SectorForm::form1) {
            fprintf(stderr, "paco: %s: %s: skipped, a Form %s file holds no package\n", image_path.c_str(),
                    e.path.c_str(), sector_form_name(e.form));
            continue;
        }
        StagedPackage staged{"", e.path, e.name, host_folders(image, e)};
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
