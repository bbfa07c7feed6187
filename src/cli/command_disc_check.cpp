// paco disc check: an image's health in one pass, reported and never
// repaired: the sectors whose codes are wrong or that a cut track file does
// not hold, with what they belong to; the runs of data no tree names; a
// journal left by a cut-short write and what the next command does with it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "disc_check.h"
#include "disc_image.h"
#include "disc_write.h"
#include "host_names.h"
#include "paco_common.h"
#include "sector_journal.h"

namespace {

// Filled in by the parser and read by run_check from the subcommand's callback.
struct DiscCheckOptions {
    std::string image;
    bool json = false;
};

// What the run found, beyond the sectors.
struct CheckReport {
    DiscCheck sectors;
    std::string file_system_error;  // "" when the file system was read
    // Runs parallel to sectors.bad: owners[i] belongs to bad[i]. The printing functions index both
    // with one i, so the two must stay equal in length and order.
    std::vector<std::vector<std::string>> owners;  // of each bad run
    // Also empty when the file system could not be read; file_system_error tells that case from
    // "none found".
    std::vector<SectorSpan> unnamed;
    JournalState journal;
};

// Both ends are included: first 100 and count 3 give "sectors 100 to 102". count must be at least
// 1.
std::string span_text(uint32_t first, uint32_t count) {
    if (count == 1) return "sector " + std::to_string(first);
    // Added in 64 bits so that a run near the top of the 32-bit range does not wrap.
    const uint64_t last = uint64_t{first} + count - 1;
    return "sectors " + std::to_string(first) + " to " + std::to_string(last);
}

// "a, b and 3 more"
std::string some_of(const std::vector<std::string> &items, size_t shown) {
    std::string text;
    // Stops at whichever comes first, the end of the list or shown; five items with shown at 2
    // give the first two and "and 3 more".
    for (size_t i = 0; i < items.size() && i < shown; i++) text += (i == 0 ? "" : ", ") + items[i];
    if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

// Words the journal's state for the printed report and for the "next" field of the JSON, so a
// change here shows in both.
std::string journal_line(const JournalState &j) {
    switch (j.outcome) {
    case JournalState::no_journal: return "no journal";
    case JournalState::would_roll_back:
        return "a journal of a cut-short write is waiting (" + j.journal + "): the next command puts its " +
               count_of(j.sectors, "sector", "sectors") + " back as they were before that write";
    case JournalState::would_remove_incomplete:
        return "an incomplete journal is waiting (" + j.journal +
               "): the write was cut short before it began; the next command removes it";
    case JournalState::would_refuse:
        return "a journal of a cut-short write is waiting (" + j.journal + "), which the next command refuses: " +
               j.refusal;
    }
    // Reached only with an outcome outside the four named ones; it gives the function a result on
    // that path too.
    return "";
}

// The summary's part for the runs of one kind (wrong codes or missing).
std::string runs_part(const CheckReport &r, bool missing, const char *what) {
    uint64_t count = 0;
    std::vector<std::string> runs, owners;
    // Goes by index because the owners of a run are found under the same i.
    for (size_t i = 0; i < r.sectors.bad.size(); i++) {
        const BadRun &b = r.sectors.bad[i];
        if (b.missing != missing) continue;
        count += b.count;
        runs.push_back(span_text(b.first, b.count));
        // Adds an owner once, in the order first met, even when several bad runs lie in the same
        // file.
        for (const std::string &o : r.owners[i])
            if (std::find(owners.begin(), owners.end(), o) == owners.end()) owners.push_back(o);
    }
    // No missing sectors go unmentioned, while no wrong codes are stated as ", none with wrong
    // codes".
    if (count == 0) return missing ? "" : std::string(", none ") + what;
    // A run at sector 16 and one of three from 20, both in A.BIN, give ", 4 with wrong codes
    // (sector 16, sectors 20 to 22, in A.BIN)". Three runs and three owners are shown at most; the
    // full list is in the report's own lines.
    std::string part = ", " + thousands(count) + " " + what + " (" + some_of(runs, 3);
    if (!owners.empty()) part += ", in " + some_of(owners, 3);
    return part + ")";
}

std::string summary_line(const CheckReport &r) {
    std::string line = thousands(r.sectors.sectors) + " sectors" + runs_part(r, false, "with wrong codes") +
                       runs_part(r, true, "missing");
    // Comes before the test for unnamed runs, because an empty list says nothing when the file
    // system was not read.
    if (!r.file_system_error.empty()) line += ", the file system cannot be read";
    else if (r.unnamed.empty()) line += ", no unnamed data";
    else line += ", " + count_of(r.unnamed.size(), "run", "runs") + " of unnamed data";
    const JournalState::Outcome j = r.journal.outcome;
    return line + (j == JournalState::no_journal ? ", no journal" : ", a journal waiting");
}

// Decides both the exit code and the JSON's "sound". Unnamed data is reported but does not count
// against the image, while a waiting journal does.
bool anything_wrong(const CheckReport &r) {
    return !r.sectors.bad.empty() || !r.file_system_error.empty() || r.journal.outcome != JournalState::no_journal;
}

void print_report(const DiscImage &image, const CheckReport &r) {
    printf("%s: %s sectors in %s, %s of data checked\n", image.path.c_str(), thousands(r.sectors.sectors).c_str(),
           count_of(image.tracks.size(), "track", "tracks").c_str(), thousands(r.sectors.data_sectors).c_str());
    for (size_t i = 0; i < r.sectors.bad.size(); i++) {
        const BadRun &b = r.sectors.bad[i];
        std::string line = span_text(b.first, b.count) + ": " + b.faults;
        // The limit passed is the number of owners itself, so the list is not shortened here as it
        // is in the summary.
        if (!r.owners[i].empty()) line += " (in " + some_of(r.owners[i], r.owners[i].size()) + ")";
        printf("%s\n", line.c_str());
    }
    if (!r.file_system_error.empty()) printf("the file system cannot be read: %s\n", r.file_system_error.c_str());
    for (const SectorSpan &run : r.unnamed)
        printf("unnamed data: %s (%s)\n", span_text(run.first, run.count).c_str(),
               count_of(run.count, "sector", "sectors").c_str());
    printf("%s\n", journal_line(r.journal).c_str());
    printf("%s\n", summary_line(r).c_str());
}

nlohmann::ordered_json report_json(const DiscImage &image, const CheckReport &r) {
    nlohmann::ordered_json bad = nlohmann::ordered_json::array();
    for (size_t i = 0; i < r.sectors.bad.size(); i++) {
        const BadRun &b = r.sectors.bad[i];
        nlohmann::ordered_json in = nlohmann::ordered_json::array();
        std::transform(r.owners[i].begin(), r.owners[i].end(), std::back_inserter(in),
                       [](const std::string &o) { return name_to_utf8(o); });
        bad.push_back({{"lba", b.first}, {"sectors", b.count}, {"faults", b.faults}, {"missing", b.missing}, {"in", in}});
    }
    nlohmann::ordered_json unnamed = nlohmann::ordered_json::array();
    std::transform(r.unnamed.begin(), r.unnamed.end(), std::back_inserter(unnamed), [](const SectorSpan &run) {
        return nlohmann::ordered_json{{"lba", run.first}, {"sectors", run.count}};
    });
    // Indexed by the outcome's value, so the order must match the declaration of JournalState's
    // outcomes; adding or moving one there needs the same change here.
    static const char *const states[] = {"none", "rolls back", "incomplete", "refused"};
    const JournalState &j = r.journal;
    // "unnamed" is null when the file system could not be read and an empty array when it was read
    // and no run was found.
    return {{"image", name_to_utf8(image.path)},
            {"sectors", r.sectors.sectors},
            {"data_sectors", r.sectors.data_sectors},
            {"bad", bad},
            {"file_system", r.file_system_error.empty() ? nlohmann::ordered_json("read")
                                                        : nlohmann::ordered_json(name_to_utf8(r.file_system_error))},
            {"unnamed", r.file_system_error.empty() ? unnamed : nlohmann::ordered_json()},
            {"journal", {{"path", name_to_utf8(j.journal)},
                         {"state", states[j.outcome]},
                         {"sectors", j.sectors},
                         {"next", name_to_utf8(journal_line(j))}}},
            {"summary", name_to_utf8(summary_line(r))},
            {"sound", !anything_wrong(r)}};
}

// Returns 1 both when the check cannot be carried out and when it finds something wrong; the first
// case prints an error to stderr and no report.
int run_check(const DiscCheckOptions &options) {
    DiscImage image;
    std::string error;
    // The journal is not settled: the image is checked as it is.
    if (!open_disc_tracks(options.image, image, error)) {
        fprintf(stderr, "paco: %s\n", error.c_str());
        return 1;
    }
    // Taken before the journal, the file system and the sectors are looked at, so they are
    // examined under the same lock.
    if (!lock_image_for_reading(image)) return 1;
    CheckReport r;
    const JournalImage journal = journal_image_of(image);
    // Filled in first so that the JSON has a path to give even when the loop below finds no
    // journal to inspect.
    r.journal.journal = journal.journal;
    for (const std::string &found : journals_of(journal, options.image)) {
        inspect_journal(journal, found, r.journal);
        // The first journal with something to report decides the state; those after it are not
        // inspected.
        if (r.journal.outcome != JournalState::no_journal) break;
    }
    // An unreadable file system is a finding and does not end the check, since the sectors can be
    // checked without it. The lists are cleared so that a partly read tree is not used to name
    // owners.
    if (!read_file_system(image, r.file_system_error)) {
        image.entries.clear();
        image.used.clear();
    }
    // The unnamed runs are looked for only after the sector check succeeded and if the file system
    // was read; otherwise image.used is empty and cannot tell named sectors from unnamed ones.
    if (!check_disc_sectors(image, 0, r.sectors, error) ||
        (r.file_system_error.empty() && !unnamed_data_runs(image, image.used, r.unnamed, error))) {
        fprintf(stderr, "paco: %s\n", error.c_str());
        return 1;
    }
    // Has to follow the sector check, which fills bad. One push for each run, in order, keeps
    // owners parallel to it.
    for (const BadRun &b : r.sectors.bad) r.owners.push_back(sector_owners(image, {b.first, b.count}));
    if (options.json) printf("%s\n", report_json(image, r).dump(2).c_str());
    else print_report(image, r);
    return anything_wrong(r) ? 1 : 0;
}

}  // namespace

// Adds check beneath the disc command it is given; exit_code is held by reference until the
// callback runs.
void add_disc_check_command(CLI::App *disc, int &exit_code) {
    CLI::App *check = disc->add_subcommand("check", "Check every sector of the image; report, never repair");
    check->footer("One pass over every sector of every track: of each data sector its sync, header address\n"
                  "and mode and, where its form carries them, its EDC and P and Q parity; the sectors a\n"
                  "track file cut short does not hold; what each bad sector belongs to (a file or folder,\n"
                  "the system area, or \"(unnamed)\"); the runs of data no tree names (as disc ls --unnamed\n"
                  "shows them); a journal left by a cut-short write and what the next command does with it.\n"
                  "Nothing is changed: pressed discs carry wrong codes on purpose. Exit 0 when no sector is\n"
                  "bad, the file system is read and no journal waits, else 1.");
    auto options = std::make_shared<DiscCheckOptions>();
    check->add_flag("--json", options->json, "One JSON document instead of the lines");
    check->add_option("IMAGE", options->image, "CUE, BIN or ISO")->required()->type_name("");
    check->callback([options, &exit_code] { exit_code = run_check(*options); });
}
