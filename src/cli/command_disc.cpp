// paco disc: what a CD image holds (ls) and its files copied out byte for
// byte (get). The image is a CUE sheet with its track files, a BIN of raw
// sectors or an ISO; the reading is src/disc's.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "disc_image.h"
#include "disc_write.h"
#include "host_files.h"
#include "host_names.h"
#include "paco_common.h"

namespace {

// Filled in while the command line is parsed and read by run_ls from the subcommand's callback;
// the flags keep their defaults when they are not given.
struct DiscLsOptions {
    std::string image;
    bool json = false;
    bool unnamed = false;  // the runs no tree names that hold data, after the files
};

struct DiscGetOptions {
    std::string image;
    std::vector<std::string> paths;
    std::string output;
};

// The parser refuses output together with in_place, and the put callback refuses a command line
// with neither, so run_put can take in_place as the choice between the two ways of writing. verify
// is "changed" or "all"; the option's check lets no other word through.
struct DiscPutOptions {
    std::string image, path, file, output;
    bool in_place = false, allow_move = false;
    std::string verify = "changed";
};

// --- ls -----------------------------------------------------------------------

struct Listed {
    // Points into DiscImage::entries, so the image has to outlive the listing and its entries must
    // not be added to or moved meanwhile.
    const DiscEntry *entry;
    int package_entries;  // -1: no package, or not one
};

// Builds the whole table as text before printing a row, because a column's width is known only
// once its longest cell is. An empty unnamed list adds no rows, which also covers a run without
// --unnamed.
void print_listing(const DiscImage &image, const std::vector<Listed> &listed, const std::vector<SectorSpan> &unnamed) {
    const Track &t = image.tracks[image.data_track];
    // count_if gives a signed number; the cast keeps the subtraction below in size_t, as %zu
    // needs. The folders are part of listed, so the difference cannot wrap.
    const auto folders = static_cast<size_t>(
        std::count_if(listed.begin(), listed.end(), [](const Listed &l) { return l.entry->is_folder; }));
    printf("%s: volume \"%s\", track %d (%s) of %zu, %zu files, %zu folders\n", image.path.c_str(),
           image.volume_id.c_str(), t.number, track_mode_name(t.mode), image.tracks.size(), listed.size() - folders,
           folders);
    // The headings are row 0, so they count towards the widths like the data. A row added below
    // needs the same six cells, because widths is sized from this one and indexed by the cell's
    // position.
    std::vector<std::vector<std::string>> rows = {{"path", "lba", "size", "sectors", "form", "entries"}};
    for (const Listed &l : listed) {
        const DiscEntry &e = *l.entry;
        rows.push_back({e.path + (e.is_folder ? "/" : ""), std::to_string(e.lba), std::to_string(e.size),
                        std::to_string(e.sectors), e.is_folder ? "-" : sector_form_name(e.form),
                        l.package_entries < 0 ? "-" : std::to_string(l.package_entries)});
    }
    // An unnamed run has no directory record behind it, hence the dashes for size, form and
    // entries.
    std::transform(unnamed.begin(), unnamed.end(), std::back_inserter(rows), [](const SectorSpan &run) {
        return std::vector<std::string>{"(unnamed)", std::to_string(run.first), "-", std::to_string(run.count), "-", "-"};
    });
    // Widest cell of each column: with "lba", "150" and "23456" the second column becomes 5 wide,
    // and "150" is printed with two spaces before it.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            // The width is the maximum over these same cells, so the subtraction cannot go below
            // zero.
            const std::string pad(widths[c] - row[c].size(), ' ');
            // Paths are padded on the right to line up at the left; the other columns are padded
            // on the left so that digits line up.
            line += c == 0 ? row[c] + pad : pad + row[c];
            if (c + 1 < row.size()) line += "  ";
        }
        printf("%s\n", line.c_str());
    }
}

// Null for unnamed means the runs were not asked for, and the key is left out; an empty vector
// means none were found, and the key holds an empty array. Keys come out in the order written
// here, since ordered_json keeps insertion order.
nlohmann::ordered_json listing_json(const DiscImage &image, const std::vector<Listed> &listed,
                                    const std::vector<SectorSpan> *unnamed) {
    // Names and paths pass through name_to_utf8 here and below because dump() throws on a string
    // that is not valid UTF-8.
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    std::transform(image.tracks.begin(), image.tracks.end(), std::back_inserter(tracks), [&image](const Track &t) {
        return nlohmann::ordered_json{{"number", t.number},
                                      {"mode", track_mode_name(t.mode)},
                                      {"file", name_to_utf8(image.files[t.file].path)},
                                      {"start_lba", t.start_lba},
                                      {"first_lba", t.first_lba},
                                      {"sectors", t.sector_count}};
    });
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const Listed &l : listed) {
        const DiscEntry &e = *l.entry;
        // A list made up of pairs that start with a string becomes a JSON object. A default
        // ordered_json is null, so the keys stay the same for all entries: a folder has null for
        // form and entries, and an entry without XA data has null for xa.
        entries.push_back({{"path", name_to_utf8(e.path + (e.is_folder ? "/" : ""))},
                           {"folder", e.is_folder},
                           {"lba", e.lba},
                           {"size", e.size},
                           {"sectors", e.sectors},
                           {"form", e.is_folder ? nlohmann::ordered_json() : nlohmann::ordered_json(sector_form_name(e.form))},
                           {"entries", l.package_entries < 0 ? nlohmann::ordered_json()
                                                              : nlohmann::ordered_json(l.package_entries)},
                           {"xa", e.has_xa ? nlohmann::ordered_json{{"attributes", e.xa_attributes},
                                                                    {"file_number", e.xa_file_number}}
                                           : nlohmann::ordered_json()},
                           {"record", {{"lba", e.record_lba}, {"offset", e.record_offset}, {"length", e.record_length}}}});
    }
    nlohmann::ordered_json doc = {{"image", name_to_utf8(image.path)},
                                  {"volume", name_to_utf8(image.volume_id)},
                                  {"data_track", image.tracks[image.data_track].number},
                                  {"tracks", tracks},
                                  {"entries", entries}};
    if (unnamed != nullptr) {
        // Set before the loop so that the key is there, as an empty array, when there are no runs.
        doc["unnamed"] = nlohmann::ordered_json::array();
        for (const SectorSpan &run : *unnamed) doc["unnamed"].push_back({{"lba", run.first}, {"sectors", run.count}});
    }
    return doc;
}

// The entries as ls shows them: each folder's files, then its folders each
// with what it holds, both in the order of the folder's records.
void add_in_listing_order(const DiscImage &image, int folder, std::vector<const DiscEntry *> &order) {
    // Two passes over the flat entry list put the files before the folders. With root records B (a
    // folder), a.txt and c.txt, and d.txt inside B, the order is a.txt, c.txt, B, B/d.txt.
    for (const DiscEntry &e : image.entries)
        if (e.parent == folder && !e.is_folder) order.push_back(&e);
    // Goes by index because an entry's parent is the index of its folder in image.entries; i is
    // what the children are matched against in the recursive call. The top level has parent -1.
    for (size_t i = 0; i < image.entries.size(); i++) {
        const DiscEntry &e = image.entries[i];
        if (e.parent != folder || !e.is_folder) continue;
        order.push_back(&e);
        add_in_listing_order(image, static_cast<int>(i), order);
    }
}

// Returns 1 without a listing when the image cannot be opened or the unnamed runs cannot be read.
// A package header that cannot be read also gives 1, but the listing is still printed.
int run_ls(const DiscLsOptions &options) {
    DiscImage image;
    if (!open_settled_image(options.image, image, ImageAccess::read)) return 1;
    std::vector<const DiscEntry *> order;
    add_in_listing_order(image, -1, order);
    std::vector<Listed> listed;
    int exit_code = 0;
    for (const DiscEntry *listed_entry : order) {
        const DiscEntry &e = *listed_entry;
        Listed l{&e, -1};
        std::string error;
        // The tests run from left to right, so the header is read only for a file with a package's
        // name; the count of other entries stays -1.
        if (!e.is_folder && is_package_name(e.name) && !package_entry_count(image, e, l.package_entries, error)) {
            fprintf(stderr, "paco: %s: cannot read its header: %s\n", e.path.c_str(), error.c_str());
            exit_code = 1;
        }
        listed.push_back(l);
    }
    std::vector<SectorSpan> unnamed;
    std::string error;
    // Done before the listing is printed, so a failure here leaves no half-finished table or JSON
    // document on stdout.
    if (options.unnamed && !unnamed_data_runs(image, image.used, unnamed, error)) {
        fflush(stdout);
        fprintf(stderr, "paco: %s: the sectors no file names cannot be read: %s\n", image.path.c_str(), error.c_str());
        return 1;
    }
    // The JSON has to tell "not asked" from "none found", hence the null pointer; the table shows
    // both the same way and takes the vector as it is.
    if (options.json) printf("%s\n", listing_json(image, listed, options.unnamed ? &unnamed : nullptr).dump(2).c_str());
    else print_listing(image, listed, unnamed);
    return exit_code;
}

// --- get ----------------------------------------------------------------------

// Writes one file of the disc to `target`; a file cut short by a fault is
// removed again.
bool copy_out(const DiscImage &image, const DiscEntry &e, const std::string &target) {
    // The C standard does not require fopen to set errno. Clearing it keeps an older error from
    // being reported as the reason; a value still zero gives "unknown reason".
    errno = 0;
    // Mode "wb" empties an existing file of that name before a byte is read from the image.
    FILE *out = fopen(target.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "paco: cannot create %s: %s\n", target.c_str(), errno ? strerror(errno) : "unknown reason");
        return false;
    }
    std::string error;
    // Receives the file's bytes piece by piece from read_entry_bytes. A short fwrite counts as a
    // failure, and the reason goes back through why.
    const ByteSink sink = [out, &target](const uint8_t *bytes, size_t length, std::string &why) {
        if (fwrite(bytes, 1, length, out) == length) return true;
        // EIO stands in when the library left errno at zero, so the message does not end in the
        // text for "no error".
        why = "cannot write " + target + ": " + strerror(errno ? errno : EIO);
        return false;
    };
    bool ok = read_entry_bytes(image, e, sink, error);
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
    // call stands before the test of ok so that the file is closed after a failed read too; in
    // that case the earlier error is kept.
    if (fclose(out) != 0 && ok) {
        error = "cannot write " + target;
        ok = false;
    }
    if (!ok) {
        // Comes after fclose because Windows does not delete a file that is still open through
        // fopen.
        remove_file(target);
        // stdout may be buffered while stderr is not; flushing first keeps the messages in the
        // order they arose when both go to the same place.
        fflush(stdout);
        fprintf(stderr, "paco: %s: %s (nothing kept)\n", e.path.c_str(), error.c_str());
        return false;
    }
    // Payloads are copied as whole sectors, so their length follows from the sector count and not
    // from e.size: 10 sectors make 10 x 2,336 = 23,360 bytes. Other files report the size of their
    // directory record.
    if (entry_gives_payloads(image, e))
        printf("%s: Form %s file, %s sectors copied as their 2,336-byte payloads from the subheader on: %s bytes to %s\n",
               e.path.c_str(), sector_form_name(e.form) == std::string("2") ? "2" : "1 and 2 (interleaved)",
               thousands(e.sectors).c_str(), thousands(entry_output_size(image, e)).c_str(), target.c_str());
    else
        printf("%s: %s bytes to %s\n", e.path.c_str(), thousands(e.size).c_str(), target.c_str());
    return true;
}

// A folder's tree (-1: the root's), mirrored under `target`; `files`
// counts what it copied.
bool copy_tree(const DiscImage &image, int folder, const std::string &target, size_t &files) {
    std::string error;
    // The folder is made before its entries are looked at, so an empty folder of the disc appears
    // in the copy too. A failure here gives up this subtree; the caller goes on with its other
    // entries.
    if (!make_folders(target, error)) {
        fprintf(stderr, "paco: cannot create folder %s: %s\n", target.c_str(), error.c_str());
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < image.entries.size(); i++) {
        const DiscEntry &e = image.entries[i];
        if (e.parent != folder) continue;
        const std::string path = join_path(target, e.name);
        if (e.is_folder) {
            // The call stands to the left of && so that an earlier failure does not short-circuit
            // it; the rest of the tree is still copied.
            ok = copy_tree(image, static_cast<int>(i), path, files) && ok;
        } else {
            const bool copied = copy_out(image, e, path);
            // files is passed by reference through the recursion and grows only by files that were
            // copied in full.
            files += copied ? 1 : 0;
            ok = copied && ok;
        }
    }
    return ok;
}

// A folder's tree copied under `target`, and a line saying how many files
// went there; `shown` names the folder in it.
bool get_tree(const DiscImage &image, int folder, const std::string &shown, const std::string &target) {
    size_t files = 0;
    const bool ok = copy_tree(image, folder, target, files);
    // Printed after a partial failure as well; the number then covers what succeeded, and the
    // result tells the caller that something is missing.
    printf("%s: %s copied into %s\n", shown.c_str(), count_of(files, "file", "files").c_str(), target.c_str());
    return ok;
}

// Takes the paths one at a time: a path that is not found, is skipped or fails to copy sets the
// exit code to 1, and the next one is still tried.
int run_get(const DiscGetOptions &options) {
    DiscImage image;
    if (!open_settled_image(options.image, image, ImageAccess::read)) return 1;
    const std::string folder = options.output.empty() ? "." : options.output;
    std::string error;
    // Made before the first path is looked up, so the folder exists even when no path is found on
    // the disc.
    if (!make_folders(folder, error)) {
        fprintf(stderr, "paco: cannot create folder %s: %s\n", folder.c_str(), error.c_str());
        return 1;
    }
    int exit_code = 0;
    std::set<std::string> written;  // two arguments of one name would write one file twice
    for (const std::string &wanted : options.paths) {
        // A path of slashes alone, such as / or //, means the whole disc, whose tree goes straight
        // into the output folder. An empty string has no other character either, so it is excluded
        // by hand and goes on to find_entry.
        if (wanted.find_first_not_of("/\\") == std::string::npos && !wanted.empty()) {
            if (!get_tree(image, -1, "/", folder)) exit_code = 1;
            continue;
        }
        const int index = find_entry(image, wanted);
        if (index < 0) {
            fflush(stdout);
            fprintf(stderr, "paco: %s: no file or folder \"%s\" on the disc%s\n", options.image.c_str(), wanted.c_str(),
                    letter_case_hint(image, wanted).c_str());
            exit_code = 1;
            continue;
        }
        const DiscEntry &e = image.entries[static_cast<size_t>(index)];
        // The key is the last part of the path, because that alone decides the target: A/X.BIN and
        // B/X.BIN would both become X.BIN, so the second is skipped with a message. insert reports
        // through second whether the name was new.
        if (!written.insert(e.name).second) {
            fflush(stdout);
            fprintf(stderr, "paco: %s: skipped, a file named %s was already written by this run\n", e.path.c_str(),
                    e.name.c_str());
            exit_code = 1;
            continue;
        }
        // The folders above the entry are not repeated: DATA/MAP/A.BIN goes to A.BIN in the output
        // folder, and the folder DATA/MAP is mirrored under MAP.
        const std::string target = join_path(folder, e.name);
        if (!e.is_folder) {
            if (!copy_out(image, e, target)) exit_code = 1;
            continue;
        }
        if (!get_tree(image, index, e.path + "/", target)) exit_code = 1;
    }
    return exit_code;
}

// --- put ----------------------------------------------------------------------

// FILE of disc put, with the reasons a user can act on and the limit of a
// disc's file size checked before anything is read.
bool read_replacement(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    errno = 0;
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": cannot open (" + (errno ? strerror(errno) : "unknown reason") + ")";
        return false;
    }
    uint64_t length = 0;
    bool ok = file_length(in, length, error);
    // 4,294,967,295 bytes still pass and one more is refused. The test comes before resize, so an
    // oversized file does not cost the memory for it.
    if (ok && length > UINT32_MAX) {
        error = path + ": longer than a disc's file can be";
        ok = false;
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(length));
        // An empty file passes: fread returns 0 and the buffer's size is 0.
        ok = fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
        if (!ok) error = path + ": cannot be read";
    }
    fclose(in);
    return ok;
}

// Returns the exit code 1 so that run_put can report and leave in one statement.
int put_error(const std::string &what) {
    fflush(stdout);
    fprintf(stderr, "paco disc put: %s\n", what.c_str());
    return 1;
}

// Works in the order plan, then write: the image is opened, the output checked and FILE read, the
// change is gathered in a DiscEdit, and write_disc_edit puts it out. Errors up to the planning end
// the run before that write.
int run_put(const DiscPutOptions &options) {
    const DiscOutput out{options.in_place, options.output, options.verify == "all", "paco disc put"};
    // Set up before the image is opened, so the handling is in place by the time anything is
    // written.
    handle_disc_write_interrupts(out.command, out.in_place, out.output);
    DiscImage image;
    // Write access is asked for only with --in-place; with -o the source image is opened for
    // reading.
    if (!open_settled_image(options.image, image, options.in_place ? ImageAccess::write : ImageAccess::read)) return 1;
    // An empty string means the output is accepted. Asked before FILE is read, so a refused output
    // costs no reading of the replacement.
    const std::string refusal = disc_output_refusal(image, out);
    if (!refusal.empty()) return put_error(refusal);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_replacement(options.file, bytes, error)) return put_error(error);
    DiscEdit edit;
    begin_disc_edit(image, edit);
    ReplacedFile done;
    FitProblem problem;
    // Fills edit with the changed sectors and done with what the closing line reports. The image
    // itself is written further down, which is why a failure here can say "nothing written".
    const ReplaceResult result = replace_disc_file(edit, options.path, bytes, options.allow_move, done, problem, error);
    // The hint is given only when moving could help: if there is no free run large enough,
    // --allow-move would fail as well.
    if (result == ReplaceResult::does_not_fit && !problem.no_free_run)
        error += "; --allow-move places it in the first free run large enough (its sector address changes)";
    if (result != ReplaceResult::replaced) return put_error(options.image + ": " + error + "; nothing written");
    // Writing may have begun when this fails, so its message does not promise that nothing was
    // written.
    if (!write_disc_edit(image, edit, out, error)) return put_error(image_error(options.image, error));
    printf("%s\n", replaced_file_line(done).c_str());
    // With -o the output is reported as written even when no sector differs, so the "left as it
    // was" line is for --in-place alone.
    if (edit.sectors.empty() && options.in_place)
        printf("%s: no sector changes; left as it was\n", options.image.c_str());
    else if (options.in_place)
        printf("%s: %s written in place\n", options.image.c_str(), sectors_text(edit.sectors.size()).c_str());
    else
        printf("%s written, %s changed\n", options.output.c_str(), sectors_text(edit.sectors.size()).c_str());
    return 0;
}

}  // namespace

// Registers the subcommands; their work runs later, from callbacks during parsing. exit_code is
// captured by reference and has to outlive the parse.
void add_disc_command(CLI::App &paco, int &exit_code) {
    CLI::App *disc = paco.add_subcommand("disc", "Read CD images: list their files, copy files out, put a file back, check every sector");
    disc->require_subcommand(1);
    disc->footer("IMAGE is a CUE sheet (with its track files), a BIN of raw 2,352-byte sectors or an ISO of\n"
                 "2,048-byte sectors, told apart by their bytes.");

    CLI::App *ls = disc->add_subcommand("ls", "Every file and folder of the image's file system");
    ls->footer("For each: its path, first sector (LBA), size in bytes, sectors, sector form (1, 2 or mixed)\n"
               "and, for packages (.PKG, .TMZ), the entry count their header gives. With --unnamed, each\n"
               "run of sectors that no tree names and that holds data follows as a row \"(unnamed)\":\n"
               "a game may read it by its sector address, and no write of paco touches it.");
    // Shared ownership keeps the options alive after this function returns: the parser writes into
    // them and the callback reads them later. get and put do the same.
    auto ls_options = std::make_shared<DiscLsOptions>();
    ls->add_flag("--json", ls_options->json, "One JSON document instead of the table");
    ls->add_flag("--unnamed", ls_options->unnamed,
                 "After the files, each run of sectors of the volume that no tree names and that holds data");
    ls->add_option("IMAGE", ls_options->image, "CUE, BIN or ISO")->required()->type_name("");
    ls->callback([ls_options, &exit_code] { exit_code = run_ls(*ls_options); });

    CLI::App *get = disc->add_subcommand("get", "Copy files (or folders) out of the image, byte for byte");
    get->footer("A Form 1 file is copied as its data. A Form 2 or interleaved file is copied as its raw\n"
                "2,336-byte sector payloads (subheader onwards), whole sectors; the output line says so.");
    auto get_options = std::make_shared<DiscGetOptions>();
    get->add_option("-o,--output", get_options->output, "Folder for the files (default: the current one), made when missing")
        ->type_name("DIR")
        ->option_text("DIR");
    get->add_option("IMAGE", get_options->image, "CUE, BIN or ISO")->required()->type_name("");
    // Positionals are filled in the order they are added, so the first goes to IMAGE and the
    // remaining ones gather in this vector.
    get->add_option("PATH", get_options->paths, "Path on the disc, folders separated by / (/ alone: the whole disc)")
        ->required()
        ->type_name("");
    get->callback([get_options, &exit_code] { exit_code = run_get(*get_options); });

    CLI::App *put = disc->add_subcommand("put", "Replace one Form 1 file of the image by another file");
    put->footer("The file keeps its first sector and grows into the free sectors right behind it (a sector\n"
                "is free when no tree names it and its data is all zero); only the sectors whose bytes\n"
                "change are written (with fresh EDC and parity), and its directory records' size in every\n"
                "tree. --allow-move lets it go to the first free run large enough instead.\n"
                "What was written is read back before the result counts: every sector written, the\n"
                "directories and the file; --verify all reads every file of the disc before and after.");
    auto put_options = std::make_shared<DiscPutOptions>();
    CLI::Option *put_output = put->add_option("-o,--output", put_options->output,
                                              "Write a new image (.cue for a sheet, else .bin or .iso)")
                                  ->type_name("OUT")
                                  ->option_text("OUT");
    CLI::Option *put_in_place = put->add_flag("--in-place", put_options->in_place,
                                              "Write the changed sectors into IMAGE itself, through a journal");
    // Giving both is refused by the parser; giving neither is caught in the callback below.
    put_output->excludes(put_in_place);
    put->add_flag("--allow-move", put_options->allow_move,
                  "Move the file when it does not fit where it is (its sector address changes)");
    put->add_option("--verify", put_options->verify,
                    "What the read-back reads: changed (the sectors written, the directories and the file; "
                    "the default) or all (every file, before and after)")
        ->check(CLI::IsMember({"changed", "all"}))
        ->option_text("changed|all");
    put->add_option("IMAGE", put_options->image, "CUE, BIN or ISO")->required()->type_name("");
    put->add_option("PATH", put_options->path, "Path of the file on the disc")->required()->type_name("");
    put->add_option("FILE", put_options->file, "The new bytes")->required()->type_name("");
    put->callback([put_options, put_output, put_in_place, &exit_code] {
        // Callbacks run inside the parse, so this exception is handled like the parser's own
        // errors and a missing choice is reported as a missing required option.
        if (put_output->count() == 0 && put_in_place->count() == 0) throw CLI::RequiredError("-o OUT or --in-place");
        exit_code = run_put(*put_options);
    });

    add_disc_check_command(disc, exit_code);
}
