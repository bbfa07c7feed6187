// An ISO of 2,048-byte sectors wrapped into raw 2,352-byte Mode 2 Form 1
// sectors (data submode, the file's last sector marked), sector by sector:
// the large disc image of bench/disc_large.sh.
#include <cstdio>
#include <vector>

#include "sector_codes.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wrap_mode2 IN.iso OUT.bin\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        fprintf(stderr, "wrap_mode2: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::vector<uint8_t> data(form1_data_size), sector(raw_sector_size);
    for (uint32_t lba = 0; fread(data.data(), 1, data.size(), in) == data.size(); lba++) {
        if (!build_form1_sector(sector.data(), lba, Subheader{0, 0, submode_data, 0}, data.data()) ||
            fwrite(sector.data(), 1, sector.size(), out) != sector.size()) {
            fprintf(stderr, "wrap_mode2: sector %u cannot be written\n", lba);
            return 1;
        }
    }
    return fclose(out) == 0 && fclose(in) == 0 ? 0 : 1;
}
