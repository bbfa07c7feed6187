// The write path's parts together on an image the disc reader opens: a
// file's sectors made anew with the sector builders and written in place
// through the journal, or into a new image by the copier, then read back
// by the reader and by libcdio's cd-read, every sector judged by the
// checker. A missing cd-read skips the libcdio half, or fails it under
// CI=true.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "disc_image.h"
#include "disc_support.h"
#include "free_space.h"
#include "harness.h"
#include "image_copy.h"
#include "sector_check.h"
#include "sector_journal.h"

namespace {

// A one-file CUE sheet over a Mode 2 BIN with two files; DATA.BIN is 3
// sectors long and OTHER.TXT behind it.
struct Disc {
    // Declared before the paths so that it exists when the constructor body asks it for file
    // names; members are destroyed in reverse order, so it also goes last.
    TempFolder dir;
    std::string cue, bin;
    // 5000 bytes fill two Form 1 sectors of 2048 bytes and leave 904 for a third. The tests take
    // their replacement's length from this field.
    Bytes old_data = varied_bytes(5000, 1);
    Disc() {
        IsoNode root = iso_folder("", {iso_file("DATA.BIN;1", old_data), iso_file("OTHER.TXT;1", varied_bytes(300, 2))});
        // The free-space test depends on the 4: it expects a free run of 4 sectors behind the
        // files and none of 5.
        const Bytes iso = build_iso(root, "WRITETEST", 4);
        cue = dir.file("game.cue");
        bin = dir.file("game.bin");
        write_file(bin, wrap_mode2(iso));
        // The sheet names the BIN without a folder, so both files have to lie side by side. Index
        // 00:00:00 starts the track at the BIN's first byte.
        const std::string sheet = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        write_file(cue, Bytes(sheet.begin(), sheet.end()));
    }
};

// A failed open is recorded here with its reason, and the result is returned so that a caller can
// stop its test with ASSERT_TRUE.
bool open_image(const std::string &path, DiscImage &image) {
    std::string error;
    const bool ok = open_disc_image(path, image, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// A path that isn't found fails the test and gives empty bytes, so the negative index never
// reaches the entries.
Bytes entry_bytes(const DiscImage &image, const std::string &path) {
    const int at = find_entry(image, path);
    EXPECT_GE(at, 0) << path;
    Bytes out;
    std::string error;
    if (at < 0)
        return out;
    // The reader hands over the file in pieces; the callback appends each one and returns true to
    // go on.
    EXPECT_TRUE(read_entry_bytes(
        image, image.entries[static_cast<size_t>(at)],
        [&out](const uint8_t *b, size_t n, std::string &) {
            out.insert(out.end(), b, b + n);
            return true;
        },
        error))
        << error;
    return out;
}

// The file's sectors with new data of the same length: each built from its
// old subheader, the last keeping its end-of-file marks.
std::vector<SectorWrite> new_sectors_for(const DiscImage &image, const std::string &path, const Bytes &data) {
    // The path must be in the image and the data as long as the entry, because the loop runs over
    // the entry's sectors and not over the data's length.
    const DiscEntry &e = image.entries[static_cast<size_t>(find_entry(image, path))];
    const Track &track = image.tracks[image.data_track];
    const Bytes bin = read_file(image.files[track.file].path);
    std::vector<SectorWrite> writes;
    for (uint32_t k = 0; k < e.sectors; k++) {
        const uint32_t lba = e.lba + k;
        // Widened to 64 bits before multiplying, so a far sector's byte offset can't wrap. For a
        // track at LBA 0 and offset 0, LBA 20 gives 20 * 2352 = 47040.
        const uint64_t offset = track.file_offset + uint64_t{lba - track.first_lba} * raw_sector_size;
        const uint8_t *old = bin.data() + offset;
        // Zeroed for each sector, so the last one is padded: with 5000 bytes, sector 2 takes 904
        // bytes of data and keeps 1144 zeros.
        uint8_t chunk[form1_data_size] = {};
        const size_t from = size_t{k} * form1_data_size;
        std::memcpy(chunk, data.data() + from, std::min<size_t>(form1_data_size, data.size() - from));
        SectorWrite w{track.file, offset, Bytes(raw_sector_size)};
        // In a raw Mode 2 sector, 12 sync bytes and a 4-byte header come first, so the subheader
        // starts at byte 16.
        const Subheader sub{old[16], old[17], old[18], old[19]};
        EXPECT_TRUE(build_form1_sector(w.bytes.data(), lba, sub, chunk));
        if (k + 1 == e.sectors) {
            EXPECT_TRUE(mark_last_sector(w.bytes.data()));
        }
        writes.push_back(w);
    }
    return writes;
}

std::vector<std::string> track_paths(const DiscImage &image) {
    std::vector<std::string> paths;
    for (const TrackFile &f : image.files)
        paths.push_back(f.path);
    return paths;
}

void expect_every_sector_sound(const std::string &bin) {
    const Bytes b = read_file(bin);
    // The BIN must be a whole number of raw sectors, since each check starts at a full sector's
    // offset. The track starts with the file, so the index also serves as the sector's address.
    for (size_t i = 0; i * raw_sector_size < b.size(); i++) {
        const SectorCheck c = check_sector(b.data() + i * raw_sector_size, static_cast<long long>(i));
        EXPECT_TRUE(sector_is_sound(c)) << bin << " sector " << i << ": " << describe_faults(c);
    }
}

// libcdio's reading of Form 1 sectors through the sheet.
void expect_libcdio_reads(const std::string &cue, uint32_t lba, const Bytes &data, const std::string &scratch) {
    if (access("/usr/bin/cd-read", X_OK) != 0) {
        if (under_ci())
            ADD_FAILURE() << "cd-read is missing (install libcdio-utils; required under CI=true)";
        else
            std::cout << "SKIPPED the libcdio half: install libcdio-utils\n";
        return;
    }
    // Rounded up to whole sectors: (5000 + 2047) / 2048 gives 3.
    const uint32_t sectors = static_cast<uint32_t>((data.size() + form1_data_size - 1) / form1_data_size);
    const RunResult r = run_program("/usr/bin/cd-read", {"--no-header", "-c", cue, "-m", "m2f1", "-s",
                                                         std::to_string(lba), "-n", std::to_string(sectors), "-o", scratch});
    // An ASSERT here leaves this helper alone; the calling test carries on after it.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes got = read_file(scratch);
    // Checked before the resize, which would otherwise fill up a short output with zeros. Whole
    // sectors come back, 6144 bytes for 5000, so the padding is cut off before comparing.
    ASSERT_GE(got.size(), data.size());
    got.resize(data.size());
    EXPECT_EQ(got, data);
}

TEST(DiscWrite, FileRewrittenInPlaceReadsBackEverywhere) {
    const Disc disc;
    DiscImage image;
    ASSERT_TRUE(open_image(disc.cue, image));
    // The length stays the same, so the file keeps its sectors and its directory record still
    // fits; the new seed makes the content differ from the old.
    const Bytes new_data = varied_bytes(disc.old_data.size(), 3);
    const std::vector<SectorWrite> writes = new_sectors_for(image, "DATA.BIN", new_data);
    ASSERT_EQ(writes.size(), 3u);
    // The LBA and the journal's view are both taken while the image is open, because the reset
    // below empties it.
    const uint32_t lba = image.entries[static_cast<size_t>(find_entry(image, "DATA.BIN"))].lba;
    const JournalImage journal = journal_image_of(image);
    image = DiscImage{};  // closes the track files

    std::string error;
    ASSERT_TRUE(write_sectors_journaled(journal, writes, error)) << error;
    // Opened afresh, so the bytes compared come from the files as written and not from the earlier
    // image's state.
    DiscImage again;
    ASSERT_TRUE(open_image(disc.cue, again));
    EXPECT_EQ(entry_bytes(again, "DATA.BIN"), new_data);
    // OTHER.TXT starts right behind the rewritten sectors, so a write running too far would show
    // here.
    EXPECT_EQ(entry_bytes(again, "OTHER.TXT"), varied_bytes(300, 2));
    expect_every_sector_sound(disc.bin);
    expect_libcdio_reads(disc.cue, lba, new_data, disc.dir.file("read.out"));
}

TEST(DiscWrite, CopyWithFileChangedReadsBackAndInputStays) {
    const Disc disc;
    // Taken before anything is written, for the byte-by-byte comparison at the end.
    const Bytes input_before = read_file(disc.bin);
    DiscImage image;
    ASSERT_TRUE(open_image(disc.cue, image));
    const Bytes new_data = varied_bytes(disc.old_data.size(), 4);
    const std::vector<SectorWrite> writes = new_sectors_for(image, "DATA.BIN", new_data);
    const uint32_t lba = image.entries[static_cast<size_t>(find_entry(image, "DATA.BIN"))].lba;
    const ImageFiles input{disc.cue, true, track_paths(image)};

    const std::string output = disc.dir.file("copy.cue");
    std::vector<std::string> written;
    std::string error;
    bool checked = false;  // the staged image read as it will be read in place
    // Runs inside write_image_copy on the staged image. The flag starts false, so the later
    // EXPECT_TRUE also proves that this callback was called.
    const auto check = [&](const StagedImage &staged, std::string &why) {
        DiscImage opened;
        // The sheet is parsed from its text together with the staged output, as no sheet stands at
        // the output path yet.
        checked = open_disc_sheet_text(staged.sheet_text, staged.output, opened, why);
        EXPECT_TRUE(checked) << why;
        if (checked) {
            EXPECT_EQ(entry_bytes(opened, "DATA.BIN"), new_data);
        }
        // The output sheet must not appear before the check has returned.
        EXPECT_FALSE(file_exists(output));
        return checked;
    };
    ASSERT_TRUE(write_image_copy(input, writes, output, check, written, error)) << error;
    EXPECT_TRUE(checked);
    ASSERT_EQ(written.size(), 2u);
    // The BIN is listed first and takes its name from the output sheet: copy.cue gives copy.bin.
    EXPECT_EQ(written[0], disc.dir.file("copy.bin"));
    DiscImage copy;
    ASSERT_TRUE(open_image(output, copy));
    EXPECT_EQ(entry_bytes(copy, "DATA.BIN"), new_data);
    EXPECT_EQ(entry_bytes(copy, "OTHER.TXT"), varied_bytes(300, 2));
    expect_every_sector_sound(written[0]);
    expect_libcdio_reads(output, lba, new_data, disc.dir.file("read.out"));
    EXPECT_EQ(read_file(disc.bin), input_before);
}

// The reader's map of sectors in use, as the free-space finder takes it:
// DATA.BIN has OTHER.TXT right behind it, OTHER.TXT the padding.
TEST(DiscWrite, FreeSpaceFromTheReadersMap) {
    const Disc disc;
    DiscImage image;
    ASSERT_TRUE(open_image(disc.cue, image));
    std::vector<SectorSpan> used;
    for (const SectorSpan &r : image.used)
        used.push_back({r.first, r.count});
    const Track &track = image.tracks[image.data_track];
    const SectorMap map = make_sector_map(track.first_lba, track.sector_count, used);
    const DiscEntry &data = image.entries[static_cast<size_t>(find_entry(image, "DATA.BIN"))];
    const DiscEntry &other = image.entries[static_cast<size_t>(find_entry(image, "OTHER.TXT"))];
    // The next expectation rests on this: with a gap between the two files, the run behind
    // DATA.BIN would not be empty.
    ASSERT_EQ(other.lba, data.lba + data.sectors);
    EXPECT_EQ(free_run_after(map, {data.lba, data.sectors}).count, 0u);
    const SectorSpan behind_other = free_run_after(map, {other.lba, other.sectors});
    // OTHER.TXT's 300 bytes take one sector, so the free run starts one past its LBA and reaches
    // the track's end.
    EXPECT_EQ(behind_other.first, other.lba + 1);
    EXPECT_EQ(behind_other.end(), track.end_lba());
    SectorSpan run;
    ASSERT_TRUE(first_free_run(map, 4, run));
    EXPECT_EQ(run.first, other.lba + 1);
    // Together with the search for 4, this pins the longest free run at exactly 4 sectors.
    EXPECT_FALSE(first_free_run(map, 5, run));
}

}  // namespace
