// paco import: edited images back into a package or single block. The input
// is walked once through the extractor's own code, entry by entry, to learn
// what each entry gives and which palette its BMP file showed; the images
// are turned back into records and encoded on worker threads meanwhile;
// the new blocks are placed, the new file written beside the target, walked
// again the same way to check it, and renamed over the target.
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "commands.h"
#include "digest.h"
#include "host.h"
#include "image_names.h"
#include "import_jobs.h"
#include "input_walk.h"
#include "paco2bmp.h"
#include "placement.h"
#include "write_package.h"

namespace {

struct ImportOptions {
    std::string package, folder, output;
    bool in_place = false, no_grow = false, palette = false, compact = false;
    unsigned threads = 0;  // 0: one per core
};

// One line on standard error: the file, the entry when there is one, what.
struct ImportError {
    std::string file, entry, what;
};

int report(const ImportError &e) {
    const std::string entry = e.entry.empty() ? "" : e.entry + ": ";
    fprintf(stderr, "paco import: %s: %s%s\n", e.file.c_str(), entry.c_str(), e.what.c_str());
    return 1;
}

// What an entry gives, as the extractor's walk found it.
struct EntryFacts {
    EntryOutcome outcome{};
    PassOver pass_over = PassOver::none;
    uint64_t digest = 0;  // of the record, when written
    uint8_t head[5] = {};
    bool written() const { return pass_over == PassOver::none; }
};

// The input's names: its base name and the output name of every entry a
// directory can hold (one for a single block), made by the extractor's
// own naming with an empty folder.
struct InputNames {
    std::string base;
    std::vector<std::string> outputs;
    std::vector<std::string> labels;  // "entry 0A" in messages
};

InputNames input_names(const std::string &package_path) {
    InputNames names;
    names.base = base_name_of(package_path);
    exe_dir[0] = '\0';
    constexpr int32_t most_entries = dir_buf_size / dir_entry_size;
    const int32_t count = input_is_package ? most_entries : 1;
    for (int32_t k = 0; k < count; k++) {
        char path[output_path_size];
        build_output_path(path, names.base.c_str(), walk_entry_index(static_cast<uint32_t>(k)));
        names.outputs.emplace_back(path);
        const std::string suffix = names.outputs.back().substr(names.base.size(), 2);
        names.labels.push_back(input_is_package ? "entry " + suffix : "the single block");
    }
    return names;
}

// Entry k of the file open as in_file, walked as the extractor walks it.
// `record`, when given, receives the unpacked record, whose digest is then
// left to the worker that takes it.
EntryFacts walk_one(uint32_t k, const std::string &base, std::vector<uint8_t> *record) {
    EntryFacts facts;
    if (load_entry(k)) {
        memcpy(facts.head, packed_buf, static_cast<size_t>(packed_len < 5 ? packed_len : 5));
        if (unpack_entry()) {
            const size_t len = static_cast<size_t>(pixel_len);
            if (record != nullptr) record->assign(pixel_buf, pixel_buf + len);
            else facts.digest = record_digest(pixel_buf, len);
            convert_record(base.c_str(), walk_entry_index(k));
        }
    }
    facts.outcome = entry_outcome;
    facts.pass_over = pass_over;
    return facts;
}

RecordView record_view(const EntryFacts &f) {
    RecordView view;
    view.mode = f.outcome.mode;
    view.width = f.outcome.width;
    view.height = f.outcome.height;
    view.table_words = f.outcome.colours < 0 ? 0 : f.outcome.colours;
    view.palette.resize(clut_buf_size / 2);
    for (size_t i = 0; i < view.palette.size(); i++) view.palette[i] = static_cast<uint16_t>(load_le16(clut_buf + 2 * i));
    return view;
}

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

struct ImportRun {
    const ImportOptions &options;
    std::string target;
    bool is_package = true;
    InputNames names;
    uint64_t length = 0;
    uint64_t data_base = 0;
    std::vector<std::string> image_of_entry;  // file name in the folder, per entry
    std::vector<EntryFacts> facts;
    std::unique_ptr<ImportWorkers> workers;

    std::string image_path(size_t k) const { return join_path(options.folder, image_of_entry[k]); }
    bool changed(size_t k) const {
        return k < workers->outcomes.size() && workers->outcomes[k].result == RebuildResult::changed;
    }
};

// Walks the input; every entry with an image goes to the workers.
void survey(ImportRun &run) {
    run.facts.assign(walk_entry_count, EntryFacts{});
    for (uint32_t k = 0; k < walk_entry_count; k++) {
        if (run.workers->first_failed() >= 0) return;
        const bool has_image = !run.image_of_entry[k].empty();
        ImportJob job;
        run.facts[k] = walk_one(k, run.names.base, has_image ? &job.record : nullptr);
        if (!has_image) continue;
        const EntryFacts &f = run.facts[k];
        if (!f.written()) {
            run.workers->fail(k, "the entry gives no image (" + pass_over_reason(f.pass_over, f.outcome) +
                                     "), so none can go back");
            return;
        }
        job.entry = k;
        job.image_path = run.image_path(k);
        job.view = record_view(f);
        memcpy(job.head, f.head, sizeof job.head);
        if (!run.workers->submit(std::move(job))) return;
    }
}

// Walks the written file as the extractor would: a changed entry must give
// its new record, every other entry exactly what it gave before.
bool check_written(const ImportRun &run, const std::string &path, std::string &error) {
    OpenFile written;
    written.file = fopen(path.c_str(), "rb");
    if (written.file == nullptr) {
        error = "cannot read back the written file " + path;
        return false;
    }
    in_file = written.file;
    begin_walk();
    const bool same_shape = input_is_package == run.is_package && walk_entry_count == run.facts.size();
    for (uint32_t k = 0; same_shape && k < walk_entry_count; k++) {
        const EntryFacts now = walk_one(k, run.names.base, nullptr);
        const EntryFacts &before = run.facts[k];
        bool same = false;
        if (run.changed(k)) {
            const JobOutcome &o = run.workers->outcomes[k];
            same = now.written() && now.digest == o.record_digest && now.outcome.length == int32_t(o.record_length);
        } else {
            same = now.written() == before.written() &&
                   (!now.written() || (now.digest == before.digest && now.outcome.length == before.outcome.length &&
                                       now.outcome.mode == before.outcome.mode));
        }
        if (!same) {
            error = run.names.labels[k] + ": the written file does not give back " +
                    (run.changed(k) ? "the new record" : "what the entry gave before");
            in_file = nullptr;
            return false;
        }
    }
    in_file = nullptr;
    if (!same_shape) error = "the written file does not hold the input's entries";
    return same_shape;
}

PackageLayout layout_of(const ImportRun &run) {
    PackageLayout layout;
    layout.is_package = input_is_package;
    layout.file_length = run.length;
    layout.data_base = run.data_base;
    layout.labels = run.names.labels;
    for (const EntryFacts &f : run.facts) {
        const bool located = f.outcome.offset >= 0 && f.outcome.offset <= int64_t{UINT32_MAX};
        layout.blocks.push_back({static_cast<uint64_t>(located ? f.outcome.offset : 0),
                                 static_cast<uint64_t>(f.outcome.size < 0 ? 0 : f.outcome.size), located});
    }
    return layout;
}

void print_results(const ImportRun &run, const PackagePlan &plan, size_t unchanged, bool written) {
    size_t moved = 0;
    for (const EntryPlacement &p : plan.placements) {
        moved += p.moved ? 1 : 0;
        printf("%s: %s: %llu -> %llu bytes, %s\n", run.names.labels[p.entry].c_str(), run.image_path(p.entry).c_str(),
               static_cast<unsigned long long>(p.old_size), static_cast<unsigned long long>(p.new_size),
               run.options.compact ? "compacted" : p.moved ? "moved to the end" : "in place");
    }
    const size_t changed = plan.placements.size();
    std::string summary = std::to_string(changed) + (changed == 1 ? " entry" : " entries") + " changed";
    if (changed > 0 && !run.options.compact)
        summary += " (" + std::to_string(changed - moved) + " in place, " + std::to_string(moved) + " moved to the end)";
    summary += ", " + std::to_string(unchanged) + (unchanged == 1 ? " image" : " images") + " unchanged; ";
    summary += written ? run.target + (run.options.compact ? " compacted and" : "") + " written, " + std::to_string(plan.length) + " bytes"
                       : run.target + " left as it was";
    printf("%s\n", summary.c_str());
}

// Everything after the walk: new blocks placed, the file written, checked
// and renamed.
int write_result(ImportRun &run, OpenFile &input) {
    std::vector<NewBlock> blocks;
    size_t unchanged = 0;
    for (size_t k = 0; k < run.workers->outcomes.size(); k++) {
        JobOutcome &o = run.workers->outcomes[k];
        if (!o.done) continue;
        if (o.result == RebuildResult::unchanged) unchanged++;
        if (o.result == RebuildResult::changed) blocks.push_back({static_cast<uint32_t>(k), std::move(o.block)});
    }
    if (blocks.empty() && run.options.in_place && !run.options.compact) {
        print_results(run, PackagePlan{}, unchanged, false);
        return 0;
    }
    PackagePlan plan;
    PlanProblem problem;
    std::vector<uint8_t> input_bytes;
    std::string error;
    if (run.options.compact && !read_input(input.file, run.length, input_bytes, error))
        return report({run.options.package, "", error});
    const bool planned = run.options.compact ? plan_compact(layout_of(run), input_bytes, std::move(blocks),
                                                            run.options.no_grow, plan, problem)
                                             : plan_package(layout_of(run), std::move(blocks), run.options.no_grow,
                                                            plan, problem);
    input_bytes = {};
    if (!planned && problem.entry == no_entry) return report({run.target, "", problem.what});
    if (!planned) return report({run.image_path(problem.entry), run.names.labels[problem.entry], problem.what});

    const auto check = [&run](const std::string &path, std::string &error) { return check_written(run, path, error); };
    if (!write_package_atomically(input.file, run.length, plan, run.target, check, [&input] { input.close(); }, error))
        return report({run.target, "", error});
    print_results(run, plan, unchanged, true);
    return 0;
}

int run_import(const ImportOptions &options) {
    if (!obtain_working_buffers()) return 1;
    writing_files = false;
    memset(clut_buf, 0, sizeof clut_buf);
    ImportRun run{options, options.in_place ? options.package : options.output, true, {}, 0, 0, {}, {}, nullptr};

    OpenFile input;
    input.file = fopen(options.package.c_str(), "rb");
    if (input.file == nullptr) return report({options.package, "", std::string("cannot open (") + strerror(errno) + ")"});
    std::string error;
    bool same = false;
    if (!options.in_place && !same_file(options.package, options.output, same, error))
        return report({options.output, "", error});
    if (same) return report({options.output, "", "is the package itself: use --in-place to replace it"});
    if (!file_length(input.file, run.length, error)) return report({options.package, "", error});

    in_file = input.file;
    begin_walk();
    run.is_package = input_is_package;
    run.data_base = walk_data_base;
    run.names = input_names(options.package);

    std::vector<FolderItem> items;
    if (!read_folder(options.folder, items, error))
        return report({options.folder, "", "cannot read the folder (" + error + ")"});
    std::vector<std::string> files;
    for (const FolderItem &item : items)
        if (!item.is_folder) files.push_back(item.name);
    NameProblem name_problem;
    if (!match_image_names(files, run.names.outputs, walk_entry_count, run.image_of_entry, name_problem))
        return report({join_path(options.folder, name_problem.file), run.names.labels[size_t(name_problem.entry)],
                       name_problem.what});

    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = options.threads > 0 ? options.threads : cores > 0 ? cores : 1;
    run.workers = std::make_unique<ImportWorkers>(threads, options.palette, size_t{walk_entry_count});
    survey(run);
    run.workers->finish();
    in_file = nullptr;
    const int64_t failed = run.workers->first_failed();
    if (failed >= 0) {
        const auto k = static_cast<size_t>(failed);
        return report({run.image_path(k), run.names.labels[k], run.workers->outcomes[k].error});
    }
    for (size_t k = 0; k < run.facts.size(); k++)
        if (run.workers->outcomes[k].done) run.facts[k].digest = run.workers->outcomes[k].old_digest;
    return write_result(run, input);
}

const char import_help[] = R"(  paco import PACKAGE FOLDER (-o OUTPUT | --in-place) [--no-grow] [--compact] [--palette]

Puts edited images back: every file in FOLDER named as paco2bmp names the
outputs of PACKAGE (base name, entry suffix, .BMP; in any letter case) goes
back into its entry. Entries without an image stay as they are.

The entry's record is the authority: only pixels change (and with --palette
the colours of the entry's table); every header field, the rest of the
colour block and every byte paco2bmp does not read stay as they were. The
image must have the entry's size. Colours are compared at 5 bits per channel.
  Direct colour: a pixel with alpha 0 becomes transparent (0x0000); a pixel
    that shows the colour it showed keeps its word exactly; a changed pixel
    takes the new colour, and a changed pixel that is black becomes opaque
    black (0x8000).
  Indexed: an indexed image whose palette agrees with the entry's table is
    taken index by index (a pixel whose new index shows its old colour
    keeps its old index; an index behind the table takes the lowest index
    of its colour); any other image (renumbered palette, 16, 24 or 32
    bits) colour by colour: a pixel showing what it showed keeps its index,
    any other takes the lowest index of its colour in the table. A changed
    pixel whose index or colour the table lacks is an error.
  --palette: an indexed image's palette replaces the table's colours and its
    indices are taken as they stand.
An image whose record comes out the same is left alone.

A new block no longer than the old one, whose bytes no other entry uses, is
written in place (the freed tail zeroed), the last block of the file grows
where it is; any other goes to the end of the file and of every block named,
aligned like the existing blocks. Every other byte stays where it was.
The output is written to a temporary file beside it, flushed, walked again
as paco2bmp walks it, and renamed into place: on any error nothing changes.
--compact writes the package anew instead: every entry's block in entry
order from the first block's offset, bytes no entry names dropped.

Prints one line per changed entry and a summary. Errors: one line on
standard error naming the file and the entry, exit code 1; usage errors
exit with 2.)";

}  // namespace

void add_import_command(CLI::App &paco, int &exit_code) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App *cmd = paco.add_subcommand("import", "put edited images back into a package or single block");
    cmd->footer(import_help);
    cmd->add_option("PACKAGE", options->package, "the package or single-block file the images came from")
        ->required();
    cmd->add_option("FOLDER", options->folder, "the folder holding the edited BMP files")->required();
    CLI::Option *output = cmd->add_option("-o,--output", options->output, "write the new package to OUTPUT")
                              ->type_name("OUTPUT");
    CLI::Option *in_place = cmd->add_flag("--in-place", options->in_place, "replace PACKAGE itself");
    output->excludes(in_place);
    cmd->add_flag("--no-grow", options->no_grow,
                  "keep the file's length: a block that would move to the end is an error");
    cmd->add_flag("--compact", options->compact,
                  "write every block anew in entry order, dropping bytes no entry names");
    cmd->add_flag("--palette", options->palette, "let indexed images' palettes replace the entries' tables");
    cmd->add_option("--threads", options->threads, "worker threads for the images (default: one per core)")
        ->check(CLI::Range(1, 256));
    cmd->callback([options, output, in_place, &exit_code] {
        if (output->count() == 0 && in_place->count() == 0)
            throw CLI::RequiredError("-o OUTPUT or --in-place");
        exit_code = run_import(*options);
    });
}
