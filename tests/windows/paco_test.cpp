// paco.exe under Wine: list --json and extract on the sample with Windows
// paths (relative and drive paths), folders mirrored with backslashes,
// wildcards expanded by the C runtime, and names in the ANSI code page
// turned into UTF-8 in the JSON. What paco.exe writes is compared byte for
// byte with what paco2bmp.exe writes for the same input.
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "wine_support.h"

#if !defined(PACO_EXE) || !defined(PACO2BMP_SOURCE_DIR)
#error "PACO_EXE must name the cross-built paco.exe, PACO2BMP_SOURCE_DIR the source tree"
#endif

namespace {

Bytes sample() {
    Bytes bytes;
    if (!read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", bytes)) throw std::runtime_error("no sample");
    return bytes;
}

void put(const std::string &path, const Bytes &bytes) {
    ASSERT_TRUE(make_dirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(write_whole_file(path, bytes)) << path;
}

// paco.exe and paco2bmp.exe side by side in one folder; `paco` runs the one,
// `paco2bmp` the other.
struct Programs {
    WinProgram p;
    Programs() {
        if (!copy_executable(PACO_EXE, p.bin + "/paco.exe")) throw std::runtime_error("cannot install paco.exe");
    }
    RunResult paco(const std::string &arguments, const RunOptions &options = {}) {
        WinProgram &w = p;
        const std::string paco2bmp = w.exe;
        w.exe = w.bin + "/paco.exe";
        const RunResult r = run_command_line(w, "paco.exe " + arguments, options);
        w.exe = paco2bmp;
        return r;
    }
    // The files paco2bmp.exe writes beside itself for the input, and nothing else.
    FileMap paco2bmp_files(const std::string &arguments) {
        for (const std::string &name : list_files(p.bin))
            if (name != "paco2bmp.exe" && name != "paco.exe") remove_tree(p.bin + "/" + name);
        const RunResult r = run_with(p, arguments);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        FileMap files;
        for (const std::string &name : list_files(p.bin))
            if (name != "paco2bmp.exe" && name != "paco.exe") read_whole_file(p.bin + "/" + name, files[name]);
        return files;
    }
};

std::set<std::string> written_names(const nlohmann::json &input) {
    std::set<std::string> names;
    for (const auto &e : input.at("entries"))
        if (e.at("status") == "written") names.insert(e.at("output").get<std::string>());
    return names;
}

std::set<std::string> names_of(const FileMap &files) {
    std::set<std::string> names;
    for (const auto &f : files) names.insert(f.first);
    return names;
}

}  // namespace

TEST(PacoExe, ListJsonWithRelativeAndDrivePaths) {
    Programs w;
    put(w.p.work + "/data/SAMPLE.PKG", sample());
    const std::string drive_path = win_path(w.p.work + "/data/SAMPLE.PKG");
    const RunResult r = w.paco("list --json data\\SAMPLE.PKG " + drive_path + " data\\MISSING.PKG");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: cannot open data\\MISSING.PKG: No such file or directory\r\n");
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["file"], "data\\SAMPLE.PKG");
    EXPECT_EQ(doc[1]["file"], drive_path);
    EXPECT_EQ(doc[0]["entries"].size(), 18u);
    EXPECT_EQ(doc[0]["entries"][7]["reason"], "unknown method 5");
    EXPECT_EQ(doc[0], (nlohmann::json{{"file", "data\\SAMPLE.PKG"}, {"entries", doc[1]["entries"]}}));
    const FileMap expected = w.paco2bmp_files(drive_path);
    EXPECT_EQ(expected.size(), 15u);
    EXPECT_EQ(written_names(doc[0]), names_of(expected));
}

TEST(PacoExe, ExtractIntoRelativeAndDriveFoldersMirroringSubfolders) {
    Programs w;
    put(w.p.work + "/data/SAMPLE.PKG", sample());
    put(w.p.work + "/CD/MAP/A.PKG", sample());
    const FileMap expected = w.paco2bmp_files(win_path(w.p.work + "/data/SAMPLE.PKG"));
    {
        const RunResult r = w.paco("extract -o out\\sub data\\SAMPLE.PKG");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "1 input read, 15 images written, 3 entries skipped\r\n");
        EXPECT_TRUE(folder_holds(w.p.work + "/out/sub", expected, {}));
    }
    {
        const std::string out = win_path(w.p.root.path + "/abs");
        const RunResult r = w.paco("extract -o " + out + " --page " + win_path(w.p.work + "/CD"));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "1 input read, 15 images written, 3 entries skipped\r\npage: " + out + "\\index.html\r\n");
        FileMap a_files;
        for (const auto &f : w.paco2bmp_files(win_path(w.p.work + "/CD/MAP/A.PKG"))) a_files[f.first] = f.second;
        EXPECT_TRUE(folder_holds(w.p.root.path + "/abs/MAP", a_files, {}));
        Bytes page;
        ASSERT_TRUE(read_whole_file(w.p.root.path + "/abs/index.html", page));
        const std::string text(page.begin(), page.end());
        EXPECT_NE(text.find(" src=\"index_files/images/MAP/A00.PNG\""), std::string::npos) << "URLs take '/', not '\\'";
        EXPECT_NE(text.find("<h2>MAP\\A.PKG</h2>"), std::string::npos);
    }
}

// Names come from the file's own name: backslash, slash and a drive's colon separate
// a path's parts, as Windows' file system takes them, and a dotted folder
// does not cut the name. Import expects the names extract wrote.
TEST(PacoExe, NamesComeFromTheFilesOwnNameAtEverySeparator) {
    Programs w;
    put(w.p.work + "/GAME.V2/MAP.PKG", sample());
    put(w.p.work + "/MAP.PKG", sample());
    const std::string drive_c = WineEnvironment::prefix() + "/drive_c/GAME.V2";
    put(drive_c + "/MAP.PKG", sample());
    std::string z_path = win_path(w.p.work + "/GAME.V2/MAP.PKG");
    for (char &c : z_path)
        if (c == '\\') c = '/';
    const std::vector<std::string> paths = {"C:\\GAME.V2\\MAP.PKG", z_path, "GAME.V2/MAP.PKG", ".\\GAME.V2\\MAP.PKG",
                                            "..\\work\\GAME.V2\\MAP.PKG", "GAME.V2\\..\\MAP.PKG"};
    std::string arguments;
    for (const std::string &p : paths) arguments += " " + p;
    const RunResult r = w.paco("list --json" + arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), paths.size());
    for (size_t i = 0; i < doc.size(); i++) EXPECT_EQ(doc[i]["entries"][0]["output"], "MAP00.BMP") << paths[i];

    const FileMap expected = w.paco2bmp_files("MAP.PKG");
    ASSERT_EQ(expected.size(), 15u);
    const RunResult extracted = w.paco("extract -o out C:\\GAME.V2\\MAP.PKG");
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_TRUE(folder_holds(w.p.work + "/out", expected, {}));
    const RunResult imported = w.paco("import " + z_path + " out -o NEW.PKG --dry-run");
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(imported.out.rfind("dry run: 0 entries changed, 15 images unchanged; NEW.PKG would be written, ", 0), 0u)
        << imported.out;
    remove_tree(drive_c);
}

// The C runtime expands wildcards in the arguments, as a POSIX shell would.
TEST(PacoExe, WildcardsInTheArgumentsAreExpanded) {
    Programs w;
    put(w.p.work + "/data/A.PKG", sample());
    put(w.p.work + "/data/B.PKG", sample());
    put(w.p.work + "/data/C.TXT", sample());
    const RunResult r = w.paco("list --json data\\*.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u) << r.out;
    EXPECT_EQ((std::set<std::string>{doc[0]["file"], doc[1]["file"]}),
              (std::set<std::string>{"data\\A.PKG", "data\\B.PKG"}));
}

// Names come in the ANSI code page; the JSON holds them as UTF-8. (Code page
// 1252 here: Wine maps names of code page 932 to Linux names only under an
// installed Japanese locale.)
TEST(PacoExe, AnsiNamesBecomeUtf8InTheJson) {
    Programs w;
    put(w.p.work + "/data/caf\xC3\xA9.PKG", sample());
    const RunResult r = w.paco("list --json data\\caf\xE9.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 1u) << r.out;
    EXPECT_EQ(doc[0]["file"], "data\\caf\xC3\xA9.PKG");
    EXPECT_EQ(doc[0]["entries"][0]["output"], "caf\xC3\xA9" "00.BMP");
}
