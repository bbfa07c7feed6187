// What a disc keeps outside its primary tree: data that no directory names
// (genisoimage -hide), which a game may read by its sector address and which
// no write may touch, and the Joliet tree (genisoimage -J), whose path
// tables, directories and records must follow every change. libcdio
// (iso-info with and without --no-joliet, iso-read) judges the results. A
// missing tool skips these tests, or fails them under CI=true.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "disc_image.h"
#include "disc_support.h"
#include "file_replace.h"
#include "harness.h"
#include "sector_codes.h"

namespace {

std::string tool(const char *name) { return std::string("/usr/bin/") + name; }

#define REQUIRE_TREE_TOOLS()                                                                                  \
    do {                                                                                                      \
        std::string missing;                                                                                  \
        for (const char *name : {"genisoimage", "iso-info", "iso-read"})                                      \
            if (access(tool(name).c_str(), X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + name; \
        if (!missing.empty()) {                                                                               \
            if (under_ci()) FAIL() << missing << " missing (genisoimage, libcdio-utils; required under CI=true)"; \
            GTEST_SKIP() << "install genisoimage and libcdio-utils: " << missing << " missing";               \
        }                                                                                                     \
    } while (0)

RunResult paco(const std::vector<std::string> &args) { return run_program(PACO_PROGRAM, args); }

// `files` (path under the tree -> bytes) made into an ISO by genisoimage
// with `options`.
std::string make_iso(const TempFolder &dir, const std::string &name, const std::vector<std::pair<std::string, Bytes>> &files,
                     const std::vector<std::string> &options) {
    const std::string tree = dir.file(name + " tree");
    for (const auto &f : files) {
        make_dirs(tree + "/" + f.first.substr(0, f.first.rfind('/')));
        write_file(tree + "/" + f.first, f.second);
    }
    const std::string iso = dir.file(name + ".iso");
    std::vector<std::string> args = {"-quiet", "-V", "TREES", "-o", iso};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree);
    const RunResult made = run_program(tool("genisoimage"), args);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return iso;
}

// The ISO wrapped into raw Mode 2 sectors, with a one-file sheet.
std::string make_sheet(const TempFolder &dir, const std::string &iso, const std::string &name) {
    write_file(dir.file(name + ".bin"), wrap_mode2(read_file(iso)));
    const std::string sheet = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    write_file(dir.file(name + ".cue"), Bytes(sheet.begin(), sheet.end()));
    return dir.file(name + ".cue");
}

nlohmann::json ls_json(const std::vector<std::string> &args) {
    const RunResult r = paco(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

nlohmann::json entry(const std::string &image, const std::string &path) {
    const nlohmann::json doc = ls_json({"disc", "ls", "--json", image});
    for (const auto &e : doc["entries"])
        if (e["path"] == path) return e;
    ADD_FAILURE() << "no " << path << " on " << image;
    return nlohmann::json::object();
}

std::vector<std::pair<std::string, Bytes>> hidden_files() {
    return {{"DATA/A.PKG", varied_bytes(3000, 1)}, {"DATA/HIDDEN.DAT", varied_bytes(4100, 2)},
            {"DATA/B.PKG", varied_bytes(5000, 3)}};
}

// B.PKG (3 sectors) is followed by HIDDEN.DAT's sectors, which no directory
// names: growing it by one sector must not take them, whichever way the
// image is given; --allow-move puts it where the sectors are all zero.
TEST(DiscTrees, GrowthOverDataNoFileNamesIsRefusedNamingTheSector) {
    REQUIRE_TREE_TOOLS();
    TempFolder dir;
    const std::string iso = make_iso(dir, "hid", hidden_files(), {"-hide", "HIDDEN.DAT"});
    const std::string cue = make_sheet(dir, iso, "hid");
    const uint32_t b_lba = entry(iso, "DATA/B.PKG")["lba"];
    ASSERT_EQ(entry(iso, "DATA/B.PKG")["sectors"], 3);
    write_file(dir.file("newB.PKG"), varied_bytes(7000, 4));
    struct Case {
        const char *name, *image, *bin, *output;
    } cases[] = {{"an ISO", "hid.iso", "hid.iso", "out.iso"}, {"a sheet of a raw BIN", "hid.cue", "hid.bin", "out.cue"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.file(c.image);
        const Bytes before = read_file(dir.file(c.bin));
        const RunResult r = paco({"disc", "put", image, "DATA/B.PKG", dir.file("newB.PKG"), "-o", dir.file(c.output)});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("DATA/B.PKG: the new bytes need 4 sectors from sector " + std::to_string(b_lba) +
                             ", but sector " + std::to_string(b_lba + 3) +
                             " holds data that no file names (a game may read it by its address); --allow-move"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(file_exists(dir.file(c.output)));
        EXPECT_EQ(read_file(dir.file(c.bin)), before);

        const RunResult moved = paco({"disc", "put", "--in-place", "--allow-move", image, "DATA/B.PKG", dir.file("newB.PKG")});
        ASSERT_EQ(moved.exit_code, 0) << moved.err;
        const uint32_t to = entry(image, "DATA/B.PKG")["lba"];
        const Bytes after = read_file(dir.file(c.bin));
        const size_t sector = std::string(c.bin).find(".bin") != std::string::npos ? 2352 : 2048;
        const size_t offset = sector == 2048 ? 0 : 24;
        for (uint32_t k = 0; k < 4; k++) {
            const auto at = before.begin() + static_cast<long>((to + k) * sector + offset);
            EXPECT_TRUE(std::all_of(at, at + 2048, [](uint8_t b) { return b == 0; })) << "sector " << to + k << " held data";
        }
        for (uint32_t k = 0; k < 3; k++) {  // HIDDEN.DAT's sectors as they were
            const size_t at = (b_lba + 3 + k) * sector;
            EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(at), before.begin() + static_cast<long>(at + sector),
                                   after.begin() + static_cast<long>(at)));
        }
    }
}

// A flat picture package of one sector, and the same picture made noise by
// the edit: the package grows past its sector.
Bytes flat_package() {
    return build_package({encode_block(0x01, tim_direct15(32, 32, std::vector<uint16_t>(32 * 32, 0x1234)))});
}

void make_noise(const std::string &bmp) {
    Bytes b = read_file(bmp);
    ASSERT_GE(b.size(), 54u + 3 * 1024);
    std::mt19937 noise(7);
    for (size_t i = 54; i < b.size(); i++) b[i] = static_cast<uint8_t>(noise() & 0xF8);
    write_file(bmp, b);
}

TEST(DiscTrees, ImageImportDoesNotGrowAPackageOverDataNoFileNames) {
    REQUIRE_TREE_TOOLS();
    TempFolder dir;
    const std::string iso = make_iso(dir, "hid", {{"DATA/A.PKG", varied_bytes(3000, 1)}, {"DATA/B.PKG", flat_package()},
                                                  {"DATA/HIDDEN.DAT", varied_bytes(4100, 2)}},
                                     {"-hide", "HIDDEN.DAT"});
    const std::string cue = make_sheet(dir, iso, "hid");
    const uint32_t b_lba = entry(cue, "DATA/B.PKG")["lba"];
    ASSERT_EQ(entry(cue, "DATA/B.PKG")["sectors"], 1);
    ASSERT_EQ(paco({"extract", cue, "-o", dir.file("edit")}).exit_code, 0);
    make_noise(dir.file("edit") + "/DATA/B00.BMP");
    const Bytes before = read_file(dir.file("hid.bin"));
    const RunResult r = paco({"import", cue, dir.file("edit"), "--in-place"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("DATA/B.PKG: the new bytes need "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sectors from sector " + std::to_string(b_lba) + ", but sector " + std::to_string(b_lba + 1) +
                         " holds data that no file names (a game may read it by its address)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--allow-move"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("hid.bin")), before);
}

// The sectors in which two images of 2,048-byte sectors differ.
std::set<uint32_t> differing_sectors(const Bytes &a, const Bytes &b) {
    std::set<uint32_t> differ;
    for (size_t s = 0; s * 2048 < std::max(a.size(), b.size()); s++)
        if ((s + 1) * 2048 > a.size() || (s + 1) * 2048 > b.size() || memcmp(&a[s * 2048], &b[s * 2048], 2048) != 0)
            differ.insert(static_cast<uint32_t>(s));
    return differ;
}

// iso-info's record of `name`: its LSN and size; with --no-joliet the
// primary tree's, else the Joliet tree's.
struct Listed {
    uint32_t lsn = 0, size = 0;
    bool found = false;
};

Listed iso_info_record(const std::string &iso, const std::string &name, bool joliet) {
    std::vector<std::string> args = {"--no-header", "-l", "-i", iso};
    if (!joliet) args.push_back("--no-joliet");
    const RunResult r = run_program(tool("iso-info"), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("Joliet Level") != std::string::npos, joliet) << r.out;
    const std::regex record(R"(\[LSN\s+(\d+)\]\s+(\d+)\s.*\s)" + name + "(;1)?\n", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(r.out, m, record)) {
        ADD_FAILURE() << "no " << name << " in " << r.out;
        return {};
    }
    return {static_cast<uint32_t>(std::stoul(m[1].str())), static_cast<uint32_t>(std::stoul(m[2].str())), true};
}

// The Joliet tree's sectors: its path tables (L and M, from the
// supplementary descriptor) and its directories (the "." records iso-info
// lists), and the sector of its /DATA directory.
struct JolietSectors {
    std::set<uint32_t> all;
    uint32_t data_folder = 0;
};

JolietSectors joliet_sectors(const std::string &iso) {
    JolietSectors j;
    const Bytes b = read_file(iso);
    for (size_t s = 17; (s + 1) * 2048 <= b.size() && b[s * 2048] != 255; s++) {
        const uint8_t *d = &b[s * 2048];
        if (d[0] != 2 || memcmp(d + 88, "%/E", 3) != 0) continue;
        const uint32_t size = d[132] | d[133] << 8, l = d[140] | d[141] << 8, m = d[150] << 8 | d[151];
        for (uint32_t k = 0; k < (size + 2047) / 2048; k++) j.all.insert({l + k, m + k});
    }
    const RunResult r = run_program(tool("iso-info"), {"--no-header", "-l", "-i", iso});
    const std::regex dot(R"(\[LSN\s+(\d+)\]\s+\d+\s.*\s\.\n)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), dot); it != std::sregex_iterator(); ++it)
        j.all.insert(static_cast<uint32_t>(std::stoul((*it)[1].str())));
    const size_t data = r.out.find("/DATA/:");
    std::smatch m;
    const std::string rest = data == std::string::npos ? "" : r.out.substr(data);
    if (std::regex_search(rest, m, dot)) j.data_folder = static_cast<uint32_t>(std::stoul(m[1].str()));
    EXPECT_GE(j.all.size(), 4u) << r.out;
    return j;
}

Bytes iso_read(const TempFolder &dir, const std::string &iso, const std::string &path) {
    const RunResult r = run_program(tool("iso-read"), {"-i", iso, "-e", path, "-o", dir.file("isoread.out")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(dir.file("isoread.out"));
}

std::vector<std::pair<std::string, Bytes>> joliet_files() {
    return {{"DATA/A.PKG", varied_bytes(3000, 1)}, {"DATA/B.PKG", varied_bytes(5000, 2)},
            {"DATA/C.DAT", varied_bytes(4100, 3)}};
}

// A put changes the file's record in both trees (same sector address, same
// size); a move never lands on the Joliet tree's sectors; exactly the file's
// sectors and its two records' sectors change.
TEST(DiscTrees, PutChangesTheJolietRecordAndMovesNeverLandOnTheJolietTree) {
    REQUIRE_TREE_TOOLS();
    TempFolder dir;
    const std::string iso = make_iso(dir, "joliet", joliet_files(), {"-J"});
    const JolietSectors joliet = joliet_sectors(iso);
    ASSERT_NE(joliet.data_folder, 0u);
    const Bytes before = read_file(iso);
    struct Case {
        const char *name, *path;
        size_t length;
        bool move;
    } cases[] = {{"growth in place", "C.DAT", 9000, false}, {"a move", "A.PKG", 7000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("DATA/") + c.path;
        const nlohmann::json old = entry(iso, path);
        const Bytes data = varied_bytes(c.length, 5);
        write_file(dir.file("new"), data);
        const std::string out = dir.file(std::string("out ") + c.path + ".iso");
        std::vector<std::string> args = {"disc", "put", iso, path, dir.file("new"), "-o", out};
        if (c.move) args.push_back("--allow-move");
        const RunResult r = paco(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const uint32_t lba = entry(out, path)["lba"];
        EXPECT_EQ(lba != old["lba"].get<uint32_t>(), c.move);
        const uint32_t sectors = static_cast<uint32_t>((c.length + 2047) / 2048);
        std::set<uint32_t> expected = {old["record"]["lba"].get<uint32_t>(), joliet.data_folder};
        for (uint32_t k = 0; k < sectors; k++) {
            EXPECT_EQ(joliet.all.count(lba + k), 0u) << "sector " << lba + k << " is the Joliet tree's";
            if (c.move || k >= old["sectors"].get<uint32_t>()) {
                EXPECT_TRUE(std::all_of(before.begin() + (lba + k) * 2048, before.begin() + (lba + k + 1) * 2048,
                                        [](uint8_t b) { return b == 0; }))
                    << "sector " << lba + k << " held data";
            }
            expected.insert(lba + k);
        }
        const Bytes after = read_file(out);
        EXPECT_EQ(differing_sectors(before, after), expected);
        for (bool with_joliet : {true, false}) {
            SCOPED_TRACE(with_joliet ? "Joliet" : "--no-joliet");
            const Listed listed = iso_info_record(out, c.path, with_joliet);
            EXPECT_EQ(listed.lsn, lba);
            EXPECT_EQ(listed.size, c.length);
            // iso-read reads the primary tree only: the bytes where the
            // listed record says
            const size_t at = size_t{listed.lsn} * 2048;
            ASSERT_LE(at + listed.size, after.size());
            EXPECT_EQ(Bytes(after.begin() + static_cast<long>(at), after.begin() + static_cast<long>(at + listed.size)), data);
        }
        EXPECT_EQ(iso_read(dir, out, "/DATA/" + std::string(c.path) + ";1"), data);
    }
}

// A tree that names the file in a way paco cannot follow refuses the put
// before anything is written, with one line naming it; the image is still
// listed.
TEST(DiscTrees, FileThatSomeTreeNamesAnotherWayIsRefusedNamingIt) {
    REQUIRE_TREE_TOOLS();
    TempFolder dir;
    const std::string made = make_iso(dir, "joliet", joliet_files(), {"-J"});
    const JolietSectors joliet = joliet_sectors(made);
    const Bytes original = read_file(made);
    const uint8_t name[] = {0, 'B', 0, '.', 0, 'P', 0, 'K', 0, 'G'};
    const size_t folder = size_t{joliet.data_folder} * 2048;
    const auto found = std::search(original.begin() + static_cast<long>(folder),
                                   original.begin() + static_cast<long>(folder + 2048), name, name + sizeof name);
    ASSERT_NE(found, original.begin() + static_cast<long>(folder + 2048));
    const size_t record = static_cast<size_t>(found - original.begin()) - 33;
    ASSERT_EQ(original[record + 10] | original[record + 11] << 8, 5000);
    const std::string where = "(sector " + std::to_string(joliet.data_folder) + ")";
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        std::string message;
    } cases[] = {
        {"a Joliet record one byte shorter",
         [record](Bytes &b) { b[record + 10] = 0x87, b[record + 17] = 0x87; },  // 5,000 -> 4,999, both byte orders
         "DATA/B.PKG: the Joliet tree's record \"DATA/B.PKG\" " + where + " gives sectors "},
        {"a Joliet record of another extent",
         [record](Bytes &b) { b[record + 2]++, b[record + 9]++; },
         "DATA/B.PKG: the Joliet tree's record \"DATA/B.PKG\" " + where + " gives sectors "},
        {"a Joliet tree that cannot be read",
         [folder](Bytes &b) { b[folder] = 5; },  // its "." record 5 bytes long
         "the Joliet tree cannot be followed: " + made + ": sector " + std::to_string(joliet.data_folder) +
             ": directory \"DATA\", record at byte 0: a record of 5 bytes"},
    };
    write_file(dir.file("new"), varied_bytes(5000, 9));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = original;
        c.damage(b);
        write_file(made, b);
        EXPECT_EQ(paco({"disc", "ls", made}).exit_code, 0);
        const RunResult r = paco({"disc", "put", "--in-place", made, "DATA/B.PKG", dir.file("new")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_file(made), b);
    }
    // Two names of the primary tree for one file's sectors (a hard link).
    const std::string tree = dir.file("linked tree");
    make_dirs(tree + "/DATA");
    write_file(tree + "/DATA/A.PKG", varied_bytes(3000, 1));
    ASSERT_EQ(link((tree + "/DATA/A.PKG").c_str(), (tree + "/DATA/A2.PKG").c_str()), 0);
    const std::string linked = dir.file("linked.iso");
    ASSERT_EQ(run_program(tool("genisoimage"), {"-quiet", "-o", linked, tree}).exit_code, 0);
    const Bytes before = read_file(linked);
    const RunResult r = paco({"disc", "put", "--in-place", linked, "DATA/A.PKG", dir.file("new")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("DATA/A.PKG: its sectors "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" are also \"DATA/A2.PKG\"'s; paco cannot change one file without the other"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(linked), before);
}

// Six zero sectors behind a file of two, changed: `end` (the first of
// them) Form 2 when asked, whose first 2,048 bytes are zero and its last
// 276 not (the fixture's pattern); end + 1 zero with a wrong EDC; end + 2
// without its sync; end + 4 with its last Form 1 data byte set.
std::string image_behind_a_file(const TempFolder &dir, bool form2_first, uint32_t &end) {
    IsoNode root = iso_folder("", {iso_file("FILE.BIN;1", varied_bytes(4000, 1))});
    const Bytes iso = build_iso(root, "ZERO", 6);
    end = iso_node(root, "FILE.BIN;1")->lba + 2;
    Bytes raw = wrap_mode2(iso, 0, form2_first ? std::vector<uint32_t>{end} : std::vector<uint32_t>{});
    raw_sector(raw, end + 1)[form1_edc_offset] ^= 0x5A;
    raw_sector(raw, end + 2)[0] ^= 0xFF;
    raw_sector(raw, end + 4)[mode2_data_offset + 2047] = 1;
    const std::string path = dir.file(form2_first ? "form2.bin" : "form1.bin");
    write_file(path, raw);
    return path;
}

// What a sector no tree names holds, by the rule a writer goes by: its
// user data only (2,048 bytes of Form 1, 2,324 of Form 2; not its codes),
// and a sector whose sync, address or mode is wrong is not known to be
// empty. Growth stops at the first that is not zero, and the error says
// which; a move finds no run of zero sectors long enough between them.
TEST(DiscTrees, SectorIsFreeOnlyWhenItsUserDataIsZero) {
    TempFolder dir;
    uint32_t end = 0;
    DiscImage image;
    std::string error;
    ASSERT_TRUE(open_disc_image(image_behind_a_file(dir, true, end), image, error)) << error;
    std::vector<SectorContent> contents;
    ASSERT_TRUE(sector_contents(image, {end, 6}, contents, error)) << error;
    const std::vector<SectorContent> expected = {SectorContent::data, SectorContent::zero, SectorContent::unsound,
                                                 SectorContent::zero, SectorContent::data, SectorContent::zero};
    EXPECT_EQ(contents, expected);
    std::vector<SectorSpan> runs;
    ASSERT_TRUE(unnamed_data_runs(image, image.used, runs, error)) << error;
    ASSERT_EQ(runs.size(), 3u);
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(runs[k].first, end + 2 * k);
        EXPECT_EQ(runs[k].count, 1u);
    }
    struct Case {
        const char *name;
        bool form2_first;
        uint32_t sectors;  // the new bytes'
        uint32_t stop;     // from end
        std::string says;
    } cases[] = {
        {"Form 2 data", true, 3, 0, " holds data that no file names (a game may read it by its address)"},
        {"no sync", false, 5, 2,
         ", which no file names, is no sound data sector (its sync, header address or mode is wrong), so what it "
         "holds is not known"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiscImage opened;
        ASSERT_TRUE(open_disc_image(image_behind_a_file(dir, c.form2_first, end), opened, error)) << error;
        for (const bool allow_move : {false, true}) {
            DiscEdit edit;
            begin_disc_edit(opened, edit);
            ReplacedFile done;
            FitProblem problem;
            const ReplaceResult r = replace_disc_file(edit, "FILE.BIN", varied_bytes(c.sectors * 2048 - 100, 2),
                                                      allow_move, done, problem, error);
            EXPECT_EQ(r, ReplaceResult::does_not_fit);
            EXPECT_TRUE(edit.sectors.empty());
            EXPECT_EQ(problem.no_free_run, allow_move);
            if (allow_move) continue;
            EXPECT_TRUE(problem.stopped_by_unnamed);
            EXPECT_EQ(problem.stop_lba, end + c.stop);
            EXPECT_EQ(error, "FILE.BIN: the new bytes need " + std::to_string(c.sectors) + " sectors from sector " +
                                 std::to_string(end - 2) + ", but sector " + std::to_string(end + c.stop) + c.says);
        }
    }
}

// disc ls --unnamed: the runs no tree names that hold data, after the
// files, in the table and in JSON; none on a Joliet image whose every
// sector some tree names; plain ls lists none.
TEST(DiscTrees, LsUnnamedListsTheRunsNoTreeNamesThatHoldData) {
    REQUIRE_TREE_TOOLS();
    TempFolder dir;
    const std::string hidden = make_iso(dir, "hid", hidden_files(), {"-hide", "HIDDEN.DAT"});
    const std::string cue = make_sheet(dir, hidden, "hid");
    const std::string joliet = make_iso(dir, "joliet", joliet_files(), {"-J"});
    const uint32_t run = entry(hidden, "DATA/B.PKG")["lba"].get<uint32_t>() + 3;
    for (const std::string &image : {hidden, cue}) {
        SCOPED_TRACE(image);
        const RunResult table = paco({"disc", "ls", "--unnamed", image});
        ASSERT_EQ(table.exit_code, 0) << table.err;
        const std::regex row("\n\\(unnamed\\)\\s+" + std::to_string(run) + "\\s+-\\s+3\\s+-\\s+-\n$");
        EXPECT_TRUE(std::regex_search(table.out, row)) << table.out;
        EXPECT_EQ(paco({"disc", "ls", image}).out.find("(unnamed)"), std::string::npos);
        const nlohmann::json doc = ls_json({"disc", "ls", "--json", "--unnamed", image});
        EXPECT_EQ(doc["unnamed"], nlohmann::json::parse("[{\"lba\": " + std::to_string(run) + ", \"sectors\": 3}]"));
        EXPECT_FALSE(ls_json({"disc", "ls", "--json", image}).contains("unnamed"));
    }
    const RunResult none = paco({"disc", "ls", "--unnamed", joliet});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out.find("(unnamed)"), std::string::npos) << none.out;
    EXPECT_EQ(ls_json({"disc", "ls", "--json", "--unnamed", joliet})["unnamed"], nlohmann::json::array());
}

}  // namespace
