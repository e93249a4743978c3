/*
 * Linux implementation of the host's system services: the process environment (read and changed
 * through environ, getenv and unsetenv), threads run to completion, child programs, files, host
 * and kernel facts, stack capture and the fatal-signal hook. The crash path shares one piece of
 * state, the installed handler. on_fatal_signal sets it once and on_signal reads it on the
 * crashing thread. abort_without_handler and end_after let that handler bound how the process
 * ends.
 */
#include "platform/system.h"

#include "platform/environment.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

extern char** environ;

namespace quillory::platform {
namespace {

// Reads and changes the live process environment; process_environment hands the same instance to
// every caller.
class ProcessEnvironment : public Environment {
public:
    std::vector<std::string> names() override {
        std::vector<std::string> all;
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            // Keeps the text before the first '='. An entry without '=' yields the whole entry,
            // since substr clamps npos.
            all.emplace_back(text.substr(0, text.find('=')));
        }
        return all;
    }
    std::optional<std::string> get(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }
    void unset(const std::string& name) override { ::unsetenv(name.c_str()); }
};

}  // namespace

Environment& process_environment() {
    static ProcessEnvironment environment;
    return environment;
}

}  // namespace quillory::platform

namespace quillory::platform::os {

Status run_thread_and_wait(const std::string& name, std::size_t stack_bytes, std::function<void()> job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    // The job moves to the heap because pthread_create passes only one void pointer. The thread
    // takes ownership of it, and this function frees it only when the thread never started.
    auto* heap = new std::function<void()>(std::move(job));
    const int err = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            // The lambda captures nothing, so it converts to the plain function pointer
            // pthread_create needs. The unique_ptr frees the job once it returns.
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
            (*fn)();
            return nullptr;
        },
        heap);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete heap;
        return Status::failure(error_text(err));
    }
    // Linux thread names hold at most 15 characters plus the terminator, so a longer name is cut
    // rather than making the call fail.
    pthread_setname_np(thread, name.substr(0, 15).c_str());
    pthread_join(thread, nullptr);
    return Status::success();
}

void end_process_now(int code) { _exit(code); }

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and hands this process's environment on; a failure to
    // start gives -1.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure gives -1 without knowing how
    // the child ended.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit code, so it also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int create_empty_file(const std::filesystem::path& path) {
    // O_TRUNC empties an existing file. O_CLOEXEC keeps the descriptor from being inherited by a
    // program spawned meanwhile on another thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::string error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string host_name() {
    char buf[256] = {};
    // The zeroed buffer, together with a length one short of it, keeps a final zero byte, so a
    // truncated name still ends.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::optional<SystemInfo> system_info() {
    utsname u{};
    if (uname(&u) != 0) return std::nullopt;
    return SystemInfo{u.sysname, u.release, u.machine};
}

std::uint64_t thread_id() { return static_cast<std::uint64_t>(gettid()); }

std::vector<Frame> stack_frames(int skip) {
    void* addresses[64];
    const int n = backtrace(addresses, 64);
    std::vector<Frame> frames;
    // Index 0 is this function's own frame, so listing starts past it and past the skipped frames.
    // With skip 2 and 10 captured addresses, entries 3 to 9 are returned; at most 64 are captured.
    for (int i = 1 + skip; i < n; ++i) {
        Frame frame;
        frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        Dl_info info{};
        if (dladdr(addresses[i], &info)) {
            if (info.dli_fname) {
                std::string_view module = info.dli_fname;
                // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so the whole
                // name is kept; "/usr/lib/libc.so.6" becomes "libc.so.6".
                frame.module = std::string(module.substr(module.rfind('/') + 1));
            }
            if (info.dli_sname) frame.symbol = info.dli_sname;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Null until on_fatal_signal stores a handler; atomic because the signal handler reads it on
// whichever thread crashed.
std::atomic<CrashHandler> crash_handler{nullptr};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// The signal itself stays blocked while this runs. Restoring the default action before raising it
// again means the pending signal ends the process once the handler returns, instead of re-entering
// it.
void on_signal(int sig, siginfo_t*, void*) {
    if (CrashHandler handler = crash_handler.load()) handler(signal_name(sig), sig);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void on_fatal_signal(CrashHandler handler) {
    CrashHandler none = nullptr;
    // Only a call that still finds the slot null installs anything; once a handler is set, later
    // calls return here and the first one is kept.
    if (!crash_handler.compare_exchange_strong(none, handler)) return;
    // An own stack so that a stack overflow can still be reported.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    // sigaltstack applies to the calling thread; SA_ONSTACK below makes the handler switch to that
    // stack.
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    // SA_SIGINFO selects the three-argument form on_signal has; the empty mask blocks no further
    // signals during the handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

// With the default action back, a later abort ends the process without reaching on_signal.
void abort_without_handler() { std::signal(SIGABRT, SIG_DFL); }

// SIGALRM's default action ends the process; a new call replaces a pending alarm, and 0 cancels
// it.
void end_after(unsigned seconds) { alarm(seconds); }

}  // namespace quillory::platform::os
