// paco import: edited images back into a package or single block. The input
// is walked once through the extractor's own code, entry by entry, to learn
// what each entry gives and which palette its BMP file showed; the images
// are turned back into records and encoded on worker threads meanwhile;
// the new blocks are placed, the new file written beside the target, walked
// again the same way to check it, and renamed over the target. The jobs are
// in import_*.cpp (see import_run.h); this file runs them in order.
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "commands.h"
#include "host_files.h"
#include "host_interrupt.h"
#include "host_memory.h"
#include "disc_inputs.h"
#include "disc_write.h"
#include "import_run.h"
#include "write_package.h"

namespace {

// The input walked once: names, images matched, records rebuilt and blocks
// encoded on the workers. 0, or the exit code of the error it reported.
int rebuild_from_walk(ImportRun &run, FILE *input) {
    // The walk stays alive until this function returns, so matching and sending both read from it,
    // and finish() is reached before it goes. What later steps need of it (is_package, data_base,
    // names) is copied into run first, since layout_of and the reports use them when the walk is
    // gone.
    const CoreWalk walk(input, WalkSettings{});
    run.is_package = walk.is_package();
    run.data_base = walk.data_base();
    // An explicit base name wins over the package's path. For a package held in memory, or one
    // shown under another name, this is how the expected image names can differ from what the path
    // would give.
    run.names = input_names(walk, run.options.base_name.empty() ? run.options.package : run.options.base_name);
    if (!match_images(run, walk)) return run.no_images ? 0 : 1;

    const unsigned cores = std::thread::hardware_concurrency();
    // A thread count in the options wins; 0 there means one per core. hardware_concurrency() may
    // itself return 0 when it cannot tell, and then one thread is used: options 0 and cores 8 give
    // 8, options 0 and cores 0 give 1, options 3 give 3.
    const unsigned threads = run.options.threads > 0 ? run.options.threads : cores > 0 ? cores : 1;
    // The workers get the number of entries, not of images: outcomes is indexed by entry number,
    // and an entry without an image simply has done false. import_package_run and write_result
    // both rely on that numbering.
    run.workers = std::make_unique<ImportWorkers>(threads, run.options.palette, size_t{walk.entry_count()});
    if (!run.workers->start_error.empty()) return report_error(run.shown_package(), "", run.workers->start_error);
    send_images_to_workers(run, walk);
    // The outcomes are read only after this call, so it must stay ahead of the return. An image
    // that could not be rebuilt does not make this function fail: the 0 says that the walk went
    // through, and the caller asks first_failed() next.
    run.workers->finish();
    return 0;
}

// Describes the old file to the two planners. Blocks are added in the order of run.facts, which is
// the entry order, so a NewBlock's entry and a PlanProblem's entry point at the same place in this
// list and in the labels.
PackageLayout layout_of(const ImportRun &run) {
    PackageLayout layout;
    layout.is_package = run.is_package;
    layout.file_length = run.length;
    layout.data_base = run.data_base;
    layout.labels = run.names.labels;
    for (const EntryFacts &f : run.facts) {
        PackageLayout::Block block;
        // An offset counts only from 0 to 4294967295, compared as signed 64-bit so that a negative
        // one is not taken for a huge one. Anything else is passed on as offset 0 with located
        // false: -1 gives {false, 0}, while a real offset 0 gives {true, 0}. Readers of the layout
        // must therefore test located before using offset.
        block.located = f.outcome.offset >= 0 && f.outcome.offset <= int64_t{UINT32_MAX};
        block.offset = static_cast<uint64_t>(block.located ? f.outcome.offset : 0);
        // A negative size becomes 0 before the cast; cast directly, -1 would turn into the largest
        // 64-bit value.
        block.size = static_cast<uint64_t>(f.outcome.size < 0 ? 0 : f.outcome.size);
        layout.blocks.push_back(block);
    }
    return layout;
}

// Everything after the walk: new blocks placed, the file written, checked
// and renamed.
int import_package_run(ImportRun &run);

// A package held in memory: its new bytes made there and walked again.
int keep_in_memory(const ImportRun &run, const OpenFile &input, const PackagePlan &plan, size_t unchanged) {
    // The result goes straight into the caller's vector, which is emptied first. If a later step
    // fails, the vector may hold part of a package or an unchecked one, so it counts only when the
    // return value is 0.
    std::vector<uint8_t> &out = *run.options.result_bytes;
    out.clear();
    // Appending has no failure to report, hence the unnamed error argument and the constant true;
    // running out of memory leaves as an exception instead.
    const ByteWriter append = [&out](const uint8_t *bytes, size_t length, std::string &) {
        out.insert(out.end(), bytes, bytes + length);
        return true;
    };
    std::string error;
    if (!write_overlaid(input.file, run.length, plan, append, error)) return report_error(run.shown_target, "", error);
    OpenFile written;
    written.file = open_memory_file(out, error);
    // The new bytes are opened as a stream and checked like a written file would be. The null test
    // comes first so that the check never gets a missing stream; either failure leaves its reason
    // in error.
    if (written.file == nullptr || !check_written_stream(run, written.file, error))
        return report_error(run.shown_target, "", error);
    // Whether anything changed is decided by comparing all the bytes, not by counting new blocks.
    // This reads package_bytes, so a caller that sets result_bytes has to set package_bytes too.
    print_results(run, plan, unchanged, out != *run.options.package_bytes);
    return 0;
}

// Turns the workers' outcomes into new blocks, plans where they go, and then takes one of three
// ways out: bytes in memory, a dry run's report, or a file replaced. It expects that failed images
// were already ruled out, and runs once per ImportRun because it moves the encoded blocks out of
// the outcomes.
int write_result(ImportRun &run, OpenFile &input) {
    std::vector<NewBlock> blocks;
    size_t unchanged = 0;
    for (size_t k = 0; k < run.workers->outcomes.size(); k++) {
        JobOutcome &o = run.workers->outcomes[k];
        // An entry without an image gets no block here and keeps its old bytes. An image that gave
        // the same record is only counted for the summary.
        if (!o.done) continue;
        if (o.result == RebuildResult::unchanged) unchanged++;
        if (o.result != RebuildResult::changed) continue;
        NewBlock block;
        block.entry = static_cast<uint32_t>(k);
        block.bytes = std::move(o.block);
        blocks.push_back(std::move(block));
    }
    // With nothing changed, a package replaced in place can be left untouched; result_bytes is
    // then not filled either. With an output file the run goes on, because a copy is still wanted
    // there, and with compact it goes on because dropping unnamed bytes can alter the file without
    // any new block.
    if (blocks.empty() && run.options.in_place && !run.options.compact) {
        print_results(run, PackagePlan{}, unchanged, false);
        return 0;
    }
    PackagePlan plan;
    PlanProblem problem;
    std::vector<uint8_t> input_bytes;
    std::string error;
    // Only the compact plan needs the whole old file in memory, as it moves every block; the
    // ordinary plan works from the layout alone.
    if (run.options.compact && !read_input(input.file, run.length, input_bytes, error))
        return report_error(run.shown_package(), "", error);
    bool planned = false;
    // Both planners take the blocks by move, so blocks must not be used after this, and the test
    // for an empty list has to stay above. With no_grow set, a plan that cannot keep to it comes
    // back as a problem.
    if (run.options.compact)
        planned = plan_compact(layout_of(run), input_bytes, std::move(blocks), run.options.no_grow, plan, problem);
    else
        planned = plan_package(layout_of(run), std::move(blocks), run.options.no_grow, plan, problem);
    // The plan has to stand on its own from here: the old bytes are dropped before it is carried
    // out.
    input_bytes = {};
    // A problem of the file as a whole carries no_entry, which is no index. It must be sorted out
    // before the next line uses problem.entry to look up the image path and the label.
    if (!planned && problem.entry == no_entry) return report_error(run.shown_target, "", problem.what);
    if (!planned) return report_error(run.image_path(problem.entry), run.names.labels[problem.entry], problem.what);

    // This comes before the dry run test on purpose of order: a package in memory is built and
    // checked even in a dry run, since that touches no file.
    if (run.options.result_bytes != nullptr) return keep_in_memory(run, input, plan, unchanged);
    // A dry run of a file stops only after planning, so a block that does not fit is still
    // reported with the same error and exit code. The walk over the new file is left out, there
    // being none.
    if (run.options.dry_run) {
        print_results(run, plan, unchanged, true);
        return 0;
    }
    const auto check = [&run](const std::string &path, std::string &error) { return check_written(run, path, error); };
    // The old bytes are read from input while the new file is written, yet in place the target is
    // that same file, and some platforms refuse to replace a file that is open. So closing is
    // handed over as a callback, and input must not be read after this call.
    if (!write_package_atomically(input.file, run.length, plan, run.target, check, [&input] { input.close(); }, error))
        return report_error(run.shown_target, "", error);
    print_results(run, plan, unchanged, true);
    return 0;
}

}  // namespace

// Imports one package, from a file or from memory, and sets no_images whatever the exit code, so a
// caller can tell a folder without images from other outcomes. In place the target is the
// package's own path; shown_target replaces it in messages only.
int import_package(const ImportOptions &options, bool &no_images) {
    ImportRun run(options);
    run.target = options.in_place ? options.package : options.output;
    run.shown_target = options.shown_target.empty() ? run.target : options.shown_target;
    const int code = import_package_run(run);
    no_images = run.no_images;
    return code;
}

namespace {

// -o's folder, made with its parents as extract -o makes its own; a dry
// run writes nothing and makes nothing.
bool make_output_folder(const ImportOptions &options) {
    if (options.in_place || options.dry_run) return true;
    // Trailing separators go first, or the folder found would be the output itself: new/pkgs/
    // becomes new/pkgs and then new. Only new is made, which matters when the output is a folder
    // that must not exist yet.
    const std::string folder = containing_folder(without_trailing_separators(options.output));
    std::string error;
    if (path_exists(folder) || make_folders(folder, error)) return true;
    report_error(options.output, "", "cannot make folder " + folder + " (" + error + ")");
    return false;
}

int run_import(const ImportOptions &options) {
    // The session is opened first, so that a run that cannot start leaves no new folder behind.
    if (!open_core_session() || !make_output_folder(options)) return 1;
    const std::string target = options.in_place ? options.package : options.output;
    // The kind of input picks the import: folder, then disc image, then single package. Each
    // branch sets its interrupt handling before any work, because what an interrupted run leaves
    // behind differs between them.
    if (is_folder(options.package)) {
        handle_interrupts("paco import: interrupted; " +
                          (options.in_place ? "the packages under " + target + " not yet imported left as they were"
                                            : target + " not written"));
        return run_folder_import(options);
    }
    if (is_disc_image_file(options.package)) {
        handle_disc_write_interrupts("paco import", options.in_place, options.output);
        return run_disc_import(options);
    }
    handle_interrupts("paco import: interrupted; " + target + (options.in_place ? " left as it was" : " not written"));
    bool no_images = false;
    if (!options.per_package) return import_package(options, no_images);
    ImportOptions own_folder = options;
    // Mirrors extract's --per-package: with folder edits and package DATA/MAP.PKG the images are
    // looked for in edits/MAP.PKG. A copy of the options is changed because the caller's are
    // const.
    own_folder.folder = join_path(options.folder, file_name_of(options.package));
    return import_package(own_folder, no_images);
}

// The package file opened, its target checked. 0, or the exit code of the
// error it reported.
int open_package_file(ImportRun &run, OpenFile &input) {
    const ImportOptions &options = run.options;
    // A wildcard that matched nothing is told apart here, since opening it would only give a
    // puzzling message about a missing file.
    if (is_unmatched_pattern(options.package)) {
        fprintf(stderr, "paco import: no file matches %s\n", options.package.c_str());
        return 1;
    }
    input.file = fopen(options.package.c_str(), "rb");
    if (input.file == nullptr) return report_error(options.package, "", std::string("cannot open (") + strerror(errno) + ")");
    std::string error;
    // Before any image is read or encoded: a target paco cannot write
    // would throw that work away.
    const bool writable = options.dry_run ? check_target_of_dry_run(run.target, error) : check_target(run.target, error);
    if (!writable) return report_error(run.target, "", error);
    bool same = false;
    // Compares the files themselves and not the spelling of the paths, so another path to the same
    // package is caught too. In place the comparison is skipped and same stays false, as there the
    // two are meant to be one.
    if (!options.in_place && !same_file(options.package, options.output, same, error))
        return report_error(options.output, "", error);
    if (same) return report_error(options.output, "", "is the package itself: use --in-place to replace it");
    if (!file_length(input.file, run.length, error)) return report_error(options.package, "", error);
    return 0;
}

// Runs the stages in order: input opened, walked and encoded, failures reported, blocks written.
// No target is changed before write_result, so an error in an earlier stage leaves the package as
// it was. A package in memory skips open_package_file and with it the checks of the target.
int import_package_run(ImportRun &run) {
    const ImportOptions &options = run.options;

    OpenFile input;
    if (options.package_bytes != nullptr) {
        std::string error;
        input.file = open_memory_file(*options.package_bytes, error);
        if (input.file == nullptr) return report_error(run.shown_package(), "", error);
        run.length = options.package_bytes->size();
    } else {
        const int opened = open_package_file(run, input);
        if (opened != 0) return opened;
    }

    const int walked = rebuild_from_walk(run, input.file);
    if (walked != 0) return walked;
    // A negative number means that no image failed. One failed image ends the import of the whole
    // package, even if the others were encoded.
    const int64_t failed = run.workers->first_failed();
    if (failed >= 0) {
        const auto k = static_cast<size_t>(failed);
        return report_error(run.image_path(k), run.names.labels[k], run.workers->outcomes[k].error);
    }
    // Copied before write_result, because the check of the new package is handed run and its
    // facts. Entries whose job was not done keep the digest they had.
    for (size_t k = 0; k < run.facts.size(); k++)
        if (run.workers->outcomes[k].done) run.facts[k].digest = run.workers->outcomes[k].old_digest;
    return write_result(run, input);
}

// Shown as it stands, line breaks included. The raw string ends at the first closing bracket
// directly followed by a double quote, so the text may hold either one but not that pair.
const char import_help[] = R"(Puts edited images back: every file in FOLDER named as paco extract names the
outputs of PACKAGE (base name, entry suffix, .BMP; in any letter case), or
so named with .PNG or .TIM instead, goes back into its entry; one file an
entry. Entries without an image stay as they are. Every other image file in
FOLDER is named, with the reason, before anything is written; a FOLDER
without an image for any entry is an error.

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
  PNG files with alpha (alpha channel or tRNS) and TIM files: a pixel keeps
    its word or index when its colour and alpha class (0; 1-254; 255) are
    what the word shows; a changed pixel with alpha 0 becomes 0x0000, 1-254
    sets bit 15, 255 clears it (black: 0x8000). A palette PNG agreeing with
    the table is taken index by index, alpha not compared; with --palette
    its tRNS sets the table words' bit 15 so.
  TIM files must have the entry's pixel mode and size; their pixels (and
    with --palette their first colour table) are taken as an image's.
An image whose record comes out the same is left alone.

A new block no longer than the old one, whose bytes no other entry uses, is
written in place (the freed tail zeroed), the last block of the file grows
where it is; any other goes to the end of the file and of every block named,
aligned like the existing blocks. Every other byte stays where it was.
The output is written to a temporary file beside it, flushed, walked again
as paco2bmp walks it, and renamed into place: on any error nothing changes.
--compact writes the package anew instead: every entry's block in entry
order from the first block's offset, bytes no entry names dropped.

A disc image (CUE, BIN or ISO) in place of PACKAGE: FOLDER is what paco
extract IMAGE -o FOLDER wrote, its folders the disc's. Each package with
images in its folder is imported as above, in memory, and its new bytes
replace it on the disc as paco disc put does (--verify as there); one
journal for the whole import in place, one new image with -o. With
--allow-move, every package that can grow where it is does so first, then
the others move to the first free run large enough. A dry run plans all of
it and prints where each package goes.

A folder of packages in place of PACKAGE: FOLDER is what paco extract
PACKAGES -o FOLDER wrote. Each package under PACKAGES with images in its
subfolder of FOLDER is imported as above; --in-place replaces each package
as its import ends; -o NEWFOLDER (which must not exist) receives a copy of
the whole tree with the imported packages replaced, built beside it and
renamed into place only when every import has passed.

Prints one line per changed entry (with the pixels changed) and a summary;
--dry-run does everything but the writing and prints the same, marked; it
needs neither -o nor --in-place (without them it runs as in place). -o's
folder is made when missing.
Errors: one line on standard error naming the file and the entry, exit
code 1; usage errors exit with 2.)";

}  // namespace

void add_import_command(CLI::App &paco, int &exit_code) {
    // This function returns before the command line is parsed, while the options below write into
    // this object. The callback's copy of the shared pointer keeps it alive until then; exit_code
    // is held by reference and must outlive the parser's run.
    auto options = std::make_shared<ImportOptions>();
    CLI::App *cmd = paco.add_subcommand("import", "Put edited images back into a package or single block");
    cmd->footer(import_help);
    const std::string common = "[--no-grow] [--compact] [--palette] [--per-package] [--dry-run] [--threads N]";
    set_synopsis(cmd, {"paco import PACKAGE FOLDER (-o OUTPUT | --in-place) " + common,
                       "paco import IMAGE FOLDER (-o OUT | --in-place) [--allow-move] [--verify changed|all] " + common,
                       "paco import PACKAGES FOLDER (-o NEWFOLDER | --in-place) " + common});
    cmd->add_option("PACKAGE", options->package,
                    "The package, single-block file, disc image or folder of packages the images came from")
        ->required();
    cmd->add_option("FOLDER", options->folder, "The folder holding the edited BMP, PNG or TIM files")->required();
    CLI::Option *output = cmd->add_option("-o,--output", options->output, "Write the new package to OUTPUT (not with --in-place)")
                              ->type_name("OUTPUT")
                              ->option_text("OUTPUT");
    CLI::Option *in_place = cmd->add_flag("--in-place", options->in_place, "Replace PACKAGE itself (not with --output)");
    // Giving both is refused while parsing, so the callback below has to deal with one target or
    // none.
    output->excludes(in_place);
    cmd->add_flag("--no-grow", options->no_grow,
                  "Keep the file's length: a block that would move to the end is an error");
    cmd->add_flag("--compact", options->compact,
                  "Write every block anew in entry order, dropping bytes no entry names");
    cmd->add_flag("--allow-move", options->allow_move,
                  "A disc image: a package that no longer fits where it is moves to the first free run");
    cmd->add_option("--verify", options->verify,
                    "A disc image: what the read-back reads: changed (the sectors written, the directories and "
                    "the changed packages; the default) or all (every file, before and after)")
        ->check(CLI::IsMember({"changed", "all"}))
        ->option_text("changed|all");
    cmd->add_flag("--palette", options->palette, "Let indexed images' palettes replace the entries' tables");
    add_per_package_option(cmd, options->per_package);
    cmd->add_flag("--dry-run", options->dry_run,
                  "Do everything but write: the same lines, each marked, and the same exit code");
    // The range keeps a typed 0 out, which rebuild_from_walk would read as one thread per core.
    cmd->add_option("--threads", options->threads, "Worker threads for the images, 1 to 256 (default: one per core)")
        ->check(CLI::Range(1, 256))
        ->option_text("N");
    cmd->callback([options, output, in_place, &exit_code] {
        // A dry run writes nothing: without a target it runs as in place.
        if (output->count() == 0 && in_place->count() == 0 && !options->dry_run)
            throw CLI::RequiredError("-o OUTPUT or --in-place");
        // Reached without an output only with --in-place or in a dry run. For the dry run this
        // sets the target to the package: a run with A.PKG, edits and --dry-run is planned as if
        // A.PKG were to be replaced, and make_output_folder has nothing to make.
        if (output->count() == 0) options->in_place = true;
        exit_code = run_import(*options);
    });
}
