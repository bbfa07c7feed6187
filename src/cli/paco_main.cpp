// paco: lists what packages hold, extracts their images into any folder and
// puts edited images back. It runs the same reader, decoder, conversion and
// writers as paco2bmp, so the two never disagree about a file.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "commands.h"

void add_format_option(CLI::App *command, PictureFormat &format) {
    std::map<std::string, PictureFormat> names;
    for (const PictureFormat f : picture_formats) names.emplace(format_name(f), f);
    command->add_option("--format", format, "File format: bmp (paco2bmp's files, the default), png or tim")
        ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
        ->type_name("bmp|png|tim")
        ->option_text("bmp|png|tim");
}

// Help without the parser's jargon (types, ranges, REQUIRED, Excludes): an
// option shows the name of its value when it takes one, a list "...";
// what is required and what excludes what, the usage line and the text say.
struct PlainFormatter : CLI::Formatter {
    std::vector<std::string> forms;  // set_synopsis's lines; empty: the parser's usage line

    std::string synopsis() const {
        std::string text;
        for (size_t i = 0; i < forms.size(); i++) text += (i == 0 ? "Usage: " : "       ") + forms[i] + "\n";
        return text;
    }
    std::string make_usage(const CLI::App *app, std::string name) const override {
        return forms.empty() ? CLI::Formatter::make_usage(app, std::move(name)) : "\n" + synopsis();
    }
    std::string make_option_opts(const CLI::Option *opt) const override {
        std::string text;
        if (opt->get_type_size() != 0 && !opt->get_option_text().empty()) text += " " + opt->get_option_text();
        if (opt->get_type_size() != 0 && opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
        return text;
    }
};

static std::shared_ptr<PlainFormatter> plain_formatter() {
    auto formatter = std::make_shared<PlainFormatter>();
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("Positionals", "Arguments");
    return formatter;
}

void set_synopsis(CLI::App *command, std::vector<std::string> forms) {
    auto formatter = plain_formatter();
    formatter->forms = std::move(forms);
    command->formatter(formatter);
}

void add_per_package_option(CLI::App *command, bool &per_package) {
    command->add_flag("--per-package", per_package,
                      "Each package's images in a folder named after the package file (DATA/MAP.PKG/MAP00.BMP)");
}

// The usage of the command that was being parsed when the error came.
static std::string usage_of(const CLI::App &paco) {
    const std::vector<CLI::App *> given = paco.get_subcommands();
    const CLI::App *app = given.empty() ? &paco : given.back();
    const auto plain = std::dynamic_pointer_cast<PlainFormatter>(app->get_formatter());
    const bool own_synopsis = plain != nullptr && !plain->forms.empty();
    std::string usage = own_synopsis ? plain->synopsis() : CLI::Formatter().make_usage(app, app->get_name());
    if (!own_synopsis) usage.insert(usage.find(app->get_name()), paco.get_name() + " ");
    while (!usage.empty() && (usage.back() == '\n' || usage.front() == '\n')) {
        if (usage.back() == '\n') usage.pop_back();
        else usage.erase(0, 1);
    }
    return usage;
}

// The first argument that is no option names the command; one that names
// none is answered with the commands there are.
static bool report_unknown_command(const CLI::App &paco, int argc, char **argv) {
    int at = 1;
    while (at < argc && argv[at][0] == '-') at++;
    if (at == argc) return false;
    std::string names;
    bool known = false;
    for (const CLI::App *command : paco.get_subcommands([](const CLI::App *) { return true; })) {
        names += (names.empty() ? "" : ", ") + command->get_name();
        known = known || command->check_name(argv[at]);
    }
    if (known) return false;
    fprintf(stderr, "paco: unknown command \"%s\" (commands: %s)\n%s\n", argv[at], names.c_str(),
            usage_of(paco).c_str());
    return true;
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
    CLI::App paco{"paco: list the images of PACO packages and single blocks, extract them as BMP\n"
                  "files into any folder, and put edited images back.",
                  "paco"};
    paco.set_version_flag("--version", std::string("paco ") + PACO_VERSION);
    paco.require_subcommand(1);
    // Set before the commands are added, which take them over: the plain
    // help, and on Windows an argument beginning with / is a path, as it is
    // to the file system, not an option.
    paco.formatter(plain_formatter());
    paco.allow_windows_style_options(false);
    paco.group("Commands");
    int exit_code = 0;
    add_list_command(paco, exit_code);
    add_extract_command(paco, exit_code);
    add_import_command(paco, exit_code);
    add_disc_command(paco, exit_code);
    add_patch_command(paco, exit_code);
    if (report_unknown_command(paco, argc, argv)) return 2;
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
