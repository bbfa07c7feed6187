// paco import of a disc image from the folder paco extract wrote: the same
// image as importing the package file and putting it back, and an in-place
// import killed at random moments leaves the image as it was before or as
// it is after, once the next command has settled the journal, whether that
// command opens the image by its sheet, another sheet or its BIN.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "disc_edit_support.h"
#include "disc_fixture.h"
#include "sector_check.h"

namespace {

TEST(DiscImport, ImageImportEqualsThePackageImportedAndPutBack) {
    const Disc d;
    extract_and_edit(d);
    const RunResult direct = paco({"import", d.cue, d.folder, "-o", d.file("direct.cue")});
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    EXPECT_NE(direct.out.find(d.cue + "/DATA/MAP.PKG written"), std::string::npos) << direct.out;
    EXPECT_NE(direct.out.find("2 packages with images, 1 changed, 1 sector changed"), std::string::npos) << direct.out;
    // A package whose images come back as they were is said to be unchanged.
    EXPECT_NE(direct.out.find(d.cue + "/DATA/OTHER.PKG unchanged\n"), std::string::npos) << direct.out;
    EXPECT_EQ(direct.out.find("OTHER.PKG written"), std::string::npos) << direct.out;

    ASSERT_EQ(paco({"disc", "get", "-o", d.file("got"), d.cue, "DATA/MAP.PKG"}).exit_code, 0);
    const RunResult one = paco({"import", d.file("got/MAP.PKG"), d.folder + "/DATA", "-o", d.file("MAP.PKG")});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const RunResult put = paco({"disc", "put", "-o", d.file("put.cue"), d.cue, "DATA/MAP.PKG", d.file("MAP.PKG")});
    ASSERT_EQ(put.exit_code, 0) << put.err;
    EXPECT_EQ(read_file(d.file("direct.bin")), read_file(d.file("put.bin")));
    EXPECT_NE(read_file(d.file("direct.bin")), read_file(d.bin));
}

TEST(DiscImport, FolderWithoutAnyImageOfTheDiscIsAnError) {
    const Disc d;
    ASSERT_TRUE(std::filesystem::create_directories(d.folder + "/DATA"));
    write_file(d.folder + "/DATA/NOTHING00.BMP", Bytes(10));
    const Bytes before = read_file(d.bin);
    // Run in place, so that the comparison at the end shows that the refused import wrote nothing
    // to the BIN.
    const RunResult r = paco({"import", d.cue, d.folder, "--in-place"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("NOTHING00.BMP: not used, no package of the disc in this folder is named so"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no image for any package"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(d.bin), before);
}

// A package whose new block is longer no longer fits in its one sector
// with another file right behind it: the error gives the numbers and the
// ways out; --allow-move takes the first free run.
TEST(DiscImport, PackageThatGrowsPastTheFileBehindIsRefusedUnlessMoved) {
    TempFolder dir;
    // 1,024 pixels of 2 bytes are 2,048 bytes, a whole sector before any header. The package fits
    // in one sector only because equal pixels encode to far less; the check of `sectors` below
    // holds this.
    const Bytes flat = encode_block(0x01, tim_direct15(32, 32, std::vector<uint16_t>(32 * 32, 0x1234)));
    IsoNode root = iso_folder("", {iso_folder("DATA", {iso_file("MAP.PKG;1", build_package({flat})),
                                                       iso_file("OTHER.TXT;1", varied_bytes(100, 3))})});
    const std::string bin = dir.file("game.bin");
    write_file(bin, wrap_mode2(build_iso(root, "GROW", 8)));
    const uint32_t old_lba = iso_node(root, "DATA/MAP.PKG;1")->lba;
    ASSERT_EQ(iso_node(root, "DATA/MAP.PKG;1")->sectors, 1u);
    ASSERT_EQ(paco({"extract", bin, "-o", dir.file("edit")}).exit_code, 0);
    const std::string bmp = dir.file("edit") + "/DATA/MAP00.BMP";
    Bytes b = read_file(bmp);
    ASSERT_GE(b.size(), 54u + 3 * 1024);
    std::mt19937 noise(7);
    // Noise behind the 54-byte header hardly compresses, so the new block needs more than the one
    // sector. The mask leaves the five bits a colour channel keeps, and the fixed seed gives the
    // same pixels in each run.
    for (size_t i = 54; i < b.size(); i++) b[i] = static_cast<uint8_t>(noise() & 0xF8);
    write_file(bmp, b);

    const Bytes before = read_file(bin);
    const RunResult refused = paco({"import", bin, dir.file("edit"), "--in-place"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("DATA/MAP.PKG: the new bytes ("), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("it has 1 (1 of its own, 0 free behind them)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--compact or --no-grow"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-move"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(bin), before);

    const RunResult moved = paco({"import", bin, dir.file("edit"), "--in-place", "--allow-move"});
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_NE(moved.out.find("DATA/MAP.PKG: moved from sector " + std::to_string(old_lba)), std::string::npos)
        << moved.out;
    const RunResult ls = paco({"disc", "ls", "--json", bin});
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    const nlohmann::json doc = nlohmann::json::parse(ls.out);
    const auto map = std::find_if(doc["entries"].begin(), doc["entries"].end(),
                                  [](const nlohmann::json &e) { return e["path"] == "DATA/MAP.PKG"; });
    ASSERT_NE(map, doc["entries"].end());
    EXPECT_NE((*map)["lba"], old_lba);
    EXPECT_GT((*map)["sectors"], 1);
}

// The bytes the program read from any file (rchar of /proc/PID/io, taken
// once it has ended and before it is reaped); its exit code in `code`.
uint64_t bytes_read_by(const std::vector<std::string> &args, int &code) {
    const pid_t pid = start_quiet(args);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const Bytes io = read_file("/proc/" + std::to_string(pid) + "/io");
    int status = 0;
    waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string text(io.begin(), io.end());
    const size_t at = text.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 7));
}

uint64_t folder_bytes(const std::string &folder) {
    uint64_t total = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// An in-place import of one changed package on a disc with a 48 MB file
// besides: the read-back reads what changed, not every file of the disc.
// Bound: four times the package's raw sectors, the edit folder's images
// and 2 MB (the directories and the program's own files are a few KB);
// the whole check reads the filler twice.
TEST(DiscImport, InPlaceReadBackReadsWhatChangedNotTheWholeDisc) {
    constexpr size_t filler = size_t{48} << 20;
    const Disc d("game", filler);
    extract_and_edit(d);
    const Bytes before = read_file(d.bin);
    const uint64_t package_raw = (read_file(std::string(PACO2BMP_SOURCE_DIR) + "/samples/SAMPLE.PKG").size() / 2048 + 1) * 2352;
    const uint64_t bound = 4 * package_raw + folder_bytes(d.folder) + (uint64_t{2} << 20);
    int code = -1;
    const uint64_t changed = bytes_read_by({"import", d.cue, d.folder, "--in-place"}, code);
    ASSERT_EQ(code, 0);
    EXPECT_LT(changed, bound) << "read " << changed << " bytes";
    EXPECT_NE(read_file(d.bin), before);

    write_file(d.bin, before);
    const uint64_t all = bytes_read_by({"import", d.cue, d.folder, "--in-place", "--verify", "all"}, code);
    ASSERT_EQ(code, 0);
    EXPECT_GT(all, 2 * uint64_t{filler}) << "read " << all << " bytes";
    std::cout << "read back what changed: " << changed << " bytes; --verify all: " << all << " bytes\n";
}

// The image import keeps its packages in memory: it needs no temporary
// folder and leaves nothing in one.
TEST(DiscImport, ImportWritesNoTemporaryPackageFiles) {
    const Disc d;
    extract_and_edit(d);
    const std::string temp = d.file("temp");
    std::filesystem::create_directory(temp);
    const char *old_tmpdir = getenv("TMPDIR");
    struct Restore {
        std::string value;
        bool had;
        ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
    } restore{old_tmpdir != nullptr ? old_tmpdir : "", old_tmpdir != nullptr};
    for (const std::string &tmpdir : {temp, d.file("no such folder")}) {
        SCOPED_TRACE(tmpdir);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        const RunResult copy = paco({"import", d.cue, d.folder, "-o", d.file("out.cue")});
        EXPECT_EQ(copy.exit_code, 0) << copy.err;
        const RunResult in_place = paco({"import", d.cue, d.folder, "--in-place"});
        EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_FALSE(std::filesystem::exists(d.file("no such folder")));
}

// One package on a disc of Mode 2 sectors, whose one block grows when its
// image is filled with noise; `files` packages of one sector each, in this
// order, with pad_sectors free sectors behind the last.
struct GrowingDisc {
    TempFolder dir;
    std::string bin, folder;
    std::vector<uint32_t> lbas;
    GrowingDisc(const std::vector<std::string> &names, uint32_t pad_sectors) {
        const Bytes flat = encode_block(0x01, tim_direct15(32, 32, std::vector<uint16_t>(32 * 32, 0x1234)));
        std::vector<IsoNode> files;
        for (const std::string &name : names) files.push_back(iso_file(name + ".PKG;1", build_package({flat})));
        IsoNode root = iso_folder("", {iso_folder("DATA", files)});
        bin = dir.file("game.bin");
        write_file(bin, wrap_mode2(build_iso(root, "GROW", pad_sectors)));
        for (const std::string &name : names) {
            EXPECT_EQ(iso_node(root, "DATA/" + name + ".PKG;1")->sectors, 1u);
            lbas.push_back(iso_node(root, "DATA/" + name + ".PKG;1")->lba);
        }
        folder = dir.file("edit");
        EXPECT_EQ(paco({"extract", bin, "-o", folder}).exit_code, 0);
        std::mt19937 noise(7);
        for (const std::string &name : names) {
            const std::string bmp = folder + "/DATA/" + name + "00.BMP";
            Bytes b = read_file(bmp);
            for (size_t i = 54; i < b.size(); i++) b[i] = static_cast<uint8_t>(noise() & 0xF8);
            write_file(bmp, b);
        }
    }
    std::string file(const std::string &name) const { return dir.file(name); }
};

uint32_t lba_on_disc(const std::string &image, const std::string &path) {
    const RunResult ls = paco({"disc", "ls", "--json", image});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    const nlohmann::json doc = nlohmann::json::parse(ls.out);
    for (const auto &e : doc["entries"])
        if (e["path"] == path) return e["lba"];
    ADD_FAILURE() << "no " << path;
    return 0;
}

// Two packages that grow, the first with the second right behind it: the
// second grows where it is, and only the first moves, behind it.
TEST(DiscImport, AllowMoveLetsWhatCanGrowInPlaceGrowThereAndMovesOnlyTheRest) {
    const GrowingDisc d({"MAP", "MAQ"}, 12);
    ASSERT_EQ(d.lbas[1], d.lbas[0] + 1);
    const RunResult r = paco({"import", d.bin, d.folder, "--in-place", "--allow-move"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("DATA/MAP.PKG: moved from sector " + std::to_string(d.lbas[0])), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DATA/MAQ.PKG: moved"), std::string::npos) << r.out;
    EXPECT_EQ(lba_on_disc(d.bin, "DATA/MAQ.PKG"), d.lbas[1]);
    EXPECT_GT(lba_on_disc(d.bin, "DATA/MAP.PKG"), d.lbas[1]);
}

// A dry run plans the write as the real run makes it: the same lines,
// each marked and "would be" written, and the same exit code, also where
// a package does not fit; the image and the output stay as they were.
TEST(DiscImport, DryRunOfAnImagePlansTheWholeWriteAndExitsAsTheRealRun) {
    const std::vector<std::vector<std::string>> cases = {
        {"--in-place"}, {"--in-place", "--allow-move"}, {"-o", "OUT"}, {"-o", "OUT", "--allow-move"}, {"-o", "NEW"}};
    for (const std::vector<std::string> &how : cases) {
        const GrowingDisc d({"MAP", "OTHER"}, 8);
        std::vector<std::string> args = {"import", d.bin, d.folder};
        // NEW: a folder the real run makes.
        for (const std::string &a : how)
            args.push_back(a == "OUT" ? d.file("out.bin") : a == "NEW" ? d.file("new/sub/out.bin") : a);
        SCOPED_TRACE(args.back());
        const Bytes before = read_file(d.bin);
        std::vector<std::string> dry_args = args;
        dry_args.push_back("--dry-run");
        const RunResult dry = paco(dry_args);
        EXPECT_EQ(read_file(d.bin), before);
        EXPECT_FALSE(file_exists(d.file("out.bin")));
        EXPECT_FALSE(file_exists(d.file("new")));
        const RunResult real = paco(args);
        EXPECT_EQ(dry.exit_code, real.exit_code) << dry.err << real.err;
        EXPECT_EQ(dry.err, real.err);
        std::string unmarked;
        std::istringstream lines(dry.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("dry run: ", 0), 0u) << line;
            line = line.substr(std::min<size_t>(line.size(), 9));
            const size_t would = line.find(" would be ");
            if (would != std::string::npos) line.erase(would + 1, 9);
            unmarked += line + "\n";
        }
        EXPECT_EQ(unmarked, real.out);
    }
}

TEST(DiscImport, InPlaceImportKilledAtRandomIsBeforeOrAfterOnceSettled) {
    const Disc d;
    extract_and_edit(d);
    const Bytes before = read_file(d.bin);
    const auto start = std::chrono::steady_clock::now();
    const RunResult whole = paco({"import", d.cue, d.folder, "--in-place"});
    const long took_us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const Bytes after = read_file(d.bin);
    ASSERT_NE(after, before);

    // A second sheet naming the same BIN.
    const std::string other = d.file("other.cue");
    write_file(other, read_file(d.cue));
    const std::string openers[] = {d.bin, d.cue, other};
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << ", one import " << took_us << " us\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, took_us + took_us / 4);
    int killed = 0;
    for (int round = 0; round < 20; round++) {
        write_file(d.bin, before);
        const long us = delay(random);
        killed += run_and_kill({"import", d.cue, d.folder, "--in-place"}, us) ? 0 : 1;
        // The next command may open the image by any way in.
        const RunResult ls = paco({"disc", "ls", openers[round % 3]});
        ASSERT_EQ(ls.exit_code, 0) << "seed " << seed << ", round " << round << ", " << us << " us: " << ls.err;
        const Bytes now = read_file(d.bin);
        ASSERT_TRUE(now == before || now == after) << "seed " << seed << ", round " << round << ", killed after " << us << " us";
        EXPECT_FALSE(file_exists(d.cue + ".paco-journal") || file_exists(d.bin + ".paco-journal"));
        for (size_t s = 0; s * 2352 < now.size(); s++) {
            const SectorCheck c = check_sector(now.data() + s * 2352, static_cast<long long>(s));
            ASSERT_TRUE(sector_is_sound(c)) << "seed " << seed << ", sector " << s << ": " << describe_faults(c);
        }
    }
    std::cout << killed << " of 20 runs killed before they ended\n";
}

}  // namespace
