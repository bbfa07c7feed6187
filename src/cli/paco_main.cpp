// paco: lists what packages hold, extracts their images into any folder and
// puts edited images back. It runs the same reader, decoder, conversion and
// writers as paco2bmp, so the two never disagree about a file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "paco2bmp.h"

bool obtain_working_buffers() {
    if (packed_buf != nullptr) return true;
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    dir_buf = static_cast<uint8_t *>(malloc(dir_buf_size));
    if (packed_buf != nullptr && pixel_buf != nullptr && dir_buf != nullptr) return true;
    fprintf(stderr, "paco: insufficient memory\n");
    return false;
}

// The usage line of the command that was being parsed when the error came.
static std::string usage_of(const CLI::App &paco) {
    const std::vector<CLI::App *> given = paco.get_subcommands();
    const CLI::App *app = given.empty() ? &paco : given.back();
    std::string usage = CLI::Formatter().make_usage(app, app->get_name());
    if (app != &paco) usage.insert(usage.find(app->get_name()), paco.get_name() + " ");
    while (!usage.empty() && (usage.back() == '\n' || usage.front() == '\n')) {
        if (usage.back() == '\n') usage.pop_back();
        else usage.erase(0, 1);
    }
    return usage;
}

// Help and version go to standard output with exit code 0; any other parse
// error is a usage error: the reason and the usage line on standard error,
// exit code 2.
static int report_parse_error(const CLI::App &paco, const CLI::ParseError &e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        paco.exit(e);
        return 0;
    }
    fprintf(stderr, "paco: %s\n%s\n", e.what(), usage_of(paco).c_str());
    return 2;
}

static int run(int argc, char **argv) {
    // Every message of the shared core goes to standard error here, so
    // standard output carries only what a command reports.
    message_stream = stderr;
    CLI::App paco{"paco: list the images of PACO packages and single blocks, extract them as BMP\n"
                  "files into any folder, and put edited images back.",
                  "paco"};
    paco.set_version_flag("--version", std::string("paco ") + PACO_VERSION);
    paco.require_subcommand(1);
    int exit_code = 0;
    add_list_command(paco, exit_code);
    add_extract_command(paco, exit_code);
    add_import_command(paco, exit_code);
    add_disc_command(paco, exit_code);
    try {
        paco.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return report_parse_error(paco, e);
    }
    return exit_code;
}

// The commands report their own failures; what escapes them is the standard
// library's (memory, most likely), reported once.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        fprintf(stderr, "paco: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "paco: unexpected failure\n");
    }
    return 1;
}
