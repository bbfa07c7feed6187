// The disc write path on its Windows host (src/platform's files, durability
// and positions) under a real Windows C library: run in an empty working
// folder, it writes sectors in place through the journal (also past 4 GiB,
// in a file left sparse), recovers complete and cut-short journals, and
// copies an image into a new one twice (the second replacing the first),
// checking every result itself. One line per step on standard output; exit code 0
// when all held, 1 with the failed step on standard error.
#include <direct.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_files.h"
#include "host_lock.h"
#include "host_positions.h"
#include "image_copy.h"
#include "sector_journal.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string &step, const std::string &why) {
    fprintf(stderr, "%s: %s\n", step.c_str(), why.c_str());
    exit(1);
}

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * 13 + seed * 7 + i / 251);
    return b;
}

void put(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(b.data(), 1, b.size(), f) != b.size() || fclose(f) != 0)
        fail("setup", "cannot write " + path);
}

Bytes get(const std::string &path) {
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return b;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
        b.insert(b.end(), chunk, chunk + n);
    fclose(f);
    return b;
}

Bytes with(Bytes b, const std::vector<SectorWrite> &writes, size_t file) {
    for (const SectorWrite &w : writes)
        if (w.file == file)
            memcpy(b.data() + w.offset, w.bytes.data(), w.bytes.size());
    return b;
}

void expect(bool held, const std::string &step, const std::string &what) {
    if (!held)
        fail(step, what);
}

// Each file wholly its data track, of raw sectors.
JournalImage journal_of(const std::vector<std::string> &files, const std::vector<uint64_t> &lengths) {
    JournalImage image{"game.cue", journal_path_of(files[0]), {}};
    for (size_t i = 0; i < files.size(); i++) image.files.push_back({files[i], lengths[i], 0, lengths[i], 2352});
    return image;
}

// Locks: many readers or one writer, across handles; none of them keeps
// the program's own streams from reading or writing the file; the journal
// is created only where none is.
void check_locks(const std::string &file) {
    std::string error;
    FileLock writer, reader, second;
    expect(lock_file(file, LockMode::exclusive, writer, error) == LockResult::locked, "locks", error);
    expect(lock_file(file, LockMode::shared, reader, error) == LockResult::busy, "locks", "a reader got past a writer");
    FILE *f = fopen(file.c_str(), "r+b");
    uint8_t byte = 0;
    expect(f != nullptr && fread(&byte, 1, 1, f) == 1 && fseek(f, 0, SEEK_SET) == 0 && fwrite(&byte, 1, 1, f) == 1 &&
               fclose(f) == 0,
           "locks", "the locked file cannot be read and written through a stream");
    writer = FileLock{};
    expect(lock_file(file, LockMode::shared, reader, error) == LockResult::locked &&
               lock_file(file, LockMode::shared, second, error) == LockResult::locked,
           "locks", "two readers: " + error);
    expect(lock_file(file, LockMode::exclusive, writer, error) == LockResult::busy, "locks", "a writer got past readers");
    second = FileLock{};
    expect(relock_file(reader, LockMode::exclusive, error) == LockResult::locked, "locks", "relock: " + error);
    expect(lock_file(file, LockMode::shared, second, error) == LockResult::busy, "locks", "a reader got past the relock");
    reader = FileLock{};
    FILE *created = nullptr;
    bool existed = false;
    expect(create_new_file("new.txt", created, existed, error) && fclose(created) == 0, "locks", error);
    expect(!create_new_file("new.txt", created, existed, error) && existed, "locks", "created over a file");
    remove("new.txt");
    expect(!is_read_only(file) && !is_link(file), "locks", "a plain file counts as read-only or a link");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    expect(is_read_only(file) && !track_write_refusal(file).empty(), "locks", "the read-only attribute not seen");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    printf("locks: one writer or many readers, streams unhindered, journal created only where none is\n");
}

const std::string sheet_text = "FILE \"game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                               "FILE \"game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";

}  // namespace

int main() {
    const std::vector<std::string> files = {"game (Track 1).bin", "game (Track 2).bin"};
    const Bytes before[] = {pattern(20 * 2352, 1), pattern(5 * 2352, 2)};
    put("game.cue", Bytes(sheet_text.begin(), sheet_text.end()));
    put(files[0], before[0]);
    put(files[1], before[1]);
    const std::vector<SectorWrite> writes = {{0, 3 * 2352, pattern(2352, 3)},
                                             {0, 19 * 2352, pattern(2352, 4)},
                                             {1, 0, pattern(2352, 5)}};
    std::string error;
    const JournalImage image = journal_of(files, {before[0].size(), before[1].size()});
    check_locks(files[0]);

    // In place, journaled.
    expect(write_sectors_journaled(image, writes, error), "journaled write", error);
    expect(get(files[0]) == with(before[0], writes, 0) && get(files[1]) == with(before[1], writes, 1),
           "journaled write", "the sectors did not land");
    expect(!path_exists(image.journal), "journaled write", "the journal was left");
    printf("journaled write: 3 sectors written, journal removed\n");

    // A complete journal and a part-written image: the old sectors go back.
    put(files[0], before[0]);
    put(files[1], before[1]);
    std::vector<SectorWrite> old = writes;
    for (SectorWrite &w : old)
        memcpy(w.bytes.data(), before[w.file].data() + w.offset, w.bytes.size());
    const Bytes journal = journal_bytes(image, old);
    put(image.journal, journal);
    put(files[0], with(before[0], {writes[0]}, 0));
    JournalRecovery recovery;
    expect(recover_interrupted_write(image, image.journal, recovery, error), "roll back", error);
    expect(recovery.outcome == JournalRecovery::rolled_back && recovery.sectors == 3, "roll back", recovery.message);
    expect(get(files[0]) == before[0] && get(files[1]) == before[1], "roll back", "the image is not as before");
    expect(!path_exists(image.journal), "roll back", "the journal was left");
    printf("roll back: %s\n", recovery.message.c_str());

    // A journal cut short: removed, the image untouched.
    put(image.journal, Bytes(journal.begin(), journal.begin() + 3000));
    expect(recover_interrupted_write(image, image.journal, recovery, error), "cut-short journal", error);
    expect(recovery.outcome == JournalRecovery::incomplete_removed, "cut-short journal", recovery.message);
    expect(get(files[0]) == before[0] && !path_exists(image.journal), "cut-short journal",
           "the image changed or the journal stayed");
    printf("cut-short journal: removed\n");

    // Past 4 GiB: a sparse track file, a sector written at its end.
    {
        const uint64_t far_offset = (uint64_t{4} << 30) + 2352 * 7;
        FILE *f = fopen("far.bin", "wb");
        if (f == nullptr || !seek_to(f, far_offset, error) || fwrite(before[0].data(), 1, 2352, f) != 2352)
            fail("far sector", "cannot make far.bin: " + error);
        fclose(f);
        const std::vector<SectorWrite> far_write = {{0, far_offset, pattern(2352, 6)}};
        // One sector of data track there, at its end.
        JournalImage far_image = journal_of({"far.bin"}, {far_offset + 2352});
        far_image.files[0].data_begin = far_offset;
        expect(write_sectors_journaled(far_image, far_write, error), "far sector", error);
        f = fopen("far.bin", "rb");
        Bytes back(2352);
        uint64_t length = 0;
        expect(f != nullptr && file_length(f, length, error) && length == far_offset + 2352 &&
                   seek_to(f, far_offset, error) && fread(back.data(), 1, back.size(), f) == back.size(),
               "far sector", "cannot read it back " + error);
        fclose(f);
        expect(back == far_write[0].bytes, "far sector", "wrong bytes at the far_offset sector");
        remove("far.bin");
        printf("far sector: written at byte %llu\n", static_cast<unsigned long long>(far_offset));
    }

    // A new image, twice: the second replaces the first.
    _mkdir("out");
    const ImageFiles input{"game.cue", true, files};
    std::vector<std::string> written;
    // The second round sets the first one's files aside, renames the new
    // ones over them and removes them.
    const auto no_check = [](const StagedImage &, std::string &) { return true; };
    for (int round = 0; round < 2; round++) {
        const std::vector<SectorWrite> changed = {{0, 2352, pattern(2352, 10 + round)}};
        expect(write_image_copy(input, changed, "out\\copy.cue", no_check, written, error), "copy", error);
        expect(written.size() == 3 && written[0] == "out\\copy (Track 1).bin", "copy", "unexpected names");
        expect(get(written[0]) == with(before[0], changed, 0) && get(written[1]) == before[1], "copy",
               "wrong track bytes");
        expect(get("out\\copy.cue").size() == sheet_text.size(), "copy", "wrong sheet");
    }
    expect(same_file("out\\copy.cue", "out/../out/copy.cue"), "copy", "same file not seen");
    expect(!write_image_copy(input, {}, "game.cue", no_check, written, error) &&
               error.find("is a file of the image being copied") != std::string::npos,
           "copy over the input", error);
    printf("copy: %s, %s, %s\n", "out\\copy (Track 1).bin", "out\\copy (Track 2).bin", "out\\copy.cue");
    return 0;
}
