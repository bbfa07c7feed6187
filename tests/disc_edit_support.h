// What the tests of paco's image imports share: a disc with packages
// behind a sheet, its extracted folder edited, and paco run and killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "disc_support.h"
#include "harness.h"

RunResult paco(const std::vector<std::string> &args);

// A one-file sheet over a Mode 2 BIN: DATA/MAP.PKG (the sample package),
// DATA/OTHER.PKG (a small one) and free sectors behind them.
// With a filler, MOVIE.BIN of that many bytes behind them.
struct Disc {
    TempFolder dir;
    std::string cue, bin, folder;
    explicit Disc(const std::string &name = "game", size_t filler = 0);
    std::string file(const std::string &name) const { return dir.file(name); }
};

// Extracts the disc into `folder` and changes one pixel of MAP00.BMP
// there (`pixel` counts from the file's end).
void extract_and_edit(const Disc &d, const std::string &folder, size_t pixel = 0);
inline void extract_and_edit(const Disc &d) { extract_and_edit(d, d.folder); }

// paco started with `args`, its output thrown away.
pid_t start_quiet(const std::vector<std::string> &args);

// paco started with `args` and killed after `delay_us`; whether it had
// ended by itself.
bool run_and_kill(const std::vector<std::string> &args, long delay_us);
