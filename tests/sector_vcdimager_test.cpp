// The sector builders against another writer: vcdimager's vcdxbuild makes a
// whole Video CD image (an ISO 9660 track of Form 1 sectors, an MPEG track
// of Form 2 sectors) from a one-second MPEG that ffmpeg makes, both at test
// time. Every sector is built again from its own header address, subheader
// and data, and must come out byte for byte the same. A Form 2 sector whose
// EDC is 0 is rebuilt without EDC. A missing tool skips the test, or fails
// it under CI=true.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "disc_support.h"
#include "sector_check.h"
#include "sector_codes.h"

namespace {

namespace fs = std::filesystem;

bool under_ci() {
    const char *ci = getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool run_in(const fs::path &dir, const std::string &command) {
    const std::string line = "cd '" + dir.string() + "' && " + command + " >>tools.log 2>&1";
    return std::system(line.c_str()) == 0;
}

std::string log_of(const fs::path &dir) {
    const Bytes b = read_file((dir / "tools.log").string());
    return std::string(b.begin(), b.end());
}

uint32_t stored_le32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The sector made again by our builder from its own parts.
bool rebuild(const uint8_t *sector, uint8_t *out) {
    uint32_t lba = 0;
    if (!lba_of_header_address(sector + header_offset, lba))
        return false;
    const Subheader sub{sector[subheader_offset], sector[subheader_offset + 1], sector[subheader_offset + 2],
                        sector[subheader_offset + 3]};
    switch (sector_kind(sector)) {
    case SectorKind::mode1:
        return build_mode1_sector(out, lba, sector + mode1_data_offset);
    case SectorKind::form1:
        return build_form1_sector(out, lba, sub, sector + mode2_data_offset);
    case SectorKind::form2:
        return build_form2_sector(out, lba, sub, sector + mode2_data_offset,
                                  stored_le32(sector + form2_edc_offset) != 0);
    default:
        return false;
    }
}

TEST(VcdimagerImage, EverySectorRebuiltByteForByte) {
    const char *tools[] = {"/usr/bin/ffmpeg", "/usr/bin/vcdxgen", "/usr/bin/vcdxbuild"};
    for (const char *tool : tools) {
        if (access(tool, X_OK) != 0) {
            if (under_ci())
                FAIL() << tool << " is missing (install ffmpeg and vcdimager; required under CI=true)";
            GTEST_SKIP() << "SKIPPED: " << tool << " is missing (install ffmpeg and vcdimager)";
        }
    }
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(run_in(dir.path,
                       "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=352x240:rate=30 "
                       "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -target ntsc-vcd clip.mpg"))
        << log_of(dir.path);
    ASSERT_TRUE(run_in(dir.path, "vcdxgen -t vcd2 -o disc.xml clip.mpg")) << log_of(dir.path);
    ASSERT_TRUE(run_in(dir.path, "vcdxbuild --cue-file=disc.cue --bin-file=disc.bin disc.xml"))
        << log_of(dir.path);

    const Bytes image = read_file((dir.path / "disc.bin").string());
    ASSERT_EQ(image.size() % raw_sector_size, 0u);
    const size_t sectors = image.size() / raw_sector_size;
    size_t form1 = 0, form2_with_edc = 0, form2_without_edc = 0, mismatched = 0;
    uint8_t again[raw_sector_size];
    for (size_t i = 0; i < sectors; i++) {
        const uint8_t *sector = image.data() + i * raw_sector_size;
        // One BIN from LBA 0: the header's address is the sector's index.
        const SectorCheck check = check_sector(sector, static_cast<long long>(i));
        EXPECT_TRUE(sector_is_sound(check)) << "sector " << i << ": " << describe_faults(check);
        ASSERT_TRUE(rebuild(sector, again)) << "sector " << i << " has no form the builders make";
        if (std::memcmp(again, sector, raw_sector_size) != 0) {
            size_t at = 0;
            while (again[at] == sector[at])
                at++;
            ADD_FAILURE() << "sector " << i << " differs first at byte 0x" << std::hex << at;
            if (++mismatched == 5)
                break;
        }
        switch (sector_kind(sector)) {
        case SectorKind::form1:
            form1++;
            break;
        case SectorKind::form2:
            (stored_le32(sector + form2_edc_offset) != 0 ? form2_with_edc : form2_without_edc)++;
            break;
        default:
            break;
        }
    }
    // The image must hold both forms for the comparison to mean anything.
    EXPECT_GT(form1, 0u);
    EXPECT_GT(form2_with_edc, 0u);
    std::cout << sectors << " sectors: " << form1 << " Form 1, " << form2_with_edc << " Form 2 with EDC, "
              << form2_without_edc << " Form 2 without\n";
}

}  // namespace
