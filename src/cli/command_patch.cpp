// paco patch: the work shipped as a patch that turns the original image
// into the edited one (make), and a patch put into an image (apply). The
// arguments and the report; the jobs are patch_make.cpp and
// patch_apply.cpp, the formats src/patch's.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "commands.h"
#include "disc_write.h"
#include "paco_common.h"
#include "patch_run.h"

namespace {

// `what` is empty where the disc layer has said why itself.
int patch_error(const char *command, const std::string &what) {
    fflush(stdout);
    // An empty text prints nothing but still gives 1, so callers can return this function's result
    // directly either way.
    if (!what.empty()) fprintf(stderr, "paco patch %s: %s\n", command, what.c_str());
    return 1;
}

// "85 sectors" for a disc image's file, "1,234 bytes" for another.
std::string amount(uint32_t sector_size, uint64_t sectors, uint64_t bytes) {
    // A sector size of 0 marks a file that is no disc image, and picks the byte count. Only the
    // count that matches the unit is read: amount(0, 0, 1) gives "1 byte" whatever the sector
    // argument holds.
    return sector_size != 0 ? sectors_text(sectors) : thousands(bytes) + (bytes == 1 ? " byte" : " bytes");
}

int run_make(const PatchMakeOptions &options) {
    PatchMakeResult result;
    std::string error;
    // The ending is added only to a real message; an empty error has to stay empty for patch_error
    // to keep silent.
    if (!make_patches(options, result, error)) return patch_error("make", error.empty() ? "" : error + "; no patch written");
    // Two inputs that are alike are a success with nothing to write, hence 0 and not an error.
    if (result.made.empty()) {
        printf("%s and %s are alike: no patch written\n", options.original.c_str(), options.edited.c_str());
        return 0;
    }
    // Reached only when at least one patch was made, so these lines name the files that needed
    // none beside those that did.
    for (const std::string &file : result.alike) printf("%s: no byte differs, no patch for it\n", file.c_str());
    for (const MadePatch &m : result.made) {
        // Both counts are in the file's own unit: 1,176,000 bytes with 2,352-byte sectors are 500
        // sectors. That is why amount below gets the same number twice, and why the verb can be
        // chosen from differing alone.
        const uint64_t whole = m.sector_size != 0 ? m.file_length / m.sector_size : m.file_length;
        const uint64_t differing = m.sector_size != 0 ? m.differing_sectors : m.differing_bytes;
        printf("%s: patches %s (%s), %s %s\n", m.patch.c_str(), m.file.c_str(), amount(m.sector_size, whole, whole).c_str(),
               amount(m.sector_size, differing, differing).c_str(), differing == 1 ? "differs" : "differ");
        // Only a remark: the patch has been written and the exit code stays 0.
        if (!m.has_block)
            printf("%s: without a validation block: %s is shorter than the block's end (38,688 bytes)\n", m.patch.c_str(),
                   m.file.c_str());
    }
    return 0;
}

int run_apply(const PatchApplyOptions &options) {
    PatchApplyResult result;
    std::string error;
    if (!apply_patch(options, result, error)) {
        // A result that did not read back says itself what became of it.
        const bool said = error.empty() || error.find("read back: ") != std::string::npos;
        // The test for "read back: " depends on the wording of the error that apply_patch gives.
        // If that wording changes, "; nothing written" would be added to a message about a result
        // that had already been written.
        return patch_error("apply", said ? error : error + "; nothing written");
    }
    // The dry run is asked first because it may be combined with -o or --in-place, and then
    // neither may be reported as done.
    const std::string where = options.dry_run   ? "nothing written (--dry-run)"
                              : options.in_place ? "in place"
                                                 : "written to " + options.output;
    // The result says which word fits what the patch is made of, windows or records; the count
    // comes from the same field for both.
    const std::string records =
        result.windows ? count_of(result.records, "window", "windows") : count_of(result.records, "record", "records");
    // For a disc image the bytes are those of whole changed sectors, not of the patch's data: 3
    // sectors of 2,352 bytes read as "3 sectors changed (7,056 bytes in 2 records)". The 0 passed
    // to amount as sector size forces the text in bytes.
    if (result.sector_size != 0)
        printf("%s: %s %s (%s in %s), %s\n", result.file.c_str(), sectors_text(result.changed_sectors).c_str(),
               options.dry_run ? "would change" : "changed", amount(0, 0, result.changed_sectors * result.sector_size).c_str(), records.c_str(),
               where.c_str());
    else
        printf("%s: %s %s in %s, %s\n", result.file.c_str(), amount(0, 0, result.bytes).c_str(),
               options.dry_run ? "would change" : "changed", records.c_str(), where.c_str());
    return 0;
}

void add_make(CLI::App *patch, int &exit_code) {
    CLI::App *make = patch->add_subcommand("make", "Write the patch that turns ORIGINAL into EDITED");
    make->footer("ORIGINAL and EDITED are two disc images of one layout (CUE sheets, BINs or ISOs) or two\n"
                 "files. A patch applies to one file: for sheets, each track file that differs gets its own\n"
                 "patch, named after it beside PATCH when there are several. EDITED may be longer, not shorter.\n"
                 "PPF patches are version 3.0 with the original's validation block; VCDIFF patches are\n"
                 "xdelta3's, with Adler-32 checksums, each section lzma-compressed where that is smaller.");
    // Shared with the callback, since parsing fills the fields only after add_make has returned.
    auto options = std::make_shared<PatchMakeOptions>();
    const std::map<std::string, PatchFormat> formats = {{"ppf", PatchFormat::ppf}, {"xdelta", PatchFormat::xdelta}};
    make->add_option("-o,--output", options->output, "The patch: .ppf, or .xdelta or .vcdiff for VCDIFF")
        ->required()
        ->type_name("PATCH")
        ->option_text("PATCH");
    // The transformer turns the word into the enum value, in any letter case, and refuses a word
    // that is not in the map as a usage error.
    make->add_option("--format", options->format, "ppf or xdelta, whatever PATCH's name says")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
        ->option_text("ppf|xdelta");
    CLI::Option *description = make->add_option("--description", options->description,
                                                 "PPF: up to 50 bytes of text (default: EDITED's file name)")
                                   ->option_text("TEXT");
    make->add_option("--diz", options->diz, "PPF: a FILE_ID.DIZ text to carry")->option_text("FILE");
    make->add_flag("--undo", options->undo, "PPF: carry the original bytes too, so that apply --undo can put them back");
    // Positional arguments are filled in the order they are registered, so ORIGINAL has to come
    // before EDITED here.
    make->add_option("ORIGINAL", options->original, "The untouched image or file")->required()->type_name("");
    make->add_option("EDITED", options->edited, "The edited one")->required()->type_name("");
    make->callback([options, description, &exit_code] {
        // The count tells an empty text given on purpose from an option that was left out, which
        // the string alone could not.
        options->description_given = description->count() > 0;
        exit_code = run_make(*options);
    });
}

void add_apply(CLI::App *patch, int &exit_code) {
    CLI::App *apply = patch->add_subcommand("apply", "Apply a PPF or VCDIFF patch to the file it was made from");
    apply->footer("The patch's kind is told by its bytes: PPF 1.0, 2.0 or 3.0, or VCDIFF as xdelta3 writes it\n"
                  "(plain or with its lzma secondary compression). It is checked against IMAGE before the\n"
                  "result counts (PPF: its validation block, file size and undo data; VCDIFF: each window's\n"
                  "source and checksum), and the result is read back.");
    auto options = std::make_shared<PatchApplyOptions>();
    CLI::Option *output = apply->add_option("-o,--output", options->output, "Write the result as a new file")
                              ->option_text("OUT");
    CLI::Option *in_place = apply->add_flag("--in-place", options->in_place, "Change IMAGE itself");
    // Giving both is refused while parsing, so run_apply never has to choose between a new file
    // and the image itself.
    output->excludes(in_place);
    apply->add_flag("--undo", options->undo, "Put back the original bytes a PPF's undo data holds");
    apply->add_flag("--dry-run", options->dry_run, "Check and say what would change; write nothing");
    // Registered before PATCH, and that order decides which argument is which.
    apply->add_option("IMAGE", options->image, "The file (a BIN, ISO or track file, or any file) to patch")
        ->required()
        ->type_name("");
    apply->add_option("PATCH", options->patch, "The patch")->required()->type_name("");
    apply->callback([options, output, in_place, &exit_code] {
        // One of three options has to be there, which required() on a single option cannot
        // express. Thrown from the callback, the error leaves the parse like the parser's own, so
        // it counts as a usage error and run_apply is not started.
        if (output->count() == 0 && in_place->count() == 0 && !options->dry_run)
            throw CLI::RequiredError("-o OUT or --in-place");
        exit_code = run_apply(*options);
    });
}

}  // namespace

void add_patch_command(CLI::App &paco, int &exit_code) {
    CLI::App *patch = paco.add_subcommand("patch", "Make a patch of an edited image, or apply one");
    // Exactly one of make and apply: a bare "paco patch" is a usage error. Both get the same
    // exit_code, and only the callback of the one given sets it.
    patch->require_subcommand(1);
    add_make(patch, exit_code);
    add_apply(patch, exit_code);
}
