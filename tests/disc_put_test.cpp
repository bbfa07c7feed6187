// paco disc put: a file of an image replaced, run as the user runs it, the
// result judged sector by sector against the image before (only the file's
// sectors and its directory record's may differ), by the separate checker
// and by libcdio (cd-info and cd-read through a one-file sheet, iso-info
// and iso-read on an ISO). A missing libcdio tool skips its half, or fails it
// under CI=true.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "disc_support.h"
#include "harness.h"
#include "sector_check.h"
#include "sector_codes.h"
#include "sector_journal.h"

namespace {

// Looks only in /usr/bin, the place the tests start the tools from. The answer is false under CI
// too: the failure is recorded there and the caller still leaves out its libcdio half.
bool have_tool(const char *name) {
    if (access((std::string("/usr/bin/") + name).c_str(), X_OK) == 0) return true;
    if (under_ci()) ADD_FAILURE() << name << " is missing (install libcdio-utils; required under CI=true)";
    else std::cout << "SKIPPED the libcdio half: install libcdio-utils\n";
    return false;
}

// 5,000 bytes fill two sectors and 904 bytes of a third; 3,000 fill one and 952 bytes of a second.
const Bytes first_data = varied_bytes(5000, 1);  // 3 sectors
const Bytes last_data = varied_bytes(3000, 2);   // 2 sectors, 6 free sectors behind

// sectors whose EDC is broken on purpose before the put: the system area's
// end and an unrelated file's sector
constexpr uint32_t bad_sectors[] = {12, 13, 14, 15};

struct Disc {
    TempFolder dir;
    std::string cue, bin, audio;
    // Sector addresses on the disc; the image starts at address 0, so they are also indexes into
    // the BIN.
    uint32_t first_lba = 0, last_lba = 0, first_record = 0, last_record = 0, free_end = 0;
    explicit Disc(bool with_audio = false) {
        // One file in a folder and one in the root, so their records lie in different directory
        // sectors and a wrong record update shows up.
        IsoNode root = iso_folder("", {iso_folder("DATA", {iso_file("FIRST.BIN;1", first_data)}),
                                       iso_file("LAST.BIN;1", last_data)});
        const Bytes iso = build_iso(root, "PUTTEST", 6);
        // The nodes know their places only after build_iso has run.
        first_lba = iso_node(root, "DATA/FIRST.BIN;1")->lba;
        first_record = iso_node(root, "DATA/FIRST.BIN;1")->record_lba;
        last_lba = iso_node(root, "LAST.BIN;1")->lba;
        last_record = iso_node(root, "LAST.BIN;1")->record_lba;
        free_end = static_cast<uint32_t>(iso.size() / 2048);
        Bytes raw = wrap_mode2(iso);
        mark_last_sector(raw_sector(raw, first_lba + 2));  // as a mastering tool marks files' ends
        mark_last_sector(raw_sector(raw, last_lba + 1));
        // Only the stored EDC is changed, not the data. A put that corrected these sectors in
        // passing would show up as extra differing sectors.
        for (uint32_t s : bad_sectors) raw_sector(raw, s)[form1_edc_offset] ^= 0x5A;
        // The middle one of three sectors: a put with new data there must give it valid codes,
        // while one that leaves its data alone must leave the damage too.
        raw_sector(raw, first_lba + 1)[form1_edc_offset + 1] ^= 0x33;  // a sector of FIRST.BIN
        cue = dir.file("game.cue");
        bin = dir.file("game.bin");
        write_file(bin, raw);
        std::string sheet = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        if (with_audio) {
            audio = dir.file("game (Track 2).bin");
            write_file(audio, audio_sectors(80, 7));
            // INDEX 01 at 00:00:05 is five sectors into the audio file; the five before it are the
            // pregap.
            sheet += "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n";
        }
        write_file(cue, Bytes(sheet.begin(), sheet.end()));
    }
    std::string file(const std::string &name) const { return dir.file(name); }
};

RunResult paco(const std::vector<std::string> &args) { return run_program(PACO_PROGRAM, args); }

// Returns the path, so that a test can write the new bytes right inside the argument list.
std::string put_file(const Disc &d, const std::string &name, const Bytes &bytes) {
    write_file(d.file(name), bytes);
    return d.file(name);
}

// The sectors in which two raw images differ.
std::set<uint32_t> differing_sectors(const Bytes &a, const Bytes &b) {
    std::set<uint32_t> differ;
    // The longer image sets the count, so a sector that only one of them has counts as different:
    // 10 against 12 sectors gives at least 10 and 11.
    const size_t n = std::max(a.size(), b.size()) / 2352;
    for (size_t s = 0; s < n; s++) {
        const size_t at = s * 2352;
        // The length checks come first and keep memcmp from reading past the shorter image.
        if (at + 2352 > a.size() || at + 2352 > b.size() || memcmp(&a[at], &b[at], 2352) != 0)
            differ.insert(static_cast<uint32_t>(s));
    }
    return differ;
}

std::set<uint32_t> run_of(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t k = 0; k < count; k++) s.insert(first + k);
    return s;
}

// 12 sync bytes, 4 header bytes, then file number and channel number put the submode at byte 18.
uint8_t submode_at(const Bytes &bin, uint32_t lba) { return bin[size_t{lba} * 2352 + 18]; }

void expect_sound(const Bytes &bin, const std::set<uint32_t> &sectors) {
    // EXPECT lets the loop go on, so one run reports the faults of each bad sector in the set.
    for (uint32_t s : sectors) {
        const SectorCheck c = check_sector(bin.data() + size_t{s} * 2352, s);
        EXPECT_TRUE(sector_is_sound(c)) << "sector " << s << ": " << describe_faults(c);
    }
}

// Paths are compared as the listing prints them, without the ";1" of the recorded identifier. When
// the listing fails or lacks the path, a failure is recorded before the empty value goes back.
nlohmann::json entry_json(const std::string &image, const std::string &path) {
    const RunResult r = paco({"disc", "ls", "--json", image});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.exit_code != 0) return {};
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    for (const auto &e : doc["entries"])
        if (e["path"] == path) return e;
    ADD_FAILURE() << "no " << path << " in " << r.out;
    return {};
}

Bytes got_file(const Disc &d, const std::string &image, const std::string &path) {
    const std::string out = d.file("got");
    const RunResult r = paco({"disc", "get", "-o", out, image, path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The file lands under its last name part: DATA/FIRST.BIN becomes got/FIRST.BIN. For LAST.BIN
    // no slash is found, and npos + 1 wraps to 0, which takes the whole path.
    return read_file(out + "/" + path.substr(path.find_last_of('/') + 1));
}

// libcdio reads the file through the sheet: its record (LBA, size) from
// cd-info's listing, its bytes by cd-read.
void expect_libcdio_file(const Disc &d, const std::string &cue, const std::string &name, uint32_t lba, const Bytes &data) {
    if (!have_tool("cd-info") || !have_tool("cd-read")) return;
    const RunResult info = run_program("/usr/bin/cd-info", {"--no-header", "--iso9660", "--cue-file=" + cue});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // Group 1 is the sector, group 2 the size. Letter case and the version suffix are left open,
    // so either way of listing the name matches.
    const std::regex record(R"(\[LSN\s+(\d+)\]\s+(\d+)\s.*\s)" + name + "(;1)?\n", std::regex::icase);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.out, m, record)) << info.out;
    EXPECT_EQ(std::stoul(m[1].str()), lba);
    EXPECT_EQ(std::stoul(m[2].str()), data.size());
    // Rounds up to whole sectors: 5,000 + 2,047 is 7,047, which gives 3.
    const uint32_t sectors = static_cast<uint32_t>((data.size() + 2047) / 2048);
    const RunResult r = run_program("/usr/bin/cd-read", {"--no-header", "-c", cue, "-m", "m2f1", "-s",
                                                         std::to_string(lba), "-n", std::to_string(sectors), "-o",
                                                         d.file("cdread.out")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes got = read_file(d.file("cdread.out"));
    // cd-read delivers whole sectors, 6,144 bytes for a file of 5,000. The check makes sure that
    // the resize only cuts off the tail and never fills up a short read with zeros.
    ASSERT_GE(got.size(), data.size());
    got.resize(data.size());
    EXPECT_EQ(got, data);
}

// Growth into the free sectors behind, shrinking, and the same length:
// only the file's rewritten sectors and its record's sector change; the
// end-of-file marks follow the new last sector; the bad codes elsewhere stay.
struct PutCase {
    const char *name;
    const char *path;
    size_t new_length;
    uint32_t written_sectors;  // of the file, from its first on
    // The record holds the length, so it changes only when the length does; the start sector stays
    // the same in these cases.
    bool record_changes;
    bool first_byte_only;  // the old bytes with their first byte changed
};

TEST(DiscPut, OnlyTheFilesSectorsAndItsRecordChange) {
    const PutCase cases[] = {
        {"growth into free sectors", "LAST.BIN", 9000, 5, true, false},
        {"shrink", "DATA/FIRST.BIN", 2500, 2, true, false},
        {"same length", "DATA/FIRST.BIN", 5000, 3, false, false},
        // the sector with the bad EDC keeps its data, so it is not corrected
        {"one sector's data", "DATA/FIRST.BIN", 5000, 1, false, true},
    };
    for (const PutCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, since the put works in place.
        const Disc d;
        const Bytes before = read_file(d.bin);
        const bool last = std::string(c.path) == "LAST.BIN";
        const uint32_t lba = last ? d.last_lba : d.first_lba;
        const uint32_t old_sectors = last ? 2 : 3;
        Bytes data = varied_bytes(c.new_length, 9);
        if (c.first_byte_only) {
            data = first_data;
            // One flipped bit in the first sector leaves the other two as they were, including the
            // second with its damaged EDC.
            data[0] ^= 1;
        }
        // Sectors the file occupies afterwards, which can be more than were written: 3 against 1
        // when only the first byte changes.
        const uint32_t final_sectors = static_cast<uint32_t>((data.size() + 2047) / 2048);
        const RunResult r = paco({"disc", "put", "--in-place", d.cue, c.path, put_file(d, "new", data)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes after = read_file(d.bin);
        // Growth uses sectors the image already has: 9,000 bytes take LAST.BIN's two and three of
        // the six free ones.
        EXPECT_EQ(after.size(), before.size());
        std::set<uint32_t> expected = run_of(lba, c.written_sectors);
        if (c.record_changes) expected.insert(last ? d.last_record : d.first_record);
        EXPECT_EQ(differing_sectors(before, after), expected);
        // Checks the changed sectors only; those damaged on purpose elsewhere are still bad and
        // have to be.
        expect_sound(after, expected);
        for (uint32_t k = 0; k < final_sectors; k++)
            EXPECT_EQ(submode_at(after, lba + k) & submode_last_sector, k + 1 == final_sectors ? submode_last_sector : 0)
                << "sector " << k;
        // Shrinking to 2,500 bytes leaves two sectors, so the third keeps its old data and its old
        // mark.
        if (final_sectors < old_sectors) {  // the old last sector is free now and kept as it was
            EXPECT_EQ(submode_at(after, lba + old_sectors - 1) & submode_last_sector, submode_last_sector);
        }
        const nlohmann::json e = entry_json(d.cue, c.path);
        EXPECT_EQ(e["lba"], lba);
        EXPECT_EQ(e["size"], data.size());
        EXPECT_EQ(got_file(d, d.cue, c.path), data);
        EXPECT_EQ(got_file(d, d.cue, last ? "DATA/FIRST.BIN" : "LAST.BIN"), last ? first_data : last_data);
        expect_libcdio_file(d, d.cue, last ? "LAST.BIN" : "FIRST.BIN", lba, data);
    }
}

// Damage in another file's sectors (a cut track file, a wrong header
// address) does not stop a put, in place or with -o, nor the read-back of
// every file (--verify all: the damaged file must stay as damaged); a put of the damaged
// file itself is refused naming the sector, nothing written.
TEST(DiscPut, DamageInAnotherFileDoesNotStopAPutOnlyOneOfThatFile) {
    struct Case {
        const char *damage;
        std::function<void(const Disc &, Bytes &)> change;
        std::string said;  // of the put of LAST.BIN
    };
    const std::vector<Case> cases = {
        {"track file cut short", [](const Disc &d, Bytes &bin) { bin.resize(size_t{d.last_lba + 1} * 2352 + 10); },
         "the track file ends within it (10 of 2352 bytes)"},
        {"wrong header address", [](const Disc &d, Bytes &bin) { raw_sector(bin, d.last_lba + 1)[14] ^= 0x01; },
         "header address"},
    };
    for (const Case &c : cases) {
        for (const int way : {0, 1, 2}) {
            const bool in_place = way > 0;
            SCOPED_TRACE(std::string(c.damage) + (way == 0 ? ", -o" : way == 1 ? ", in place" : ", in place, --verify all"));
            const Disc d;
            Bytes bin = read_file(d.bin);
            c.change(d, bin);
            write_file(d.bin, bin);
            Bytes changed = first_data;
            changed[0] ^= 0xFF;
            const std::string out = in_place ? d.cue : d.file("out.cue");
            std::vector<std::string> where = in_place ? std::vector<std::string>{"--in-place"}
                                                      : std::vector<std::string>{"-o", out};
            if (way == 2) where.insert(where.end(), {"--verify", "all"});
            std::vector<std::string> args = {"disc", "put", d.cue, "DATA/FIRST.BIN", put_file(d, "new.bin", changed)};
            args.insert(args.end(), where.begin(), where.end());
            const RunResult put = paco(args);
            ASSERT_EQ(put.exit_code, 0) << put.err;
            EXPECT_EQ(got_file(d, out, "DATA/FIRST.BIN"), changed);
            const Bytes before = read_file(d.bin);
            args = {"disc", "put", d.cue, "LAST.BIN", put_file(d, "last.bin", varied_bytes(3000, 9))};
            args.insert(args.end(), where.begin(), where.end());
            const RunResult refused = paco(args);
            EXPECT_EQ(refused.exit_code, 1) << refused.out;
            EXPECT_NE(refused.err.find("sector " + std::to_string(d.last_lba + 1) + ": " + c.said), std::string::npos)
                << refused.err;
            EXPECT_EQ(read_file(d.bin), before);
        }
    }
}

TEST(DiscPut, FileThatDoesNotFitIsRefusedWithItsNumbersAndTheWayOut) {
    const Disc d;
    const Bytes before = read_file(d.bin);
    // 7,000 bytes are more than the 6,144 of three sectors, and LAST.BIN follows directly, so
    // there is nothing to grow into.
    const RunResult r = paco({"disc", "put", "--in-place", d.cue, "DATA/FIRST.BIN", put_file(d, "new", varied_bytes(7000, 3))});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the new bytes (7,000) need 4 sectors; it has 3 (3 of its own, 0 free behind them)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--allow-move"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(d.bin), before);
    EXPECT_FALSE(file_exists(d.cue + ".paco-journal"));

    // Exactly seven sectors, one more than the six free ones behind LAST.BIN, so moving does not
    // help either.
    const RunResult too_big = paco({"disc", "put", "--in-place", "--allow-move", d.cue, "DATA/FIRST.BIN",
                                    put_file(d, "new", varied_bytes(7 * 2048, 3))});
    EXPECT_EQ(too_big.exit_code, 1);
    EXPECT_NE(too_big.err.find("no free run of that many"), std::string::npos) << too_big.err;
    EXPECT_EQ(read_file(d.bin), before);
}

TEST(DiscPut, AllowMovePutsTheFileInTheFirstFreeRunAndUpdatesItsExtent) {
    const Disc d;
    const Bytes before = read_file(d.bin);
    const Bytes data = varied_bytes(7000, 4);
    const RunResult r = paco({"disc", "put", "--in-place", "--allow-move", d.cue, "DATA/FIRST.BIN", put_file(d, "new", data)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("will not find it there"), std::string::npos) << r.out;
    const uint32_t moved_to = d.last_lba + 2;  // behind LAST.BIN
    // The three old sectors are not in the set: the move leaves their bytes alone and only the
    // record points elsewhere.
    std::set<uint32_t> expected = run_of(moved_to, 4);
    expected.insert(d.first_record);
    const Bytes after = read_file(d.bin);
    EXPECT_EQ(differing_sectors(before, after), expected);
    expect_sound(after, expected);
    EXPECT_EQ(entry_json(d.cue, "DATA/FIRST.BIN")["lba"], moved_to);
    EXPECT_EQ(got_file(d, d.cue, "DATA/FIRST.BIN"), data);
    expect_libcdio_file(d, d.cue, "FIRST.BIN", moved_to, data);
}

TEST(DiscPut, CopyToASheetWithATrackFileEachKeepsTheInputAndTheAudio) {
    const Disc d(true);
    const Bytes bin_before = read_file(d.bin), audio_before = read_file(d.audio);
    const Bytes data = varied_bytes(9000, 5);
    const std::string out = d.file("out.cue");
    const RunResult r = paco({"disc", "put", "-o", out, d.cue, "LAST.BIN", put_file(d, "new", data)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(d.bin), bin_before);
    // The copy's track files get the new sheet's name in place of the old one, the rest of the
    // name kept.
    EXPECT_EQ(read_file(d.file("out (Track 2).bin")), audio_before);
    std::set<uint32_t> expected = run_of(d.last_lba, 5);
    expected.insert(d.last_record);
    EXPECT_EQ(differing_sectors(bin_before, read_file(d.file("out.bin"))), expected);
    EXPECT_EQ(got_file(d, out, "LAST.BIN"), data);
    EXPECT_FALSE(file_exists(d.cue + ".paco-journal"));
}

// -o over an earlier output whose new files cannot all be put in place
// (the audio track's name is held by a folder): the earlier sheet and BIN
// stay as they were, each naming what it named.
TEST(DiscPut, CopyFailingOverAnEarlierOutputLeavesTheEarlierOutputWhole) {
    const Disc d(true);
    const std::string out = d.file("out.cue");
    ASSERT_EQ(paco({"disc", "put", "-o", out, d.cue, "LAST.BIN", put_file(d, "new", varied_bytes(4000, 5))}).exit_code, 0);
    const Bytes sheet_before = read_file(out), bin_before = read_file(d.file("out.bin"));
    std::filesystem::remove(d.file("out (Track 2).bin"));
    std::filesystem::create_directory(d.file("out (Track 2).bin"));
    write_file(d.file("out (Track 2).bin/keep"), Bytes(1));
    const RunResult r = paco({"disc", "put", "-o", out, d.cue, "LAST.BIN", put_file(d, "new", varied_bytes(9000, 6))});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot rename"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out + " is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), sheet_before);
    EXPECT_EQ(read_file(d.file("out.bin")), bin_before);
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(d.dir.path)) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u) << "a temporary file is left";
}

TEST(DiscPut, PlainIsoGetsDataWithoutCodesAndLibcdioReadsIt) {
    // Used here only for its temporary folder; the ISO is built separately.
    const Disc d;
    IsoNode root = iso_folder("", {iso_file("LAST.BIN;1", last_data)});
    const Bytes iso = build_iso(root, "ISOPUT", 4);
    const std::string path = d.file("game.iso");
    write_file(path, iso);
    const Bytes data = varied_bytes(6000, 6);
    const RunResult r = paco({"disc", "put", "-o", d.file("new.iso"), path, "LAST.BIN", put_file(d, "new", data)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes out = read_file(d.file("new.iso"));
    // 6,000 bytes need three sectors, two of the file's own and one of the four free ones, so the
    // length stays.
    ASSERT_EQ(out.size(), iso.size());
    const uint32_t lba = iso_node(root, "LAST.BIN;1")->lba;
    // An ISO has no sector headers or codes, so the data stands at the address times 2,048.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + lba * 2048));
    if (!have_tool("iso-read") || !have_tool("iso-info")) return;
    const RunResult read = run_program("/usr/bin/iso-read", {"-i", d.file("new.iso"), "-e", "/LAST.BIN;1", "-o", d.file("isoread.out")});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read_file(d.file("isoread.out")), data);
    const RunResult info = run_program("/usr/bin/iso-info", {"--no-header", "-l", "-i", d.file("new.iso")});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("[LSN     " + std::to_string(lba) + "]      6000 "), std::string::npos) << info.out;
}

// A killed in-place run leaves its journal and half-written sectors; the
// next command, even one that only reads, puts the old sectors back first
// and says so.
TEST(DiscPut, JournalLeftByAKilledRunIsSettledByTheNextCommand) {
    const Disc d;
    const Bytes before = read_file(d.bin);
    std::vector<SectorWrite> old;
    for (uint32_t lba : {d.last_record, d.last_lba}) {
        const auto at = before.begin() + static_cast<long>(size_t{lba} * 2352);
        old.push_back({0, uint64_t{lba} * 2352, Bytes(at, at + 2352)});
    }
    DiscImage tracks;
    std::string error;
    ASSERT_TRUE(open_disc_tracks(d.cue, tracks, error)) << error;
    const JournalImage journal = journal_image_of(tracks);
    write_file(journal.journal, journal_bytes(journal, old));
    Bytes torn = before;
    memset(raw_sector(torn, d.last_record) + 100, 0, 2000);  // the directory sector cut short
    write_file(d.bin, torn);
    const RunResult r = paco({"disc", "ls", d.cue});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(d.bin), before);
    EXPECT_FALSE(file_exists(journal.journal));
}

}  // namespace
