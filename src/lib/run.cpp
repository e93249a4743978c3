// The process's whole life: context, application, event loop, exit code.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "config/assets.h"
#include "platform/gtk/run.h"
#include "start.h"

namespace quillory::host {
namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // The database connections are not closed one by one: committed data is
    // already in the write-ahead log, and worker threads may still be running.
    _exit(code);
}

}  // namespace

void run() {
    std::optional<config::AppContext> context;
    bool context_failed = false;
    auto started = run_on_big_stack("gen-context", kContextStackBytes, [&] {
        try {
            context = config::build_app_context(config::embedded_assets());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thread 'gen-context' failed: %s\n", e.what());
            context_failed = true;
        }
    });
    if (started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started->c_str());
        end_process(101);
    }
    if (context_failed || !context) {
        std::fprintf(stderr, "the generated context failed during its creation\n");
        end_process(101);
    }
    end_process(platform::run_gtk_application(make_definition(*context, core_commands())));
}

}  // namespace quillory::host
