/*
 * Runs the two built programs for the tests and turns what they leave on disk into values a test
 * can compare. One recursive walk reads a folder into a FileTree, and Paco2bmp reuses it after
 * each run. A file that cannot be read or written throws.
 */
#include "paco_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#ifndef PACO2BMP_PROGRAM
#error "PACO2BMP_PROGRAM must name the built paco2bmp"
#endif

RunResult run_paco(const std::vector<std::string> &args, const std::string &cwd) {
    return run_program(PACO_PROGRAM, args, cwd, 60);
}

static void collect(const std::string &dir, const std::string &below, FileTree &tree) {
    for (const std::string &name : list_files(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is neither entered nor read.
        if (lstat(path.c_str(), &st) != 0) continue;
        // The prefix grows with the depth: a.bmp in sub gets the key "sub/a.bmp".
        if (S_ISDIR(st.st_mode)) collect(path, below + name + "/", tree);
        else if (S_ISREG(st.st_mode) && !read_whole_file(path, tree[below + name]))
            throw std::runtime_error("cannot read " + path);
    }
}

FileTree files_under(const std::string &dir) {
    FileTree tree;
    collect(dir, "", tree);
    return tree;
}

Paco2bmp::Paco2bmp() : exe(dir.path + "/paco2bmp") {
    if (!copy_executable(PACO2BMP_PROGRAM, exe)) throw std::runtime_error("cannot install paco2bmp");
}

FileTree Paco2bmp::run_on(const std::string &input_path, RunResult *result, const std::string &cwd) {
    // The program stays installed between runs; an input kept in this folder would be deleted
    // before it is read.
    for (const std::string &name : list_files(dir.path))
        if (name != "paco2bmp") remove_tree(dir.path + "/" + name);
    const RunResult r = run_program(exe, {input_path}, cwd.empty() ? dir.path : cwd);
    // A failed run does not throw, so its exit code reaches the caller only through result.
    if (result != nullptr) *result = r;
    FileTree files = files_under(dir.path);
    files.erase("paco2bmp");
    return files;
}

std::vector<std::string> written_outputs(const nlohmann::json &document, size_t index) {
    std::vector<std::string> names;
    for (const auto &entry : document.at(index).at("entries"))
        if (entry.at("status") == "written") names.push_back(entry.at("output").get<std::string>());
    return names;
}

std::string read_text(const std::string &path) {
    Bytes bytes;
    if (!read_whole_file(path, bytes)) throw std::runtime_error("cannot read " + path);
    return {bytes.begin(), bytes.end()};
}

void put_file(const std::string &path, const Bytes &bytes) {
    const size_t slash = path.rfind('/');
    // A bare name or a file directly under "/" has no folder to make.
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash)))
        throw std::runtime_error("cannot make the folder of " + path);
    if (!write_whole_file(path, bytes)) throw std::runtime_error("cannot write " + path);
}
