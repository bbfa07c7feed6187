// paco's subcommands. Each registers itself on the program's command line and,
// when it is the one given, sets exit_code from its run: 0 on success, 1 when
// an input or output failed. Usage errors (2) are the command line's own.
#pragma once

#include <CLI/CLI.hpp>

#include "picture_format.h"

void add_list_command(CLI::App &paco, int &exit_code);
void add_extract_command(CLI::App &paco, int &exit_code);
void add_import_command(CLI::App &paco, int &exit_code);
void add_disc_command(CLI::App &paco, int &exit_code);
void add_patch_command(CLI::App &paco, int &exit_code);
// paco disc check, on disc's command line (command_disc_check.cpp).
void add_disc_check_command(CLI::App *disc, int &exit_code);

// --format bmp|png|tim, any letter case; bmp when not given.
void add_format_option(CLI::App *command, PictureFormat &format);
// --per-package: each package's images in a folder named after the package
// file, for list, extract and import alike.
void add_per_package_option(CLI::App *command, bool &per_package);

// The command's usage, in its help and after a usage error, as these lines
// (one form each, "paco import PACKAGE FOLDER ...") instead of the parser's
// one line.
void set_synopsis(CLI::App *command, std::vector<std::string> forms);
