// What paco's end-to-end tests share: running paco and paco2bmp on files,
// reading back folder trees, and paco's JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

// Runs the built paco in cwd.
RunResult run_paco(const std::vector<std::string> &args, const std::string &cwd = "");

// Relative path (with '/') -> bytes of every regular file under dir.
using FileTree = std::map<std::string, Bytes>;
FileTree files_under(const std::string &dir);

// paco2bmp installed in a folder of its own, run on one input at a time.
struct Paco2bmp {
    Paco2bmp();
    // The files a run on `input_path`, started in `cwd` (empty: the
    // program's folder), leaves beside the program: name -> bytes. The
    // folder is emptied before the run.
    FileTree run_on(const std::string &input_path, RunResult *result = nullptr, const std::string &cwd = "");
    TempDir dir;
    std::string exe;
};

// The file names a `paco list --json` document says are written for its
// input `index`.
std::vector<std::string> written_outputs(const nlohmann::json &document, size_t index);

// The picture page test writes a file and reads it back as text.
std::string read_text(const std::string &path);
void put_file(const std::string &path, const Bytes &bytes);
