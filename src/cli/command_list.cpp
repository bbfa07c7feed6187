// paco list.
#include "commands.h"

void add_list_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("list", "(not built yet)");
    cmd->callback([&exit_code] { exit_code = 1; });
}
