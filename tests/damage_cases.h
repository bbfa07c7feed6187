// The damaged inputs of the end-to-end tests: one case per kind of damage,
// each a file for the program and what a run on it must leave. Most packages
// put the damaged entry between good ones, so each case also shows that the
// walk goes on behind it and that entry indices keep their directory
// positions. The damaged-input test runs paco2bmp on them; paco's tests check
// that its list and extract agree with paco2bmp on every one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

// An output file the run must leave: equal to the BMP that `control` gives as
// a single-block file, or (control empty) of `length` bytes.
struct Output {
    Output(std::string name_, Bytes control_ = {}, long length_ = -1)
        : name(std::move(name_)), control(std::move(control_)), length(length_) {}
    std::string name;
    Bytes control;
    long length;
};

struct DamageCase {
    std::string name;
    Bytes input;
    std::vector<Output> outputs;
    int exit_code = 0;
    std::string message;                  // "{dir}" stands for the program's folder
    std::vector<std::string> full_links;  // output names linked to /dev/full
};

std::vector<DamageCase> damage_cases();
