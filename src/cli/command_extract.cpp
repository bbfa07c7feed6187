// paco extract.
#include "commands.h"

void add_extract_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("extract", "(not built yet)");
    cmd->callback([&exit_code] { exit_code = 1; });
}
