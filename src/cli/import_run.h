// paco import's parts, one file per job: the images matched to the entries
// (import_match.cpp), the walk that hands them to the workers to be rebuilt
// (import_rebuild.cpp), the written file walked again to check it
// (import_check.cpp) and the report (import_report.cpp). command_import.cpp
// runs them in order and writes the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core_session.h"
#include "host_files.h"
#include "import_jobs.h"
#include "placement.h"

struct ImportOptions {
    std::string package, folder, output;
    bool in_place = false, no_grow = false, palette = false, compact = false;
    bool dry_run = false;  // everything but the writing
    unsigned threads = 0;  // 0: one per core
    bool allow_move = false;  // a disc image: a package that does not fit may move
    std::string verify = "changed";  // a disc image: "all" reads every file back, before and after
    bool per_package = false;  // each package's images in a folder named after it
    // For a package staged from a disc image: how messages name it and its
    // output, the stem its images are named from, the folder's files to
    // match (all when empty), and no error when none is an image of it.
    std::string shown_package, shown_target, base_name;
    std::vector<std::string> only_files;
    bool quiet_without_images = false;
    // A package held in memory (a disc's): read from `package_bytes`, its
    // new bytes put into `result_bytes` and checked there, no file written
    // (also in a dry run); the report says "unchanged" where they are the
    // old ones.
    const std::vector<uint8_t> *package_bytes = nullptr;
    std::vector<uint8_t> *result_bytes = nullptr;
};

// What an entry gives, as the extractor's walk found it.
struct EntryFacts {
    EntryOutcome outcome{};
    PassOver pass_over = PassOver::none;
    uint64_t digest = 0;  // of the record, when written
    uint8_t head[block_head_size] = {};
    bool written() const { return pass_over == PassOver::none; }
};

// The input's names: its base name and the output names of every entry a
// directory can hold (one entry for a single block), made by the
// extractor's own naming with an empty folder, one per picture format in
// the order of picture_formats.
struct InputNames {
    std::string base;
    std::vector<std::string> outputs;
    std::vector<std::string> suffixes;  // "0A"; empty for a single block
    std::vector<std::string> labels;    // "entry 0A" in messages
};

// A stream closed when it goes.
struct OpenFile {
    FILE *file = nullptr;
    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { close(); }
    void close() {
        if (file != nullptr) fclose(file);
        file = nullptr;
    }
};

// Everything one import learns on its way, filled field by field.
struct ImportRun {
    explicit ImportRun(const ImportOptions &run_options) : options(run_options) {}

    const ImportOptions &options;
    std::string target;
    std::string shown_target;  // the target as messages name it
    bool no_images = false;    // quiet_without_images: the folder held none of this input's
    bool is_package = true;
    InputNames names;
    uint64_t length = 0;
    uint64_t data_base = 0;
    std::vector<std::string> image_of_entry;  // file name in the folder, per entry
    std::vector<EntryFacts> facts;
    std::unique_ptr<ImportWorkers> workers;

    std::string shown_package() const { return options.shown_package.empty() ? options.package : options.shown_package; }
    std::string image_path(size_t k) const { return join_path(options.folder, image_of_entry[k]); }
    bool changed(size_t k) const {
        return k < workers->outcomes.size() && workers->outcomes[k].result == RebuildResult::changed;
    }
};

// Imports one package file as paco import does (report lines included);
// `no_images` tells a quiet_without_images run that found none. The exit
// code.
int import_package(const ImportOptions &options, bool &no_images);

// --- disc_import.cpp: an image's packages imported from its extracted folder --

int run_disc_import(const ImportOptions &options);

// --- folder_import.cpp: a folder's packages imported from its extracted folder

int run_folder_import(const ImportOptions &options);

// --- import_match.cpp: which image goes back into which entry ---------------

InputNames input_names(const CoreWalk &walk, const std::string &package_path);
// Fills run.image_of_entry from the files of the options' folder, naming
// on standard error every image file that is not used and why; false, with
// the error reported, when the folder cannot be read, a name is wrong or no
// entry has an image.
bool match_images(ImportRun &run, const CoreWalk &walk);

// --- import_rebuild.cpp: the walk that feeds the workers ----------------------

// Entry k walked as the extractor walks it. `record`, when given, receives
// the unpacked record, whose digest is then left to the worker that takes it.
EntryFacts walk_entry_facts(const CoreWalk &walk, uint32_t k, const std::string &base, std::vector<uint8_t> *record);
// Walks the input; every entry with an image goes to the workers.
void send_images_to_workers(ImportRun &run, const CoreWalk &walk);

// --- import_check.cpp: the written file walked again ------------------------

// A changed entry must give its new record, every other entry exactly what
// it gave before; false with the reason.
bool check_written(const ImportRun &run, const std::string &path, std::string &error);
// The same over a stream of the written bytes.
bool check_written_stream(const ImportRun &run, FILE *written, std::string &error);

// --- import_report.cpp: what the run says ------------------------------------

// One line on standard error: the file, the entry when there is one, what;
// returns the exit code 1.
int report_error(const std::string &file, const std::string &entry, const std::string &what);
// One line per changed entry and the summary; `written` when the target
// is written (in a dry run: would be), else it is left as it was. A dry
// run's lines begin with "dry run: ".
void print_results(const ImportRun &run, const PackagePlan &plan, size_t unchanged, bool written);
