// fuzz_disc: CUE sheets and image sectors through the disc reader, then
// every file read out and every package header looked at, as paco disc ls
// and get do. The reader must answer every input with a result or one
// error line, never reading outside the files it opened.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "disc_image.h"
#include "fuzz_disc.h"
#include "sector_codes.h"

static std::string folder;

static void remove_folder() {
    unlink((folder + "d.cue").c_str());
    unlink((folder + fuzz_disc_image_name).c_str());
    rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = getenv("TMPDIR");
    folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/paco-disc-fuzz-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    folder += '/';
    atexit(remove_folder);
    return 0;
}

static void write_bytes(const std::string &path, const uint8_t *head, size_t head_size, const uint8_t *data,
                        size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (fwrite(head, 1, head_size, f) != head_size || fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// Sectors 0 to 15 as the bytes behind them suggest.
static std::vector<uint8_t> system_area(const uint8_t *image, size_t size) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (size < 12 || memcmp(image, sync, 12) != 0) return std::vector<uint8_t>(fuzz_disc_system_sectors * 2048, 0);
    std::vector<uint8_t> area(fuzz_disc_system_sectors * raw_sector_size);
    const uint8_t zeros[form1_data_size] = {};
    for (uint32_t lba = 0; lba < fuzz_disc_system_sectors; lba++)
        build_form1_sector(&area[lba * raw_sector_size], lba, Subheader{0, 0, submode_data, 0}, zeros);
    return area;
}

// An error is one line that sends nothing to the terminal.
static bool is_one_plain_line(const std::string &error) {
    if (error.empty()) return false;
    for (char c : error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    const uint8_t *image = nul != nullptr ? nul + 1 : data;
    const size_t image_size = size - static_cast<size_t>(image - data);
    const std::vector<uint8_t> head = system_area(image, image_size);
    write_bytes(folder + fuzz_disc_image_name, head.data(), head.size(), image, image_size);
    std::string opened = folder + fuzz_disc_image_name;
    if (nul != nullptr && nul != data) {
        write_bytes(folder + "d.cue", nullptr, 0, data, static_cast<size_t>(nul - data));
        opened = folder + "d.cue";
    }
    DiscImage disc;
    std::string error;
    if (!open_disc_image(opened, disc, error)) {
        if (!is_one_plain_line(error)) abort();
        return 0;
    }
    uint64_t total = 0;
    for (const DiscEntry &e : disc.entries) {
        if (e.is_folder) continue;
        int count = 0;
        package_entry_count(disc, e, count, error);
        const bool read = read_entry_bytes(disc, e, [&total](const uint8_t *bytes, size_t length, std::string &) {
            for (size_t i = 0; i < length; i += 512) total += bytes[i];
            return true;
        }, error);
        if (!read && !is_one_plain_line(error)) abort();
        if (read && total == 0xFFFFFFFFFFFFFFFFull) abort();  // keeps the reads from being dropped
    }
    return 0;
}
