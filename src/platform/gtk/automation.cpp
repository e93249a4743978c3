// Test-only automation channel, on only with QUILLORY_AUTOMATION=1 and a socket
// path in QUILLORY_AUTOMATION_SOCKET. One JSON request per connection, one JSON
// answer back:
//   {"op":"eval","label":"main","script":"return 1 + 1"}  -> {"ok":true,"value":2}
//     (the script is the body of an async function run in the window's page)
//   {"op":"windows"}  -> {"ok":true,"value":[{"label","visible","active","x","y","width","height"}]}
//   {"op":"tray"}     -> {"ok":true,"value":{"embedded","x","y","width","height"}}
//   {"op":"opened"}   -> {"ok":true,"value":[addresses handed to the system browser]}
#include <gio/gunixsocketaddress.h>

#include <cstdio>

#include "gtk_app.h"

namespace quillory::platform::gtk {
namespace {

using nlohmann::json;

// Holds one connection's state from on_incoming until answer frees it, so every path a request
// takes has to end in exactly one answer call.
struct Request {
    GtkApp* app;
    GSocketConnection* connection;
    GDataInputStream* input;
};

void answer(Request* request, const json& value) {
    // An indent of -1 writes one compact line, invalid UTF-8 in strings is replaced instead of
    // throwing, and the newline ends the reply for a client that reads lines.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(request->connection));
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    // The stream is closed before the references are dropped, so after the single reply the client
    // sees end of file.
    g_io_stream_close(G_IO_STREAM(request->connection), nullptr, nullptr);
    g_object_unref(request->input);
    g_object_unref(request->connection);
    delete request;
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    GError* error = nullptr;
    // A null value means the script threw or could not run; the error's text is sent back when one
    // was set.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer(request, {{"ok", false}, {"error", error ? error->message : "script failed"}});
        if (error) g_error_free(error);
        return;
    }
    json out = nullptr;
    // An undefined result, such as a script with no return, answers value null; any other value
    // goes through JSON text, and text that nlohmann cannot parse ends up as a discarded value.
    if (!jsc_value_is_undefined(value)) {
        gchar* text = jsc_value_to_json(value, 0);
        if (text) out = json::parse(text, nullptr, false);
        g_free(text);
    }
    g_object_unref(value);
    answer(request, {{"ok", true}, {"value", out}});
}

void handle(Request* request, const json& message) {
    GtkApp& app = *request->app;
    std::string op = message.value("op", "");
    if (op == "eval") {
        // get_window skips closed windows, and a window that is not a GtkWin also counts as not
        // found.
        auto win = std::dynamic_pointer_cast<GtkWin>(app.get_window(message.value("label", "")));
        if (!win) return answer(request, {{"ok", false}, {"error", "no such window"}});
        std::string script = message.value("script", "");
        // The request goes along as user data, so the answer is sent later from on_eval_done and
        // not here.
        webkit_web_view_call_async_javascript_function(win->view(), script.c_str(), static_cast<gssize>(script.size()),
                                                       nullptr, nullptr, nullptr, nullptr, on_eval_done, request);
        return;
    }
    if (op == "windows") {
        json list = json::array();
        for (auto& w : app.windows()) {
            auto* gw = static_cast<GtkWin*>(w.get());
            int x = 0, y = 0, width = 0, height = 0;
            gtk_window_get_position(GTK_WINDOW(gw->widget()), &x, &y);
            gtk_window_get_size(GTK_WINDOW(gw->widget()), &width, &height);
            list.push_back({{"label", w->label()},
                            {"visible", static_cast<bool>(gtk_widget_get_visible(gw->widget()))},
                            {"active", static_cast<bool>(gtk_window_is_active(GTK_WINDOW(gw->widget())))},
                            {"x", x},
                            {"y", y},
                            {"width", width},
                            {"height", height}});
        }
        return answer(request, {{"ok", true}, {"value", list}});
    }
    if (op == "tray") {
        // embedded always comes from tray_shown; the coordinates are added only when the status
        // icon reports its geometry, so a reply may lack them.
        json tray = {{"embedded", app.tray_shown()}};
        if (app.tray && app.tray->icon) {
            GdkRectangle area{};
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (gtk_status_icon_get_geometry(app.tray->icon, nullptr, &area, nullptr))
                tray.update({{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}});
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        return answer(request, {{"ok", true}, {"value", tray}});
    }
    // In automation mode open_external records addresses instead of launching them, and this op
    // returns that record.
    if (op == "opened") return answer(request, {{"ok", true}, {"value", app.opened_external}});
    answer(request, {{"ok", false}, {"error", "unknown op"}});
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    gsize length = 0;
    // Only the first line is read; a null line from an empty connection parses to a non-object and
    // gets the malformed answer.
    gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    json message = json::parse(line ? line : "", nullptr, false);
    g_free(line);
    if (!message.is_object()) return answer(request, {{"ok", false}, {"error", "malformed request"}});
    handle(request, message);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    // The connection gets a reference of its own because the service drops its reference once this
    // handler returns.
    auto* request = new Request{static_cast<GtkApp*>(data), G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr};
    request->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    g_data_input_stream_read_line_async(request->input, G_PRIORITY_DEFAULT, nullptr, on_line, request);
    // TRUE tells the service that this connection is handled.
    return TRUE;
}

}  // namespace

// Turns on automation so open_external records instead of launching, and removes any socket file
// left at the path first, because binding to a path that already exists fails.
void start_automation(GtkApp& app, const std::string& socket_path) {
    app.automation = true;
    std::remove(socket_path.c_str());
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        // A listening failure is only reported, and the program goes on running without the
        // channel.
        g_printerr("automation: cannot listen on %s: %s\n", socket_path.c_str(), error->message);
        g_error_free(error);
    } else {
        g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
        g_socket_service_start(service);
        g_printerr("automation: listening on %s\n", socket_path.c_str());
    }
    g_object_unref(address);
}

}  // namespace quillory::platform::gtk
