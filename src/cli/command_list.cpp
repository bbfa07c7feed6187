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
#include "disc_inputs.h"
#include "host.h"
#include "input_walk.h"

namespace {

struct ListOptions {
    std::vector<std::string> files;
    bool json = false;
};

// --- the table --------------------------------------------------------------

std::string number_or_dash(int64_t value) { return value < 0 ? "-" : std::to_string(value); }

std::string image_size(const EntryOutcome &o) {
    if (o.width < 0 || o.height < 0) return "-";
    return std::to_string(o.width) + "x" + std::to_string(o.height);
}

std::string outcome_text(const EntryReport &e) {
    const std::string note = cut_short_note(e);
    if (e.written()) return note.empty() ? "written" : "written; " + note;
    return "skipped: " + skipped_reason(e);
}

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
    static const bool right_aligned[] = {false, true, true, true, true,
                                         true,  true, true, false, false};
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            const bool last = c + 1 == row.size();
            const std::string pad(last ? 0 : widths[c] - row[c].size(), ' ');
            line += right_aligned[c] ? pad + row[c] : row[c] + pad;
            if (!last) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printf("%s\n", line.c_str());
    }
}

std::string plural(int n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_input_table(const InputReport &input) {
    const std::string kind = input.is_package
                                 ? "package, " + plural(static_cast<int>(input.entries.size()), "entry", "entries")
                                 : "single block";
    printf("%s: %s, %d written, %d skipped\n", input.path.c_str(), kind.c_str(),
           input.written_count(), input.skipped_count());
    if (input.entries.empty()) return;
    std::vector<std::vector<std::string>> rows = {{"entry", "offset", "size", "method", "length",
                                                   "mode", "image", "colours", "output", "outcome"}};
    std::transform(input.entries.begin(), input.entries.end(), std::back_inserter(rows), table_row);
    print_table(rows);
}

// --- the JSON document ------------------------------------------------------

nlohmann::ordered_json number_or_null(int64_t value) { return value < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(value); }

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
            {"status", e.written() ? "written" : "skipped"},
            {"reason", e.written() ? nlohmann::ordered_json() : nlohmann::ordered_json(skipped_reason(e))}};
}

nlohmann::ordered_json input_json(const InputReport &input) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    std::transform(input.entries.begin(), input.entries.end(), std::back_inserter(entries), entry_json);
    return {{"file", name_to_utf8(input.path)}, {"entries", entries}};
}

// --- the command ------------------------------------------------------------

int run_list(const ListOptions &options) {
    if (!obtain_working_buffers()) return 1;
    writing_files = false;
    exe_dir[0] = '\0';  // output names without a folder
    int exit_code = 0;
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    bool first_table = true;
    // A disc image stands for its packages, each listed as IMAGE/PATH.
    struct Listed {
        std::string path, shown, base_name;
    };
    std::vector<Listed> listed;
    DiscStaging staging;
    for (const std::string &path : options.files) {
        if (!is_disc_image(path)) {
            listed.push_back({path, path, base_name_of(path)});
            continue;
        }
        const size_t before = staging.packages.size();
        if (!stage_disc_packages(path, staging)) exit_code = 1;
        for (size_t i = before; i < staging.packages.size(); i++) {
            const StagedPackage &p = staging.packages[i];
            listed.push_back({p.temp_path, staging.shown_path(p.temp_path), base_name_of(p.name)});
        }
    }
    for (const Listed &item : listed) {
        const std::string &path = item.path;
        InputReport input;
        std::string error;
        if (!walk_input(path, item.base_name, input, error)) {
            fflush(stdout);
            fprintf(stderr, "paco: cannot open %s: %s\n", path.c_str(), error.c_str());
            exit_code = 1;
            continue;
        }
        input.path = item.shown;
        if (options.json) {
            document.push_back(input_json(input));
        } else {
            if (!first_table) printf("\n");
            first_table = false;
            print_input_table(input);
        }
    }
    if (options.json) printf("%s\n", document.dump(2).c_str());
    return exit_code;
}

}  // namespace

void add_list_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("list", "List what each input holds and what paco2bmp makes of it");
    cmd->footer("For every entry: where its block lies, how it unpacks, the image it holds, and the BMP\n"
                "file paco2bmp writes for it or why it writes none. Exit code 1 when an input cannot be\n"
                "opened (the others are still listed).");
    auto options = std::make_shared<ListOptions>();
    cmd->add_flag("--json", options->json, "One JSON document for all inputs instead of tables");
    cmd->add_option("FILE", options->files, "Package, single-block file or disc image (CUE, BIN, ISO)")->required()->type_name("");
    cmd->callback([options, &exit_code] { exit_code = run_list(*options); });
}
