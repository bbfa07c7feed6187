// paco extract: the BMP files paco2bmp writes, byte for byte and under the
// same names, into a folder of the user's choice; folders of packages
// mirrored into subfolders; optionally a page that shows them all.
//
// The run goes in two passes over the same walk. The first only names the
// files (the walk's writing_files off), so that two inputs that would write
// the same file are found before anything is written; the second writes them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "host_files.h"
#include "host_terminal.h"
#include "paco_common.h"
#include "input_files.h"
#include "input_walk.h"
#include "picture_page.h"

namespace {

struct ExtractOptions {
    std::string output;  // empty: the current folder
    bool page = false;
    PictureFormat format = PictureFormat::bmp;
    bool per_package = false;  // each package's images in a folder named after it
    std::vector<std::string> inputs;
};

// An input found by the arguments, with what the first pass learnt of it.
struct PlannedInput : FoundInput {
    explicit PlannedInput(const FoundInput &found) : FoundInput(found) {}
    bool readable = false;  // opened in the first pass
    InputReport report;
};

// The walk's output folder for the output folder, and for an input's subfolder of
// it: the folders and a trailing separator; empty for the current folder.
std::string folder_prefix(const std::string &output) {
    if (output.empty() || ends_with_separator(output)) return output;
    return output + folder_separator;
}

std::string output_prefix(const std::string &output, const PlannedInput &input) {
    return folder_prefix(output) + input.subfolder;
}

// --- the progress line ------------------------------------------------------

// Kept on standard error while a run of several inputs writes, when that is
// a terminal. Each state is the text, blanks over what is left of the
// previous one, and a carriage return: the cursor waits at the start of the
// line, so a message that follows begins there.
struct ProgressLine {
    bool enabled = false;
    size_t length = 0;  // characters shown
};

void show_progress(ProgressLine &p, size_t number, size_t total, const std::string &name) {
    if (!p.enabled) return;
    std::string text = "[" + std::to_string(number) + "/" + std::to_string(total) + "] " + name;
    const auto room = static_cast<size_t>(std::max(stderr_columns() - 1, 1));
    size_t length = 0;  // in characters, as the terminal shows them
    text.resize(fitting_length(text, room, length));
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
bool name_outputs(const ExtractOptions &options, std::vector<PlannedInput> &inputs) {
    bool ok = true;
    for (PlannedInput &input : inputs) {
        const std::string prefix = output_prefix(options.output, input);
        if (prefix.size() >= path_max) {
            fprintf(stderr, "paco: output folder name too long for %s: %s\n", input.shown.c_str(), prefix.c_str());
            ok = false;
            continue;
        }
        WalkSettings naming;
        naming.output_folder = prefix;
        naming.writing_files = false;
        std::string error;
        input.readable =
            walk_input(input.path, input.base_name, naming, options.format, input.report, error, "", input.open);
        if (!input.readable) {
            fprintf(stderr, "paco: %s: %s\n", input.failed.c_str(), error.c_str());
            ok = false;
        }
    }
    return ok;
}

// Every pair of inputs that would write one file, once per pair with the
// first such file; true when there is none.
bool no_two_write_one_file(const ExtractOptions &options, const std::vector<PlannedInput> &inputs) {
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
    // Packages of different names clash only by their images' names: a
    // folder of each one's own keeps them apart.
    bool per_package_helps = false;
    for (const auto &c : clashes) {
        per_package_helps = per_package_helps || file_key(inputs[c.first.first].file_name) !=
                                                     file_key(inputs[c.first.second].file_name);
        const std::string more = c.second.second > 1 ? " (and " + std::to_string(c.second.second - 1) + " more files)" : "";
        fprintf(stderr, "paco: %s and %s would both write %s%s\n",
                inputs[c.first.first].path.c_str(),
                inputs[c.first.second].path.c_str(), c.second.first.c_str(), more.c_str());
    }
    const char *hint = per_package_helps && !options.per_package
                           ? "; --per-package puts each package's images in a folder of its own"
                           : "";
    if (!clashes.empty()) fprintf(stderr, "paco: nothing written%s\n", hint);
    return clashes.empty();
}

// Below the page's folder, relative to the output folder.
std::string page_subfolder(const char *part, const PlannedInput &input) {
    return std::string(page_folder) + folder_separator + part + folder_separator + input.subfolder;
}

// With --page and --format png the extract's PNG files are the page's
// pictures, so the second pass also writes their layers of bit-15 pixels;
// empty otherwise (and when the name would be too long, which the page
// then reports).
std::string page_marks_folder(const ExtractOptions &options, const PlannedInput &input) {
    if (!options.page || options.format != PictureFormat::png) return "";
    const std::string folder = folder_prefix(options.output) + page_subfolder("marks", input);
    return folder.size() < path_max ? folder : "";
}

// Second pass: the files themselves. False when a subfolder could not be
// made or an input could no longer be opened.
bool write_outputs(const ExtractOptions &options, std::vector<PlannedInput> &inputs, ProgressLine &progress) {
    const auto total = static_cast<size_t>(
        std::count_if(inputs.begin(), inputs.end(), [](const PlannedInput &input) { return input.readable; }));
    size_t number = 0;
    progress.enabled = progress.enabled && total > 1;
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
        WalkSettings writing;
        writing.output_folder = prefix;
        writing.writing_files = true;
        try {
            input.readable = walk_input(input.path, input.base_name, writing, options.format, input.report, error,
                                        page_marks_folder(options, input), input.open);
        } catch (const OutputFailed &failure) {
            // The next file would most likely fail the same way (a full
            // disk, a folder that cannot be written): the run stops here.
            clear_progress(progress);
            fprintf(stderr, "paco: %s\n", failure.what());
            throw;
        }
        if (!input.readable) {
            clear_progress(progress);
            fprintf(stderr, "paco: %s: %s\n", input.failed.c_str(), error.c_str());
            ok = false;
        }
        for (const EntryReport &e : input.report.entries) {
            if (!e.written() || e.file_error.empty()) continue;
            clear_progress(progress);
            fprintf(stderr, "paco: %s not written: %s\n", (prefix + e.name).c_str(), e.file_error.c_str());
            ok = false;
        }
    }
    clear_progress(progress);
    return ok;
}

// The page's pictures of one input: with --format png the files the
// second pass wrote (with their layers of bit-15 pixels), else PNG files of
// the page's own in its folder, so that the extract holds only what was
// asked for. False with the message said.
bool make_page_pictures(const ExtractOptions &options, const PlannedInput &input, PageInput &page_input) {
    const std::string base = folder_prefix(options.output);
    const bool own_files = options.format == PictureFormat::png;
    page_input.pictures_folder = own_files ? input.subfolder : page_subfolder("images", input);
    page_input.marks_folder = page_subfolder("marks", input);
    WalkSettings writing;
    writing.output_folder = base + page_input.pictures_folder;
    writing.writing_files = true;
    if (writing.output_folder.size() >= path_max || base.size() + page_input.marks_folder.size() >= path_max) {
        fprintf(stderr, "paco: page folder name too long for %s: %s%s\n", input.shown.c_str(), base.c_str(),
                page_input.marks_folder.c_str());
        return false;
    }
    if (own_files) {
        page_input.pictures = input.report;
        return true;
    }
    std::string error;
    if (input.report.written_count() > 0 && !make_folders(writing.output_folder, error)) {
        fprintf(stderr, "paco: cannot make folder %s: %s\n", writing.output_folder.c_str(), error.c_str());
        return false;
    }
    try {
        if (!walk_input(input.path, input.base_name, writing, PictureFormat::png, page_input.pictures, error,
                        base + page_input.marks_folder, input.open)) {
            fprintf(stderr, "paco: %s: %s\n", input.failed.c_str(), error.c_str());
            return false;
        }
    } catch (const OutputFailed &failure) {
        fprintf(stderr, "paco: %s\n", failure.what());
        return false;
    }
    return true;
}

bool write_page(const ExtractOptions &options, const std::vector<PlannedInput> &inputs, std::string &page_path) {
    std::vector<PageInput> shown;
    for (const PlannedInput &input : inputs) {
        if (!input.readable) continue;
        PageInput page_input;
        page_input.shown = input.shown;
        page_input.subfolder = input.subfolder;
        page_input.report = input.report;
        if (!make_page_pictures(options, input, page_input)) {
            fprintf(stderr, "paco: page not written\n");
            return false;
        }
        shown.push_back(std::move(page_input));
    }
    page_path = folder_prefix(options.output) + "index.html";
    const std::string page = picture_page(shown);
    errno = 0;
    FILE *f = fopen(page_path.c_str(), "wb");
    if (f == nullptr) {
        fprintf(stderr, "paco: cannot create %s: %s\n", page_path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(page.data(), 1, page.size(), f) == page.size() && fflush(f) == 0;
    const int error_number = errno;
    if (fclose(f) != 0) ok = false;
    if (ok) return true;
    remove(page_path.c_str());
    fprintf(stderr, "paco: cannot write %s: %s\n", page_path.c_str(), strerror(error_number != 0 ? error_number : errno));
    return false;
}

void print_summary(const std::vector<PlannedInput> &inputs) {
    size_t read = 0, written = 0, skipped = 0, failed = 0;
    for (const PlannedInput &input : inputs) {
        if (!input.readable) continue;
        read++;
        for (const EntryReport &e : input.report.entries) {
            if (!e.written()) skipped++;
            else if (!e.file_error.empty()) failed++;
            else written++;
        }
    }
    const std::string not_written = failed > 0 ? ", " + count_of(failed, "file", "files") + " not written" : "";
    printf("%s read, %s written, %s skipped%s\n", count_of(read, "input", "inputs").c_str(),
           count_of(written, "image", "images").c_str(), count_of(skipped, "entry", "entries").c_str(),
           not_written.c_str());
}

int run_extract(const ExtractOptions &options) {
    if (!open_core_session()) return 1;
    std::vector<FoundInput> found;
    DiscStaging staging;  // the packages on disc images, read when walked
    bool ok = expand_arguments(options.inputs, found, staging);
    give_each_package_a_folder(found, options.per_package);
    std::vector<PlannedInput> inputs(found.begin(), found.end());
    ok = name_outputs(options, inputs) && ok;
    if (!no_two_write_one_file(options, inputs)) return 1;
    std::string error;
    if (!options.output.empty() && !make_folders(options.output, error)) {
        fprintf(stderr, "paco: cannot make folder %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    ProgressLine progress;
    progress.enabled = stderr_is_terminal();
    try {
        ok = write_outputs(options, inputs, progress) && ok;
    } catch (const OutputFailed &) {
        fprintf(stderr, "paco: stopped; the files written before stay\n");
        return 1;
    }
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
    CLI::App *cmd = paco.add_subcommand("extract", "Write the BMP files of paco2bmp (or PNG or TIM files) into any folder");
    cmd->footer("Each input gives the files paco2bmp writes for it, byte for byte and under the same\n"
                "names. A folder, or a disc image (CUE, BIN or ISO), stands for every .PKG and .TMZ file\n"
                "in it (any letter case); their files go to the same subfolders under the output folder.\n"
                "Two inputs that would write the same file stop the run before anything is written;\n"
                "--per-package puts each package's files in a folder named after the package file\n"
                "(DIR/DATA/MAP.PKG/MAP00.BMP), so packages whose images share names keep them apart.\n"
                "--format png: the same images as PNG files (palette images keep the BMP palette's\n"
                "order; alpha 0 marks the transparent word 0x0000, alpha 254 a colour with bit 15 set).\n"
                "--format tim: each entry's record as a TIM file.");
    auto options = std::make_shared<ExtractOptions>();
    cmd->add_option("-o,--output", options->output, "Folder for the files (default: the current one), made when missing")
        ->type_name("DIR")
        ->option_text("DIR");
    cmd->add_flag("--page", options->page, "Also write DIR/index.html, a page of every image and of the entries skipped (its pictures in DIR/index_files)");
    add_format_option(cmd, options->format);
    add_per_package_option(cmd, options->per_package);
    cmd->add_option("FILE_OR_FOLDER", options->inputs, "Package, single-block file, folder or disc image")->required()->type_name("");
    cmd->callback([options, &exit_code] { exit_code = run_extract(*options); });
}
