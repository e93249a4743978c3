#include "host_commands.h"

#include "platform/args.h"
#include "db/worker_pool.h"
#include "db_state.h"
#include "hostsvc/share_usage.h"
#include "platform/application.h"

namespace quillory::host {
namespace {

using platform::CommandCall;
using platform::CommandResult;

// Runs on the worker that read the arguments: on the main thread SQLite only
// ever runs a short read that cannot wait (db_at_once).
void run_db_command(CommandCall call) {
    db::CallArgs args;
    args.bytes_payload = call.bytes_payload;
    args.json = std::move(call.args);
    std::shared_ptr<db::DbState> state = try_db_state(*call.app);
    db::Answer answer = db::run_now(state.get(), call.label, call.stamp, call.name, args);
    call.keep.reset();  // the window's next call may be answered at once again
    db::WorkerPool::finishing();
    call.reply(CommandResult::from_json_text(std::move(answer)));
}

// On arrival, on the main thread: the call belongs to the window as it is now,
// so a window destroyed and made again before the call runs never receives it.
void note_generation(CommandCall& call) {
    if (auto state = try_db_state(*call.app)) call.stamp = db::arrival_generation(*state, call.label);
}

// On the main thread, after note_generation: a short read on the window's
// open, idle connection is answered now; any other call is counted as on its
// way to a worker, so no later call of the window overtakes it.
bool db_at_once(CommandCall& call) {
    std::shared_ptr<db::DbState> state = try_db_state(*call.app);
    if (!state) return false;
    if (call.args_read) {
        db::CallArgs args;
        args.bytes_payload = call.bytes_payload;
        args.json = std::move(call.args);
        auto answer = db::answer_at_once(*state, call.label, call.stamp, call.name, args);
        if (answer) {
            call.reply(CommandResult::success_text(std::move(**answer)));
            return true;
        }
        call.args = std::move(args.json);
    }
    call.keep = db::call_in_flight(*state, call.label);
    return false;
}

}  // namespace

void set_share_usage_command(CommandCall call) {
    auto is_sharing = platform::read_bool_arg(call, "isSharing");
    if (!is_sharing) return;
    auto dir = call.app->app_data_dir();
    platform::Status stored = hostsvc::set_share_usage(*is_sharing, dir ? std::optional(*dir) : std::nullopt);
    call.reply(stored);
}

platform::CommandEntry database_command() {
    platform::CommandEntry entry = platform::on_worker(run_db_command);
    entry.on_receipt = note_generation;
    entry.at_once = db_at_once;
    return entry;
}

bool invoke_dispatch(const CommandTable& table, CommandCall& call) {
    auto it = table.find(call.name);
    if (it == table.end()) return false;
    if (it->second.on_receipt) it->second.on_receipt(call);
    it->second.run(std::move(call));
    return true;
}

}  // namespace quillory::host
