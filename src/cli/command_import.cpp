// paco import.
#include "commands.h"

void add_import_command(CLI::App &paco, int &exit_code) {
    CLI::App *cmd = paco.add_subcommand("import", "(not built yet)");
    cmd->callback([&exit_code] { exit_code = 1; });
}
