// Prints the command table the program registers, one "<name> <thread>" line
// per command ("main" or "worker"), for scripts/check-commands.sh. The table
// is made from services that were never set up: making it runs no command.
#include <cstdio>

#include "host/command_table.h"

int main() {
    for (const auto& [name, entry] : quillory::host::command_table({}))
        std::printf("%s %s\n", name.c_str(),
                    entry.thread == quillory::platform::CommandThread::main ? "main" : "worker");
    return 0;
}
