// One running process per user session. The first process owns the
// well-known name "<identifier>.SingleInstance" on the session bus; a second
// start calls its method Forward(s working_folder, as arguments) with its own
// working folder and arguments (program path first, invalid UTF-8 replaced
// by U+FFFD), waits up to 10 s for the answer, and then ends with code 0.
// The first process hands every forwarded start to its handler on the main
// thread (the default main context).
//
// Without a session bus the process runs on its own, as a first one.
#pragma once

#include <functional>

#include "platform/desktop.h"
#include <string>
#include <vector>

namespace quillory::platform::freedesktop {

class SingleInstance {
public:
    // Decides the role. In a first process the handler is called for every
    // later start; starts that arrive before `attach` are kept until then.
    static InstanceRole start(const std::string& identifier, const std::vector<std::string>& args,
                              const std::string& working_folder);

    // Sets the handler of forwarded starts (main thread) and delivers the kept ones.
    static void attach(ForwardedStart handler);
};

// The process's own arguments, program path first (from /proc/self/cmdline).
std::vector<std::string> process_arguments();

// The working folder, or "" when it cannot be read.
std::string working_folder();

}  // namespace quillory::platform::freedesktop
