// paco's subcommands. Each registers itself on the program's command line and,
// when it is the one given, sets exit_code from its run: 0 on success, 1 when
// an input or output failed. Usage errors (2) are the command line's own.
#pragma once

#include <CLI/CLI.hpp>

void add_list_command(CLI::App &paco, int &exit_code);
void add_extract_command(CLI::App &paco, int &exit_code);
void add_import_command(CLI::App &paco, int &exit_code);
void add_disc_command(CLI::App &paco, int &exit_code);

// Obtains the working buffers the shared reader and decoder run on, once per
// process; false (with a message on standard error) when memory is short.
bool obtain_working_buffers();
