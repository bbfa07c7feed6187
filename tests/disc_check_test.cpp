// paco disc check against sectors broken on purpose by the tests' own
// encoder (wrong EDC, parity, sync, header address, mode, a track file cut
// short) in a file, in the system area, in free space and in a directory;
// the fast check against the separate checker; a journal reported, never
// settled; the image never changed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disc_check.h"
#include "disc_fixture.h"
#include "disc_support.h"
#include "harness.h"
#include "sector_check.h"
#include "sector_codes.h"
#include "sector_journal.h"

namespace {

// Root: DATA/ (MAP.PKG, 3 sectors; MOVIE.STR, Form 2, 2 sectors), then 6
// zero sectors no tree names.
struct CheckDisc {
    // The constructor copies nodes into the tree and build_iso writes their addresses there, so
    // map, movie and data_folder have to be looked up in tree after the build. The local
    // movie_node never learns its place.
    IsoNode tree;
    Bytes iso;
    uint32_t map = 0, movie = 0, data_folder = 0, sectors = 0;
    CheckDisc() {
        IsoNode movie_node = iso_file("MOVIE.STR;1", varied_bytes(2 * 2048, 4));
        // Against the default 0x0D55 this swaps the Form 1 bit 0x0800 for the Form 2 bit 0x1000,
        // so the directory record agrees with the sectors that bin() wraps as Form 2.
        movie_node.xa_attributes = 0x1555;
        tree = iso_folder("", {iso_folder("DATA", {iso_file("MAP.PKG;1", varied_bytes(5000, 3)), movie_node})});
        iso = build_iso(tree, "CHECK", 6);
        // The path needs the identifier as recorded, with its ";1". iso_node gives nullptr for
        // anything else, and the result is dereferenced at once.
        map = iso_node(tree, "DATA/MAP.PKG;1")->lba;
        movie = iso_node(tree, "DATA/MOVIE.STR;1")->lba;
        data_folder = iso_node(tree, "DATA")->lba;
        sectors = static_cast<uint32_t>(iso.size() / 2048);
    }
    // Wraps the ISO afresh on each call, so a case can damage its copy without touching the next
    // one's. The movie's 2 * 2048 bytes fill exactly the two sectors listed as Form 2.
    Bytes bin() const { return wrap_mode2(iso, 0, {movie, movie + 1}); }
};

RunResult check(const std::string &image, bool json = false) {
    std::vector<std::string> args = {"disc", "check", image};
    if (json) args.push_back("--json");
    return run_program(PACO_PROGRAM, args);
}

// A newline ends a line and does not start another: "a\nb\n" gives {"a", "b"}, and empty text
// gives no lines at all. A last line without a newline is kept, because substr clamps the huge
// length that npos makes.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string n(uint32_t v) { return std::to_string(v); }

// One kind of damage and the exact output it must give. Empty `lines` also means that exit code 0
// is expected; anything in it means 1.
struct Broken {
    const char *what;
    std::function<void(const CheckDisc &, Bytes &)> change;
    std::vector<std::string> lines;  // between the first line and the journal's
    std::string summary;
};

TEST(DiscCheck, EachBrokenSectorIsNamedWithItsFaultsAndWhatItBelongsTo) {
    const CheckDisc d;
    const std::string total = n(d.sectors);
    // Columns and diagonals follow from the byte's offset after the 12 sync bytes. Data byte 24 +
    // 100 is at 112: 112 % 86 = column 26; as word 56 it is in row 1, column 13 of 43, so its
    // diagonal is (1 - 13) mod 26 = 14, times 2 = 28. A Form 2 sector has no parity, so damage
    // there shows as EDC alone.
    const std::vector<Broken> cases = {
        {"nothing broken", [](const CheckDisc &, Bytes &) {}, {}, total + " sectors, none with wrong codes, no unnamed data, no journal"},
        {"EDC of the system area's last four sectors",
         [](const CheckDisc &, Bytes &bin) {
             // The EDC lies under both parities, so changing it upsets all three codes. The same
             // byte changes in four neighbouring sectors, which gives them equal faults and one
             // owner, and so a single line.
             for (uint32_t s = 12; s < 16; s++) raw_sector(bin, s)[form1_edc_offset] ^= 0x5A;
         },
         {"sectors 12 to 15: EDC, P parity (column 82), Q parity (diagonal 16) (in the system area)"},
         total + " sectors, 4 with wrong codes (sectors 12 to 15, in the system area), no unnamed data, no journal"},
        {"a data byte of a file's sector: EDC and both parities",
         [](const CheckDisc &c, Bytes &bin) { raw_sector(bin, c.map + 1)[24 + 100] ^= 0x01; },
         {"sector " + n(d.map + 1) + ": EDC, P parity (column 26), Q parity (diagonal 28) (in DATA/MAP.PKG)"},
         total + " sectors, 1 with wrong codes (sector " + n(d.map + 1) + ", in DATA/MAP.PKG), no unnamed data, no journal"},
        {"a Q parity byte only",
         [](const CheckDisc &c, Bytes &bin) { raw_sector(bin, c.map)[q_parity_offset + 7] ^= 0x80; },
         {"sector " + n(d.map) + ": Q parity (diagonal 7) (in DATA/MAP.PKG)"},
         total + " sectors, 1 with wrong codes (sector " + n(d.map) + ", in DATA/MAP.PKG), no unnamed data, no journal"},
        {"a Form 2 sector's EDC",
         [](const CheckDisc &c, Bytes &bin) { raw_sector(bin, c.movie + 1)[form2_edc_offset] ^= 0x01; },
         {"sector " + n(d.movie + 1) + ": EDC (in DATA/MOVIE.STR)"},
         total + " sectors, 1 with wrong codes (sector " + n(d.movie + 1) + ", in DATA/MOVIE.STR), no unnamed data, no journal"},
        {"sync of a directory sector, which leaves the tree unread and the sector's owner unknown",
         [](const CheckDisc &c, Bytes &bin) { raw_sector(bin, c.data_folder)[3] = 0; },
         {"sector " + n(d.data_folder) + ": sync"},
         total + " sectors, 1 with wrong codes (sector " + n(d.data_folder) + "), the file system cannot be read, no journal"},
        {"header address in free space, which is then data no tree names",
         [](const CheckDisc &c, Bytes &bin) { raw_sector(bin, c.sectors - 2)[14] ^= 0x01; },
         {"sector " + n(d.sectors - 2) + ": header address (in (unnamed))",
          "unnamed data: sector " + n(d.sectors - 2) + " (1 sector)"},
         total + " sectors, 1 with wrong codes (sector " + n(d.sectors - 2) + ", in (unnamed)), 1 run of unnamed data, no journal"},
        {"a Mode 1 sector in the Mode 2 track",
         [](const CheckDisc &c, Bytes &bin) {
             // The sector is built whole, with its right address and matching Mode 1 codes, so the
             // mode is the only thing left to report. Its data stay zero, yet the sector is
             // expected among the unnamed data.
             uint8_t data[2048] = {};
             build_mode1_sector(raw_sector(bin, c.sectors - 1), c.sectors - 1, data);
         },
         {"sector " + n(d.sectors - 1) + ": mode 1 in a MODE2/2352 track (in (unnamed))",
          "unnamed data: sector " + n(d.sectors - 1) + " (1 sector)"},
         total + " sectors, 1 with wrong codes (sector " + n(d.sectors - 1) + ", in (unnamed)), 1 run of unnamed data, no journal"},
        {"the track file cut within the last sector",
         [](const CheckDisc &, Bytes &bin) { bin.resize(bin.size() - 1000); },
         {"sector " + n(d.sectors - 1) + ": the track file ends within it (1352 of 2352 bytes) (in (unnamed))",
          "unnamed data: sector " + n(d.sectors - 1) + " (1 sector)"},
         total + " sectors, none with wrong codes, 1 missing (sector " + n(d.sectors - 1) + ", in (unnamed)), 1 run of unnamed data, no journal"},
        {"the track file cut within a file",
         [](const CheckDisc &c, Bytes &bin) { bin.resize(size_t{c.map + 1} * 2352); },
         {"sectors " + n(d.map + 1) + " to " + n(d.sectors - 1) + ": the track file ends before it (in DATA/MAP.PKG, DATA/MOVIE.STR, (unnamed))"},
         total + " sectors, none with wrong codes, " + n(d.sectors - d.map - 1) + " missing (sectors " + n(d.map + 1) + " to " +
             n(d.sectors - 1) + ", in DATA/MAP.PKG, DATA/MOVIE.STR, (unnamed)), no unnamed data, no journal"},
    };
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        Bytes bin = d.bin();
        c.change(d, bin);
        // The image path is part of the expected output, both in the first line and in the message
        // about an unreadable file system.
        const std::string image = dir.file("game.bin");
        write_file(image, bin);
        const RunResult r = check(image);
        EXPECT_EQ(r.exit_code, c.lines.empty() ? 0 : 1) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        // The total stays that of the undamaged disc even in the two cases that shorten the file;
        // the sectors cut off are counted as missing instead.
        EXPECT_EQ(lines[0], image + ": " + total + " sectors in 1 track, " + total + " of data checked");
        EXPECT_EQ(lines[lines.size() - 2], "no journal");
        EXPECT_EQ(lines.back(), c.summary);
        // The first line, the journal's and the summary are compared on their own; what lies
        // between must equal c.lines exactly, so an extra or repeated fault line fails too.
        std::vector<std::string> middle(lines.begin() + 1, lines.end() - 2);
        // An unreadable file system adds one line after the fault lines. Only its beginning is
        // compared, as the rest is the reader's own wording, and it is then dropped so that the
        // fault lines compare as in the other cases.
        if (c.summary.find("file system cannot") != std::string::npos) {
            ASSERT_EQ(middle.size(), c.lines.size() + 1) << r.out;
            EXPECT_EQ(middle.back().rfind("the file system cannot be read: " + image + ": sector " + n(d.data_folder), 0), 0u)
                << middle.back();
            middle.pop_back();
        }
        EXPECT_EQ(middle, c.lines) << r.out;
        EXPECT_EQ(read_file(image), bin) << "the check changed the image";
    }
}

// The fast check (the encoder's codes computed again) says a sector is
// sound exactly when the separate checker does, over random damage of
// every kind of sector.
TEST(DiscCheck, FastCheckAgreesWithTheSeparateChecker) {
    // The fixed seed makes a failing round come back on the next run, and the message names the
    // round.
    std::mt19937 random(7);
    // 2324 bytes is the user data of a Form 2 sector, the largest of the three kinds; Mode 1 and
    // Form 1 take 2,048.
    uint8_t data[2324];
    for (uint8_t &b : data) b = static_cast<uint8_t>(random());
    for (int round = 0; round < 3000; round++) {
        uint8_t sector[raw_sector_size];
        // The highest address, 299999, is 66:41:74 in the header once the 150 sectors of lead are
        // added, so the minute fits its two BCD digits.
        const uint32_t lba = random() % 300000;
        const int kind = round % 3;
        const TrackMode mode = kind == 0 ? TrackMode::mode1_2352 : TrackMode::mode2_2352;
        const Subheader sub{1, 0, static_cast<uint8_t>(kind == 2 ? submode_form2 : submode_data), 0};
        // Kind 2 falls on rounds 2, 5, 8, 11 and so on, which alternate between even and odd, so
        // Form 2 sectors are built with both values of the last argument.
        if (kind == 0) build_mode1_sector(sector, lba, data);
        else if (kind == 1) build_form1_sector(sector, lba, sub, data);
        else build_form2_sector(sector, lba, sub, data, round % 2 == 0);
        // None, one or two flips, so sound sectors are compared as well. Two flips can hit the
        // same bit and cancel out; that does no harm, since the test only asks that both checkers
        // agree.
        const int flips = static_cast<int>(random() % 3);
        for (int f = 0; f < flips; f++) sector[random() % raw_sector_size] ^= static_cast<uint8_t>(1u << (random() % 8));
        const SectorCheck slow = check_sector(sector, lba);
        // check_sector is not told the track's mode, while raw_sector_faults is. The mode byte is
        // therefore compared here and joined to the slow verdict.
        const bool mode_right = sector[mode_offset] == (kind == 0 ? 1 : 2);
        const std::string fast = raw_sector_faults(mode, lba, sector);
        EXPECT_EQ(fast.empty(), sector_is_sound(slow) && mode_right) << "round " << round << ": " << fast;
    }
}

// A journal left by a cut-short write is reported with what the next
// command does with it, and left where it is, the image unchanged.
TEST(DiscCheck, AJournalIsReportedNeverSettled) {
    const CheckDisc d;
    struct Case {
        const char *what;
        const char *state;  // in the JSON document
        // Builds the journal's bytes from an image already on disk: journal_of opens it, so the
        // image has to be written first.
        std::function<Bytes(const std::string &image, const Bytes &bin)> journal;
        std::string said;
    };
    // A journal of one sector of MAP.PKG, written for the image as it is or
    // for one a sector longer.
    const auto journal_of = [&d](const std::string &image, const Bytes &bin, uint64_t longer) {
        DiscImage tracks;
        std::string error;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this lambda
        // must return Bytes.
        EXPECT_TRUE(open_disc_tracks(image, tracks, error)) << error;
        JournalImage journal = journal_image_of(tracks);
        // With 2352 the journal describes a file one raw sector longer than the real one, which is
        // what gets it refused; with 0 it matches.
        journal.files[0].length += longer;
        const Bytes old(bin.begin() + size_t{d.map} * 2352, bin.begin() + size_t{d.map + 1} * 2352);
        return journal_bytes(journal, {{0, uint64_t{d.map} * 2352, old}});
    };
    const std::vector<Case> cases = {
        {"complete", "rolls back",
         [&](const std::string &image, const Bytes &bin) { return journal_of(image, bin, 0); },
         "the next command puts its 1 sector back as they were before that write"},
        {"incomplete", "incomplete", [](const std::string &, const Bytes &) { return Bytes{'P', 'A', 'C'}; },
         "the write was cut short before it began; the next command removes it"},
        {"written for another length", "refused",
         [&](const std::string &image, const Bytes &bin) { return journal_of(image, bin, 2352); },
         "which the next command refuses: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string image = dir.file("game.bin");
        const Bytes bin = d.bin();
        write_file(image, bin);
        const std::string journal = journal_path_of(image);
        const Bytes journal_held = c.journal(image, bin);
        write_file(journal, journal_held);
        const RunResult r = check(image);
        // The sectors are all sound here, so the exit code 1 comes from the waiting journal alone.
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 2u);
        // The refused case continues the sentence with ", which", the other two follow a colon.
        // The text after "refuses: " is left open.
        EXPECT_NE(lines[lines.size() - 2].find("(" + journal + ")" + (c.said.rfind("which", 0) == 0 ? ", " : ": ") + c.said),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(lines.back(), n(d.sectors) + " sectors, none with wrong codes, no unnamed data, a journal waiting");
        // This comparison is what would show a rollback: the complete journal holds the bytes the
        // image already has, so putting them back would leave the image looking the same.
        EXPECT_EQ(read_file(journal), journal_held);
        EXPECT_EQ(read_file(image), bin);
        const RunResult j = check(image, true);
        const nlohmann::json doc = nlohmann::json::parse(j.out);
        EXPECT_EQ(doc["journal"]["state"], c.state);
        EXPECT_EQ(doc["sound"], false);
    }
}

// An ISO of 2,048-byte sectors keeps no codes: it is read whole, and only
// a cut is a fault.
TEST(DiscCheck, APlainIsoIsReadWholeAndOnlyACutIsAFault) {
    const CheckDisc d;
    TempFolder dir;
    const std::string image = dir.file("game.iso");
    write_file(image, d.iso);
    const RunResult sound = check(image);
    EXPECT_EQ(sound.exit_code, 0) << sound.err;
    EXPECT_EQ(lines_of(sound.out).back(), n(d.sectors) + " sectors, none with wrong codes, no unnamed data, no journal");
    Bytes cut = d.iso;
    // Leaves 2048 - 1000 = 1048 bytes of the last sector, which is one of the zero sectors behind
    // the files.
    cut.resize(cut.size() - 1000);
    write_file(image, cut);
    const RunResult r = check(image);
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "sector " + n(d.sectors - 1) + ": the track file ends within it (1048 of 2048 bytes) (in (unnamed))");
}

// The JSON document holds what the lines say.
TEST(DiscCheck, JsonNamesEachBadRunAndTheUnnamedData) {
    const CheckDisc d;
    TempFolder dir;
    Bytes bin = d.bin();
    // The third of the four EDC bytes in the movie's first sector, so that sector's run has the
    // single fault "EDC".
    raw_sector(bin, d.movie)[form2_edc_offset + 2] ^= 0x10;
    // Byte 24 is the first data byte, after sync, header and subheader. The sector was zero, so it
    // now counts twice: as bad, and as data outside the tree.
    raw_sector(bin, d.sectors - 3)[24] = 0x41;  // data no tree names, its codes left as they were
    const std::string image = dir.file("game.bin");
    write_file(image, bin);
    const RunResult r = check(image, true);
    EXPECT_EQ(r.exit_code, 1);
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["sectors"], d.sectors);
    // Runs come lowest address first, and the movie lies before the free sectors, so index 0 is
    // the movie's.
    ASSERT_EQ(doc["bad"].size(), 2u) << r.out;
    EXPECT_EQ(doc["bad"][0]["lba"], d.movie);
    EXPECT_EQ(doc["bad"][0]["faults"], "EDC");
    EXPECT_EQ(doc["bad"][0]["in"], nlohmann::json::array({"DATA/MOVIE.STR"}));
    EXPECT_EQ(doc["bad"][1]["lba"], d.sectors - 3);
    EXPECT_EQ(doc["bad"][1]["in"], nlohmann::json::array({"(unnamed)"}));
    ASSERT_EQ(doc["unnamed"].size(), 1u);
    EXPECT_EQ(doc["unnamed"][0]["lba"], d.sectors - 3);
    EXPECT_EQ(doc["file_system"], "read");
    EXPECT_EQ(doc["journal"]["state"], "none");
    EXPECT_EQ(doc["sound"], false);
    EXPECT_EQ(doc["summary"], n(d.sectors) + " sectors, 2 with wrong codes (sector " + n(d.movie) + ", sector " +
                                  n(d.sectors - 3) + ", in DATA/MOVIE.STR, (unnamed)), 1 run of unnamed data, no journal");
}

}  // namespace

// Damage spread over a track of many pieces, each read and checked by
// whichever worker takes it: every thread count finds the same runs,
// lowest first, and a run across the edge of two pieces stays one run.
TEST(DiscCheck, RunsAreTheSameOnEveryNumberOfThreadsAndCrossPieces) {
    IsoNode tree = iso_folder("", {iso_file("BIG.BIN", varied_bytes(700 * 2048, 5))});
    const Bytes iso = build_iso(tree, "PIECES");
    Bytes bin = wrap_mode2(iso);
    const auto last = static_cast<uint32_t>(bin.size() / raw_sector_size - 1);
    // Pieces are 64 sectors: runs over the edges at 64 and 512, a piece's
    // last sector alone, and the image's last, in a piece of its own size.
    const std::vector<uint32_t> broken = {62, 63, 64, 65, 127, 300, 511, 512, last};
    // The same change in each sector gives neighbours the same fault text, so nothing but the
    // piece edges could split their runs.
    for (const uint32_t s : broken) raw_sector(bin, s)[form1_edc_offset] ^= 0x5A;
    TempFolder dir;
    const std::string image = dir.file("pieces.bin");
    write_file(image, bin);
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // first, count
    // Joins neighbours the plain way, which needs `broken` in ascending order: 62 to 65 become
    // {62, 4}, then {127, 1}, {300, 1}, {511, 2} and the last sector alone.
    for (const uint32_t s : broken) {
        if (!expected.empty() && expected.back().first + expected.back().second == s) expected.back().second++;
        else expected.emplace_back(s, 1);
    }
    // One thread gives the order without any sharing; the other counts let pieces finish out of
    // order, and the result must still be the same.
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        DiscImage opened;
        std::string error;
        ASSERT_TRUE(open_disc_image(image, opened, error)) << error;
        DiscCheck c;
        ASSERT_TRUE(check_disc_sectors(opened, threads, c, error)) << error;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (const BadRun &run : c.bad) runs.emplace_back(run.first, run.count);
        EXPECT_EQ(runs, expected) << threads << " threads";
        // Counts the sectors covered, so a piece skipped or taken twice would show even if the
        // runs came out right.
        EXPECT_EQ(c.data_sectors, last + 1) << threads << " threads";
    }
}
