// paco list: what each input holds, entry by entry, and what paco2bmp makes
// of it. The walk runs with the writers only naming their files, so every
// outcome comes from the code that paco2bmp runs.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "host_files.h"
#include "host_names.h"
#include "paco_common.h"
#include "input_files.h"
#include "input_walk.h"

namespace {

// Filled by the parser through the bindings made in add_list_command and read by run_list
// afterwards; the initial values here stand for options that are not given.
struct ListOptions {
    std::vector<std::string> files;
    bool json = false;
    PictureFormat format = PictureFormat::bmp;
    bool per_package = false;  // output names in a folder named after the package
};

// --- the table --------------------------------------------------------------

std::string number_or_dash(int64_t value) { return value < 0 ? "-" : std::to_string(value); }

// One negative dimension is enough for the dash: 320 and 240 give "320x240", -1 and 240 give "-".
std::string image_size(const EntryOutcome &o) {
    if (o.width < 0 || o.height < 0) return "-";
    return std::to_string(o.width) + "x" + std::to_string(o.height);
}

// A written entry's notes: its block cut short, the fields a TIM file sets,
// a PNG or TIM file that cannot be made.
std::string written_notes(const EntryReport &e) {
    std::string notes = cut_short_note(e);
    // Puts "; " only between notes, so a single note stands alone and no notes leave the text
    // empty, which outcome_text relies on.
    const auto add = [&notes](const std::string &note) { notes += (notes.empty() ? "" : "; ") + note; };
    if (!e.tim_fixes.empty()) add("TIM file sets " + e.tim_fixes);
    // The + 1 steps over the extension's first character while it is still a plain pointer, before
    // the std::string is built.
    if (!e.file_error.empty()) add("no " + std::string(format_extension(e.format) + 1) + " file: " + e.file_error);
    return notes;
}

// The notes show only for a written entry, as "written; TIM file sets ..."; for a skipped one they
// are dropped and the reason takes their place.
std::string outcome_text(const EntryReport &e) {
    const std::string notes = written_notes(e);
    if (e.written()) return notes.empty() ? "written" : "written; " + notes;
    return "skipped: " + skipped_reason(e);
}

// The ten cells follow the order of the heading row in print_input_table and of right_aligned in
// print_table, so a column added or moved here has to change in all three places.
std::vector<std::string> table_row(const EntryReport &e) {
    const EntryOutcome &o = e.outcome;
    return {e.suffix.empty() ? "-" : e.suffix,
            number_or_dash(o.offset),
            number_or_dash(o.size),
            number_or_dash(o.method),
            number_or_dash(o.length),
            number_or_dash(o.mode),
            image_size(o),
            number_or_dash(o.colours),
            e.written() ? e.name : "-",
            outcome_text(e)};
}

// Numbers right-aligned, names and words left-aligned; the last column
// (the outcome) is never padded.
void print_table(const std::vector<std::vector<std::string>> &rows) {
    // Indexed by column without a bounds check, so it needs at least as many elements as a row has
    // cells.
    static const bool right_aligned[] = {false, true, true, true, true,
                                         true,  true, true, false, false};
    // Needs at least one row, and no row longer than the first, whose length sets the number of
    // columns. The heading row that print_input_table puts first meets both.
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            const bool last = c + 1 == row.size();
            // widths[c] is the column's longest cell, so the unsigned subtraction cannot wrap. In
            // a column 6 wide, "42" gets four spaces, in front when right-aligned and behind
            // otherwise.
            const std::string pad(last ? 0 : widths[c] - row[c].size(), ' ');
            line += right_aligned[c] ? pad + row[c] : row[c] + pad;
            if (!last) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printf("%s\n", line.c_str());
    }
}

void print_input_table(const InputReport &input) {
    const std::string kind = input.is_package
                                 ? "package, " + count_of(input.entries.size(), "entry", "entries")
                                 : "single block";
    printf("%s: %s, %d written, %d skipped\n", input.path.c_str(), kind.c_str(),
           input.written_count(), input.skipped_count());
    // An input without entries gets its heading line but no table of bare column names.
    if (input.entries.empty()) return;
    // The column names are a row like the others, so they count towards the widths: "offset" keeps
    // its column at least 6 wide even over short numbers.
    std::vector<std::vector<std::string>> rows = {{"entry", "offset", "size", "method", "length",
                                                   "mode", "image", "colours", "output", "outcome"}};
    std::transform(input.entries.begin(), input.entries.end(), std::back_inserter(rows), table_row);
    print_table(rows);
}

// --- the JSON document ------------------------------------------------------

nlohmann::ordered_json number_or_null(int64_t value) { return value < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(value); }

// A default-constructed JSON value is null, so a reader of the document sees null and not "" where
// there is nothing to tell.
nlohmann::ordered_json text_or_null(const std::string &text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// ordered_json keeps the keys in the order written here. A written entry has an output and a null
// reason, a skipped one the reverse. The suffix goes in as it is, so an empty one stays "" where
// the table shows a dash. The name passes through name_to_utf8 because dump() throws on a string
// that is not valid UTF-8.
nlohmann::ordered_json entry_json(const EntryReport &e) {
    const EntryOutcome &o = e.outcome;
    return {{"entry", e.suffix},
            {"offset", number_or_null(o.offset)},
            {"size", number_or_null(o.size)},
            {"method", number_or_null(o.method)},
            {"length", number_or_null(o.length)},
            {"mode", number_or_null(o.mode)},
            {"width", number_or_null(o.width)},
            {"height", number_or_null(o.height)},
            {"colours", number_or_null(o.colours)},
            {"output", e.written() ? nlohmann::ordered_json(name_to_utf8(e.name)) : nlohmann::ordered_json()},
            {"format", format_name(e.format)},
            {"tim_fixes", text_or_null(e.tim_fixes)},
            {"file_error", text_or_null(e.file_error)},
            {"status", e.written() ? "written" : "skipped"},
            {"reason", e.written() ? nlohmann::ordered_json() : nlohmann::ordered_json(skipped_reason(e))}};
}

nlohmann::ordered_json input_json(const InputReport &input) {
    // Made an array explicitly, so an input without entries gives [] and not null.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    std::transform(input.entries.begin(), input.entries.end(), std::back_inserter(entries), entry_json);
    return {{"file", name_to_utf8(input.path)}, {"entries", entries}};
}

// --- the command ------------------------------------------------------------

int run_list(const ListOptions &options) {
    // Without a session the command ends here, before any output, so --json prints no document
    // either.
    if (!open_core_session()) return 1;
    const WalkSettings naming_only;  // output names without a folder, no file written
    std::vector<FoundInput> found;
    DiscStaging staging;  // the packages on disc images, read when walked
    // An argument that fails to expand sets the exit code, but what was found is still listed. The
    // staging is declared outside the loop because the packages of disc images are read from it as
    // late as each walk.
    int exit_code = expand_arguments(options.files, found, staging) ? 0 : 1;
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    bool first_table = true;
    for (const FoundInput &file : found) {
        InputReport input;
        std::string error;
        if (!walk_input(file.path, file.base_name, naming_only, options.format, input, error, "", file.open)) {
            // Flushed so that the tables printed so far come before the message when both streams
            // go to the same place.
            fflush(stdout);
            fprintf(stderr, "paco: %s: %s\n", file.failed.c_str(), error.c_str());
            exit_code = 1;
            continue;
        }
        // The walk named the files without a folder, so the package's folder goes in front here,
        // before the table or the JSON entry takes the name.
        for (EntryReport &e : input.entries) e.name = package_folder(file.file_name, options.per_package) + e.name;
        if (options.json) {
            document.push_back(input_json(input));
        } else {
            // The blank line stands between tables only; an input that failed leaves first_table
            // as it was, so no blank line opens the output.
            if (!first_table) printf("\n");
            first_table = false;
            print_input_table(input);
        }
    }
    // Printed once after the loop so that the output is one valid document. Inputs that failed are
    // missing from the array and named on stderr only; if none could be read it is [].
    if (options.json) printf("%s\n", document.dump(2).c_str());
    return exit_code;
}

}  // namespace

void add_list_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("list", "List what each input holds and what paco2bmp makes of it");
    cmd->footer("For every entry: where its block lies, how it unpacks, the image it holds, and the BMP\n"
                "file paco2bmp writes for it or why it writes none. A folder stands for every .PKG and\n"
                ".TMZ file under it (any letter case), as for extract. Exit code 1 when an input cannot be\n"
                "opened (the others are still listed). With --format png or tim the files paco extract\n"
                "writes in that format; a TIM file's note names the fields it sets to the TIM layout's\n"
                "values where the record holds others (fields paco2bmp never reads).");
    // Shared because the parser writes to the fields after this function has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<ListOptions>();
    cmd->add_flag("--json", options->json, "One JSON document for all inputs instead of tables");
    add_format_option(cmd, options->format);
    add_per_package_option(cmd, options->per_package);
    cmd->add_option("FILE_OR_FOLDER", options->files, "Package, single-block file, folder or disc image (CUE, BIN, ISO)")->required()->type_name("");
    // exit_code is held by reference, so the caller's variable has to outlive the parse that runs
    // this callback.
    cmd->callback([options, &exit_code] { exit_code = run_list(*options); });
}
