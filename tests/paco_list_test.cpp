// paco list end to end: the table and the JSON document for the sample, for
// damaged input and for a package whose every entry fails in its own way;
// inputs that cannot be opened; names that are not UTF-8; usage errors.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "damage_cases.h"
#include "e2e_model.h"
#include "paco_support.h"

#ifndef PACO2BMP_SOURCE_DIR
#error "PACO2BMP_SOURCE_DIR must name the source tree"
#endif

namespace {

const DamageCase &damage_case(const std::string &name) {
    static const std::vector<DamageCase> cases = damage_cases();
    for (const DamageCase &c : cases)
        if (c.name == name) return c;
    throw std::runtime_error("no damage case " + name);
}

// A table row split into its columns: two or more blanks part them, and no
// value holds two blanks in a row.
std::vector<std::string> columns(const std::string &line) {
    static const std::regex gap(" {2,}");
    return {std::sregex_token_iterator(line.begin(), line.end(), gap, -1), std::sregex_token_iterator()};
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "output ends without a line end";
    return lines;
}

std::string field_text(const nlohmann::json &v) {
    return v.is_null() ? "-" : v.is_string() ? v.get<std::string>() : v.dump();
}

// The row a table must show for a JSON entry.
std::vector<std::string> expected_row(const nlohmann::json &e) {
    const std::string image = e["width"].is_null() ? "-" : field_text(e["width"]) + "x" + field_text(e["height"]);
    std::string outcome = e["status"] == "written" ? "written" : "skipped: " + e["reason"].get<std::string>();
    return {e["entry"] == "" ? "-" : e["entry"].get<std::string>(),
            field_text(e["offset"]), field_text(e["size"]), field_text(e["method"]), field_text(e["length"]),
            field_text(e["mode"]), image, field_text(e["colours"]), field_text(e["output"]), outcome};
}

struct ListTest : ::testing::Test {
    TempDir dir;
    void put(const std::string &name, const Bytes &bytes) { put_file(dir.path + "/" + name, bytes); }
    RunResult list(std::vector<std::string> args) {
        args.insert(args.begin(), "list");
        return run_paco(args, dir.path);
    }
    nlohmann::json list_json(const std::vector<std::string> &files) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = list(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return nlohmann::json::parse(r.out);
    }
};

// --- the sample ---------------------------------------------------------------

// Every example of paco in the README ("    $ build/paco ARGS", then the
// lines it prints) is run as written, in a folder holding a copy of
// samples/, and must print exactly those lines.
TEST(ListSample, ReadmeExamplesPrintExactlyWhatTheReadmeShows) {
    const std::string readme = read_text(PACO2BMP_SOURCE_DIR "/README.md");
    Bytes sample;
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", sample));
    const std::string prompt = "    $ build/paco ";
    int examples = 0;
    for (size_t at = readme.find(prompt); at != std::string::npos; at = readme.find(prompt, at + 1)) {
        const size_t command_end = readme.find('\n', at);
        const std::string command = readme.substr(at + prompt.size(), command_end - at - prompt.size());
        SCOPED_TRACE(command);
        std::string shown;
        for (size_t line = command_end + 1; readme.compare(line, 4, "    ") == 0 && readme[line + 4] != '$';) {
            const size_t end = readme.find('\n', line);
            shown += readme.substr(line + 4, end - line - 4) + "\n";
            line = end + 1;
        }
        std::vector<std::string> args;
        std::istringstream words(command);
        for (std::string w; words >> w;) args.push_back(w);
        TempDir dir;
        put_file(dir.path + "/samples/SAMPLE.PKG", sample);
        const RunResult r = run_paco(args, dir.path);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, shown) << "README.md's example is out of date";
        examples++;
    }
    EXPECT_GE(examples, 2);
}

// The sample holds 18 entries (tests/make_sample.cpp): direct colour
// (64 + 8 (i mod 4)) x 48, 8-bit 96 x 64 and 4-bit 64 x 64 in turn, by
// methods 0, 1, 2 in turn; entries 4 and 13 have pixel mode 3 and entry 7
// method 5. The blocks lie one after another behind the directory.
TEST(ListSample, JsonDescribesEveryEntry) {
    const RunResult r = run_paco({"list", "--json", "samples/SAMPLE.PKG"}, PACO2BMP_SOURCE_DIR);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]["file"], "samples/SAMPLE.PKG");
    const nlohmann::json &entries = doc[0]["entries"];
    ASSERT_EQ(entries.size(), 18u);
    int64_t offset = 28 + 18 * 12;
    for (int i = 0; i < 18; i++) {
        SCOPED_TRACE(i);
        const nlohmann::json &e = entries[i];
        const std::string suffix = entry_suffix(i);
        EXPECT_EQ(e["entry"], suffix);
        EXPECT_EQ(e["offset"], offset);
        offset += e["size"].get<int64_t>();
        EXPECT_EQ(e["method"], i == 7 ? 5 : i % 3);
        if (i == 7) {
            EXPECT_EQ(e["status"], "skipped");
            EXPECT_EQ(e["reason"], "unknown method 5");
            for (const char *unread : {"length", "mode", "width", "height", "colours", "output"})
                EXPECT_TRUE(e[unread].is_null()) << unread;
            continue;
        }
        const int mode = i % 9 == 4 ? 3 : i % 3 == 0 ? 2 : i % 3 == 1 ? 9 : 8;
        EXPECT_EQ(e["mode"], mode);
        if (mode == 3) {
            EXPECT_EQ(e["reason"], "unknown pixel mode 3");
            EXPECT_TRUE(e["width"].is_null() && e["output"].is_null());
            continue;
        }
        EXPECT_EQ(e["status"], "written");
        EXPECT_TRUE(e["reason"].is_null());
        EXPECT_EQ(e["output"], "SAMPLE" + suffix + ".BMP");
        const int width = mode == 2 ? 64 + 8 * (i % 4) : mode == 9 ? 96 : 64;
        const int height = mode == 2 ? 48 : 64;
        EXPECT_EQ(e["width"], width);
        EXPECT_EQ(e["height"], height);
        if (mode == 2) EXPECT_TRUE(e["colours"].is_null());
        else EXPECT_EQ(e["colours"], mode == 9 ? 256 : 16);
        // The unpacked record: its head, tables and pixel block.
        const int record = mode == 2 ? 20 + 2 * width * height
                                     : 20 + 2 * (mode == 9 ? 256 : 16) + 12 + width * height / (mode == 9 ? 1 : 2);
        EXPECT_EQ(e["length"], record);
    }
    Bytes sample;
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", sample));
    EXPECT_EQ(offset, static_cast<int64_t>(sample.size()));
}

// --- every reason -----------------------------------------------------------------

// A package with one entry for each way a block or record that lies whole in
// the file is passed over.
Bytes failing_package() {
    Bytes end_at_once = block_head(0x02);
    op_end(end_at_once);
    Bytes mode3 = tim_direct15(2, 2, {1, 2, 3, 4});
    mode3[4] = 3;
    Bytes tables_cut = tim_indexed(9, 256, 1, palette15(256, 5), 1, 1, {0, 0});
    tables_cut.resize(24);
    Bytes rows_cut = tim_direct15(2, 2, {1, 2, 3, 4});
    rows_cut.resize(rows_cut.size() - 2);
    Bytes stored_zero = block_head(0x00, 0);
    stored_zero.insert(stored_zero.end(), {1, 2, 3});
    return build_package({block_head(0x05, 4), stored_zero, {0x00, 0x01}, end_at_once,
                          stored_block({0x10, 0, 0, 0, 2}), stored_block(mode3), stored_block(tables_cut),
                          {}, stored_block(rows_cut)});
}

struct ReasonCase {
    std::string input;  // a damage case's name, or "failing" for failing_package()
    std::string entry;
    std::string reason;  // the JSON's reason; empty: written
};

TEST_F(ListTest, EveryWayAnEntryIsPassedOverHasItsOwnReason) {
    const std::vector<ReasonCase> cases = {
        {"failing", "00", "unknown method 5"},
        {"failing", "01", "stored length 0"},
        {"failing", "02", "stored record longer than the block"},
        {"failing", "03", "nothing unpacked"},
        {"failing", "04", "record shorter than its header"},
        {"failing", "05", "unknown pixel mode 3"},
        {"failing", "06", "colour table outside the record"},
        {"failing", "07", "empty block"},
        {"failing", "08", "pixel rows outside the record"},
        {"block_offset_overflows_32_bits", "01", "block offset beyond 32 bits"},
        {"block_offset_past_end", "01", "block beyond the end of the file"},
        {"block_size_over_limit_or_past_end", "01", "block larger than 307,200 bytes"},
        {"single_block_over_limit", "", "block larger than 307,200 bytes"},
        {"header_short_empty_file", "", "empty block"},
        {"stream_without_end_code", "01", "stream ends without its end code"},
        {"stream_cut_at_end_of_packed_buf", "00", "stream ends without its end code"},
        {"back_reference_before_start", "01", "back reference before the start of the output"},
        {"output_past_pixel_buf", "02", "output larger than 921,600 bytes"},
        {"stored_length_beyond_loaded_or_over_limit", "02", "stored record longer than the block"},
        {"clut_length_outside_record", "01", "pixel block outside the record"},
        {"pixel_rows_past_unpacked", "03", "pixel rows outside the record"},
        {"direct_colour_over_307200_pixels", "00", "direct-colour image over 307,200 pixels"},
        {"truncated_in_last_block", "02",
         "stream ends without its end code; block cut short by the end of the file: "},
        {"block_size_over_limit_or_past_end", "00", ""},
    };
    for (const ReasonCase &c : cases) {
        SCOPED_TRACE(c.input + " " + c.entry);
        put(c.input + ".PKG", c.input == "failing" ? failing_package() : damage_case(c.input).input);
        const nlohmann::json doc = list_json({c.input + ".PKG"});
        const nlohmann::json *found = nullptr;
        for (const auto &e : doc[0]["entries"])
            if (e["entry"] == c.entry) found = &e;
        ASSERT_NE(found, nullptr);
        if (c.reason.empty()) {
            EXPECT_EQ((*found)["status"], "written");
            EXPECT_TRUE((*found)["reason"].is_null());
        } else {
            EXPECT_EQ((*found)["status"], "skipped");
            EXPECT_EQ((*found)["reason"].get<std::string>().substr(0, c.reason.size()), c.reason);
            EXPECT_TRUE((*found)["output"].is_null());
        }
    }
}

// A block whose directory size runs past the end of the file but whose
// record is whole in the bytes there is written; the table says the block
// was cut short, and the JSON gives its size and a null reason.
TEST_F(ListTest, BlockCutShortByTheEndOfTheFileIsSaidInTheTable) {
    put("IN.PKG", damage_case("block_size_over_limit_or_past_end").input);
    const RunResult r = list({"IN.PKG"});
    ASSERT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "IN.PKG: package, 3 entries, 2 written, 1 skipped");
    const std::vector<std::string> last = columns(lines[4]);
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last[2], "307200");
    EXPECT_EQ(last[8], "IN02.BMP");
    EXPECT_TRUE(std::regex_match(last[9], std::regex("written; block cut short by the end of the file: "
                                                     "[0-9]+ of 307200 bytes")))
        << last[9];
}

// For every damaged input the table and the JSON say the same of each entry.
TEST_F(ListTest, TableAndJsonAgreeOnEveryDamagedInput) {
    for (const DamageCase &c : damage_cases()) {
        SCOPED_TRACE(c.name);
        put("IN.PKG", c.input);
        const nlohmann::json entries = list_json({"IN.PKG"})[0]["entries"];
        const RunResult r = list({"IN.PKG"});
        ASSERT_EQ(r.exit_code, 0);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), entries.empty() ? 1u : entries.size() + 2);
        if (entries.empty()) continue;
        EXPECT_EQ(columns(lines[1]), (std::vector<std::string>{"entry", "offset", "size", "method", "length",
                                                                "mode", "image", "colours", "output", "outcome"}));
        for (size_t k = 0; k < entries.size(); k++) {
            std::vector<std::string> want = expected_row(entries[k]);
            if (want[9].rfind("written", 0) == 0) want[9] = columns(lines[k + 2]).back();  // a note may follow
            EXPECT_EQ(columns(lines[k + 2]), want) << lines[k + 2];
        }
    }
}

TEST_F(ListTest, SingleBlockAndEmptyPackageHeaders) {
    put("ONE.TMZ", stored_block(tim_direct15(2, 1, {0x7FFF, 0})));
    put("EMPTY.PKG", package_header(0, 0, 28));
    const RunResult r = list({"ONE.TMZ", "EMPTY.PKG"});
    ASSERT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ONE.TMZ: single block, 1 written, 0 skipped");
    EXPECT_EQ(columns(lines[2]), (std::vector<std::string>{"-", "0", "29", "0", "24", "2", "2x1", "-", "ONE.BMP",
                                                            "written"}));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "EMPTY.PKG: package, 0 entries, 0 written, 0 skipped");
    const nlohmann::json doc = list_json({"ONE.TMZ", "EMPTY.PKG"});
    EXPECT_EQ(doc[0]["entries"][0]["entry"], "");
    EXPECT_EQ(doc[1]["entries"], nlohmann::json::array());
}

// --- inputs that cannot be opened, names, usage ---------------------------------

TEST_F(ListTest, InputsThatCannotBeOpenedAreReportedAndTheOthersListed) {
    put("A.PKG", damage_case("truncated_in_last_block").input);
    ASSERT_TRUE(make_dirs(dir.path + "/FOLDER.PKG"));  // a folder: walked into, it holds nothing
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        std::vector<std::string> args = {"MISSING.PKG", "A.PKG", "FOLDER.PKG"};
        if (json) args.insert(args.begin(), "--json");
        const RunResult r = list(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "paco: no .PKG or .TMZ file under FOLDER.PKG\n"
                         "paco: cannot open MISSING.PKG: No such file or directory\n");
        if (json) {
            const nlohmann::json doc = nlohmann::json::parse(r.out);
            ASSERT_EQ(doc.size(), 1u);
            EXPECT_EQ(doc[0]["file"], "A.PKG");
        } else {
            EXPECT_EQ(lines_of(r.out).at(0), "A.PKG: package, 3 entries, 2 written, 1 skipped");
        }
    }
    // Nothing to list at all is still one valid document.
    const RunResult none = list({"--json", "MISSING.PKG"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json::array());
}

// JSON is UTF-8: a name's valid UTF-8 stays, each byte that begins no valid
// sequence becomes U+FFFD, and quotes, backslashes and control characters
// are escaped.
TEST_F(ListTest, JsonNamesAreValidUtf8WhateverTheirBytes) {
    struct Name {
        std::string file, shown, output;
    };
    const std::vector<Name> names = {
        {"caf\xC3\xA9.TMZ", "caf\xC3\xA9.TMZ", "caf\xC3\xA9.BMP"},
        {"\xFF\xC3(x.TMZ", "\xEF\xBF\xBD\xEF\xBF\xBD(x.TMZ", "\xEF\xBF\xBD\xEF\xBF\xBD(x.BMP"},
        // A surrogate's three bytes.
        {"\xED\xA0\x80s.TMZ", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDs.TMZ", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDs.BMP"},
        // A backslash is part of a name on POSIX hosts.
        {"q\"b\\n\nt\x01.TMZ", "q\"b\\n\nt\x01.TMZ", "q\"b\\n\nt\x01.BMP"},
    };
    std::vector<std::string> args = {"--json"};
    for (const Name &n : names) {
        put(n.file, stored_block(tim_direct15(1, 1, {0x1F})));
        args.push_back(n.file);
    }
    const RunResult r = list(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);  // throws on invalid UTF-8
    ASSERT_EQ(doc.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(doc[i]["file"], names[i].shown);
        EXPECT_EQ(doc[i]["entries"][0]["output"], names[i].output);
    }
}

// A folder stands for the same files as for extract: every .PKG and .TMZ
// under it in any letter case, in byte order, each listed under its path
// and named from its own name; a folder that holds none is said.
TEST_F(ListTest, FoldersStandForTheirPackagesAsForExtract) {
    const Bytes package = damage_case("truncated_in_last_block").input;
    put("CD/V1.2/b.pkg", package);
    put("CD/A.TMZ", stored_block(tim_direct15(1, 1, {0x1F})));
    put("CD/V1.2/a.PKG", package);
    put("CD/notes.txt", {1, 2});
    put("CD/A.PKG.bak", package);
    ASSERT_TRUE(make_dirs(dir.path + "/EMPTY"));
    const RunResult r = list({"--json", "CD", "EMPTY", "./CD/A.TMZ"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "paco: no .PKG or .TMZ file under EMPTY\n");
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"CD/A.TMZ", "A.BMP"}, {"CD/V1.2/a.PKG", "a00.BMP"}, {"CD/V1.2/b.pkg", "b00.BMP"}, {"./CD/A.TMZ", "A.BMP"}};
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(doc[i]["file"], want[i].first);
        EXPECT_EQ(doc[i]["entries"][0]["output"], want[i].second);
    }
    const RunResult table = list({"CD"});
    EXPECT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(lines_of(table.out).at(0), "CD/A.TMZ: single block, 1 written, 0 skipped");
}

TEST_F(ListTest, UsageErrorsEndWithExitCode2AndHelpWith0) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"--json"}, {"--bogus", "A.PKG"}}) {
        const RunResult r = list(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: paco list"), std::string::npos) << r.err;
    }
    const RunResult help = list({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
}

}  // namespace
