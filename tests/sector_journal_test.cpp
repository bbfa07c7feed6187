// Sectors written in place through the rollback journal: the writes land
// and the journal goes; refused writes change nothing; a complete journal
// left by a cut-short write puts every old sector back; an incomplete one
// (cut anywhere, or damaged) is removed with the image untouched; and a
// writer killed at random moments leaves, after recovery, an image exactly
// as before or exactly as after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "disc_support.h"
#include "sector_journal.h"

namespace {

JournalImage journal_of(const std::string &opened, const std::vector<std::string> &files) {
    JournalImage image{opened, journal_path_of(files[0]), {}};
    for (const std::string &f : files) {
        const uint64_t length = std::filesystem::exists(f) ? std::filesystem::file_size(f) : 0;
        const uint32_t size = f.size() > 4 && f.compare(f.size() - 4, 4, ".iso") == 0 ? 2048 : 2352;
        image.files.push_back({f, length, 0, length, size});
    }
    return image;
}

// Two track files, a BIN of raw sectors and an ISO-sized one, and writes
// into both.
struct Image {
    TempFolder dir;
    std::string cue;
    std::vector<std::string> files;
    std::vector<Bytes> before;
    std::vector<SectorWrite> writes;
    std::vector<Bytes> after;

    Image(size_t sectors_per_file = 40, size_t writes_per_file = 6) {
        cue = dir.file("game.cue");
        write_file(cue, Bytes{'F', 'I', 'L', 'E'});
        files = {dir.file("game (Track 1).bin"), dir.file("game (Track 2).iso")};
        const size_t sizes[] = {2352, 2048};
        for (size_t f = 0; f < files.size(); f++) {
            before.push_back(varied_bytes(sectors_per_file * sizes[f], static_cast<uint32_t>(f + 1)));
            after.push_back(before.back());
            for (size_t k = 0; k < writes_per_file; k++) {
                const size_t sector = (k * 7 + f) % sectors_per_file;
                SectorWrite w{f, sector * sizes[f], varied_bytes(sizes[f], static_cast<uint32_t>(100 + k + 50 * f))};
                std::copy(w.bytes.begin(), w.bytes.end(), after[f].begin() + static_cast<std::ptrdiff_t>(w.offset));
                writes.push_back(w);
            }
        }
        reset();
    }
    // The image as its journal sees it: each file wholly its data track.
    JournalImage journal() const { return journal_of(cue, files); }
    void reset() const {
        for (size_t f = 0; f < files.size(); f++)
            write_file(files[f], before[f]);
    }
    std::vector<Bytes> now() const {
        std::vector<Bytes> out;
        for (const std::string &f : files)
            out.push_back(read_file(f));
        return out;
    }
    // The old sectors, as the journal saves them.
    std::vector<SectorWrite> old_sectors() const {
        std::vector<SectorWrite> old = writes;
        for (SectorWrite &w : old)
            std::copy_n(before[w.file].begin() + static_cast<std::ptrdiff_t>(w.offset), w.bytes.size(),
                        w.bytes.begin());
        return old;
    }
    // The first `n` writes made by hand, as a writer cut short would leave them.
    void apply_first(size_t n) const {
        std::vector<Bytes> files_now = now();
        for (size_t i = 0; i < n; i++) {
            const SectorWrite &w = writes[i];
            std::copy(w.bytes.begin(), w.bytes.end(), files_now[w.file].begin() + static_cast<std::ptrdiff_t>(w.offset));
        }
        for (size_t f = 0; f < files.size(); f++)
            write_file(files[f], files_now[f]);
    }
};

TEST(Journal, WritesLandAndTheJournalGoes) {
    const Image image;
    std::string error;
    ASSERT_TRUE(write_sectors_journaled(image.journal(), image.writes, error)) << error;
    EXPECT_EQ(image.now(), image.after);
    EXPECT_FALSE(file_exists(image.journal().journal));
    JournalRecovery recovery;
    ASSERT_TRUE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error)) << error;
    EXPECT_EQ(recovery.outcome, JournalRecovery::no_journal);
    EXPECT_TRUE(recovery.message.empty());
}

TEST(Journal, RefusedWritesChangeNothing) {
    struct Case {
        const char *name;
        SectorWrite write;
        const char *says;
    };
    const Case cases[] = {
        {"past the end", {0, 40 * 2352, Bytes(2352)}, "no sector at byte 94080"},
        {"across the end", {1, 40 * 2048 - 100, Bytes(2048)}, "no sector at byte"},
        {"odd size", {0, 0, Bytes(2336)}, "a sector of 2336 bytes"},
        {"no such file", {2, 0, Bytes(2048)}, "track file 3 of 2"},
        {"overlapping", {0, 6 * 2352 + 10, Bytes(2352)}, "two sectors written over byte"},
    };
    for (const Case &c : cases) {
        const Image image;
        std::vector<SectorWrite> writes = image.writes;  // first write of file 0 is sector 0, then 7, ...
        writes.push_back(c.write);
        if (std::string(c.name) == "overlapping")
            writes.back().offset = 7 * 2352 + 10;
        std::string error;
        EXPECT_FALSE(write_sectors_journaled(image.journal(), writes, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(image.now(), image.before) << c.name;
        EXPECT_FALSE(file_exists(image.journal().journal)) << c.name;
    }
}

TEST(Journal, NoWritesTouchNothing) {
    const Image image;
    std::string error;
    ASSERT_TRUE(write_sectors_journaled(image.journal(), {}, error)) << error;
    EXPECT_EQ(image.now(), image.before);
    EXPECT_FALSE(file_exists(image.journal().journal));
}

// The journal is created only where none is (O_EXCL): one that is there
// stays as it is.
TEST(Journal, JournalLeftBehindRefusesTheNextWrite) {
    const Image image;
    const Bytes journal = journal_bytes(image.journal(), image.old_sectors());
    write_file(image.journal().journal, journal);
    std::string error;
    EXPECT_FALSE(write_sectors_journaled(image.journal(), image.writes, error));
    EXPECT_NE(error.find("recover it first"), std::string::npos) << error;
    EXPECT_EQ(image.now(), image.before);
    EXPECT_EQ(read_file(image.journal().journal), journal);
}

// A writer cut short after its journal was complete: any number of its
// sectors written, even all of them. Recovery puts the old ones back.
TEST(Journal, CompleteJournalPutsEveryOldSectorBack) {
    const Image image;
    for (size_t written = 0; written <= image.writes.size(); written++) {
        image.reset();
        write_file(image.journal().journal, journal_bytes(image.journal(), image.old_sectors()));
        image.apply_first(written);
        JournalRecovery recovery;
        std::string error;
        ASSERT_TRUE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error)) << error;
        EXPECT_EQ(recovery.outcome, JournalRecovery::rolled_back);
        EXPECT_EQ(recovery.sectors, image.writes.size());
        EXPECT_NE(recovery.message.find("put back"), std::string::npos) << recovery.message;
        EXPECT_EQ(image.now(), image.before) << written << " sectors written";
        EXPECT_FALSE(file_exists(image.journal().journal));
    }
}

// A writer cut short while writing its journal: the image is untouched and
// the journal, cut anywhere, is incomplete: at every byte of its head and
// its tail, and every 61st byte between (each recovery syncs the folder).
TEST(Journal, JournalCutAnywhereIsRemovedAndImageUntouched) {
    const Image image(8, 2);
    const Bytes journal = journal_bytes(image.journal(), image.old_sectors());
    for (size_t length = 0; length < journal.size(); length++) {
        if (length > 80 && length + 80 < journal.size() && length % 61 != 0)
            continue;
        write_file(image.journal().journal, Bytes(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(length)));
        JournalRecovery recovery;
        std::string error;
        ASSERT_TRUE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error)) << error;
        ASSERT_EQ(recovery.outcome, JournalRecovery::incomplete_removed) << "cut at " << length;
        ASSERT_FALSE(file_exists(image.journal().journal));
    }
    EXPECT_EQ(image.now(), image.before);
}

// What a cut-short write may leave in place of the journal's bytes (the
// version field aside): a byte changed, or a run of zeros the length of the file system's block.
TEST(Journal, DamagedOrZeroFilledJournalIsIncomplete) {
    const Image image(8, 2);
    const Bytes journal = journal_bytes(image.journal(), image.old_sectors());
    std::vector<Bytes> damaged;
    for (size_t at = 0; at < journal.size(); at += at < 64 ? 1 : 41) {
        if (at >= 12 && at < 16) continue;  // the version: another one is refused (below)
        damaged.push_back(journal);
        damaged.back()[at] ^= 0x20;
    }
    for (size_t at = 0; at + 512 <= journal.size(); at += 512) {
        damaged.push_back(journal);
        std::fill_n(damaged.back().begin() + static_cast<std::ptrdiff_t>(at), 512, 0);
    }
    damaged.push_back(Bytes(journal.size(), 0));
    for (const Bytes &d : damaged) {
        image.apply_first(0);
        write_file(image.journal().journal, d);
        JournalRecovery recovery;
        std::string error;
        ASSERT_TRUE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error)) << error;
        ASSERT_EQ(recovery.outcome, JournalRecovery::incomplete_removed);
        EXPECT_NE(recovery.message.find("removed"), std::string::npos);
    }
    EXPECT_EQ(image.now(), image.before);
}

TEST(Journal, CompleteJournalWithTrackFileGoneIsKept) {
    const Image image;
    const Bytes journal = journal_bytes(image.journal(), image.old_sectors());
    write_file(image.journal().journal, journal);
    std::filesystem::remove(image.files[1]);
    JournalRecovery recovery;
    std::string error;
    EXPECT_FALSE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error));
    EXPECT_NE(error.find("game (Track 2).iso"), std::string::npos) << error;
    EXPECT_EQ(read_file(image.journal().journal), journal);
}

// A journal that came with an image from elsewhere may name any file; only
// the image's own track files are written to.
TEST(Journal, JournalNamingAnotherFileIsRefusedAndKept) {
    const Image image;
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("notes.txt");
    const Bytes victim_bytes = varied_bytes(4096, 77);
    write_file(victim, victim_bytes);
    std::vector<std::string> named = image.files;
    named.push_back(victim);
    std::vector<SectorWrite> old = image.old_sectors();
    old.push_back({2, 0, Bytes(2048, 0x41)});
    const Bytes journal = journal_bytes(journal_of(image.cue, named), old);
    write_file(image.journal().journal, journal);
    image.apply_first(2);
    const std::vector<Bytes> part_written = image.now();

    JournalRecovery recovery;
    std::string error;
    EXPECT_FALSE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error));
    EXPECT_NE(error.find("none of the image's track files"), std::string::npos) << error;
    EXPECT_EQ(read_file(victim), victim_bytes);
    EXPECT_EQ(image.now(), part_written);
    EXPECT_EQ(read_file(image.journal().journal), journal);
}

// The journal names track files relative to its own folder, so a folder
// moved between the cut-short write and the recovery is no obstacle.
TEST(Journal, RecoveryFindsTrackFilesAfterTheFolderMoved) {
    TempFolder outer;
    const std::string old_folder = outer.file("before"), new_folder = outer.file("after");
    std::filesystem::create_directory(old_folder);
    const std::vector<std::string> files = {old_folder + "/track.bin"};
    const Bytes before = varied_bytes(4 * 2352, 9);
    write_file(files[0], before);
    const std::vector<SectorWrite> old = {{0, 2352, Bytes(before.begin() + 2352, before.begin() + 2 * 2352)}};
    const JournalImage before_move = journal_of(files[0], files);
    write_file(before_move.journal, journal_bytes(before_move, old));
    Bytes changed = before;
    std::fill_n(changed.begin() + 2352, 2352, 0xEE);
    write_file(files[0], changed);

    std::filesystem::rename(old_folder, new_folder);
    JournalRecovery recovery;
    std::string error;
    const JournalImage moved = journal_of(new_folder + "/track.bin", {new_folder + "/track.bin"});
    ASSERT_TRUE(recover_interrupted_write(moved, moved.journal, recovery, error)) << error;
    EXPECT_EQ(recovery.outcome, JournalRecovery::rolled_back);
    EXPECT_EQ(read_file(new_folder + "/track.bin"), before);
}

// The writer run in a child process and killed after a random delay,
// spread over the time a whole write takes, again and again within a few
// seconds; after each kill, recovery. The image must be as before or as
// after, byte for byte, never in between.
TEST(Journal, WriterKilledAtRandomMomentsLeavesBeforeOrAfter) {
    const Image image(200, 24);
    auto run_child = [&image]() -> pid_t {
        const pid_t pid = fork();
        if (pid == 0) {
            std::string error;
            _exit(write_sectors_journaled(image.journal(), image.writes, error) ? 0 : 1);
        }
        return pid;
    };

    // How long a whole write takes here.
    const auto start = std::chrono::steady_clock::now();
    const pid_t timed = run_child();
    ASSERT_GT(timed, 0);
    int status = 0;
    ASSERT_EQ(waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(image.now(), image.after);

    const uint32_t seed = 20261220;
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay_us(0, whole.count() * 5 / 4 + 1);
    const auto budget = std::chrono::seconds(3);
    const auto began = std::chrono::steady_clock::now();
    int runs = 0, ended_before = 0, ended_after = 0, rolled_back = 0, incomplete = 0;
    while (runs < 400 && std::chrono::steady_clock::now() - began < budget) {
        image.reset();
        const long long delay = delay_us(random);
        const pid_t pid = run_child();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        runs++;

        JournalRecovery recovery;
        std::string error;
        ASSERT_TRUE(recover_interrupted_write(image.journal(), image.journal().journal, recovery, error)) << error;
        rolled_back += recovery.outcome == JournalRecovery::rolled_back;
        incomplete += recovery.outcome == JournalRecovery::incomplete_removed;
        ASSERT_FALSE(file_exists(image.journal().journal));
        const std::vector<Bytes> now = image.now();
        const bool before = now == image.before, after = now == image.after;
        ended_before += before;
        ended_after += after;
        ASSERT_TRUE(before || after) << "seed " << seed << ", run " << runs << ", killed after " << delay
                                     << " us: the image is neither as before nor as after";
    }
    std::cout << "seed " << seed << ": a whole write takes " << whole.count() << " us; " << runs
              << " runs killed: " << ended_before << " as before (" << rolled_back << " rolled back, "
              << incomplete << " incomplete journals removed), " << ended_after << " as after\n";
}

}  // namespace
