// The sector codes: the EDC's check value, sectors whose codes are known
// from another writer, every builder's output judged by the separately
// written checker, and every single damaged byte found by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "edc_cases.h"
#include "sector_check.h"
#include "sector_codes.h"
#include "sector_edc.h"

namespace {

using Sector = std::vector<uint8_t>;

std::vector<uint8_t> counting_data(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; i++)
        d[i] = static_cast<uint8_t>(i);
    return d;
}

// The Form 1 sector whose codes are known: LBA 16, subheader 00 00 08 00,
// data byte i = i mod 256.
Sector known_form1_sector() {
    Sector s(raw_sector_size);
    const auto data = counting_data(form1_data_size);
    EXPECT_TRUE(build_form1_sector(s.data(), 16, Subheader{0, 0, submode_data, 0}, data.data()));
    return s;
}

Sector bytes_at(const Sector &s, size_t offset, size_t n) {
    return Sector(s.begin() + static_cast<std::ptrdiff_t>(offset),
                  s.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

TEST(Edc, CheckValueOfTheNineDigits) {
    const char digits[] = "123456789";
    const auto *bytes = reinterpret_cast<const uint8_t *>(digits);
    EXPECT_EQ(edc_of(bytes, 9), 0x6EC2EDC4u);
    EXPECT_EQ(edc_bitwise(bytes, 9), 0x6EC2EDC4u);
}

// Each way of the EDC against the bit-by-bit one (edc_cases.h), whatever
// `edc_of` takes on this processor.
struct EdcWay {
    const char *name;
    EdcFunction edc;
    bool (*runs)();
};

bool always() { return true; }

void PrintTo(const EdcWay &way, std::ostream *out) { *out << way.name; }

class EdcWays : public testing::TestWithParam<EdcWay> {};

TEST_P(EdcWays, EqualsBitwiseAtEveryLengthAlignmentAndStart) {
    const EdcWay &way = GetParam();
    if (!way.runs()) GTEST_SKIP() << "this processor has no carry-less multiply (PCLMULQDQ)";
    EXPECT_EQ(edc_disagreement(way.edc), "") << way.name;
}

INSTANTIATE_TEST_SUITE_P(Edc, EdcWays,
                         testing::Values(EdcWay{"Tables", edc_by_tables, always},
                                         EdcWay{"CarryLess", edc_by_carry_less, edc_carry_less_runs}),
                         [](const testing::TestParamInfo<EdcWay> &info) { return std::string(info.param.name); });

TEST(HeaderAddress, LbaToBcdMsfAndBack) {
    struct Case {
        uint32_t lba;
        uint8_t m, s, f;
    };
    const Case cases[] = {{0, 0x00, 0x02, 0x00},   {16, 0x00, 0x02, 0x16}, {74, 0x00, 0x02, 0x74},
                          {75, 0x00, 0x03, 0x00},  {4350, 0x01, 0x00, 0x00},
                          {449849, 0x99, 0x59, 0x74}};
    for (const Case &c : cases) {
        uint8_t msf[3];
        ASSERT_TRUE(header_address_of(c.lba, msf)) << c.lba;
        EXPECT_EQ(msf[0], c.m) << c.lba;
        EXPECT_EQ(msf[1], c.s) << c.lba;
        EXPECT_EQ(msf[2], c.f) << c.lba;
        uint32_t back = 0;
        ASSERT_TRUE(lba_of_header_address(msf, back));
        EXPECT_EQ(back, c.lba);
    }
    uint8_t msf[3];
    EXPECT_FALSE(header_address_of(449850, msf));
}

TEST(HeaderAddress, RefusesNonBcdOutOfRangeAndLeadIn) {
    const uint8_t bad[][3] = {{0x00, 0x0A, 0x00}, {0x00, 0x60, 0x00}, {0x00, 0x02, 0x75},
                              {0x00, 0x01, 0x74}, {0xA0, 0x00, 0x00}};
    for (const auto &msf : bad) {
        uint32_t lba = 0;
        EXPECT_FALSE(lba_of_header_address(msf, lba)) << int(msf[0]) << ":" << int(msf[1]) << ":" << int(msf[2]);
    }
}

TEST(KnownSectors, Form1AtLba16MatchesAnotherWritersCodes) {
    const Sector s = known_form1_sector();
    EXPECT_EQ(bytes_at(s, 0x00C, 4), (Sector{0x00, 0x02, 0x16, 0x02}));
    EXPECT_EQ(bytes_at(s, 0x010, 8), (Sector{0, 0, 8, 0, 0, 0, 8, 0}));
    EXPECT_EQ(bytes_at(s, form1_edc_offset, 4), (Sector{0xE9, 0x0C, 0xD0, 0x59}));
    EXPECT_EQ(bytes_at(s, p_parity_offset, 8), (Sector{0x59, 0xFF, 0x7F, 0xD9, 0xA8, 0x0E, 0x3F, 0x62}));
    EXPECT_EQ(bytes_at(s, q_parity_offset, 8), (Sector{0x13, 0xFD, 0x68, 0xAA, 0x3F, 0xE4, 0x00, 0xE9}));
}

TEST(KnownSectors, Form2OfZerosMatchesAnotherWritersEdc) {
    Sector s(raw_sector_size, 0xAA);
    const Sector zeros(form2_data_size, 0);
    ASSERT_TRUE(build_form2_sector(s.data(), 16, Subheader{0, 0, submode_form2, 0}, zeros.data()));
    EXPECT_EQ(bytes_at(s, form2_edc_offset, 4), (Sector{0x3F, 0x13, 0xB0, 0xBE}));
    ASSERT_TRUE(build_form2_sector(s.data(), 16, Subheader{0, 0, submode_form2, 0}, zeros.data(), false));
    EXPECT_EQ(bytes_at(s, form2_edc_offset, 4), (Sector{0, 0, 0, 0}));
}

// Every builder, at a few addresses and with a few kinds of data, and the
// checker's verdict on it.
struct BuiltCase {
    const char *name;
    SectorKind kind;
    uint32_t lba;
    uint8_t fill;  // 0: counting bytes, else every byte this value
};

Sector build(const BuiltCase &c) {
    Sector s(raw_sector_size, 0x5A);
    std::vector<uint8_t> data = counting_data(form2_data_size);
    if (c.fill != 0)
        std::fill(data.begin(), data.end(), c.fill);
    switch (c.kind) {
    case SectorKind::mode1:
        EXPECT_TRUE(build_mode1_sector(s.data(), c.lba, data.data()));
        break;
    case SectorKind::form1:
        EXPECT_TRUE(build_form1_sector(s.data(), c.lba, Subheader{1, 2, submode_data, 0}, data.data()));
        break;
    default:
        EXPECT_TRUE(build_form2_sector(s.data(), c.lba, Subheader{1, 1, submode_form2 | submode_audio, 0x7F},
                                       data.data()));
        break;
    }
    return s;
}

const BuiltCase built_cases[] = {
    {"mode1_lba0", SectorKind::mode1, 0, 0},           {"mode1_far", SectorKind::mode1, 333000, 0xFF},
    {"form1_lba16", SectorKind::form1, 16, 0},         {"form1_far", SectorKind::form1, 449849, 0x80},
    {"form2_lba22", SectorKind::form2, 22, 0},         {"form2_far", SectorKind::form2, 200001, 0x01},
};

class Built : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(Built, AcceptedByTheSeparateChecker) {
    const BuiltCase &c = GetParam();
    const Sector s = build(c);
    const SectorCheck check = check_sector(s.data(), c.lba);
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_TRUE(sector_is_sound(check)) << describe_faults(check);
    EXPECT_EQ(check.has_parity, c.kind != SectorKind::form2);
    EXPECT_TRUE(check.has_edc);
}

TEST_P(Built, WrongExpectedAddressIsReported) {
    const BuiltCase &c = GetParam();
    const Sector s = build(c);
    const SectorCheck check = check_sector(s.data(), c.lba + 1);
    EXPECT_FALSE(check.address_ok);
    EXPECT_EQ(describe_faults(check), "header address");
}

// Each byte of the sector in turn flipped: the checker must notice. The
// Mode 2 header, outside the EDC and zero in the parity, is caught by the
// address check; a Mode 1 sector flipped to Mode 0 by its data not being
// zero.
TEST_P(Built, EverySingleFlippedByteIsDetected) {
    const BuiltCase &c = GetParam();
    const Sector good = build(c);
    for (size_t at = 0; at < raw_sector_size; at++) {
        Sector bad = good;
        bad[at] ^= 0x01;
        const SectorCheck check = check_sector(bad.data(), c.lba);
        ASSERT_FALSE(sector_is_sound(check)) << "byte 0x" << std::hex << at << " flipped went unnoticed";
    }
}

INSTANTIATE_TEST_SUITE_P(Builders, Built, ::testing::ValuesIn(built_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The parity check by syndromes against the separate checker's columns and
// diagonals: right on the built sector, wrong wherever a flipped byte makes
// the checker find a P or Q fault (every byte of the region and the parity,
// the Mode 2 header apart), each flip with its neighbour's. Form 2
// carries no parity.
TEST(ParityCheck, BySyndromesAgreesWithTheChecker) {
    for (const BuiltCase &c : built_cases) {
        if (c.kind == SectorKind::form2) continue;
        const bool zero_header = c.kind == SectorKind::form1;
        const Sector good = build(c);
        EXPECT_TRUE(pq_parity_is_right(good.data(), zero_header)) << c.name;
        for (size_t at = header_offset; at < raw_sector_size; at++)
            for (const uint8_t flip : {0x01, 0x80}) {
                Sector bad = good;
                bad[at] ^= flip;
                if (at + 1 < raw_sector_size) bad[at + 1] ^= static_cast<uint8_t>(flip >> 1);
                // A changed mode byte would leave the checker no parity to
                // judge: it judges the sector with its mode put back. The mode
                // byte counts in Mode 1's parity only.
                Sector judged = bad;
                judged[mode_offset] = good[mode_offset];
                const SectorCheck check = check_sector(judged.data(), c.lba);
                const bool mode_counts = !zero_header && bad[mode_offset] != good[mode_offset];
                const bool right = !mode_counts && check.p_ok && check.q_ok;
                ASSERT_EQ(pq_parity_is_right(bad.data(), zero_header), right)
                    << c.name << ": bytes from 0x" << std::hex << at << " flipped by " << int{flip};
            }
    }
}

// Damage by region, and which check reports it.
TEST(Checker, NamesTheCheckThatFails) {
    struct Case {
        size_t offset;
        const char *fault;
    };
    const Case cases[] = {
        {0x001, "sync"},
        {0x100, "EDC, P parity (column 72), Q parity (diagonal 36)"},
        {form1_edc_offset, "EDC, P parity (column 82), Q parity (diagonal 16)"},
        {p_parity_offset + 5, "P parity (column 5), Q parity (diagonal 45)"},
        {q_parity_offset + 7, "Q parity (diagonal 7)"},
        {q_parity_offset + 52 + 51, "Q parity (diagonal 51)"},
    };
    for (const Case &c : cases) {
        Sector s = known_form1_sector();
        s[c.offset] ^= 0x40;
        EXPECT_EQ(describe_faults(check_sector(s.data(), 16)), c.fault) << "offset 0x" << std::hex << c.offset;
    }
}

TEST(Checker, SubheaderCopiesThatDifferAreReported) {
    Sector s = known_form1_sector();
    s[subheader_copy_offset] = 9;
    const SectorCheck check = check_sector(s.data(), 16);
    EXPECT_FALSE(check.subheaders_agree);
}

TEST(Checker, Form2WithoutEdcIsSoundAndSaysSo) {
    Sector s(raw_sector_size);
    const auto data = counting_data(form2_data_size);
    ASSERT_TRUE(build_form2_sector(s.data(), 30, Subheader{0, 0, submode_form2, 0}, data.data(), false));
    const SectorCheck check = check_sector(s.data(), 30);
    EXPECT_TRUE(sector_is_sound(check)) << describe_faults(check);
    EXPECT_FALSE(check.has_edc);
}

TEST(Checker, Mode1HeaderIsProtectedByParity) {
    Sector s(raw_sector_size);
    const auto data = counting_data(form1_data_size);
    ASSERT_TRUE(build_mode1_sector(s.data(), 100, data.data()));
    s[header_offset + 2] ^= 0x01;  // address off by one frame: EDC and parity disagree
    const SectorCheck check = check_sector(s.data(), -1);
    EXPECT_FALSE(check.edc_ok);
    EXPECT_FALSE(check.p_ok);
}

TEST(Checker, Mode2HeaderCountsAsZeroInParity) {
    // The same Form 1 content at two addresses: identical codes.
    const auto data = counting_data(form1_data_size);
    Sector a(raw_sector_size), b(raw_sector_size);
    ASSERT_TRUE(build_form1_sector(a.data(), 16, Subheader{0, 0, submode_data, 0}, data.data()));
    ASSERT_TRUE(build_form1_sector(b.data(), 90000, Subheader{0, 0, submode_data, 0}, data.data()));
    EXPECT_EQ(bytes_at(a, form1_edc_offset, raw_sector_size - form1_edc_offset),
              bytes_at(b, form1_edc_offset, raw_sector_size - form1_edc_offset));
}

TEST(SectorKind, ReadFromModeByteAndFormBit) {
    Sector s(raw_sector_size);
    s[mode_offset] = 0;
    EXPECT_EQ(sector_kind(s.data()), SectorKind::mode0);
    s[mode_offset] = 1;
    EXPECT_EQ(sector_kind(s.data()), SectorKind::mode1);
    s[mode_offset] = 2;
    EXPECT_EQ(sector_kind(s.data()), SectorKind::form1);
    s[subheader_offset + 2] = submode_form2;
    EXPECT_EQ(sector_kind(s.data()), SectorKind::form2);
    s[mode_offset] = 3;
    EXPECT_EQ(sector_kind(s.data()), SectorKind::unknown);
    EXPECT_FALSE(refresh_sector_codes(s.data()));
}

// The end-of-file marks: set on a file's new last sector, cleared on the
// one that stops being the last, both subheader copies, codes refreshed.
TEST(LastSector, MarkAndUnmarkChangeBothCopiesAndKeepCodesValid) {
    Sector s = known_form1_sector();
    ASSERT_TRUE(mark_last_sector(s.data()));
    EXPECT_EQ(s[subheader_offset + 2], submode_data | submode_last_sector);
    EXPECT_EQ(s[subheader_copy_offset + 2], submode_data | submode_last_sector);
    EXPECT_TRUE(sector_is_sound(check_sector(s.data(), 16))) << describe_faults(check_sector(s.data(), 16));

    ASSERT_TRUE(unmark_last_sector(s.data()));
    EXPECT_EQ(s, known_form1_sector());
}

TEST(LastSector, Form2WithoutEdcStaysWithout) {
    Sector s(raw_sector_size);
    const Sector zeros(form2_data_size, 0);
    ASSERT_TRUE(build_form2_sector(s.data(), 40, Subheader{0, 0, submode_form2, 0}, zeros.data(), false));
    ASSERT_TRUE(mark_last_sector(s.data()));
    EXPECT_EQ(bytes_at(s, form2_edc_offset, 4), (Sector{0, 0, 0, 0}));
    EXPECT_EQ(s[subheader_offset + 2], submode_form2 | submode_last_sector);
}

// A sector already marked keeps every byte, wrong codes included: only
// sectors whose bytes change get new codes.
TEST(LastSector, AlreadyMarkedSectorKeepsItsBytes) {
    Sector s = known_form1_sector();
    ASSERT_TRUE(mark_last_sector(s.data()));
    s[form1_edc_offset] ^= 0xFF;  // a deliberately wrong EDC
    const Sector before = s;
    ASSERT_TRUE(mark_last_sector(s.data()));
    EXPECT_EQ(s, before);
}

TEST(LastSector, RefusedOnMode1) {
    Sector s(raw_sector_size);
    const auto data = counting_data(form1_data_size);
    ASSERT_TRUE(build_mode1_sector(s.data(), 100, data.data()));
    const Sector before = s;
    EXPECT_FALSE(mark_last_sector(s.data()));
    EXPECT_EQ(s, before);
}

}  // namespace
