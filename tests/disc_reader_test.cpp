// The disc reader on images the fixture builds: every image kind and CUE
// layout read to the same file system, and each kind of damage refused with
// one line naming the file and the sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

#include "disc_fixture.h"
#include "disc_image.h"
#include "harness.h"
#include "sector_check.h"

namespace {

// The bytes i * 31 alone repeat after 256 bytes, so the sectors of a file would all look alike,
// 2048 being 8 * 256. The term i / 251 shifts the sequence by 8 or 9 from one sector to the next,
// so a reader that returns a wrong or repeated sector gives bytes that differ. The seed tells the
// files of one image apart.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 31 + seed + i / 251);
    return b;
}

// The bytes of a file that passes for a package as far as listing goes: the mark in bytes 0 to 3,
// the entry count in bytes 8 and 9 with the low byte first, and pattern data behind. With entries
// = 7 bytes 8 and 9 are 7 and 0. The 5000 bytes take three sectors (2 * 2048 + 904), so tests can
// damage a second sector while the first still reads.
Bytes package_bytes(uint16_t entries) {
    Bytes b = pattern(5000, 3);
    memcpy(b.data(), "PACO", 4);
    b[8] = static_cast<uint8_t>(entries), b[9] = static_cast<uint8_t>(entries >> 8);
    return b;
}

// Root: README.TXT, DATA/ (MAP00.PKG, MOVIE.STR, SUB/DEEP/ (LAST.TMZ)), EMPTY.DAT.
IsoNode sample_tree() {
    IsoNode movie = iso_file("MOVIE.STR;1", pattern(3 * 2048, 9));
    // Form 2 without the interleaved bit; the interleaved test uses 0x3555, which adds 0x2000. The
    // attribute goes into the directory record, while the form of the sectors themselves is set
    // apart from it by the list given to wrap_mode2, so the two can be made to agree or not.
    movie.xa_attributes = 0x1555;
    movie.xa_file_number = 1;
    IsoNode deep = iso_folder("DEEP", {iso_file("LAST.TMZ;1", package_bytes(2))});
    return iso_folder("", {iso_file("README.TXT;1", pattern(100, 1)),
                           iso_folder("DATA", {iso_file("MAP00.PKG;1", package_bytes(7)), movie,
                                               iso_folder("SUB", {deep})}),
                           iso_file("EMPTY.DAT;1", {})});
}

// The sample tree together with the ISO made from it. build_iso fills in the tree's addresses and
// record positions, so lba() and movie_sectors() have meaning only after the constructor has run,
// and they must be asked of this tree, not of a fresh sample_tree(). The layout is the same for
// each Built of the same first address, which lets tests work out addresses on one and damage
// another.
struct Built {
    IsoNode tree = sample_tree();
    Bytes iso;
    uint32_t base;
    // The 2 asks for two free sectors behind the files, the padding that expect_sample counts on.
    // first_lba is the address of the volume's first sector, not 0 when audio lies in front of the
    // data track.
    explicit Built(uint32_t first_lba = 0) : base(first_lba) { iso = build_iso(tree, "FIXTURE", 2, first_lba); }
    // The path must be spelled as in the tree, version suffix included ("DATA/MAP00.PKG;1"), since
    // the result of iso_node is used without a check. Folders have no suffix.
    uint32_t lba(const std::string &path) { return iso_node(tree, path)->lba; }
    // The absolute addresses of the movie's three sectors, in the form wrap_mode2 takes for the
    // sectors to be written as Form 2.
    std::vector<uint32_t> movie_sectors() {
        const IsoNode *m = iso_node(tree, "DATA/MOVIE.STR;1");
        std::vector<uint32_t> s;
        for (uint32_t k = 0; k < m->sectors; k++) s.push_back(m->lba + k);
        return s;
    }
    // The ISO as raw Mode 2 sectors of 2352 bytes, their header addresses counted from base. Every
    // call wraps the ISO anew, so a test may damage the result without touching the next one.
    Bytes bin() { return wrap_mode2(iso, base, movie_sectors()); }
};

bool open(const std::string &path, DiscImage &image, std::string &error) { return open_disc_image(path, image, error); }

// Gives null when the path is not found. The pointer goes into image.entries, so it holds no
// longer than the image does and not past another open into the same image.
const DiscEntry *entry(const DiscImage &image, const std::string &path) {
    const int i = find_entry(image, path);
    return i < 0 ? nullptr : &image.entries[static_cast<size_t>(i)];
}

// Gathers the pieces that read_entry_bytes hands over, in order; returning true from the callback
// lets the reading go on. A failed read is recorded as a test failure but does not stop the test,
// and the caller then gets whatever had arrived before the fault.
Bytes bytes_of(const DiscImage &image, const DiscEntry &e) {
    Bytes out;
    std::string error;
    const bool ok = read_entry_bytes(image, e, [&](const uint8_t *b, size_t n, std::string &) {
        out.insert(out.end(), b, b + n);
        return true;
    }, error);
    EXPECT_TRUE(ok) << error;
    return out;
}

// What every readable form of the sample must show.
void expect_sample(const DiscImage &image, Built &b, bool raw) {
    ASSERT_EQ(image.entries.size(), 8u);
    // The reader's order is level by level: the root's three entries, then what DATA holds, then
    // SUB's and DEEP's contents. Disc ls prints another order, which has its own test below.
    const char *paths[] = {"README.TXT", "DATA", "EMPTY.DAT", "DATA/MAP00.PKG", "DATA/MOVIE.STR", "DATA/SUB",
                           "DATA/SUB/DEEP", "DATA/SUB/DEEP/LAST.TMZ"};
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(image.entries[i].path, paths[i]);
    const DiscEntry *map = entry(image, "DATA/MAP00.PKG");
    ASSERT_NE(map, nullptr);
    const IsoNode *map_node = iso_node(b.tree, "DATA/MAP00.PKG;1");
    // The expected addresses come from the tree the image was built from. The place of the
    // directory record is checked as well as the extent, since the damage messages name the
    // record's sector.
    EXPECT_EQ(map->lba, map_node->lba);
    EXPECT_EQ(map->size, 5000u);
    EXPECT_EQ(map->sectors, 3u);
    EXPECT_EQ(map->record_lba, map_node->record_lba);
    EXPECT_EQ(map->record_offset, map_node->record_offset);
    EXPECT_EQ(bytes_of(image, *map), map_node->data);
    int count = 0;
    std::string error;
    ASSERT_TRUE(package_entry_count(image, *map, count, error)) << error;
    EXPECT_EQ(count, 7);
    // A path with ".." in it is looked up as written and not resolved, so it finds nothing, while
    // backslashes and a leading separator are accepted in the next lookup.
    const DiscEntry *movie = entry(image, "/data/../DATA/MOVIE.STR");
    EXPECT_EQ(movie, nullptr);
    movie = entry(image, "\\DATA\\MOVIE.STR");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->form, SectorForm::form2);
    EXPECT_EQ(movie->xa_file_number, 1);
    const Bytes movie_out = bytes_of(image, *movie);
    if (raw) {
        // 2336 is the 2352-byte sector less 12 bytes of sync and 4 of header. Each payload
        // therefore starts with the 8-byte subheader, whose third byte is the submode (0x20 is the
        // Form 2 bit), and the file's data begins at byte 8. The comparison stops after the first
        // sector's 2048 bytes of fixture data; what fills the rest of the Form 2 sector is not
        // judged.
        ASSERT_EQ(movie_out.size(), 3u * 2336);
        EXPECT_EQ(movie_out[2], 0x20);  // the subheader's submode comes first
        EXPECT_EQ(Bytes(movie_out.begin() + 8, movie_out.begin() + 8 + 2048),
                  Bytes(iso_node(b.tree, "DATA/MOVIE.STR;1")->data.begin(), iso_node(b.tree, "DATA/MOVIE.STR;1")->data.begin() + 2048));
    } else {
        EXPECT_EQ(movie_out, iso_node(b.tree, "DATA/MOVIE.STR;1")->data);
    }
    // An empty file must give no bytes and no error. Its entry is used without a null check, which
    // holds because the path loop above has looked for it by name.
    EXPECT_TRUE(bytes_of(image, *entry(image, "EMPTY.DAT")).empty());
    // Used: system area, descriptors, path tables, directories, files; the padding is not.
    for (uint32_t k = 0; k < image.volume_sectors - 2; k++) EXPECT_TRUE(sector_in_use(image, b.base + k)) << k;
    EXPECT_FALSE(sector_in_use(image, b.base + image.volume_sectors - 1));
}

// The test images are what a disc holds: every sector sound by the
// checker written apart from the sector builders.
TEST(DiscReader, FixtureSectorsCarryValidCodes) {
    Built b;
    Bytes bin = b.bin();
    // The volume starts at 0 here, so a sector's place in the file is also the address its header
    // must hold, and lba serves for both arguments of check_sector.
    for (uint32_t lba = 0; lba < bin.size() / 2352; lba++) {
        const SectorCheck check = check_sector(raw_sector(bin, lba), lba);
        EXPECT_TRUE(sector_is_sound(check)) << lba << ": " << describe_faults(check);
    }
    // Guards the fixture itself: had wrap_mode2 ignored the list of movie sectors, the loop above
    // could still pass with sound Form 1 sectors, and the Form 2 tests would check nothing.
    EXPECT_EQ(sector_kind(raw_sector(bin, b.movie_sectors()[0])), SectorKind::form2);
}

TEST(DiscReader, ReadsPlainIsoRawBinsAndCueSheetsAlike) {
    TempDir dir;
    Built b;
    write_file(dir.path + "/plain.iso", b.iso);
    write_file(dir.path + "/mode2.bin", b.bin());
    write_file(dir.path + "/mode1.img", wrap_mode1(b.iso));
    write_file(dir.path + "/one.cue", Bytes{});
    const std::string sheet = "FILE \"mode2.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    write_file(dir.path + "/one.cue", Bytes(sheet.begin(), sheet.end()));
    for (const char *name : {"plain.iso", "mode2.bin", "one.cue", "mode1.img"}) {
        SCOPED_TRACE(name);
        DiscImage image;
        std::string error;
        ASSERT_TRUE(open(dir.path + "/" + name, image, error)) << error;
        // These two are the same raw sectors, once opened directly and once through the sheet that
        // names them. The other two images have no subheaders to hand out.
        const bool form2_payloads = std::string(name) == "mode2.bin" || std::string(name) == "one.cue";
        // Mode 1 sectors have no subheader: the movie, though its XA
        // attributes say Form 2, reads as its data, as on the plain ISO.
        EXPECT_EQ(image.tracks[0].mode, std::string(name) == "mode1.img" ? TrackMode::mode1_2352
                                          : std::string(name) == "plain.iso" ? TrackMode::mode1_2048 : TrackMode::mode2_2352);
        expect_sample(image, b, form2_payloads);
    }
}

// An interleaved file: its sectors of both forms copied as their payloads.
TEST(DiscReader, InterleavedFileGivesEverySectorsPayload) {
    // Four sectors of data, of which the second and fourth are written as Form 2. The forms
    // alternate, so a reader that took the first sector's form for the whole file would be wrong
    // at k = 1.
    IsoNode movie = iso_file("MIXED.STR;1", pattern(4 * 2048, 5));
    movie.xa_attributes = 0x3555;  // interleaved, Form 2
    IsoNode tree = iso_folder("", {movie});
    const Bytes iso = build_iso(tree, "MIXED");
    const IsoNode *m = iso_node(tree, "MIXED.STR;1");
    TempDir dir;
    // build_iso has to come first, since m->lba is known only from then on. The 0 is the volume's
    // first address.
    write_file(dir.path + "/mixed.bin", wrap_mode2(iso, 0, {m->lba + 1, m->lba + 3}));
    DiscImage image;
    std::string error;
    ASSERT_TRUE(open(dir.path + "/mixed.bin", image, error)) << error;
    const DiscEntry *e = entry(image, "MIXED.STR");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->form, SectorForm::mixed);
    EXPECT_STREQ(sector_form_name(e->form), "mixed");
    const Bytes out = bytes_of(image, *e);
    // Sectors of both forms give 2336 bytes, so sector k starts at k * 2336 whatever came before
    // it. For k = 3 that is 7008, with its submode at 7010 and its data from 7016 on.
    ASSERT_EQ(out.size(), 4u * 2336);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_EQ(out[k * 2336 + 2], k % 2 == 1 ? 0x20 : 0x08) << k;  // each sector's own submode
        EXPECT_TRUE(std::equal(m->data.begin() + static_cast<long>(k * 2048), m->data.begin() + static_cast<long>((k + 1) * 2048),
                               out.begin() + static_cast<long>(k * 2336 + 8)));
    }
}

// Each CUE layout puts the data track's sectors where the sheet says; n is
// the data track's sector count.
struct CueCase {
    const char *what;
    uint32_t data_base;  // the data track's first address, which its file system counts from
    std::function<void(const std::string &dir, Built &b)> files;
    std::function<std::string(uint32_t n)> sheet;
    int data_track;
    std::function<std::vector<uint32_t>(uint32_t n)> starts;
};

// A sheet counts time as minutes, seconds and frames, 75 frames to a second and 4500 to a minute.
// For 4575 frames this gives 4575 / 4500 = 1, 4575 / 75 % 60 = 1 and 4575 % 75 = 0, so "01:01:00".
std::string msf(uint32_t frames) {
    char t[16];
    snprintf(t, sizeof t, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return t;
}

TEST(DiscReader, CueLayoutsPlaceEveryTrack) {
    const std::vector<CueCase> cases = {
        {"one file, data then audio with INDEX 00", 0,
         [](const std::string &d, Built &b) {
             // The audio follows the data in one file, so the sheet's times for track 2 are
             // offsets into that file: the audio's first 75 sectors are its pregap.
             Bytes bin = b.bin();
             const Bytes audio = audio_sectors(300, 1);
             bin.insert(bin.end(), audio.begin(), audio.end());
             write_file(d + "/all in one.bin", bin);
         },
         [](uint32_t n) {
             // INDEX 00 at n and INDEX 01 at n + 75 lie in the same file, so the pregap takes up
             // sectors that are stored. The track starts at INDEX 01, which gives n + 75.
             return "REM made by a test\nFILE \"all in one.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 00 " + msf(n) + "\n    INDEX 01 " + msf(n + 75) + "\n";
         },
         1, [](uint32_t n) { return std::vector<uint32_t>{0, n + 75}; }},
        {"one file per track, CR LF, audio with a stored pregap and one not stored", 0,
         [](const std::string &d, Built &b) {
             write_file(d + "/Track 01.bin", b.bin());
             write_file(d + "/Track 02.bin", audio_sectors(200, 2));
             write_file(d + "/Track 03.bin", audio_sectors(100, 3));
         },
         [](uint32_t) {
             // A time here counts from the start of its own FILE. Track 2 starts at n + 150, as
             // 00:02:00 is 150 frames of stored pregap. Its file holds 200 sectors and ends at n +
             // 200. Track 3's PREGAP is not in any file, yet it takes up 150 addresses on the
             // disc, so that track starts at n + 350.
             return std::string("FILE \"Track 01.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                    "FILE \"Track 02.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
                    "FILE \"Track 03.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n");
         },
         1, [](uint32_t n) { return std::vector<uint32_t>{0, n + 150, n + 200 + 150}; }},
        {"audio first, the data track behind a PREGAP, its file in a folder below the sheet", 650,
         [](const std::string &d, Built &b) {
             make_dirs(d + "/tracks");
             write_file(d + "/tracks/a.bin", audio_sectors(500, 4));
             // The data track's first address is the 500 sectors of audio plus the 150 of the
             // PREGAP. The sector headers must be wrapped with the same 650 the file system was
             // built with, or the reader would refuse them as wrong header addresses.
             write_file(d + "/tracks/d.bin", wrap_mode2(b.iso, 650, b.movie_sectors()));
         },
         [](uint32_t) {
             // The second FILE name has no quotes, so this case also covers a bare name, and both
             // names go through a folder below the sheet.
             return std::string("FILE \"tracks/a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                "FILE tracks/d.bin BINARY\n TRACK 02 MODE2/2352\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
         },
         2, [](uint32_t) { return std::vector<uint32_t>{0, 650}; }},
        {"a MODE1/2048 track file", 0, [](const std::string &d, Built &b) { write_file(d + "/data.iso", b.iso); },
         [](uint32_t) { return std::string("FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"); }, 1,
         [](uint32_t) { return std::vector<uint32_t>{0}; }},
    };
    for (const CueCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Built b(c.data_base);
        c.files(dir.path, b);
        // The data track's length comes from the ISO and not from the written file, since the
        // first case puts audio into the same file and the last one stores 2048-byte sectors.
        const uint32_t n = static_cast<uint32_t>(b.iso.size() / 2048);
        const std::string sheet = c.sheet(n);
        write_file(dir.path + "/disc.cue", Bytes(sheet.begin(), sheet.end()));
        DiscImage image;
        std::string error;
        ASSERT_TRUE(open(dir.path + "/disc.cue", image, error)) << error;
        std::vector<uint32_t> starts;
        for (const Track &t : image.tracks) starts.push_back(t.start_lba);
        EXPECT_EQ(starts, c.starts(n));
        // image.data_track is an index into tracks, while `number` is what the sheet calls the
        // track. With audio first the index is 1 and the number 2.
        EXPECT_EQ(image.tracks[image.data_track].number, c.data_track);
        expect_sample(image, b, image.tracks[image.data_track].mode == TrackMode::mode2_2352);
    }
}

// --- sheets as rippers write them -------------------------------------------

// The sheet's text as UTF-16 with its byte-order mark, low or high byte first.
Bytes utf16_of(const std::string &ascii, bool low_first) {
    Bytes b = low_first ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
    for (char c : ascii) {
        const uint8_t pair[2] = {static_cast<uint8_t>(c), 0};
        b.push_back(pair[low_first ? 0 : 1]);
        b.push_back(pair[low_first ? 1 : 0]);
    }
    return b;
}

// A literal given here ends at its first zero byte, as it passes through std::string. Text with
// zero bytes in it has to be given as a byte list or through utf16_of.
Bytes text_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Each sheet names game.bin, the sample as raw Mode 2 sectors, and must read
// as the plain sheet does, under its own name and, told by its bytes alone,
// under a name that says nothing.
TEST(DiscReader, SheetsWithCommentsMarksAndCdTextAreReadAsSheets) {
    const std::string body = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    const std::string crlf = "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    // The long comment puts the first command at byte 6003 (2 + 6000 + 1), so a look at a short
    // piece of the file's start would not find it. The case without a last line end drops the
    // final character of `body`, leaving INDEX 01 as an unfinished line that must still count.
    const std::vector<std::pair<const char *, Bytes>> sheets = {
        {"a comment line first", text_bytes("; ripped by some tool 1.0\n" + body)},
        {"comment lines with blanks in front, and between commands",
         text_bytes("   ; one\n\t;two\nFILE \"game.bin\" BINARY\n ; three\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n")},
        {"UTF-8 byte-order mark and a comment", text_bytes("\xEF\xBB\xBF; comment\n" + body)},
        {"UTF-8 byte-order mark and CR LF", text_bytes("\xEF\xBB\xBF" + crlf)},
        {"REM lines", text_bytes("REM GENRE Game\nREM DATE 1999\nREM COMMENT \"x\"\n" + body)},
        {"CD-TEXT lines before the first FILE",
         text_bytes("CATALOG 0000000000000\nCDTEXTFILE \"game.cdt\"\nTITLE \"A Game\"\nPERFORMER \"Someone\"\n"
                    "SONGWRITER \"Someone Else\"\n" + body)},
        {"blank lines first and between", text_bytes("\n\r\n  \n\t\nFILE \"game.bin\" BINARY\n\n  TRACK 01 MODE2/2352\n\r\n"
                                                     "    INDEX 01 00:00:00\n\n")},
        {"a long comment before the first command", text_bytes("; " + std::string(6000, 'x') + "\n" + body)},
        {"no line end after the last line", text_bytes(body.substr(0, body.size() - 1))},
        {"UTF-16, low byte first", utf16_of("; comment\r\n" + crlf, true)},
        {"UTF-16, high byte first", utf16_of("REM x\n" + body, false)},
    };
    TempDir dir;
    Built b;
    write_file(dir.path + "/game.bin", b.bin());
    for (const auto &sheet : sheets) {
        SCOPED_TRACE(sheet.first);
        // Under disc.cue the name already says what the file is; under disc.sheet the answer rests
        // on the contents. Both files stand beside the one game.bin, so the FILE line resolves the
        // same way.
        for (const char *name : {"disc.cue", "disc.sheet"}) {
            SCOPED_TRACE(name);
            const std::string path = dir.path + "/" + name;
            write_file(path, sheet.second);
            EXPECT_TRUE(is_disc_image_file(path));
            DiscImage image;
            std::string error;
            ASSERT_TRUE(open(path, image, error)) << error;
            // expect_sample alone could not tell whether the sheet or a raw image was read, so the
            // way it was opened is checked too.
            EXPECT_TRUE(opened_from_sheet(image));
            expect_sample(image, b, true);
        }
    }
}

// Files that only look like images by their names: each refused with the
// reason when opened; by the bytes alone, none is an image.
TEST(DiscReader, FilesNamedAsImagesThatAreNoneAreRefusedWithTheReason) {
    Built b;
    Bytes zeroed = b.iso;
    // Sectors 16 and 17 of the ISO, bytes 32768 to 36863, where the volume descriptors lie. The
    // rest of the file system stays whole, which shows that the reader does not go on without a
    // descriptor.
    std::fill(zeroed.begin() + 16 * 2048, zeroed.begin() + 18 * 2048, uint8_t{0});
    const std::vector<std::tuple<const char *, const char *, Bytes, std::string>> cases = {
        {"garbage .bin", "GAME.bin", pattern(40000, 7), "GAME.bin: not a disc image: no volume descriptor at sector 16"},
        {"garbage .img, upper case", "GAME.IMG", pattern(40000, 8), "GAME.IMG: not a disc image: no volume descriptor at sector 16"},
        {"an ISO whose volume descriptors are zeroed", "GAME.iso", zeroed,
         "GAME.iso: not a disc image: no volume descriptor at sector 16"},
        {"a short .Bin", "GAME.Bin", text_bytes("PACO"), "GAME.Bin: not a disc image: no volume descriptor at sector 16"},
        {"a package named .cue", "GAME.cue", package_bytes(3), "GAME.cue: not a CUE sheet: line 1 is not a CUE command"},
        {"text that is no sheet, behind comments", "GAME.CUE", text_bytes("; comment\n\nhello world\nFILE x BINARY\n"),
         "GAME.CUE: not a CUE sheet: line 3 is not a CUE command"},
        {"an empty .cue", "GAME.cue", Bytes{}, "GAME.cue: not a CUE sheet: it holds no CUE command"},
        {"UTF-16 without its mark", "GAME.cue", Bytes{'F', 0, 'I', 0, 'L', 0, 'E', 0},
         "GAME.cue: not a CUE sheet: line 1 is not a CUE command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        TempDir dir;
        const std::string path = dir.path + "/" + std::get<1>(c);
        write_file(path, std::get<2>(c));
        // The same bytes under a name without an ending, so that nothing but the contents can
        // decide.
        write_file(dir.path + "/x", std::get<2>(c));
        EXPECT_FALSE(is_disc_image_file(dir.path + "/x"));
        DiscImage image;
        std::string error;
        EXPECT_FALSE(open(path, image, error));
        // The whole message is compared, not a part of it, so changing its wording means changing
        // the table as well.
        EXPECT_EQ(error, dir.path + "/" + std::get<3>(c));
    }
}

// The commands that take packages and images alike stop at a file named as
// an image that is none, with the reason, where they used to read it as a
// single block; a package of another name is still read as one.
TEST(DiscReader, ListExtractAndImportRefuseAFileNamedAsAnImageThatIsNone) {
    TempDir dir;
    write_file(dir.path + "/GAME.bin", pattern(40000, 7));
    write_file(dir.path + "/GAME.cue", package_bytes(3));
    ASSERT_TRUE(make_dirs(dir.path + "/img"));
    // The commands run inside the folder and are given bare names, so the messages hold no path of
    // the temporary folder and can be written out in full.
    const std::string bin_said = "paco: GAME.bin: not a disc image: no volume descriptor at sector 16\n";
    const std::string cue_said = "paco: GAME.cue: not a CUE sheet: line 1 is not a CUE command\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"list", "GAME.bin"}, bin_said},
        {{"list", "--json", "GAME.cue"}, cue_said},
        {{"extract", "GAME.bin", "-o", "out"}, bin_said},
        {{"import", "GAME.cue", "img", "-o", "NEW.cue"}, cue_said},
        {{"disc", "ls", "GAME.bin"}, bin_said},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.first[0] + " " + run.first[1]);
        const RunResult r = run_program(PACO_PROGRAM, run.first, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        // The first line must be the refusal; more text may follow it. The check on r.out then
        // makes sure the file was not also read as a single block before the command stopped.
        EXPECT_EQ(r.err.substr(0, run.second.size()), run.second) << r.err;
        EXPECT_EQ(r.out.find("single block"), std::string::npos) << r.out;
    }
    // No NEW.cue may appear, since import was refused. The folder "out" is in the list because
    // extract makes it even for an input it then refuses.
    EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"GAME.bin", "GAME.cue", "img", "out"}));
    // Written after the folder has been compared, so that it does not show up there. These are the
    // very bytes of GAME.bin: the ending alone makes the difference between a refusal and a single
    // block.
    write_file(dir.path + "/GAME.dat", pattern(40000, 7));
    const RunResult other = run_program(PACO_PROGRAM, {"list", "GAME.dat"}, dir.path);
    EXPECT_NE(other.out.find("single block"), std::string::npos) << other.out;
}

// --- damage --------------------------------------------------------------------

// One damaged image: the files it is made of, and what the one error line
// must hold (the file, the sector and the fault).
struct Damage {
    const char *fault;
    std::function<void(const std::string &dir)> make;
    const char *opened;  // the file given to the reader
    std::vector<std::string> said;
};

void put_text(const std::string &path, const std::string &text) { write_file(path, Bytes(text.begin(), text.end())); }

const char one_track_cue[] = "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n";

// The sample as game.bin with game.cue beside it, after `change` (given the
// tree, so that it knows where everything went).
std::function<void(const std::string &)> damaged_bin(std::function<void(Built &, Bytes &)> change) {
    return [change](const std::string &dir) {
        Built b;
        Bytes bin = b.bin();
        change(b, bin);
        write_file(dir + "/game.bin", bin);
        put_text(dir + "/game.cue", one_track_cue);
    };
}

// The sample built from a changed tree.
std::function<void(const std::string &)> damaged_tree(std::function<void(IsoNode &)> change) {
    return [change](const std::string &dir) {
        IsoNode tree = sample_tree();
        change(tree);
        Bytes iso = build_iso(tree, "FIXTURE");
        write_file(dir + "/game.bin", wrap_mode2(iso));
        put_text(dir + "/game.cue", one_track_cue);
    };
}

// Points the record of `path` at another extent (both byte orders).
void point_record(Built &b, Bytes &bin, const std::string &path, uint32_t lba) {
    const IsoNode *n = iso_node(b.tree, path);
    uint8_t *r = raw_sector(bin, n->record_lba) + 24 + n->record_offset;
    for (int i = 0; i < 4; i++) r[2 + i] = static_cast<uint8_t>(lba >> (8 * i)), r[9 - i] = static_cast<uint8_t>(lba >> (8 * i));
}

// The colon belongs to the text searched for: without it "sector 2" would also be found in "sector
// 20".
std::string sector_text(uint32_t lba) { return "sector " + std::to_string(lba) + ":"; }

TEST(DiscReader, DamagedImagesAreRefusedNamingFileAndSector) {
    Built b;  // the same layout every damaged image starts from
    // Computed once on an undamaged sample and used by the lambdas below, which hold these by
    // reference and run within this test. A bad extent is reported at the sector of the record
    // that holds it, not at the sector it points to, hence the separate *_record addresses.
    const uint32_t root = b.tree.lba, data = b.lba("DATA");
    const uint32_t map_record = iso_node(b.tree, "DATA/MAP00.PKG;1")->record_lba;
    const uint32_t data_record = iso_node(b.tree, "DATA")->record_lba;
    const uint32_t deep_record = iso_node(b.tree, "DATA/SUB/DEEP")->record_lba;
    // The first address behind the volume. A file of three sectors pointed at sectors - 1 starts
    // inside the track and runs two sectors past its end, while 100000 starts outside it. The
    // wrong header case follows the disc's count, which is 150 ahead: sector 16 is frame 166, so
    // 00:02:16 belongs there.
    const uint32_t sectors = static_cast<uint32_t>(b.iso.size() / 2048);
    const std::vector<Damage> cases = {
        {"bad sync in a directory sector",
         damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, data)[5] = 0; }), "game.cue",
         {"game.bin: " + sector_text(data), "no sync pattern"}},
        {"wrong header address",
         damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, 16)[14] = 0x17; }), "game.cue",
         {"game.bin: " + sector_text(16), "header address 00:02:17 where 00:02:16 belongs"}},
        {"header address not in BCD", damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, root)[14] = 0x2A; }),
         "game.bin", {"game.bin: " + sector_text(root), "header address"}},
        {"a Mode 1 sector in a Mode 2 track", damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, data)[15] = 1; }),
         "game.cue", {"game.bin: " + sector_text(data), "mode 1 in a MODE2/2352 track"}},
        {"a Form 2 sector in a directory",
         damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, data)[18] |= 0x20; }), "game.cue",
         {"game.bin: " + sector_text(data), "Form 2 sector where Form 1 data belongs"}},
        {"file extent outside the track",
         damaged_bin([&](Built &t, Bytes &bin) { point_record(t, bin, "DATA/MAP00.PKG;1", 100000); }), "game.cue",
         {"game.bin: " + sector_text(map_record), "\"DATA/MAP00.PKG\"", "lies outside track 1"}},
        {"file extent running past the track's end",
         damaged_bin([&](Built &t, Bytes &bin) { point_record(t, bin, "DATA/MAP00.PKG;1", sectors - 1); }), "game.cue",
         {"game.bin: " + sector_text(map_record), "lies outside track 1"}},
        {"directory that contains itself",
         damaged_bin([&](Built &t, Bytes &bin) { point_record(t, bin, "DATA", root); }), "game.cue",
         {"game.bin: " + sector_text(data_record), "directory \"DATA\"", "contains itself"}},
        {"directory that contains itself further down",
         damaged_bin([&](Built &t, Bytes &bin) { point_record(t, bin, "DATA/SUB/DEEP", data); }), "game.cue",
         {"game.bin: " + sector_text(deep_record), "directory \"DATA/SUB/DEEP\"", "contains itself"}},
        {"directory that is also another",
         [](const std::string &dir) {
             // OTHER is made a sibling of DATA and its record then pointed at DATA's extent. DATA
             // is not above OTHER, so this is no loop, and the reader must tell it from the
             // "contains itself" cases. The bytes are set here and not by point_record, which
             // wants a Built.
             IsoNode tree = sample_tree();
             tree.children.push_back(iso_folder("OTHER", {}));
             Bytes bin = wrap_mode2(build_iso(tree, "FIXTURE"));
             const IsoNode *other = iso_node(tree, "OTHER");
             uint8_t *r = raw_sector(bin, other->record_lba) + 24 + other->record_offset;
             const uint32_t to = iso_node(tree, "DATA")->lba;
             for (int i = 0; i < 4; i++) r[2 + i] = static_cast<uint8_t>(to >> (8 * i)), r[9 - i] = static_cast<uint8_t>(to >> (8 * i));
             write_file(dir + "/game.bin", bin);
         },
         "game.bin", {"game.bin: ", "directory \"OTHER\"", "is also another directory"}},
        {"track file cut within a directory",
         damaged_bin([&](Built &, Bytes &bin) { bin.resize(size_t{data} * 2352 + 100); }), "game.cue",
         {"game.bin: " + sector_text(data), "the track file ends within it (100 of 2352 bytes)"}},
        {"image file cut before a directory",
         damaged_bin([&](Built &, Bytes &bin) { bin.resize(size_t{data} * 2352); }), "game.bin",
         {"game.bin: " + sector_text(data), "the track file ends before it"}},
        {"no volume descriptor", damaged_bin([&](Built &, Bytes &bin) { raw_sector(bin, 16)[24 + 1] = 'X'; }),
         "game.cue", {"game.bin: " + sector_text(16), "no ISO 9660 volume descriptor"}},
        {"record crossing its sector's end",
         [](const std::string &dir) {
             // Enough files that the directory's records run up close to the end of a sector,
             // which the length written below depends on.
             IsoNode tree = iso_folder("", {});
             for (int i = 0; i < 40; i++) tree.children.push_back(iso_file("FILE" + std::to_string(10 + i) + ".DAT;1", {1}));
             Bytes bin = wrap_mode2(build_iso(tree, "FIXTURE"));
             // Records are visited in the tree's order, so the variable ends up at the last one
             // whose record still lies in the root directory's first sector.
             const IsoNode *last = nullptr;  // the first sector's last record
             for (const IsoNode &c : tree.children)
                 if (c.record_lba == tree.lba) last = &c;
             // The length byte is set two past what is left of the sector: a record at offset 2000
             // would get 2048 - 2000 + 2 = 50 and end at 2050. The length is a single byte, so no
             // more than 253 bytes may be left behind the record's start, or the value would be
             // cut to a small one.
             raw_sector(bin, tree.lba)[24 + last->record_offset] = static_cast<uint8_t>(2048 - last->record_offset + 2);
             write_file(dir + "/game.bin", bin);
         },
         "game.bin", {"game.bin: " + sector_text(20), "the record crosses the sector's end"}},
        {"record too short",
         damaged_bin([&](Built &t, Bytes &bin) {
             // A directory record has 33 fixed bytes in front of its name, so a length of 20
             // cannot hold one. It is not 0 either, which would mean that no more records follow
             // in the sector.
             const IsoNode *n = iso_node(t.tree, "EMPTY.DAT;1");
             raw_sector(bin, n->record_lba)[24 + n->record_offset] = 20;
         }),
         "game.cue", {"game.bin: " + sector_text(root), "a record of 20 bytes"}},
        {"name with a slash", damaged_tree([](IsoNode &t) { t.children[0].identifier = "A/B.TXT;1"; }), "game.cue",
         {"game.bin: " + sector_text(root), "holds a folder separator"}},
        {"name with a backslash", damaged_tree([](IsoNode &t) { t.children[0].identifier = "..\\X;1"; }), "game.cue",
         {"game.bin: " + sector_text(root), "holds a folder separator"}},
        {"name that is ..", damaged_tree([](IsoNode &t) { t.children[1].identifier = ".."; }), "game.cue",
         {"game.bin: " + sector_text(root), "means a folder"}},
        {"name with a drive", damaged_tree([](IsoNode &t) { t.children[0].identifier = "C:EVIL;1"; }), "game.cue",
         {"game.bin: " + sector_text(root), "drive colon"}},
        {"name with a control character", damaged_tree([](IsoNode &t) { t.children[0].identifier = "A\nB;1"; }),
         "game.cue", {"game.bin: " + sector_text(root), "control character 0x0A"}},
        {"name with a separator in front of a control character",
         damaged_tree([](IsoNode &t) { t.children[0].identifier = "A/\x1B[2J\nB;1"; }), "game.cue",
         {"game.bin: " + sector_text(root), "control character 0x1B"}},
        {"two entries of one name", damaged_tree([](IsoNode &t) { t.children[2].identifier = "README.TXT;1"; }),
         "game.cue", {"game.bin: " + sector_text(root), "a second entry of this name"}},
        {"CUE FILE leading out of its folder",
         [](const std::string &d) { put_text(d + "/game.cue", "FILE \"../game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"); },
         "game.cue", {"game.cue: line 1:", "leads out of the sheet's folder"}},
        {"CUE FILE with an absolute path",
         [](const std::string &d) { put_text(d + "/game.cue", "FILE /etc/passwd BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"); },
         "game.cue", {"game.cue: line 1:", "not a name in the sheet's folder"}},
        {"CUE FILE with a control character",
         [](const std::string &d) { put_text(d + "/game.cue", "FILE \"a\x1B[2J\rb.bin\" BINARY\nTRACK 01 MODE2/2352\n"); },
         "game.cue", {"game.cue: line 1:", "FILE \"a?[2J?b.bin\" holds a control character"}},
        {"CUE FILE that is missing",
         [](const std::string &d) { put_text(d + "/game.cue", "\n\nFILE \"gone.bin\" BINARY\n"); }, "game.cue",
         {"game.cue: line 3:", "cannot open", "gone.bin"}},
        {"CUE track mode not read",
         [](const std::string &d) {
             put_text(d + "/x.bin", "");
             put_text(d + "/game.cue", "FILE x.bin BINARY\nTRACK 01 MODE2/2336\n");
         },
         "game.cue", {"game.cue: line 2:", "track mode MODE2/2336 is not read"}},
        {"CUE without INDEX 01",
         [](const std::string &d) {
             // The fault is that something is absent, so it is reported at the line of the TRACK
             // that lacks its INDEX 01.
             put_text(d + "/x.bin", "");
             put_text(d + "/game.cue", "FILE x.bin BINARY\nTRACK 01 MODE2/2352\n");
         },
         "game.cue", {"game.cue: line 2:", "no INDEX 01"}},
        {"CUE unknown command",
         [](const std::string &d) {
             put_text(d + "/x.bin", "");
             put_text(d + "/game.cue", "FILE x.bin BINARY\nTRACKS 01 MODE2/2352\n");
         },
         "game.cue", {"game.cue: line 2:", "unknown command TRACKS"}},
        {"CUE unknown command with an escape sequence",
         [](const std::string &d) {
             put_text(d + "/x.bin", "");
             // The carriage return inside the line does not end the word, so everything up to the
             // blank before "01" is taken as one command. In the message each control character
             // must appear as "?", which keeps the escape sequences from acting on the terminal it
             // is printed to.
             put_text(d + "/game.cue", "FILE x.bin BINARY\n\x1B[2J\x1B[1;1H\rTRACK 01 MODE2/2352\n");
         },
         "game.cue", {"game.cue: line 2:", "unknown command ?[2J?[1;1H?TRACK"}},
        {"CUE with only audio",
         [](const std::string &d) {
             // Real audio sectors behind a well-formed sheet, so that nothing but the lack of a
             // data track is left to refuse.
             write_file(d + "/a.bin", audio_sectors(20, 1));
             put_text(d + "/game.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
         },
         "game.cue", {"game.cue: no data track"}},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        c.make(dir.path);
        DiscImage image;
        std::string error;
        EXPECT_FALSE(open(dir.path + "/" + c.opened, image, error));
        // The error as a whole is printed when a part is missing, since the parts alone do not
        // show what was said in their place.
        for (const std::string &part : c.said) EXPECT_NE(error.find(part), std::string::npos) << error;
        // One line, and nothing from the disc that would act on a terminal.
        EXPECT_TRUE(std::none_of(error.begin(), error.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }))
            << error;
    }
}

// A fault inside a file's sectors: ls still lists the disc (it reads only a
// package's first sector), get copies the sound files, keeps nothing of the
// damaged one and says which sector.
TEST(DiscReader, GetOfADamagedFileKeepsNothingOfIt) {
    TempDir dir;
    Built b;
    Bytes bin = b.bin();
    // The second of the package's three sectors. The first has to stay sound because ls reads it
    // for the entry count, and ls must succeed on this image.
    const uint32_t bad = b.lba("DATA/MAP00.PKG;1") + 1;
    // Byte 13 of a raw sector is the seconds of its header address, as a BCD number. Minutes and
    // frames stay right, so the message must differ from the expected address in its middle field
    // alone.
    raw_sector(bin, bad)[13] = 0x09;
    write_file(dir.path + "/game.bin", bin);
    const RunResult ls = run_program(PACO_PROGRAM, {"disc", "ls", dir.path + "/game.bin"});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    const RunResult get = run_program(PACO_PROGRAM, {"disc", "get", dir.path + "/game.bin", "DATA/MAP00.PKG", "README.TXT",
                                                     "-o", dir.path + "/out"});
    EXPECT_EQ(get.exit_code, 1);
    // Header addresses are 150 ahead of sector numbers. Sector 30, say, gives a = 180 and belongs
    // at 00:02:30. The text fixes the minutes at 00, which holds while a stays below 4500, far
    // above what this sample reaches.
    const uint32_t a = bad + 150;
    char want[64];
    snprintf(want, sizeof want, "header address 00:09:%02u where 00:%02u:%02u belongs", a % 75, a / 75, a % 75);
    EXPECT_EQ(get.err, "paco: DATA/MAP00.PKG: " + dir.path + "/game.bin: sector " + std::to_string(bad) + ": " + want +
                           " (nothing kept)\n");
    EXPECT_NE(get.err.find("(nothing kept)"), std::string::npos) << get.err;
    // README.TXT was asked for after the damaged file, so this shows both that get went on after
    // the failure and that no partial MAP00.PKG remained. Files named singly land directly in the
    // output folder, without DATA above them.
    EXPECT_EQ(list_files(dir.path + "/out"), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(get.out, "README.TXT: 100 bytes to " + dir.path + "/out/README.TXT\n");
}

// A track file cut short: a file whose sectors the cut reaches fails with
// its name and the sector, every file before the cut is read, and the
// image opens whether the sheet or the file itself is given.
struct Cut {
    const char *where;
    const char *opened;
    std::function<size_t(Built &)> keep;  // bytes of game.bin kept
    std::string failing;                  // the file that fails, "" for none
    int ls_exit;                          // 1 when the cut takes a package's first sector, which ls reads
    std::function<std::string(Built &)> said;
};

TEST(DiscReader, ACutTrackFileCostsOnlyTheFilesPastTheCut) {
    // The file behind which nothing but padding lies, so a cut at or inside it leaves the other
    // files whole. The table's lambdas hold this one by reference, so it must outlive the loop.
    const auto last_tmz = [](Built &b) { return b.lba("DATA/SUB/DEEP/LAST.TMZ;1"); };
    // Taking 1,000 bytes off leaves 1352 of the last sector's 2352, and as that sector is padding
    // no file loses anything. The two lower cuts differ in where they hit: in the second sector ls
    // still finds the entry count in the first and exits with 0, while at the first sector that
    // read fails too.
    const std::vector<Cut> cases = {
        {"1,000 bytes short, in the unused last sector", "game.cue",
         [](Built &b) { return b.bin().size() - 1000; }, "", 0, nullptr},
        {"1,000 bytes short, the image itself", "game.bin", [](Built &b) { return b.bin().size() - 1000; }, "", 0, nullptr},
        {"within a file's second sector", "game.cue",
         [&](Built &b) { return size_t{last_tmz(b) + 1} * 2352 + 1000; }, "DATA/SUB/DEEP/LAST.TMZ", 0,
         [&](Built &b) { return "sector " + std::to_string(last_tmz(b) + 1) + ": the track file ends within it (1000 of 2352 bytes)"; }},
        {"at a file's first sector, whole sectors gone", "game.bin",
         [&](Built &b) { return size_t{last_tmz(b)} * 2352; }, "DATA/SUB/DEEP/LAST.TMZ", 1,
         [&](Built &b) { return "sector " + std::to_string(last_tmz(b)) + ": the track file ends before it"; }},
    };
    for (const Cut &c : cases) {
        SCOPED_TRACE(c.where);
        TempDir dir;
        Built b;
        Bytes bin = b.bin();
        // The files of the sample other than LAST.TMZ lie before every cut.
        ASSERT_LT(iso_node(b.tree, "DATA/MOVIE.STR;1")->lba, last_tmz(b));
        // These guard the table: if the fixture laid its files out in another order, the cuts
        // would hit other files and the expectations below would be wrong without saying why.
        ASSERT_LT(iso_node(b.tree, "DATA/MAP00.PKG;1")->lba, last_tmz(b));
        bin.resize(c.keep(b));
        write_file(dir.path + "/game.bin", bin);
        put_text(dir.path + "/game.cue", one_track_cue);
        const std::string image = dir.path + "/" + c.opened;
        const RunResult ls = run_program(PACO_PROGRAM, {"disc", "ls", image});
        EXPECT_EQ(ls.exit_code, c.ls_exit) << ls.err;
        // The listing itself must come out even where ls exits with 1.
        EXPECT_NE(ls.out.find("DATA/MAP00.PKG"), std::string::npos) << ls.out;
        const RunResult get = run_program(PACO_PROGRAM, {"disc", "get", image, "README.TXT", "DATA", "EMPTY.DAT", "-o",
                                                         dir.path + "/out"});
        EXPECT_EQ(list_files(dir.path + "/out"), (std::vector<std::string>{"DATA", "EMPTY.DAT", "README.TXT"}));
        // SUB is still made when the file below it fails, so the folder of a failed file is
        // present but empty, as the last check of the loop confirms.
        EXPECT_EQ(list_files(dir.path + "/out/DATA"), (std::vector<std::string>{"MAP00.PKG", "MOVIE.STR", "SUB"}));
        EXPECT_EQ(read_file(dir.path + "/out/DATA/MAP00.PKG"), iso_node(b.tree, "DATA/MAP00.PKG;1")->data);
        // Leaves the round before c.said is called: in these cases it is an empty std::function,
        // and calling that would throw.
        if (c.failing.empty()) {
            EXPECT_EQ(get.exit_code, 0) << get.err;
            EXPECT_EQ(get.err, "");
            continue;
        }
        EXPECT_EQ(get.exit_code, 1);
        // The error names game.bin whether the image was opened through the sheet or directly,
        // because the fault lies in the track file.
        EXPECT_EQ(get.err, "paco: " + c.failing + ": " + dir.path + "/game.bin: " + c.said(b) + " (nothing kept)\n");
        EXPECT_EQ(list_files(dir.path + "/out/DATA/SUB/DEEP"), std::vector<std::string>{});
    }
}

// list and extract of an image with damage in one package's sectors (a cut,
// a header address wrong): that package fails with its name and the
// sector, the other is listed and extracted, exit 1.
TEST(DiscReader, ListAndExtractOfADamagedPackageCostOnlyThatPackage) {
    const Bytes package = build_package({stored_block(tim_direct15(1, 1, {0x1234}))});
    // 64 * 40 pixels of two bytes are 5120 bytes of image data, stored as they are, so B.PKG
    // reaches past its first sector and has a second one to damage. A.PKG holds a single pixel and
    // lies in front of it.
    Bytes big = build_package({stored_block(tim_direct15(64, 40, std::vector<uint16_t>(64 * 40, 0x4321)))});
    IsoNode tree = iso_folder("", {iso_folder("DATA", {iso_file("A.PKG;1", package), iso_file("B.PKG;1", big)})});
    const Bytes whole = wrap_mode2(build_iso(tree, "CUT"));
    const uint32_t b_second = iso_node(tree, "DATA/B.PKG;1")->lba + 1;
    // Were B.PKG a single sector, b_second would point behind it and the damage would miss the
    // package.
    ASSERT_GT(iso_node(tree, "DATA/B.PKG;1")->sectors, 1u);
    struct Case {
        const char *damage;
        std::function<void(Bytes &)> change;
        std::string said;
    };
    // The cut takes away most of B.PKG's second sector and whatever follows it. The other change
    // flips the lowest bit of the header's frame number, leaving the file at full length. The
    // expected text stops at "header address" because the two addresses in the message depend on
    // the layout.
    const std::vector<Case> cases = {
        {"cut", [&](Bytes &bin) { bin.resize(size_t{b_second} * 2352 + 10); },
         "sector " + std::to_string(b_second) + ": the track file ends within it (10 of 2352 bytes)"},
        {"wrong header address", [&](Bytes &bin) { raw_sector(bin, b_second)[14] ^= 0x01; },
         "sector " + std::to_string(b_second) + ": header address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.damage);
        TempDir dir;
        // Each case damages its own copy, so the header case is not also cut.
        Bytes bin = whole;
        c.change(bin);
        const std::string image = dir.path + "/game.bin";
        write_file(image, bin);
        const RunResult list = run_program(PACO_PROGRAM, {"list", image});
        EXPECT_EQ(list.exit_code, 1);
        EXPECT_NE(list.out.find("A.PKG"), std::string::npos) << list.out;
        EXPECT_NE(list.err.find("DATA/B.PKG"), std::string::npos) << list.err;
        EXPECT_NE(list.err.find(c.said), std::string::npos) << list.err;
        const RunResult extract = run_program(PACO_PROGRAM, {"extract", image, "-o", dir.path + "/out"});
        EXPECT_EQ(extract.exit_code, 1);
        // A.PKG's one image is numbered from 00. Nothing named after B may be there, so a package
        // that fails part way leaves no images behind.
        EXPECT_EQ(list_files(dir.path + "/out/DATA"), std::vector<std::string>{"A00.BMP"}) << extract.err;
        EXPECT_NE(extract.err.find("DATA/B.PKG"), std::string::npos) << extract.err;
        EXPECT_NE(extract.err.find(c.said), std::string::npos) << extract.err;
    }
}

// Two packages of one base name in one folder of the disc would write the
// same BMP files: extract stops before writing and names both on the disc.
TEST(DiscReader, ExtractOfAnImageNamesClashingPackagesOnTheDisc) {
    TempDir dir;
    const Bytes package = build_package({stored_block(tim_direct15(1, 1, {0x1234}))});
    // Images are named after the package without its ending plus a number, so X.PKG and X.TMZ both
    // lead to X00.BMP. The names are legal on the disc, where the endings keep them apart.
    IsoNode tree = iso_folder("", {iso_folder("DATA", {iso_file("X.PKG;1", package), iso_file("X.TMZ;1", package)})});
    write_file(dir.path + "/game.bin", wrap_mode2(build_iso(tree, "CLASH")));
    const std::string image = dir.path + "/game.bin";
    const RunResult r = run_program(PACO_PROGRAM, {"extract", image, "-o", dir.path + "/out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: " + image + "/DATA/X.PKG and " + image + "/DATA/X.TMZ would both write " + dir.path +
                         "/out/DATA/X00.BMP\npaco: nothing written; --per-package puts each package's images in a "
                         "folder of its own\n");
    EXPECT_EQ(list_files(dir.path + "/out"), std::vector<std::string>{});
}

// ls shows each folder's files before its folders, each folder followed by
// what it holds, and names a folder alike in the table and the JSON.
TEST(DiscReader, LsListsEachFoldersFilesBeforeItsFoldersAndNamesFoldersAlike) {
    TempDir dir;
    Built b;
    write_file(dir.path + "/game.bin", b.bin());
    // Not the order of image.entries, where DATA stands between the two root files: ls puts
    // EMPTY.DAT in front of it. Folders end in a slash, which sets them apart from files without
    // an ending.
    const std::vector<std::string> order = {"README.TXT",     "EMPTY.DAT",      "DATA/",        "DATA/MAP00.PKG",
                                            "DATA/MOVIE.STR", "DATA/SUB/",      "DATA/SUB/DEEP/", "DATA/SUB/DEEP/LAST.TMZ"};
    const RunResult table = run_program(PACO_PROGRAM, {"disc", "ls", "game.bin"}, dir.path);
    ASSERT_EQ(table.exit_code, 0) << table.err;
    std::vector<std::string> shown;
    // Starts at the line end of the heading row. The loop then takes each following line up to its
    // first blank, so it relies on the path being the first column, on names without blanks, and
    // on the table being the last thing printed, with a line end behind it.
    size_t at = table.out.find('\n', table.out.find("\npath ") + 1);
    while (at + 1 < table.out.size()) {
        shown.push_back(table.out.substr(at + 1, table.out.find(' ', at + 1) - at - 1));
        at = table.out.find('\n', at + 1);
    }
    EXPECT_EQ(shown, order) << table.out;
    const RunResult json = run_program(PACO_PROGRAM, {"disc", "ls", "--json", "game.bin"}, dir.path);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    std::vector<std::string> named;
    // Searches the text for the key exactly as it is printed, one blank behind the colon, which
    // keeps the order of the entries. A name with an escaped quote would be cut short; the sample
    // has none.
    for (size_t p = json.out.find("\"path\": \""); p != std::string::npos; p = json.out.find("\"path\": \"", p + 1)) {
        const size_t begin = p + std::string("\"path\": \"").size();
        named.push_back(json.out.substr(begin, json.out.find('"', begin) - begin));
    }
    EXPECT_EQ(named, order) << json.out;
}

// get of "/" copies the whole disc, its folders mirrored; a path or a sheet's
// FILE that differs from a name there only in letter case is named so.
TEST(DiscReader, GetOfTheRootCopiesTheDiscAndLetterCaseGetsAHint) {
    TempDir dir;
    Built b;
    write_file(dir.path + "/game.bin", b.bin());
    const RunResult all = run_program(PACO_PROGRAM, {"disc", "get", "game.bin", "/", "-o", "out"}, dir.path);
    ASSERT_EQ(all.exit_code, 0) << all.err;
    // Looks from the back for the line about "/" itself, as lines about single files may come
    // before it. Folders are not counted: the five are README.TXT, EMPTY.DAT, MAP00.PKG, MOVIE.STR
    // and LAST.TMZ.
    EXPECT_EQ(all.out.substr(all.out.rfind("/: ")), "/: 5 files copied into out\n");
    EXPECT_EQ(list_files(dir.path + "/out"), (std::vector<std::string>{"DATA", "EMPTY.DAT", "README.TXT"}));
    EXPECT_EQ(list_files(dir.path + "/out/DATA/SUB/DEEP"), std::vector<std::string>{"LAST.TMZ"});
    Bytes copied;
    ASSERT_TRUE(read_whole_file(dir.path + "/out/DATA/MAP00.PKG", copied));
    EXPECT_EQ(copied, package_bytes(7));

    // The hint is advice and not a match: the command still fails. For put this matters more,
    // since accepting a near name would replace a file the user did not spell.
    const RunResult lower = run_program(PACO_PROGRAM, {"disc", "get", "game.bin", "data/map00.pkg"}, dir.path);
    EXPECT_EQ(lower.exit_code, 1);
    EXPECT_EQ(lower.err, "paco: game.bin: no file or folder \"data/map00.pkg\" on the disc (DATA/MAP00.PKG differs only "
                         "in letter case)\n");
    write_file(dir.path + "/new.pkg", package_bytes(2));
    const RunResult put = run_program(PACO_PROGRAM, {"disc", "put", "game.bin", "data/Map00.pkg", "new.pkg", "-o", "n.bin"},
                                      dir.path);
    EXPECT_EQ(put.exit_code, 1);
    EXPECT_EQ(put.err, "paco disc put: game.bin: no file \"data/Map00.pkg\" on the disc (DATA/MAP00.PKG differs only in "
                       "letter case); nothing written\n");
    // Nothing on the disc comes close to this name, so the message must end without a hint.
    const RunResult none = run_program(PACO_PROGRAM, {"disc", "get", "game.bin", "DATA/NONE.PKG"}, dir.path);
    EXPECT_EQ(none.err, "paco: game.bin: no file or folder \"DATA/NONE.PKG\" on the disc\n");

    // The sheet says Game.bin while the file is game.bin, which is an error only where the file
    // system tells letter case apart.
    put_text(dir.path + "/game.cue", "FILE \"Game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    DiscImage image;
    std::string error;
    EXPECT_FALSE(open(dir.path + "/game.cue", image, error));
    // Searching backwards from position 0 tests whether the error starts with this text. The
    // system's own reason follows it and is not compared, as its wording is not ours; the next
    // line takes up again at the hint.
    EXPECT_EQ(error.rfind(dir.path + "/game.cue: line 1: cannot open " + dir.path + "/Game.bin: ", 0), 0u) << error;
    EXPECT_EQ(error.substr(error.find(" (")), " (game.bin differs only in letter case)") << error;
}

// Two packages whose images share names (DATA/MAP.PKG's entry 00 and the
// single block DATA/MAP00.TMZ both give MAP00.BMP): with --per-package each
// package's images go to a folder named after the package file, list names
// them so, and import finds them there, from a disc image and from a folder
// of packages alike. The edit is the image another word gives, so the
// round trip's result is known to the byte.
TEST(DiscReader, PerPackageFoldersKeepPackagesWhoseImagesShareNamesApartBothWays) {
    TempDir dir;
    // One pixel in each image, with a different value, so that the BMP files have the same size
    // and name but not the same bytes. An image that ended up in the wrong package is thereby
    // noticed.
    const Bytes map = build_package({stored_block(tim_direct15(1, 1, {0x1234}))});
    const Bytes block = stored_block(tim_direct15(1, 1, {0x0421}));
    IsoNode tree = iso_folder("", {iso_folder("DATA", {iso_file("MAP.PKG;1", map), iso_file("MAP00.TMZ;1", block)})});
    write_file(dir.path + "/game.bin", wrap_mode2(build_iso(tree, "CLASH")));
    ASSERT_TRUE(make_dirs(dir.path + "/pk/DATA"));
    write_file(dir.path + "/pk/DATA/MAP.PKG", map);
    write_file(dir.path + "/pk/DATA/MAP00.TMZ", block);
    // The source of the edit. It is extracted by the program itself, so the BMP has exactly the
    // form that a later extract of the same pixel value must give again.
    write_file(dir.path + "/other.PKG", build_package({stored_block(tim_direct15(1, 1, {0x4321}))}));
    const auto paco = [&dir](const std::vector<std::string> &args) { return run_program(PACO_PROGRAM, args, dir.path); };
    // Records a failure without stopping, because a function that returns a value cannot use
    // ASSERT. A missing file then gives empty bytes.
    const auto bytes = [&dir](const std::string &name) {
        Bytes b;
        EXPECT_TRUE(read_whole_file(dir.path + "/" + name, b)) << name;
        return b;
    };
    ASSERT_EQ(paco({"extract", "other.PKG", "-o", "edit"}).exit_code, 0);
    const Bytes edited = bytes("edit/other00.BMP");

    const RunResult listed = paco({"list", "--per-package", "game.bin"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // The blanks on both sides make this the whole column: the package's file name with its
    // ending, a slash, and the image.
    EXPECT_NE(listed.out.find(" MAP.PKG/MAP00.BMP "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" MAP00.TMZ/MAP00.BMP "), std::string::npos) << listed.out;
    for (const std::string &input : {std::string("game.bin"), std::string("pk")}) {
        SCOPED_TRACE(input);
        // The output is of the same kind as the input, an image for an image and a folder for a
        // folder. The names hold the input's, so that the two rounds do not write into each
        // other's folders.
        const std::string out = "x-" + input, back = input == "pk" ? "pk2" : "new.bin";
        const RunResult extracted = paco({"extract", input, "-o", out, "--per-package"});
        ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
        EXPECT_EQ(list_files(dir.path + "/" + out + "/DATA"), (std::vector<std::string>{"MAP.PKG", "MAP00.TMZ"}));
        // Kept from before the import, to show at the end that the package which was not edited
        // gives the same image again.
        const Bytes tmz_image = bytes(out + "/DATA/MAP00.TMZ/MAP00.BMP");
        // Without this the round trip could pass although import had changed nothing.
        EXPECT_NE(bytes(out + "/DATA/MAP.PKG/MAP00.BMP"), edited);
        write_file(dir.path + "/" + out + "/DATA/MAP.PKG/MAP00.BMP", edited);
        const RunResult imported = paco({"import", input, out, "-o", back, "--per-package"});
        ASSERT_EQ(imported.exit_code, 0) << imported.err << imported.out;
        const RunResult again = paco({"extract", back, "-o", "y-" + input, "--per-package"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(bytes("y-" + input + "/DATA/MAP.PKG/MAP00.BMP"), edited);
        EXPECT_EQ(bytes("y-" + input + "/DATA/MAP00.TMZ/MAP00.BMP"), tmz_image);
    }
    // One package on its own: its images in FOLDER/MAP.PKG.
    const RunResult one = paco({"extract", "pk/DATA/MAP.PKG", "-o", "single", "--per-package"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    write_file(dir.path + "/single/MAP.PKG/MAP00.BMP", edited);
    const RunResult put_back = paco({"import", "pk/DATA/MAP.PKG", "single", "-o", "ONE.PKG", "--per-package"});
    ASSERT_EQ(put_back.exit_code, 0) << put_back.err;
    // Extracted without --per-package on purpose: the image's name then follows the new file, ONE
    // plus 00, directly in the output folder.
    ASSERT_EQ(paco({"extract", "ONE.PKG", "-o", "z"}).exit_code, 0);
    EXPECT_EQ(bytes("z/ONE00.BMP"), edited);
}

TEST(DiscReader, NameRefusals) {
    // True means accepted, that is, an empty refusal. "..." passes because just "." and ".." mean
    // folders, and a leading dot or a blank inside a name does no harm. The name with a zero byte
    // is built with its length, 3, as it would otherwise end after the "A" and be accepted.
    const std::vector<std::pair<std::string, bool>> names = {
        {"MAP00.PKG", true}, {"A B", true}, {"...", true}, {".HIDDEN", true}, {"", false}, {".", false},
        {"..", false}, {"A/B", false}, {"A\\B", false}, {"C:", false}, {std::string("A\0B", 3), false},
        {"A\x7F", false}, {"\x1B[31m", false}};
    for (const auto &n : names) EXPECT_EQ(name_refusal(n.first).empty(), n.second) << n.first;
}

}  // namespace
