// The operating system's process, thread, file and crash services, for the
// host's code outside src/platform (which sees no system header itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace quillory::platform::os {

using platform::Status;

// Runs `job` on a new thread named `name` (cut to the system's limit) with
// `stack_bytes` of stack, and waits for it. Fails when the thread cannot be
// started.
Status run_thread_and_wait(const std::string& name, std::size_t stack_bytes, std::function<void()> job);

// Ends the process at once with `code`: no destructors, no exit handlers.
[[noreturn]] void end_process_now(int code);

// Runs the program `argv[0]` (looked up in PATH) with `argv`, waits for it
// and gives its exit code; -1 when it could not run or did not exit.
int run_program(const std::vector<std::string>& argv);

// Creates `path` empty (or empties it), readable by all and writable by its
// owner; 0, or the system's error code.
int create_empty_file(const std::filesystem::path& path);

// The system's message for an error code followed by " (os error {code})".
std::string error_text(int code);

// The machine's name; empty when it cannot be read.
std::string host_name();

struct SystemInfo {
    std::string name, release, machine;  // e.g. "Linux", "6.1.0-13-amd64", "x86_64"
};
std::optional<SystemInfo> system_info();

// The calling thread's system-wide id.
std::uint64_t thread_id();

// One frame of the calling thread's stack.
struct Frame {
    std::uintptr_t address = 0;
    std::string module;  // file name of the module, without its folder; may be empty
    std::string symbol;  // the symbol's (mangled) name; may be empty
};
// The calling thread's stack, innermost frame first, without the `skip`
// innermost frames (this function's own frame is never listed).
std::vector<Frame> stack_frames(int skip);

// Crashes: `handler` runs on the crashing thread, on a stack of its own (so a
// stack overflow is caught too), with the signal's name ("SIGSEGV", "SIGABRT",
// ...) and number, for each fatal signal. When it returns, the signal's
// default action ends the process. Installed once; later calls do nothing.
using CrashHandler = void (*)(const char* signal_name, int signal_number);
void on_fatal_signal(CrashHandler handler);
// An abort from here on ends the process without calling the crash handler.
void abort_without_handler();
// Ends the process after `seconds` whatever it is doing (a crash handler's guard).
void end_after(unsigned seconds);

}  // namespace quillory::platform::os
