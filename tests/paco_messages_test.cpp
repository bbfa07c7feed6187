// What paco says at the edges of its command line: a command it does not
// have, its help, a wildcard that matched nothing, and the progress line's
// cut on a terminal.
#include <gtest/gtest.h>

#include "import_support.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

namespace {

RunResult paco(const std::vector<std::string> &args, const std::string &cwd) {
    return run_program(PACO_PROGRAM, args, cwd);
}

TEST(PacoMessages, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Letter case counts, and an option before the command does not hide it.
    for (const Case &c : {Case{{"lst", "x"}, "lst"}, Case{{"--json", "Import"}, "Import"}}) {
        const RunResult r = paco(c.args, dir.path);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        const std::string said = "paco: unknown command \"" + c.named + "\" (commands: list, extract, import, disc, patch)\nUsage: paco";
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    }
}

// The parser's words for types, ranges and rules are not for users.
TEST(PacoMessages, HelpHasNoneOfTheParsersJargonAndEachCommandsOpensWithACapital) {
    TempDir dir;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"list", "--help"},
                                                 {"extract", "--help"}, {"import", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = paco(args, dir.path);
        EXPECT_EQ(r.exit_code, 0);
        for (const char *jargon : {"TEXT", "REQUIRED", "UINT", ":INT", "in [", "Excludes", "Needs", "SUBCOMMAND",
                                   "Positionals", "Subcommands"})
            EXPECT_EQ(r.out.find(jargon), std::string::npos) << jargon << " in\n" << r.out;
        if (args.size() == 2) {
            EXPECT_TRUE(r.out[0] >= 'A' && r.out[0] <= 'Z') << r.out;
        }
    }
    const std::string import_help = paco({"import", "--help"}, dir.path).out;
    for (const char *shown : {"-o,--output OUTPUT ", "--threads N ", "PACKAGE ", "FOLDER "})
        EXPECT_NE(import_help.find(shown), std::string::npos) << shown << " in\n" << import_help;
}

// Every form a command takes, with every option, stands in its usage; an
// option that takes a value shows its placeholder.
TEST(PacoMessages, HelpSynopsesShowEveryFormAndOptionAndEachValuesPlaceholder) {
    TempDir dir;
    const std::string help = paco({"import", "--help"}, dir.path).out;
    const std::string usage = help.substr(0, help.find("Arguments:"));
    for (const char *form : {"paco import PACKAGE FOLDER", "paco import IMAGE FOLDER", "paco import PACKAGES FOLDER"})
        EXPECT_NE(usage.find(form), std::string::npos) << form << " in\n" << usage;
    size_t at = help.find("Options:");
    ASSERT_NE(at, std::string::npos);
    const size_t options_end = help.find("\n\n", at);
    while ((at = help.find("\n  --", at)) < options_end) {
        at += 3;
        const std::string option = help.substr(at, help.find_first_of(" \n", at) - at);
        if (option == "--help" || option == "--output" || option == "--in-place") continue;
        EXPECT_NE(usage.find("[" + option), std::string::npos) << option << " not in\n" << usage;
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"disc", "get", "--help"}, {"disc", "put", "--help"}, {"extract", "--help"},
          {"import", "--help"}}) {
        const std::string text = paco(args, dir.path).out;
        const size_t line = text.find("  -o,--output");
        ASSERT_NE(line, std::string::npos) << text;
        EXPECT_NE(text[line + std::string("  -o,--output ").size()], ' ') << args[0] << " " << args[1] << ":\n" << text;
    }
}

// The shell passes a pattern that matched nothing on as it stands.
TEST(PacoMessages, AWildcardThatMatchesNothingSaysSo) {
    TempDir dir;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list", "nosuch*.PKG"},
                                                 {"extract", "nosuch*.PKG"},
                                                 {"import", "nosuch*.PKG", ".", "-o", "NEW.PKG"}}) {
        const RunResult r = paco(args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        const std::string who = args[0] == "import" ? "paco import" : "paco";
        EXPECT_EQ(r.err, who + ": no file matches nosuch*.PKG\n");
    }
    EXPECT_EQ(list_files(dir.path), std::vector<std::string>{});
}

// The characters a terminal shows for the start of `text` up to its first
// carriage return; -1 when that is no valid UTF-8.
long utf8_characters_before_return(const std::string &text) {
    const std::string line = text.substr(0, text.find('\r'));
    long characters = 0;
    for (size_t at = 0; at < line.size(); characters++) {
        const auto b = static_cast<unsigned char>(line[at]);
        const size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > line.size()) return -1;
        for (size_t i = 1; i < length; i++)
            if ((static_cast<unsigned char>(line[at + i]) & 0xC0) != 0x80) return -1;
        at += length;
    }
    return characters;
}

// On a terminal of 200 columns the line holds 199 characters; the names
// here are two bytes a character, so a cut by bytes would split one.
TEST(PacoMessages, TheProgressLineIsCutAtACharacterAndCountedInCharacters) {
    TempDir dir;
    std::string e_acute;
    for (int i = 0; i < 101; i++) e_acute += "\xC3\xA9";
    const std::string deep = "CD/" + e_acute + "/" + e_acute;
    ASSERT_TRUE(make_dirs(dir.path + "/" + deep));
    const Bytes package = package_of({image_entry(direct_image(2, 2, 401), 0x00)});
    ASSERT_TRUE(write_whole_file(dir.path + "/" + deep + "/A.PKG", package));
    ASSERT_TRUE(write_whole_file(dir.path + "/" + deep + "/B.PKG", package));
    PtySession s(PACO_PROGRAM, {"extract", "-o", "out", "CD"}, dir.path, 30, true);
    EXPECT_TRUE(s.expect("[1/2] "));
    const RunResult r = s.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string shown = r.terminal.substr(r.terminal.find("[1/2] "));
    EXPECT_EQ(utf8_characters_before_return(shown), 199) << shown.substr(0, shown.find('\r'));
}

}  // namespace
