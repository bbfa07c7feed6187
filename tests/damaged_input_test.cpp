// Damaged input, end to end: the built program is copied into a folder of its
// own and run on one damaged file per kind of damage (damage_cases.h). Each
// case states which BMP files the run leaves (by name, each compared byte for
// byte with what the same undamaged block gives on its own, or checked for its
// length), what it prints and its exit code. Nothing else may appear in the
// folder, and the run must end by itself, never by a signal.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "damage_cases.h"
#include "harness.h"

namespace {

// --- running the program ------------------------------------------------------------

struct DamagedRun {
    RunResult result;
    std::map<std::string, Bytes> files;  // regular files left beside the program
};

class DamagedInput : public testing::TestWithParam<DamageCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        ASSERT_TRUE(copy_executable(PACO2BMP_PROGRAM, dir() + "/paco2bmp"));
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        controls_.clear();
    }

    static const std::string &dir() { return folder_->path; }

    static bool is_regular_file(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // Runs the program on input in its folder, emptied of everything but the
    // program first, and collects the regular files it leaves.
    static DamagedRun run(const Bytes &input, const std::vector<std::string> &full_links = {}) {
        for (const std::string &name : list_files(dir()))
            if (name != "paco2bmp") remove_tree(dir() + "/" + name);
        EXPECT_TRUE(write_whole_file(dir() + "/IN.PKG", input));
        for (const std::string &name : full_links)
            EXPECT_EQ(symlink("/dev/full", (dir() + "/" + name).c_str()), 0) << name;

        DamagedRun r;
        r.result = run_program("./paco2bmp", {"IN.PKG"}, dir());
        for (const std::string &name : list_files(dir())) {
            const std::string path = dir() + "/" + name;
            if (name == "paco2bmp" || name == "IN.PKG" || !is_regular_file(path)) continue;
            EXPECT_TRUE(read_whole_file(path, r.files[name])) << name;
        }
        return r;
    }

    // The BMP a block gives on its own, as an undamaged single-block file.
    static const Bytes &control_bmp(const Bytes &block) {
        auto found = controls_.find(block);
        if (found != controls_.end()) return found->second;
        const DamagedRun r = run(block);
        EXPECT_EQ(r.result.exit_code, 0) << "control run";
        EXPECT_EQ(r.files.size(), 1u) << "control run";
        const Bytes bmp = r.files.count("IN.BMP") != 0 ? r.files.at("IN.BMP") : Bytes{};
        return controls_[block] = bmp;
    }

    static TempDir *folder_;
    static std::map<Bytes, Bytes> controls_;
};

TempDir *DamagedInput::folder_;
std::map<Bytes, Bytes> DamagedInput::controls_;

TEST_P(DamagedInput, EndsAsDescribed) {
    const DamageCase &c = GetParam();
    const DamagedRun r = run(c.input, c.full_links);

    ASSERT_EQ(r.result.signal, 0) << "ended by a signal";
    ASSERT_FALSE(r.result.timed_out);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    std::string message = c.message;
    const size_t at = message.find("{dir}");
    if (at != std::string::npos) message.replace(at, 5, dir());
    EXPECT_EQ(r.result.out, message);

    std::set<std::string> expected_names, written_names;
    for (const Output &o : c.outputs) expected_names.insert(o.name);
    for (const auto &f : r.files) written_names.insert(f.first);
    EXPECT_EQ(written_names, expected_names);

    const std::map<std::string, Bytes> written = r.files;  // run() below clears the folder
    for (const Output &o : c.outputs) {
        auto f = written.find(o.name);
        if (f == written.end()) continue;
        if (o.length >= 0) {
            EXPECT_EQ(static_cast<long>(f->second.size()), o.length) << o.name;
        }
        if (!o.control.empty()) {
            EXPECT_TRUE(f->second == control_bmp(o.control)) << o.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedInput, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase> &info) {
                             return info.param.name;
                         });

}  // namespace
