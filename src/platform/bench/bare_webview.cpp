// The platform's own limits, for the host's benchmarks: a bare WebKitGTK window
// with nothing of ours in it but the one setting every window of ours has
// (layers or none, by the machine: gtk/render_node.h).
//   bare_webview ipc           page -> host -> page round trips through a
//                              script-message handler that reads the call's
//                              text and replies at once, in
//                              runs on demand: prints "ready" once the page is
//                              loaded, then for each line "<warm ms> <count>" of
//                              stdin makes calls unmeasured for <warm ms>, then
//                              <count> measured ones, all in sequence, and prints
//                              "bare_us_per_call <microseconds> <calls in all>";
//                              ends at the end
//                              of stdin. The caller can so alternate runs with
//                              another program's, both warmed alike.
//   bare_webview start         loads a tiny page; prints "painted_epoch_ms <ms>",
//                              the wall-clock time of the second animation frame
//                              after its content is in the page
//   bare_webview hold          loads the same page, prints its "painted_epoch_ms"
//                              line and stays open until stdin ends (for
//                              measuring its memory)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../gtk/render_node.h"

namespace {

// Reads the call's text, as any handler must before it can answer, and
// answers at once.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    gchar* call = jsc_value_to_string(value);
    const bool read = call && std::strchr(call, '\n');
    g_free(call);
    JSCValue* answer =
        jsc_value_new_string(jsc_value_get_context(value),
                             read ? "{\"ok\":true,\"value\":[{\"1\":1}]}" : "{\"ok\":false,\"error\":\"malformed\"}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

bool serving = false;  // ipc and hold: the program runs until stdin ends

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
    if (!serving) gtk_main_quit();
}

// One line of stdin, "<warm ms> <count>": the next run.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer view) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_free(line);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    int warm = 0, count = 0;
    std::sscanf(line, "%d %d", &warm, &count);
    const std::string script = "run(" + std::to_string(warm) + ", " + std::to_string(count) + ")";
    g_free(line);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool ipc = argc > 1 && std::strcmp(argv[1], "ipc") == 0;
    const bool hold = argc > 1 && std::strcmp(argv[1], "hold") == 0;
    serving = ipc || hold;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "result");
    g_signal_connect(content, "script-message-received::result", G_CALLBACK(on_result), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    // Set up as the program sets up its windows: without layers where WebKit
    // would draw them on the processor.
    WebKitSettings* settings = webkit_settings_new();
    if (!quillory::platform::gtk::gpu_render_node_usable())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    std::string page;
    if (ipc) {
        page =
            "<!doctype html><p>ipc</p><script>"
            "const post = window.webkit.messageHandlers.bench;"
            // The page's side of each call as the host's bridge object does it:
            // the arguments and header written, the answer read.
            "const invoke = async (command, args) => {"
            "  const answer = JSON.parse(await post.postMessage(JSON.stringify(['t', String(command), false]) + "
            "'\\n' + JSON.stringify(args)));"
            "  if (answer.ok) return answer.value; throw new Error(answer.error); };"
            "const args = {sql: 'SELECT 1', params: []};"
            "window.run = async (warm, n) => {"
            "  let calls = n; const until = performance.now() + warm;"
            "  while (performance.now() < until) { await invoke('db_query', args); calls++; }"
            "  const t = performance.now(); for (let i = 0; i < n; i++) await invoke('db_query', args);"
            "  window.webkit.messageHandlers.result.postMessage('bare_us_per_call ' + ((performance.now() - t) * 1000 "
            "/ n).toFixed(1) + ' ' + calls);"
            "};"
            "(async () => { for (let i = 0; i < 200; i++) await invoke('db_query', args);"
            "  window.webkit.messageHandlers.result.postMessage('ready'); })();"
            "</script>";
    } else {
        // The frame after the page's content is in it, timed as the start
        // benchmark times the program's Today timetable: two animation frames
        // after it is there.
        page =
            "<!doctype html><title>bare</title><p>Bare window</p><script>"
            "requestAnimationFrame(() => requestAnimationFrame(() => {"
            " performance.mark('painted');"
            " window.webkit.messageHandlers.result.postMessage('painted_epoch_ms ' + (performance.timeOrigin + "
            "performance.getEntriesByName('painted')[0].startTime).toFixed(1)); }));</script>";
    }
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
    gtk_widget_show_all(window);
    if (serving) {
        GIOChannel* in = g_io_channel_unix_new(0);
        g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, view);
    }
    gtk_main();
    return 0;
}
