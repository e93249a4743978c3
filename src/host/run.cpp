// The process's whole life: context, application, event loop, exit code.
#include <cstdio>
#include <exception>

#include "config/assets.h"
#include "hostsvc/crash_report.h"
#include "host/host_services.h"
#include "platform/gtk/run.h"
#include "platform/linux/linux_desktop.h"
#include "platform/system.h"
#include "start.h"

namespace quillory::host {
namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // The database connections are not closed one by one: committed data is
    // already in the write-ahead log, and worker threads may still be running.
    platform::os::end_process_now(code);
}

}  // namespace

void run() {
    // Before any thread exists: nothing else reads the environment meanwhile.
    close_web_inspector(platform::process_environment(), platform::automation_build());
    // Then at once, so a crash anywhere from here on is reported (with consent).
    hostsvc::crash::start({});
    std::optional<config::AppContext> context;
    bool context_failed = false;
    auto started = run_on_big_stack("gen-context", kContextStackBytes, [&] {
        try {
            context = config::build_app_context(config::embedded_assets());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thread 'gen-context' failed: %s\n", e.what());
            hostsvc::crash::capture_fatal("context", e.what());  // the message text never leaves: the filter drops it
            context_failed = true;
        }
    });
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
        hostsvc::crash::capture_fatal("start-up", "unable to create thread with 8MiB stack");
        end_process(101);
    }
    if (context_failed || !context) {
        std::fprintf(stderr, "the generated context failed during its creation\n");
        end_process(101);
    }
    platform::Desktop& desktop = platform::freedesktop::linux_desktop();
    platform::AppDefinition def = make_definition(*context, &desktop);
    // Every later stop of the start reaches the crash client too (with consent).
    def.on_start_failure = [](std::string_view kind, std::string_view message) {
        hostsvc::crash::capture_fatal(kind, message);
    };
    // A second start hands its working folder and arguments over and ends here.
    if (!add_host_services(def, *context, desktop)) end_process(0);
    end_process(platform::run_gtk_application(std::move(def)));
}

}  // namespace quillory::host
