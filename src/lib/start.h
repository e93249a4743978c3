// Process start-up: the compiled-in context is built on a thread of its own
// with an 8 MiB stack, then the application runs until its event loop ends.
#pragma once

#include <functional>
#include <string>

#include "config/identity.h"
#include "host_commands.h"
#include "platform/application.h"
#include "platform/desktop.h"

namespace quillory::host {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `job` on a new thread with `stack_bytes` of stack and waits for it.
// Returns the failure's text when the thread cannot be started.
std::optional<std::string> run_on_big_stack(const std::string& name, std::size_t stack_bytes,
                                            std::function<void()> job);

// "plugin:app|name", "version" and "identifier", from the package information
// and the configuration.
platform::CommandTable app_plugin_commands(const config::AppContext& context);

// Builds the application definition from the context: windows, asset server,
// grants, hooks and the command table.
// `desktop` tells the user of a shortcut that cannot be registered (none in tests).
platform::AppDefinition make_definition(const config::AppContext& context, CommandTable commands,
                                        platform::Desktop* desktop = nullptr);

// The whole start: never returns; ends the process with the loop's exit code,
// or 101 after a start-up failure.
[[noreturn]] void run();

}  // namespace quillory::host
