// For any input whatsoever, the entries `paco list` calls written are exactly
// the files paco2bmp writes for it, and `paco extract` writes those files
// byte for byte. The inputs: every damaged-input case and every fuzz seed
// (packages and single blocks of every kind, skipped entries among them).
//
// paco names the files from the file's own name, paco2bmp from the whole
// path: each input lies in a dotted folder, where the two rules differ, and
// paco2bmp is run on the file's own name, where they agree.
//
// All inputs go through one run of each paco command, each in a folder of
// its own, so that one input's colour tables could leak into the next
// input's palettes if extract did not start each input afresh as paco2bmp
// does: several inputs hold records whose tables have fewer than 256 words.
#include <gtest/gtest.h>

#include <set>

#include "damage_cases.h"
#include "paco_support.h"

#ifndef PACO_SEED_MAKER
#error "PACO_SEED_MAKER must name the fuzz seed generator"
#endif

namespace {

struct CorpusFile {
    std::string name;  // the folder it goes in
    Bytes bytes;
};

std::vector<CorpusFile> corpus() {
    std::vector<CorpusFile> files;
    for (const DamageCase &c : damage_cases())
        if (c.full_links.empty()) files.push_back({"damaged_" + c.name, c.input});  // no failed writes
    TempDir seeds;
    const std::string walk = seeds.path + "/walk", unpack = seeds.path + "/unpack";
    const std::string encode = seeds.path + "/encode";
    if (!make_dirs(walk) || !make_dirs(unpack) || !make_dirs(encode)) throw std::runtime_error("seed folders");
    const RunResult made = run_program(PACO_SEED_MAKER, {walk, unpack, encode});
    if (made.exit_code != 0) throw std::runtime_error("make_seeds failed: " + made.err);
    for (const char *kind : {"walk", "unpack"})
        for (const auto &seed : files_under(seeds.path + "/" + kind))
            files.push_back({std::string(kind) + "_" + seed.first, seed.second});
    return files;
}

TEST(PacoAgreesWithPaco2bmp, ListedWrittenEntriesAndExtractedFilesAreExactlyPaco2bmpsFiles) {
    const std::vector<CorpusFile> files = corpus();
    ASSERT_GT(files.size(), 50u);
    TempDir root;
    std::vector<std::string> inputs;
    for (const CorpusFile &f : files) {
        inputs.push_back("in/" + f.name + ".d/IN.PKG");
        put_file(root.path + "/" + inputs.back(), f.bytes);
    }

    std::vector<std::string> list_args = {"list", "--json"};
    list_args.insert(list_args.end(), inputs.begin(), inputs.end());
    const RunResult listed = run_paco(list_args, root.path);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const nlohmann::json document = nlohmann::json::parse(listed.out);
    ASSERT_EQ(document.size(), files.size());

    const RunResult extracted = run_paco({"extract", "-o", "out", "in"}, root.path);
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    const FileTree out = files_under(root.path + "/out");

    Paco2bmp paco2bmp;
    size_t written_total = 0, entries_total = 0;
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i].name);
        RunResult r;
        const FileTree expected = paco2bmp.run_on("IN.PKG", &r, root.path + "/in/" + files[i].name + ".d");
        ASSERT_EQ(r.exit_code, 0) << r.out;

        std::set<std::string> expected_names;
        for (const auto &f : expected) expected_names.insert(f.first);
        const std::vector<std::string> listed_names = written_outputs(document, i);
        EXPECT_EQ(std::set<std::string>(listed_names.begin(), listed_names.end()), expected_names);
        EXPECT_EQ(listed_names.size(), expected_names.size()) << "a name listed twice";

        FileTree extracted_here;
        const std::string folder = files[i].name + ".d/";
        for (const auto &f : out)
            if (f.first.compare(0, folder.size(), folder) == 0) extracted_here[f.first.substr(folder.size())] = f.second;
        EXPECT_TRUE(extracted_here == expected) << "extracted files differ from paco2bmp's";

        written_total += expected.size();
        entries_total += document[i]["entries"].size();
    }
    EXPECT_EQ(extracted.out, std::to_string(files.size()) + " inputs read, " + std::to_string(written_total) +
                                 " images written, " + std::to_string(entries_total - written_total) +
                                 " entries skipped\n");
}

}  // namespace
