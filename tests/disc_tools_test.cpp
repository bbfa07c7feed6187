// paco disc against an independent reader: file systems written by
// genisoimage (with XA records), one file marked Form 2 by the test, wrapped
// into raw Mode 2 sectors and described by CUE sheets of one file and of one
// file per track with an audio track. libcdio (cd-info, cd-read, iso-info,
// iso-read) reads the same images; paths, LBAs, sizes, tracks and bytes must
// agree with `paco disc ls --json` and `paco disc get`. libcdio's CUE driver
// reads the BIN named after the sheet and takes INDEX times as positions in
// it, so it judges the one-file sheet; the sheet of one file per track
// describes the same disc and must give the same answers. A missing tool
// skips these tests, or fails them under CI=true.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "disc_fixture.h"
#include "harness.h"

namespace {

std::string tool(const char *name) { return std::string("/usr/bin/") + name; }

bool tools_present(std::string &missing) {
    for (const char *name : {"genisoimage", "cd-info", "cd-read", "iso-info", "iso-read"})
        if (access(tool(name).c_str(), X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + name;
    return missing.empty();
}

#define REQUIRE_DISC_TOOLS()                                                                             \
    do {                                                                                                 \
        std::string missing;                                                                             \
        if (!tools_present(missing)) {                                                                   \
            if (under_ci()) FAIL() << missing << " missing (genisoimage, libcdio-utils; required under CI=true)"; \
            GTEST_SKIP() << "install genisoimage and libcdio-utils: " << missing << " missing";          \
        }                                                                                                \
    } while (0)

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 17 + seed + i / 509);
    return b;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// One entry as either side lists it: path in capitals, '/' between names.
struct Listed {
    uint32_t lba;
    uint32_t size;
    bool folder;
    bool operator==(const Listed &o) const { return lba == o.lba && size == o.size && folder == o.folder; }
};
std::ostream &operator<<(std::ostream &os, const Listed &l) {
    return os << (l.folder ? "folder" : "file") << " at " << l.lba << ", " << l.size << " bytes";
}

// libcdio's "ls -lR"-like listing (cd-info --iso9660 or iso-info -l): a
// "/DIR/:" line, then a line per record. `take` gets each record line that
// matches `record`, but for "." and "..", with its path from the disc's root
// in capitals; the record's name is the pattern's last group.
template <class Take>
void walk_libcdio_listing(const std::string &text, const std::regex &record, Take take) {
    std::istringstream in(text);
    std::string line, folder;
    const std::regex heading("^(/.*):$");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, heading)) {
            folder = upper(m[1].str());
            if (folder.back() != '/') folder += '/';
            continue;
        }
        if (!std::regex_match(line, m, record)) continue;
        const std::string name = m[m.size() - 1].str();
        if (name == "." || name == "..") continue;
        take(upper(folder + name).substr(1), m);
    }
}

// What iso-info -l says of a record's XA field: its form (from the
// attribute letters "d", "a", "i", "2", "1") and its file number ("[fn 01]").
struct XaListed {
    std::string form;  // "1", "2", "mixed"; "" for a folder
    int file_number;
    bool operator==(const XaListed &o) const { return form == o.form && file_number == o.file_number; }
};
std::ostream &operator<<(std::ostream &os, const XaListed &x) { return os << "form " << x.form << ", fn " << x.file_number; }

std::map<std::string, XaListed> iso_info_xa(const std::string &text) {
    std::map<std::string, XaListed> xa;
    const std::regex record(R"(^\s+(\S{11}) \d+ \d+ \[fn (\d+)\].*\d\d:\d\d:\d\d\s+(\S+)$)");
    walk_libcdio_listing(text, record, [&xa](const std::string &path, const std::smatch &m) {
        const std::string letters = m[1].str();
        const std::string form = letters[0] == 'd' ? "" : letters[2] == 'i' ? "mixed" : letters[3] == '2' ? "2" : "1";
        xa[path] = {form, std::stoi(m[2].str())};
    });
    return xa;
}
using Listing = std::map<std::string, Listed>;

// Each record's sector, size and whether it is a folder.
Listing libcdio_listing(const std::string &text) {
    Listing listing;
    // A Form 2 file shows its size in 2,324-byte sectors, then "(recorded size)".
    const std::regex record(R"(^\s+(\S+)\s.*\[LSN\s+(\d+)\]\s+(\d+)(?:\s+\(\s*(\d+)\))?\s.*\d\d:\d\d:\d\d\s+(\S+)$)");
    walk_libcdio_listing(text, record, [&listing](const std::string &path, const std::smatch &m) {
        const std::string size = m[4].matched ? m[4].str() : m[3].str();
        listing[path] = {static_cast<uint32_t>(std::stoul(m[2].str())), static_cast<uint32_t>(std::stoul(size)),
                         m[1].str()[0] == 'd'};
    });
    return listing;
}

// An entry's path in paco's JSON as libcdio names it: upper case, a
// folder without the "/" behind its name.
std::string libcdio_path(const nlohmann::json &e) {
    std::string path = e["path"];
    if (e["folder"].get<bool>()) path.pop_back();
    return upper(path);
}

Listing paco_listing(const nlohmann::json &doc) {
    Listing listing;
    for (const auto &e : doc["entries"])
        listing[libcdio_path(e)] = {e["lba"].get<uint32_t>(), e["size"].get<uint32_t>(), e["folder"].get<bool>()};
    return listing;
}

// The directory record of `identifier` in an ISO written by another tool,
// found by its bytes: length, name length and name must fit together.
uint8_t *find_record(Bytes &iso, const std::string &identifier) {
    for (size_t at = 16 * 2048; at + identifier.size() < iso.size(); at++) {
        if (memcmp(&iso[at], identifier.data(), identifier.size()) != 0 || at < 33) continue;
        uint8_t *r = &iso[at - 33];
        if (r[32] == identifier.size() && r[0] >= 33 + identifier.size()) return r;
    }
    return nullptr;
}

// Everything the tests share, made once: the tree, genisoimage's ISO, the
// raw image, its CUE sheets.
struct Disc {
    TempDir dir;
    std::string tree, iso, bin, single_cue, split_cue;
    uint32_t movie_lba = 0, movie_sectors = 0, data_sectors = 0;
    std::string failure;

    Disc() {
        tree = dir.path + "/tree";
        make_dirs(tree + "/DATA/SUB");
        write_file(tree + "/README.TXT", pattern(100, 1));
        write_file(tree + "/DATA/SAMPLE.PKG", read_file(std::string(PACO2BMP_SOURCE_DIR) + "/samples/SAMPLE.PKG"));
        write_file(tree + "/DATA/MAP00.PKG", build_package({stored_block(tim_direct15(2, 2, {1, 2, 3, 4})),
                                                            stored_block(tim_direct15(1, 1, {5}))}));
        write_file(tree + "/DATA/MOVIE.STR", pattern(5 * 2048, 2));
        write_file(tree + "/DATA/SUB/LAST.TMZ", build_package({stored_block(tim_direct15(1, 2, {7, 8}))}));
        write_file(tree + "/DATA/SUB/ODD.BIN", pattern(4097, 3));
        iso = dir.path + "/disc.iso";
        const RunResult made = run_program(tool("genisoimage"), {"-quiet", "-XA", "-V", "PACOTEST", "-o", iso, tree});
        if (made.exit_code != 0) {
            failure = "genisoimage failed: " + made.err;
            return;
        }
        Bytes bytes = read_file(iso);
        // genisoimage marks every file Form 1; the movie becomes Form 2
        // here, in its XA attributes and in its sectors' submode.
        uint8_t *r = find_record(bytes, "MOVIE.STR;1");
        if (r == nullptr) {
            failure = "no record of MOVIE.STR;1 in genisoimage's image";
            return;
        }
        uint8_t *xa = r + 33 + 11;  // an odd name length: no padding byte
        if (xa[6] != 'X' || xa[7] != 'A') {
            failure = "genisoimage wrote no XA field for MOVIE.STR";
            return;
        }
        xa[4] = static_cast<uint8_t>((xa[4] & ~0x38) | 0x10);  // Form 2, not Form 1
        xa[8] = 1;                                             // file number 1, as interleaved streams carry
        write_file(iso, bytes);
        movie_lba = r[2] | r[3] << 8 | r[4] << 16 | uint32_t{r[5]} << 24;
        movie_sectors = 5;
        std::vector<uint32_t> form2;
        for (uint32_t k = 0; k < movie_sectors; k++) form2.push_back(movie_lba + k);
        const Bytes raw = wrap_mode2(bytes, 0, form2);
        data_sectors = static_cast<uint32_t>(raw.size() / 2352);
        bin = dir.path + "/disc.bin";
        write_file(bin, raw);
        // One file for both tracks, a blank in its name; the audio track's
        // first second is a pregap stored in the file (INDEX 00).
        Bytes both = raw;
        const Bytes audio = audio_sectors(150, 9);
        both.insert(both.end(), audio.begin(), audio.end());
        write_file(dir.path + "/one disc.bin", both);
        single_cue = dir.path + "/one disc.cue";
        put_text(single_cue, "FILE \"one disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 00 " + msf(data_sectors) + "\n    INDEX 01 " +
                             msf(data_sectors + 75) + "\n");
        make_dirs(dir.path + "/split");
        write_file(dir.path + "/split/Track 01.bin", raw);
        write_file(dir.path + "/split/Track 02.bin", audio);
        split_cue = dir.path + "/split/split.cue";
        put_text(split_cue, "FILE \"Track 01.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                            "FILE \"Track 02.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n"
                            "    INDEX 01 00:01:00\r\n");
    }

    static std::string msf(uint32_t frames) {
        char t[16];
        snprintf(t, sizeof t, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
        return t;
    }
    static void put_text(const std::string &path, const std::string &text) {
        write_file(path, Bytes(text.begin(), text.end()));
    }
};

Disc &disc() {
    static std::unique_ptr<Disc> d(new Disc);
    return *d;
}

nlohmann::json paco_ls(const std::string &image) {
    const RunResult r = run_program(PACO_PROGRAM, {"disc", "ls", "--json", image});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

std::string cd_info(const std::string &cue) {
    const RunResult r = run_program(tool("cd-info"), {"--no-header", "--iso9660", "--cue-file=" + cue});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The sample's entry count, from its own header bytes.
int sample_entries() {
    const Bytes sample = read_file(std::string(PACO2BMP_SOURCE_DIR) + "/samples/SAMPLE.PKG");
    return sample[8] | sample[9] << 8;
}

TEST(DiscTools, ListingAgreesWithLibcdio) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    const RunResult iso_info = run_program(tool("iso-info"), {"--no-header", "-l", "-i", d.iso});
    ASSERT_EQ(iso_info.exit_code, 0) << iso_info.err;
    const Listing reference = libcdio_listing(iso_info.out);
    ASSERT_EQ(reference.size(), 8u) << iso_info.out;
    EXPECT_EQ(libcdio_listing(cd_info(d.single_cue)), reference);
    const std::map<std::string, XaListed> xa_reference = iso_info_xa(iso_info.out);
    ASSERT_EQ(xa_reference.size(), reference.size()) << iso_info.out;
    for (const std::string &image : {d.iso, d.bin, d.single_cue, d.split_cue}) {
        SCOPED_TRACE(image);
        const nlohmann::json doc = paco_ls(image);
        EXPECT_EQ(paco_listing(doc), reference);
        std::map<std::string, XaListed> xa;
        for (const auto &e : doc["entries"])
            xa[libcdio_path(e)] = {e["folder"].get<bool>() ? "" : e["form"].get<std::string>(),
                                                       e["xa"]["file_number"].get<int>()};
        EXPECT_EQ(xa, xa_reference);
        for (const auto &e : doc["entries"]) {
            const std::string path = e["path"];
            const bool folder = e["folder"].get<bool>();
            const std::string form = folder ? "" : e["form"].get<std::string>();
            EXPECT_EQ(form, folder ? "" : path == "DATA/MOVIE.STR" ? "2" : "1") << path;
            const std::map<std::string, int> counts = {{"DATA/SAMPLE.PKG", sample_entries()}, {"DATA/MAP00.PKG", 2},
                                                       {"DATA/SUB/LAST.TMZ", 1}};
            const auto count = counts.find(path);
            if (count == counts.end()) {
                EXPECT_TRUE(e["entries"].is_null()) << path;
            } else {
                EXPECT_EQ(e["entries"], count->second) << path;
            }
        }
    }
}

// The track list cd-info gives: number and LSN of each track.
std::map<int, uint32_t> cd_info_tracks(const std::string &text) {
    std::map<int, uint32_t> tracks;
    std::istringstream in(text);
    std::string line;
    const std::regex row(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (audio|XA|data).*)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row)) tracks[std::stoi(m[1].str())] = static_cast<uint32_t>(std::stoul(m[2].str()));
    return tracks;
}

TEST(DiscTools, TracksAgreeWithLibcdio) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    const std::map<int, uint32_t> reference = cd_info_tracks(cd_info(d.single_cue));
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_EQ(reference.at(2), d.data_sectors + 75);
    for (const std::string &cue : {d.single_cue, d.split_cue}) {
        SCOPED_TRACE(cue);
        std::map<int, uint32_t> ours;
        const nlohmann::json doc = paco_ls(cue);
        for (const auto &t : doc["tracks"]) ours[t["number"].get<int>()] = t["start_lba"].get<uint32_t>();
        EXPECT_EQ(ours, reference);
    }
}

Bytes cd_read(const std::string &cue, const char *mode, uint32_t lba, uint32_t count, const std::string &out) {
    const RunResult r = run_program(tool("cd-read"), {"--no-header", "-c", cue, "-m", mode, "-s", std::to_string(lba),
                                                      "-n", std::to_string(count), "-o", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(out);
}

TEST(DiscTools, CopiedBytesAgreeWithLibcdio) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    const nlohmann::json doc = paco_ls(d.split_cue);
    for (const std::string &image : {d.single_cue, d.split_cue, d.bin}) {
        SCOPED_TRACE(image);
        TempDir out;
        const RunResult got = run_program(PACO_PROGRAM, {"disc", "get", image, "DATA/SAMPLE.PKG", "data/sub/odd.bin",
                                                         "/DATA/MOVIE.STR", "README.TXT", "-o", out.path + "/files"});
        // Names on the disc are matched as they are written there.
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_NE(got.err.find("no file or folder \"data/sub/odd.bin\""), std::string::npos) << got.err;
        EXPECT_NE(got.out.find("DATA/MOVIE.STR: Form 2 file, 5 sectors copied as their 2,336-byte payloads"),
                  std::string::npos) << got.out;
        const std::string &cue = d.single_cue;
        for (const auto &e : doc["entries"]) {
            const std::string path = e["path"];
            if (path != "DATA/SAMPLE.PKG" && path != "README.TXT") continue;
            const uint32_t size = e["size"], lba = e["lba"];
            Bytes reference = cd_read(cue, "m2f1", lba, (size + 2047) / 2048, out.path + "/ref");
            reference.resize(size);
            const std::string name = path.substr(path.rfind('/') + 1);
            EXPECT_EQ(read_file(out.path + "/files/" + name), reference) << path;
            EXPECT_EQ(reference, read_file(d.tree + "/" + path)) << path;
        }
        // Form 2: each sector from its subheader on, as the raw sector holds it.
        const Bytes raw = cd_read(cue, "audio", d.movie_lba, d.movie_sectors, out.path + "/raw");
        ASSERT_EQ(raw.size(), d.movie_sectors * 2352u);
        Bytes payloads;
        for (uint32_t k = 0; k < d.movie_sectors; k++)
            payloads.insert(payloads.end(), raw.begin() + k * 2352 + 16, raw.begin() + (k + 1) * 2352);
        EXPECT_EQ(read_file(out.path + "/files/MOVIE.STR"), payloads);
        // libcdio's own Form 2 read gives 2,324 bytes of a sector from its subheader on.
        const Bytes form2 = cd_read(cue, "m2f2", d.movie_lba, 1, out.path + "/form2");
        ASSERT_EQ(form2.size(), 2324u);
        EXPECT_EQ(Bytes(payloads.begin(), payloads.begin() + 2324), form2);
    }
}

TEST(DiscTools, IsoFilesAgreeWithIsoRead) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    TempDir out;
    const RunResult got = run_program(PACO_PROGRAM, {"disc", "get", d.iso, "DATA/SUB", "-o", out.path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    for (const char *name : {"LAST.TMZ", "ODD.BIN"}) {
        const RunResult ref = run_program(tool("iso-read"), {"-i", d.iso, "-e", std::string("/DATA/SUB/") + name + ";1", "-o",
                                                             out.path + "/ref"});
        ASSERT_EQ(ref.exit_code, 0) << ref.err;
        EXPECT_EQ(read_file(out.path + "/SUB/" + name), read_file(out.path + "/ref")) << name;
    }
}

// Relative path -> bytes of every file under a folder.
std::map<std::string, Bytes> tree_of(const std::string &dir) {
    std::map<std::string, Bytes> files;
    for (const auto &f : std::filesystem::recursive_directory_iterator(dir))
        if (f.is_regular_file()) files[std::filesystem::relative(f.path(), dir).string()] = read_file(f.path().string());
    return files;
}

// paco list and extract take an image as they take the folder of its files
// copied out: the same reports, the same files under the same folders.
TEST(DiscTools, ListAndExtractOfAnImageMatchItsCopiedFiles) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    TempDir work;
    const std::string copied = work.path + "/copied";
    const RunResult got = run_program(PACO_PROGRAM, {"disc", "get", d.split_cue, "DATA", "README.TXT", "-o", copied});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    const RunResult from_files = run_program(PACO_PROGRAM, {"extract", copied, "-o", work.path + "/from-files"});
    ASSERT_EQ(from_files.exit_code, 0) << from_files.err;
    const std::map<std::string, Bytes> reference = tree_of(work.path + "/from-files");
    ASSERT_TRUE(reference.count("DATA/SUB/LAST00.BMP")) << from_files.out;
    // The packages' copies go to the temporary folder and are gone afterwards.
    const std::string temp = work.path + "/temp";
    make_dirs(temp);
    const char *old_tmpdir = getenv("TMPDIR");
    const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
    setenv("TMPDIR", temp.c_str(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
    } restore{saved, old_tmpdir != nullptr};
    for (const std::string &image : {d.split_cue, d.bin, d.iso}) {
        SCOPED_TRACE(image);
        const std::string out = work.path + "/from-image";
        remove_tree(out);
        const RunResult from_image = run_program(PACO_PROGRAM, {"extract", image, "-o", out});
        EXPECT_EQ(from_image.exit_code, 0) << from_image.err;
        EXPECT_EQ(from_image.out, from_files.out);
        EXPECT_EQ(tree_of(out), reference);
        // list: the same entries, each package named IMAGE/PATH.
        const RunResult listed = run_program(PACO_PROGRAM, {"list", "--json", image});
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        const nlohmann::json doc = nlohmann::json::parse(listed.out);
        ASSERT_EQ(doc.size(), 3u);
        const char *paths[] = {"DATA/MAP00.PKG", "DATA/SAMPLE.PKG", "DATA/SUB/LAST.TMZ"};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(doc[i]["file"], image + "/" + paths[i]);
            const RunResult one = run_program(PACO_PROGRAM, {"list", "--json", copied + "/" + paths[i]});
            EXPECT_EQ(doc[i]["entries"], nlohmann::json::parse(one.out)[0]["entries"]) << paths[i];
        }
        EXPECT_EQ(list_files(temp), std::vector<std::string>{});
    }
}

TEST(DiscTools, DamagedImageFailsWithOneLine) {
    REQUIRE_DISC_TOOLS();
    Disc &d = disc();
    ASSERT_EQ(d.failure, "");
    TempDir work;
    Bytes raw = read_file(d.bin);
    raw[17 * 2352 + 13] ^= 0x01;  // the terminator's header address
    write_file(work.path + "/bad.bin", raw);
    const RunResult r = run_program(PACO_PROGRAM, {"disc", "ls", work.path + "/bad.bin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "paco: " + work.path + "/bad.bin: sector 17: header address 00:03:17 where 00:02:17 belongs\n");
}

}  // namespace
