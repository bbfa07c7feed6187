// paco extract: the BMP files paco2bmp writes, byte for byte and under the
// same names, into a folder of the user's choice; folders of packages
// mirrored into subfolders; optionally a page that shows them all.
//
// The run goes in two passes over the same walk. The first only names the
// files (writing_files off), so that two inputs that would write the same
// file are found before anything is written; the second writes them.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "disc_inputs.h"
#include "host.h"
#include "input_walk.h"
#include "picture_page.h"

namespace {

struct ExtractOptions {
    std::string output;  // empty: the current folder
    bool page = false;
    std::vector<std::string> inputs;
};

struct PlannedInput {
    std::string path;       // as it is opened
    std::string shown;      // the argument, or the path below the folder argument
    std::string subfolder;  // below the output folder: empty, or ending in a separator
    std::string base_name;
    bool readable = false;  // opened in the first pass
    InputReport report;
};

bool ends_with_separator(const std::string &path) {
    if (path.empty()) return false;
    const char c = path.back();
#if defined(_WIN32)
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string joined(const std::string &folder, const std::string &name) {
    return ends_with_separator(folder) ? folder + name : folder + folder_separator + name;
}

bool has_input_extension(const std::string &name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return tail == ".PKG" || tail == ".TMZ";
}

// Every .PKG and .TMZ file under folder, `below` being its path under the
// folder argument. A file found this way is named from its own name, as
// paco2bmp names a file given without its folder.
bool find_inputs(const std::string &folder, const std::string &below, std::vector<PlannedInput> &found) {
    std::vector<FolderItem> items;
    std::string error;
    if (!read_folder(folder, items, error)) {
        fprintf(stderr, "paco: cannot read folder %s: %s\n", folder.c_str(), error.c_str());
        return false;
    }
    bool ok = true;
    for (const FolderItem &item : items) {
        const std::string path = joined(folder, item.name);
        if (item.is_folder) ok = find_inputs(path, below + item.name + folder_separator, found) && ok;
        else if (has_input_extension(item.name))
            found.push_back({path, below + item.name, below, base_name_of(item.name), false, {}});
    }
    return ok;
}

// The inputs the arguments stand for, in their order; false when a folder
// or a disc image could not be read (the others are still there). A disc
// image stands for its packages, copied into `staging`, as a folder does.
bool expand_arguments(const std::vector<std::string> &arguments, std::vector<PlannedInput> &inputs,
                      DiscStaging &staging) {
    bool ok = true;
    for (const std::string &argument : arguments) {
        if (!is_folder(argument) && is_disc_image(argument)) {
            const size_t before = staging.packages.size();
            ok = stage_disc_packages(argument, staging) && ok;
            for (size_t i = before; i < staging.packages.size(); i++) {
                const StagedPackage &p = staging.packages[i];
                inputs.push_back({p.temp_path, p.disc_path, p.subfolder, base_name_of(p.name), false, {}});
            }
            continue;
        }
        if (!is_folder(argument)) {
            inputs.push_back({argument, argument, "", base_name_of(argument), false, {}});
            continue;
        }
        const size_t before = inputs.size();
        ok = find_inputs(argument, "", inputs) && ok;
        if (inputs.size() == before) fprintf(stderr, "paco: no .PKG or .TMZ file under %s\n", argument.c_str());
    }
    return ok;
}

// What exe_dir holds for the output folder, and for an input's subfolder of
// it: the folders and a trailing separator; empty for the current folder.
std::string folder_prefix(const std::string &output) {
    if (output.empty() || ends_with_separator(output)) return output;
    return output + folder_separator;
}

std::string output_prefix(const std::string &output, const PlannedInput &input) {
    return folder_prefix(output) + input.subfolder;
}

// Two paths name one file when they are equal, and on Windows also when
// they differ only in the case of ASCII letters or in the kind of slash.
std::string file_key(std::string path) {
#if defined(_WIN32)
    for (char &c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
#endif
    return path;
}

// --- the progress line ------------------------------------------------------

// Kept on standard error while a run of several inputs writes, when that is
// a terminal. Each state is the text, blanks over what is left of the
// previous one, and a carriage return: the cursor waits at the start of the
// line, so a message that follows begins there.
struct ProgressLine {
    bool enabled = false;
    size_t length = 0;
};

void show_progress(ProgressLine &p, size_t number, size_t total, const std::string &name) {
    if (!p.enabled) return;
    std::string text = "[" + std::to_string(number) + "/" + std::to_string(total) + "] " + name;
    const auto room = static_cast<size_t>(std::max(stderr_columns() - 1, 1));
    if (text.size() > room) text.resize(room);
    const size_t length = text.size();
    if (p.length > length) text.append(p.length - length, ' ');
    fprintf(stderr, "%s\r", text.c_str());
    p.length = length;
}

void clear_progress(ProgressLine &p) {
    if (!p.enabled || p.length == 0) return;
    fprintf(stderr, "%s\r", std::string(p.length, ' ').c_str());
    p.length = 0;
}

// --- the passes -------------------------------------------------------------

// First pass: every input walked with the writers only naming their files.
// False when an input's output folder is too long to be a path or the input
// cannot be opened (that input is left out, the others stay).
bool name_outputs(const ExtractOptions &options, std::vector<PlannedInput> &inputs, const DiscStaging &staging) {
    writing_files = false;
    bool ok = true;
    for (PlannedInput &input : inputs) {
        const std::string prefix = output_prefix(options.output, input);
        if (prefix.size() >= sizeof exe_dir) {
            fprintf(stderr, "paco: output folder name too long for %s: %s\n", input.shown.c_str(), prefix.c_str());
            ok = false;
            continue;
        }
        snprintf(exe_dir, sizeof exe_dir, "%s", prefix.c_str());
        std::string error;
        input.readable = walk_input(input.path, input.base_name, input.report, error);
        if (!input.readable) {
            fprintf(stderr, "paco: cannot open %s: %s\n", staging.shown_path(input.path).c_str(), error.c_str());
            ok = false;
        }
    }
    return ok;
}

// Every pair of inputs that would write one file, once per pair with the
// first such file; true when there is none.
bool no_two_write_one_file(const ExtractOptions &options, const std::vector<PlannedInput> &inputs,
                           const DiscStaging &staging) {
    std::map<std::string, size_t> writer_of;
    std::map<std::pair<size_t, size_t>, std::pair<std::string, int>> clashes;
    for (size_t i = 0; i < inputs.size(); i++) {
        if (!inputs[i].readable) continue;
        for (const EntryReport &e : inputs[i].report.entries) {
            if (!e.written()) continue;
            const std::string path = output_prefix(options.output, inputs[i]) + e.name;
            const auto placed = writer_of.emplace(file_key(path), i);
            if (placed.second) continue;
            auto &clash = clashes[{placed.first->second, i}];
            if (clash.second++ == 0) clash.first = path;
        }
    }
    for (const auto &c : clashes) {
        const std::string more = c.second.second > 1 ? " (and " + std::to_string(c.second.second - 1) + " more files)" : "";
        fprintf(stderr, "paco: %s and %s would both write %s%s\n",
                staging.shown_path(inputs[c.first.first].path).c_str(),
                staging.shown_path(inputs[c.first.second].path).c_str(), c.second.first.c_str(), more.c_str());
    }
    if (!clashes.empty()) fprintf(stderr, "paco: nothing written\n");
    return clashes.empty();
}

// Second pass: the files themselves. False when a subfolder could not be
// made or an input could no longer be opened.
bool write_outputs(const ExtractOptions &options, std::vector<PlannedInput> &inputs, ProgressLine &progress,
                   const DiscStaging &staging) {
    const auto total = static_cast<size_t>(
        std::count_if(inputs.begin(), inputs.end(), [](const PlannedInput &input) { return input.readable; }));
    size_t number = 0;
    progress.enabled = progress.enabled && total > 1;
    writing_files = true;
    bool ok = true;
    for (PlannedInput &input : inputs) {
        if (!input.readable) continue;
        show_progress(progress, ++number, total, input.shown);
        const std::string prefix = output_prefix(options.output, input);
        std::string error;
        if (!input.subfolder.empty() && input.report.written_count() > 0 && !make_folders(prefix, error)) {
            clear_progress(progress);
            fprintf(stderr, "paco: cannot make folder %s: %s\n", prefix.c_str(), error.c_str());
            input.readable = ok = false;
            continue;
        }
        snprintf(exe_dir, sizeof exe_dir, "%s", prefix.c_str());
        input.readable = walk_input(input.path, input.base_name, input.report, error);
        if (!input.readable) {
            clear_progress(progress);
            fprintf(stderr, "paco: cannot open %s: %s\n", staging.shown_path(input.path).c_str(), error.c_str());
            ok = false;
        }
    }
    clear_progress(progress);
    return ok;
}

bool write_page(const ExtractOptions &options, const std::vector<PlannedInput> &inputs, std::string &page_path) {
    std::vector<PageInput> shown;
    for (const PlannedInput &input : inputs)
        if (input.readable) shown.push_back({input.shown, input.subfolder, input.report});
    page_path = folder_prefix(options.output) + "index.html";
    const std::string page = picture_page(shown);
    FILE *f = fopen(page_path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(page.data(), 1, page.size(), f) == page.size();
    if (f != nullptr && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "paco: cannot write %s\n", page_path.c_str());
    return ok;
}

std::string count(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_summary(const std::vector<PlannedInput> &inputs) {
    size_t read = 0, written = 0, skipped = 0;
    for (const PlannedInput &input : inputs) {
        if (!input.readable) continue;
        read++;
        written += static_cast<size_t>(input.report.written_count());
        skipped += static_cast<size_t>(input.report.skipped_count());
    }
    printf("%s read, %s written, %s skipped\n", count(read, "input", "inputs").c_str(),
           count(written, "image", "images").c_str(), count(skipped, "entry", "entries").c_str());
}

int run_extract(const ExtractOptions &options) {
    if (!obtain_working_buffers()) return 1;
    std::vector<PlannedInput> inputs;
    DiscStaging staging;
    bool ok = expand_arguments(options.inputs, inputs, staging);
    ok = name_outputs(options, inputs, staging) && ok;
    if (!no_two_write_one_file(options, inputs, staging)) return 1;
    std::string error;
    if (!options.output.empty() && !make_folders(options.output, error)) {
        fprintf(stderr, "paco: cannot make folder %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    ProgressLine progress;
    progress.enabled = stderr_is_terminal();
    ok = write_outputs(options, inputs, progress, staging) && ok;
    print_summary(inputs);
    if (options.page) {
        std::string page_path;
        if (write_page(options, inputs, page_path)) printf("page: %s\n", page_path.c_str());
        else ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

void add_extract_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("extract", "Write the BMP files of paco2bmp into any folder");
    cmd->footer("Each input gives the files paco2bmp writes for it, byte for byte and under the same\n"
                "names. A folder, or a disc image (CUE, BIN or ISO), stands for every .PKG and .TMZ file\n"
                "in it (any letter case); their files go to the same subfolders under the output folder. Two inputs that would write\n"
                "the same file stop the run before anything is written.");
    auto options = std::make_shared<ExtractOptions>();
    cmd->add_option("-o,--output", options->output, "Folder for the files (default: the current one), made when missing")
        ->type_name("DIR");
    cmd->add_flag("--page", options->page, "Also write DIR/index.html, a page of every image and of the entries skipped");
    cmd->add_option("FILE_OR_FOLDER", options->inputs, "Package, single-block file, folder or disc image")->required()->type_name("");
    cmd->callback([options, &exit_code] { exit_code = run_extract(*options); });
}
