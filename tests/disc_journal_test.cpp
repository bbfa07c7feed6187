// One journal per image and one writer at a time, run as the user runs
// paco: a journal a cut-short write left is found and settled whichever way
// the image is opened (its sheet, another sheet, its BIN), also one of the
// previous release; a journal that cannot be trusted is refused and kept;
// a lock another command holds refuses the image; two writers side by side
// leave one's result; nothing is written through a link or into a read-only
// image; and an interrupt says what it leaves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "disc_edit_support.h"
#include "disc_fixture.h"
#include "host_lock.h"
#include "paco_common.h"
#include "sector_check.h"
#include "sector_journal.h"

namespace {

constexpr size_t sector = 2352;

// The disc, its edit imported once to learn the result, and the image put
// back as it was.
struct Edited {
    Disc d;
    Bytes before, after;
    Edited() {
        extract_and_edit(d);
        before = read_file(d.bin);
        const RunResult r = paco({"import", d.cue, d.folder, "--in-place"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        after = read_file(d.bin);
        EXPECT_NE(after, before);
        write_file(d.bin, before);
    }
    // The sectors the edit (or another result) changes, as they were.
    std::vector<SectorWrite> old_sectors() const { return old_sectors(after); }
    std::vector<SectorWrite> old_sectors(const Bytes &result) const {
        std::vector<SectorWrite> old;
        for (size_t at = 0; at < before.size(); at += sector)
            if (!std::equal(before.begin() + static_cast<long>(at), before.begin() + static_cast<long>(at + sector),
                            result.begin() + static_cast<long>(at)))
                old.push_back({0, at, Bytes(before.begin() + static_cast<long>(at),
                                            before.begin() + static_cast<long>(at + sector))});
        return old;
    }
    std::string sheet(const std::string &name) const {
        write_file(d.file(name), read_file(d.cue));
        return d.file(name);
    }
};

JournalImage journal_of(const std::string &opened) {
    DiscImage tracks;
    std::string error;
    EXPECT_TRUE(open_disc_tracks(opened, tracks, error)) << error;
    return journal_image_of(tracks);
}

// A journal of the previous release, as it wrote one: every entry naming
// its file, with a checksum of its own.
Bytes first_release_journal(const std::string &journal, const std::string &track, const std::vector<SectorWrite> &old) {
    const auto checksum = [](const uint8_t *bytes, size_t n) { return ~edc_of(bytes, n, 0xFFFFFFFFu); };
    Bytes out = {'P', 'A', 'C', 'O', '-', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
    append_le(out, 1, 4);
    append_le(out, old.size(), 4);
    const std::string name = std::filesystem::path(track).filename().string();
    EXPECT_EQ(std::filesystem::path(journal).parent_path(), std::filesystem::path(track).parent_path());
    for (const SectorWrite &w : old) {
        const size_t start = out.size();
        out.push_back(1);
        append_le(out, name.size(), 2);
        out.insert(out.end(), name.begin(), name.end());
        append_le(out, w.offset, 8);
        append_le(out, w.bytes.size(), 4);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        append_le(out, checksum(out.data() + start, out.size() - start), 4);
    }
    const size_t body = out.size();
    const uint32_t check = checksum(out.data(), body);
    out.insert(out.end(), {'D', 'O', 'N', 'E'});
    append_le(out, body, 8);
    append_le(out, check, 4);
    return out;
}

void expect_sound(const Bytes &image) {
    for (size_t s = 0; s * sector < image.size(); s++) {
        const SectorCheck c = check_sector(image.data() + s * sector, static_cast<long long>(s));
        ASSERT_TRUE(sector_is_sound(c)) << "sector " << s << ": " << describe_faults(c);
    }
}

// A write through one way in cut short with its journal standing (every new
// sector written, the journal not yet removed); the image is then opened by
// another. It is put back, and the journal goes.
TEST(DiscJournal, CutShortWriteIsSettledWhicheverWayTheImageIsOpened) {
    struct Case {
        const char *name;
        std::string written_by, opened_by;
    };
    const Edited e;
    const std::string other = e.sheet("other.cue");
    for (const Case &c : {Case{"sheet, then BIN", e.d.cue, e.d.bin}, Case{"BIN, then sheet", e.d.bin, e.d.cue},
                          Case{"sheet, then another sheet", e.d.cue, other}}) {
        SCOPED_TRACE(c.name);
        const JournalImage journal = journal_of(c.written_by);
        EXPECT_EQ(journal.journal, e.d.bin + ".paco-journal");
        write_file(journal.journal, journal_bytes(journal, e.old_sectors()));
        write_file(e.d.bin, e.after);
        const RunResult list = paco({"list", c.opened_by});
        EXPECT_EQ(list.exit_code, 0) << list.err;
        EXPECT_NE(list.err.find("sectors were put back as they were from " + journal.journal), std::string::npos)
            << list.err;
        EXPECT_EQ(read_file(e.d.bin), e.before);
        EXPECT_FALSE(file_exists(journal.journal));
        // And a write by that way in now lands whole.
        const RunResult import = paco({"import", c.opened_by, e.d.folder, "--in-place"});
        EXPECT_EQ(import.exit_code, 0) << import.err;
        EXPECT_EQ(read_file(e.d.bin), e.after);
        write_file(e.d.bin, e.before);
    }
}

// The previous release named its journal after the sheet it wrote through;
// such a journal is settled also when the image is opened by its BIN or
// another sheet.
TEST(DiscJournal, FirstReleaseJournalBesideItsSheetIsSettledByEveryWayIn) {
    const Edited e;
    const std::string other = e.sheet("other.cue");
    const std::string old_journal = e.d.cue + ".paco-journal";
    for (const std::string &opened : {e.d.bin, other, e.d.cue}) {
        SCOPED_TRACE(opened);
        write_file(old_journal, first_release_journal(old_journal, e.d.bin, e.old_sectors()));
        write_file(e.d.bin, e.after);
        const RunResult ls = paco({"disc", "ls", opened});
        EXPECT_EQ(ls.exit_code, 0) << ls.err;
        EXPECT_NE(ls.err.find("put back"), std::string::npos) << ls.err;
        EXPECT_EQ(read_file(e.d.bin), e.before);
        EXPECT_FALSE(file_exists(old_journal));
    }
}

// A journal that is there but cannot be trusted refuses the image for every
// command: it is never applied, never removed.
TEST(DiscJournal, JournalThatCannotBeTrustedIsRefusedAndKept) {
    const Edited e;
    const JournalImage journal = journal_of(e.d.cue);
    const Bytes good = journal_bytes(journal, e.old_sectors());
    Bytes other_version = good;
    other_version[12] = 3;
    JournalImage longer = journal;
    longer.files[0].length += sector;
    JournalImage elsewhere = journal;
    elsewhere.files[0].path = e.d.file("notes.txt");
    write_file(elsewhere.files[0].path, Bytes(journal.files[0].length, 0x41));
    std::vector<SectorWrite> astray = e.old_sectors();
    astray[0].offset += 16;
    struct Case {
        const char *name;
        Bytes journal;  // empty: a link to a file that is not there
        std::string says;
    };
    const Case cases[] = {
        {"unknown version", other_version, "is of version 3, which this paco does not know"},
        {"unreadable", {}, "cannot read " + journal.journal + " (No such file or directory)"},
        {"another length", journal_bytes(longer, e.old_sectors()), "was written for " + e.d.bin + " of "},
        {"another file", journal_bytes(elsewhere, e.old_sectors()), "which is none of the image's track files"},
        {"no whole sector", journal_bytes(journal, astray), "puts back bytes that are no sector"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.journal.empty()) std::filesystem::create_symlink(e.d.file("gone"), journal.journal);
        else write_file(journal.journal, c.journal);
        write_file(e.d.bin, e.after);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"disc", "ls", e.d.cue}, {"list", e.d.bin},
              {"import", e.d.cue, e.d.folder, "--in-place"}}) {
            const RunResult r = paco(args);
            EXPECT_EQ(r.exit_code, 1) << args[0];
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("nothing was put back, and it is kept"), std::string::npos) << r.err;
            const size_t named = r.err.find(journal.journal);
            EXPECT_EQ(r.err.find(journal.journal, named + 1), std::string::npos) << "named twice: " << r.err;
        }
        EXPECT_EQ(read_file(e.d.bin), e.after);
        EXPECT_TRUE(std::filesystem::is_symlink(journal.journal) || read_file(journal.journal) == c.journal);
        std::filesystem::remove(journal.journal);
    }
}

// While another command holds the track file, a command that needs it
// otherwise is refused at once, having written nothing.
TEST(DiscJournal, LockHeldByAnotherCommandRefusesTheImage) {
    const Edited e;
    const std::string put_file = e.d.file("README.TXT");
    write_file(put_file, varied_bytes(100, 9));
    const std::vector<std::vector<std::string>> writers = {
        {"import", e.d.cue, e.d.folder, "--in-place"}, {"disc", "put", "--in-place", e.d.bin, "README.TXT", put_file}};
    const std::vector<std::vector<std::string>> readers = {
        {"disc", "ls", e.d.cue}, {"list", e.d.bin}, {"disc", "get", "-o", e.d.file("got"), e.d.cue, "README.TXT"}};
    struct Case {
        LockMode held;
        const char *writers_read, *readers_read;  // what each is told; "" for none
    };
    for (const Case &c : {Case{LockMode::exclusive, "being written", "being written"},
                          Case{LockMode::shared, "being read", ""}}) {
        FileLock lock;
        std::string error;
        ASSERT_EQ(lock_file(e.d.bin, c.held, lock, error), LockResult::locked) << error;
        for (const auto &args : writers) {
            const RunResult r = paco(args);
            EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r.out;
            EXPECT_NE(r.err.find(e.d.bin + " is " + c.writers_read + " by another paco command"), std::string::npos)
                << r.err;
        }
        for (const auto &args : readers) {
            const RunResult r = paco(args);
            const std::string says = c.readers_read;
            EXPECT_EQ(r.exit_code, says.empty() ? 0 : 1) << args[0] << ": " << r.err;
            if (!says.empty()) {
                EXPECT_NE(r.err.find(e.d.bin + " is " + says + " by another paco command"), std::string::npos) << r.err;
            }
        }
        EXPECT_EQ(read_file(e.d.bin), e.before);
        EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));
    }
}

// Two in-place imports of different edits started side by side, again and
// again: one completes, the other is refused (or runs after it); the image
// is the one's result, every sector sound, no journal left.
TEST(DiscJournal, TwoWritersSideBySideLeaveOneResult) {
    Edited e;
    const std::string second = e.d.file("edit2");
    extract_and_edit(e.d, second, 40);
    const Bytes first_result = e.after;
    ASSERT_EQ(paco({"import", e.d.cue, second, "--in-place"}).exit_code, 0);
    const Bytes second_result = read_file(e.d.bin);
    ASSERT_NE(second_result, first_result);
    int refused = 0;
    for (int round = 0; round < 12; round++) {
        write_file(e.d.bin, e.before);
        RunResult a, b;
        std::thread one([&] { a = paco({"import", e.d.cue, e.d.folder, "--in-place"}); });
        std::thread two([&] { b = paco({"import", e.d.bin, second, "--in-place"}); });
        one.join();
        two.join();
        EXPECT_TRUE(a.exit_code == 0 || b.exit_code == 0) << a.err << b.err;
        const bool one_refused = a.exit_code != 0 || b.exit_code != 0;
        for (const RunResult *r : {&a, &b})
            if (r->exit_code != 0) {
                refused++;
                EXPECT_NE(r->err.find(e.d.bin + " is being "), std::string::npos) << r->err;
                EXPECT_NE(r->err.find("by another paco command"), std::string::npos) << r->err;
            }
        // Both completing, one after the other, leave the second's edit over
        // the first's.
        const Bytes now = read_file(e.d.bin);
        if (one_refused) {
            ASSERT_TRUE(now == first_result || now == second_result) << "round " << round;
        }
        expect_sound(now);
        EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));
    }
    std::cout << refused << " of 12 rounds had one writer refused\n";
}

// game.bin a link to a file elsewhere, a journal planted beside it (under
// either name): nothing is written through the link, by recovery or by a
// write; reading through it stays allowed.
TEST(DiscJournal, NothingIsWrittenThroughALinkedTrackFile) {
    const Edited e;
    const std::string evil = e.d.file("evil"), victim = e.d.file("victim.db");
    std::filesystem::create_directory(evil);
    write_file(victim, e.after);
    std::filesystem::create_symlink("../victim.db", evil + "/game.bin");
    write_file(evil + "/game.cue", read_file(e.d.cue));
    const std::string link = evil + "/game.bin";
    std::vector<SectorWrite> planted = e.old_sectors();
    for (SectorWrite &w : planted) std::fill(w.bytes.begin(), w.bytes.end(), 0xAA);
    const JournalImage journal = journal_of(evil + "/game.cue");
    struct Case {
        std::string path;
        Bytes bytes;
    };
    const std::string old_name = evil + "/game.cue.paco-journal";
    for (const Case &c : {Case{journal.journal, journal_bytes(journal, planted)},
                          Case{old_name, first_release_journal(old_name, link, planted)}}) {
        SCOPED_TRACE(c.path);
        write_file(c.path, c.bytes);
        const RunResult r = paco({"disc", "ls", evil + "/game.cue"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(link + " is a link; paco writes only into the file itself"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(victim), e.after);
        EXPECT_EQ(read_file(c.path), c.bytes);
        std::filesystem::remove(c.path);
    }
    const std::string put_file = e.d.file("README.TXT");
    write_file(put_file, varied_bytes(100, 9));
    for (const std::vector<std::string> &args : {std::vector<std::string>{"import", evil + "/game.cue", e.d.folder, "--in-place"},
                                                 {"disc", "put", "--in-place", link, "README.TXT", put_file}}) {
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(link + " is a link; paco writes only into the file itself; nothing was written"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(read_file(victim), e.after);
    const RunResult ls = paco({"disc", "ls", evil + "/game.cue"});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
}

// Without write permission the image is refused for writing, also to root
// (whom the system would let write), as a read-only package is.
TEST(DiscJournal, ReadOnlyImageIsRefusedForWritingAlsoAsRoot) {
    const Edited e;
    ASSERT_EQ(chmod(e.d.bin.c_str(), 0444), 0);
    const std::string put_file = e.d.file("README.TXT");
    write_file(put_file, varied_bytes(100, 9));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"import", e.d.cue, e.d.folder, "--in-place"},
          {"disc", "put", "--in-place", e.d.bin, "README.TXT", put_file}}) {
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.err.find(e.d.bin + " is read-only"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(e.d.bin), e.before);
    EXPECT_EQ(paco({"disc", "ls", e.d.cue}).exit_code, 0);
    chmod(e.d.bin.c_str(), 0644);
}

// paco import interrupted (SIGINT, SIGTERM, SIGHUP in turn) at random
// moments over the time an in-place import takes, and as its journal comes
// and goes: it ends by the signal, and its line says what it leaves, which
// the image then shows.
TEST(DiscJournal, InterruptSaysWhatItLeaves) {
    const Edited e;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(paco({"import", e.d.cue, e.d.folder, "--in-place"}).exit_code, 0);
    const long took_us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    const std::string said = "paco import: interrupted; ";
    const std::string nothing = said + "nothing was written\n";
    const std::string put_back = said + e.d.cue + " is put back as it was by the next paco command that opens it\n";
    const std::string complete = said + "the change is complete\n";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(took_us / 10, took_us + took_us / 4);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int seen_nothing = 0, seen_put_back = 0, seen_complete = 0;
    const std::string err_path = e.d.file("err.txt");
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        write_file(e.d.bin, e.before);
        write_file(err_path, {});  // a child killed before it opens the file leaves it so
        const int sig = signals[round % 3];
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            for (int s : signals) signal(s, SIG_DFL);
            const std::vector<std::string> args = {"import", e.d.cue, e.d.folder, "--in-place"};
            std::vector<char *> argv = {const_cast<char *>(PACO_PROGRAM)};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(PACO_PROGRAM, argv.data());
            _exit(127);
        }
        // In turn: at a random moment, a moment after the journal's bytes are
        // seen, once the journal is seen gone again.
        int status = 0;
        bool ended = false;
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        for (bool seen = false; round % 3 != 0;) {
            if (round % 3 == 1 && file_exists(e.d.bin + ".paco-journal") &&
                std::filesystem::file_size(e.d.bin + ".paco-journal") > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(delay(random) / 8));
                break;
            }
            const bool there = file_exists(e.d.bin + ".paco-journal");
            if (!there && seen && round % 3 == 2) break;
            seen = seen || there;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (ended) break;
        }
        if (!ended) {
            kill(pid, sig);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        if (WIFEXITED(status)) continue;  // done before the signal
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        const Bytes err_bytes = read_file(err_path);
        const std::string err(err_bytes.begin(), err_bytes.end());
        const bool journal = file_exists(e.d.bin + ".paco-journal");
        const Bytes left = read_file(e.d.bin);
        ASSERT_EQ(paco({"disc", "ls", e.d.cue}).exit_code, 0);
        const Bytes settled = read_file(e.d.bin);
        if (err == complete) {
            seen_complete++;
            EXPECT_FALSE(journal);
            EXPECT_EQ(left, e.after);
        } else if (err == put_back) {
            seen_put_back++;
            EXPECT_TRUE(journal);
            EXPECT_EQ(settled, e.before);
        } else {
            // Before the first journaled write; the very start, before the
            // handler is set, says nothing.
            if (!err.empty()) {
                EXPECT_EQ(err, nothing);
            }
            seen_nothing++;
            EXPECT_EQ(left, e.before);
            EXPECT_EQ(settled, e.before);
        }
    }
    std::cout << "seed " << seed << ", one import " << took_us << " us: " << seen_nothing << " nothing written, "
              << seen_put_back << " put back, " << seen_complete << " complete\n";
}

// paco run by the shell with `setup` before it (a limit, a preloaded
// library).
RunResult paco_after(const std::string &setup, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-c", setup + "; exec \"$0\" \"$@\"", PACO_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

// The system's reason comes with the error: the journal that cannot be
// written (the file size limit below its size), then the sectors that
// cannot be (the limit between the journal's size and theirs), whose
// journal then stays for the next command.
TEST(DiscJournal, FailedWritesSayTheSystemsReason) {
    const Edited e;
    const std::string put_file = e.d.file("README.TXT");
    write_file(put_file, varied_bytes(100, 9));
    const std::vector<std::string> put = {"disc", "put", "--in-place", e.d.cue, "README.TXT", put_file};
    ASSERT_EQ(paco(put).exit_code, 0);
    const std::vector<SectorWrite> old = e.old_sectors(read_file(e.d.bin));
    write_file(e.d.bin, e.before);
    const size_t journal_size = journal_bytes(journal_of(e.d.cue), old).size();
    ASSERT_LT(2 * journal_size + 2048, old[0].offset);
    const std::string limit = "trap '' XFSZ; ulimit -f ";
    const RunResult no_journal = paco_after(limit + "1", put);
    EXPECT_EQ(no_journal.exit_code, 1);
    EXPECT_NE(no_journal.err.find(e.d.bin + ".paco-journal: cannot write (File too large); nothing was written"),
              std::string::npos)
        << no_journal.err;
    EXPECT_EQ(read_file(e.d.bin), e.before);
    EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));

    // ulimit -f counts blocks of 512 bytes in some shells, 1,024 in others.
    const RunResult no_sectors = paco_after(limit + std::to_string((journal_size + 1023) / 512), put);
    EXPECT_EQ(no_sectors.exit_code, 1);
    EXPECT_NE(no_sectors.err.find(e.d.bin + ": cannot write the sector at byte "), std::string::npos) << no_sectors.err;
    EXPECT_NE(no_sectors.err.find("File too large"), std::string::npos) << no_sectors.err;
    const RunResult ls = paco({"disc", "ls", e.d.bin});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    EXPECT_EQ(read_file(e.d.bin), e.before);
    EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));
}

// The folder sync behind the journal's removal fails: the change is
// complete, and the error says so and what could not be confirmed.
TEST(DiscJournal, FailureAfterTheChangeIsCompleteSaysSo) {
    const Edited e;
    // LD_PRELOAD takes no blanks: the library goes to a folder without.
    const std::string library = e.d.file("fail.so");
    std::filesystem::copy_file(FAIL_FOLDER_SYNC, library);
    const RunResult r = paco_after("export LD_PRELOAD='" + library + "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"",
                                   {"import", e.d.cue, e.d.folder, "--in-place"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the change is complete, but the removal of " + e.d.bin +
                         ".paco-journal could not be confirmed on the disk: cannot write the folder"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(e.d.bin), e.after);
    EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));
}


// A journal of a cut-short write into an earlier output stands beside it:
// -o over that output is refused, since the journal would later put the
// earlier output's sectors into the new one; the journal keeps its
// meaning and settles the earlier output as before.
TEST(DiscJournal, CopyOverAnOutputWithAJournalIsRefused) {
    const Edited e;
    const std::string out = e.d.file("out.cue"), out_bin = e.d.file("out.bin");
    ASSERT_EQ(paco({"import", e.d.cue, e.d.folder, "-o", out}).exit_code, 0);
    ASSERT_EQ(read_file(out_bin), e.after);
    const std::string journal = out_bin + ".paco-journal";
    const Bytes planted = journal_bytes(journal_of(out), e.old_sectors());
    write_file(journal, planted);
    const std::string readme = e.d.file("README.TXT");
    write_file(readme, varied_bytes(100, 9));
    const RunResult r = paco({"disc", "put", "-o", out, e.d.cue, "README.TXT", readme});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(journal + " is there from a write into " + out_bin + " that was cut short"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(out_bin), e.after);
    EXPECT_EQ(read_file(journal), planted);
    ASSERT_EQ(paco({"disc", "ls", out}).exit_code, 0);
    EXPECT_EQ(read_file(out_bin), e.before);
}

// -o over an earlier output that another command holds (writing into it
// in place, or reading it) is refused at once: a write into the earlier
// file would be lost under the rename, and its undo would land in the new
// file.
TEST(DiscJournal, CopyOverAnOutputAnotherCommandHoldsIsRefused) {
    const Edited e;
    const std::string out = e.d.file("out.cue"), out_bin = e.d.file("out.bin");
    ASSERT_EQ(paco({"import", e.d.cue, e.d.folder, "-o", out}).exit_code, 0);
    const std::string readme = e.d.file("README.TXT");
    write_file(readme, varied_bytes(100, 9));
    for (const LockMode held : {LockMode::exclusive, LockMode::shared}) {
        FileLock lock;
        std::string error;
        ASSERT_EQ(lock_file(out_bin, held, lock, error), LockResult::locked) << error;
        const RunResult r = paco({"disc", "put", "-o", out, e.d.cue, "README.TXT", readme});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(out_bin + " is in use by another paco command; try again once it has ended"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(out_bin), e.after);
    }
    EXPECT_EQ(paco({"disc", "put", "-o", out, e.d.cue, "README.TXT", readme}).exit_code, 0);
}

// paco run with the step interrupted (interrupt_at_step.cpp) preloaded.
RunResult interrupted_at(const Edited &e, const std::string &step, const std::vector<std::string> &args) {
    const std::string library = e.d.file("interrupt.so");
    std::filesystem::copy_file(INTERRUPT_AT_STEP, library, std::filesystem::copy_options::overwrite_existing);
    return paco_after("export LD_PRELOAD='" + library + "' PACO_INTERRUPT_AT=" + step +
                          " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"",
                      args);
}

// Interrupted once the journal is on the disk but before the first sector
// is written: the line says nothing was written, so no journal may stay
// behind to be put back later over whatever the image has become.
TEST(DiscJournal, InterruptBeforeTheFirstWriteLeavesNoJournal) {
    const Edited e;
    const RunResult r = interrupted_at(e, "journal-sync", {"import", e.d.cue, e.d.folder, "--in-place"});
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_EQ(r.err, "paco import: interrupted; nothing was written\n");
    EXPECT_EQ(read_file(e.d.bin), e.before);
    EXPECT_FALSE(file_exists(e.d.bin + ".paco-journal"));
}

// -o over an earlier output interrupted at each rename that puts the new
// files in place: before the last, the earlier output is whole and said
// to be so; after it, the new one is in place and said to be written.
TEST(DiscJournal, InterruptWhileTheCopyIsRenamedLeavesOneWholeOutput) {
    const Edited e;
    const std::string out = e.d.file("out.cue"), out_bin = e.d.file("out.bin");
    const std::vector<std::string> import = {"import", e.d.cue, e.d.folder, "-o", out};
    const std::string readme = e.d.file("README.TXT");
    write_file(readme, varied_bytes(100, 9));
    ASSERT_EQ(paco({"disc", "put", "-o", out, e.d.cue, "README.TXT", readme}).exit_code, 0);
    const Bytes earlier_sheet = read_file(out), earlier_bin = read_file(out_bin);
    // Each file set aside, then the new one renamed over it: four renames.
    for (int rename = 1; rename <= 4; rename++) {
        SCOPED_TRACE("rename " + std::to_string(rename));
        const RunResult r = interrupted_at(e, "rename-" + std::to_string(rename), import);
        EXPECT_EQ(r.signal, SIGINT) << r.err;
        const bool placed = file_exists(out_bin) && read_file(out_bin) != earlier_bin;
        if (placed) {
            EXPECT_EQ(r.err, "paco import: interrupted; " + out + " is written\n");
            const RunResult ls = paco({"extract", out, "-o", e.d.file("check")});
            EXPECT_EQ(ls.exit_code, 0) << ls.err;
        } else {
            EXPECT_EQ(r.err, "paco import: interrupted; " + out + " not written\n");
            EXPECT_TRUE(file_exists(out) && read_file(out) == earlier_sheet);
            EXPECT_TRUE(file_exists(out_bin) && read_file(out_bin) == earlier_bin);
        }
        for (const auto &f : std::filesystem::directory_iterator(e.d.dir.path))
            if (f.path().filename().string()[0] == '.') {
                ADD_FAILURE() << "a temporary file is left: " << f.path();
                std::filesystem::remove(f.path());
            }
        write_file(out, earlier_sheet);
        write_file(out_bin, earlier_bin);
    }
}

}  // namespace
