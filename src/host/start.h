// Process start-up: the compiled-in context is built on a thread of its own
// with an 8 MiB stack, then the application runs until its event loop ends.
#pragma once

#include <functional>
#include <string>

#include "config/identity.h"
#include "host_commands.h"
#include "platform/application.h"
#include "platform/desktop.h"
#include "platform/environment.h"

namespace quillory::host {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `job` on a new thread with `stack_bytes` of stack and waits for it.
// Fails when the thread cannot be started.
platform::Status run_on_big_stack(const std::string& name, std::size_t stack_bytes, std::function<void()> job);

// WebKit serves its inspector to anyone on the machine when one of its
// inspector variables is set (WEBKIT_INSPECTOR_SERVER,
// WEBKIT_INSPECTOR_HTTP_SERVER and the like): an unauthenticated port whose
// scripts reach every command, the vault's and the database's included. So
// they are removed before the first web view exists, and before the web
// processes inherit the environment. Only a test build that the end-to-end
// tests drive (QUILLORY_AUTOMATION=1) keeps them, for WebDriver.
void close_web_inspector(platform::Environment& environment, bool automation_build);

// Builds the application definition from the context: windows, asset server,
// grants and hooks; the command table is the host services' (command_table.h).
// `desktop` tells the user of a shortcut that cannot be registered (none in tests).
platform::AppDefinition make_definition(const config::AppContext& context, platform::Desktop* desktop = nullptr);

// The whole start: never returns; ends the process with the loop's exit code,
// or 101 after a start-up failure.
[[noreturn]] void run();

}  // namespace quillory::host
