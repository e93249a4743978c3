// Downloads started by a page: saved in the user's downloads folder (XDG,
// else ~/Downloads) under a name that never replaces an existing file, and
// reported back to the window that started them with the event
// "quillory://download": {url, ok, fileName, error}.
//
// Blob addresses of our own origin are always downloaded, never shown in a
// window: the interface builds its export files as blobs.

#include <glib/gstdio.h>

#include <string>

#include "../download_names.h"
#include "gtk_app.h"

namespace quillory::platform::gtk {
namespace {

using nlohmann::json;

constexpr const char* kStateKey = "quillory-download";

struct DownloadState {
    GtkApp* app = nullptr;
    std::string url;
    std::string path;  // the reserved file, once decided
    std::string error;
    bool failed = false;
};

std::filesystem::path downloads_folder() {
    const gchar* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (xdg && *xdg) return xdg;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
    auto reserved = reserve_download_path(downloads_folder(), suggested ? suggested : "");
    if (!reserved) {
        if (state) state->error = reserved.error();
        webkit_download_cancel(download);
        return TRUE;
    }
    if (state) state->path = reserved->string();
    // The reserved file is ours and empty: the engine writes over it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, reserved->c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    state->failed = true;
    if (state->error.empty()) state->error = error && error->message ? error->message : "the download failed";
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    bool ok = !state->failed && !state->path.empty();
    if (!ok && !state->path.empty()) {
        // Leave nothing behind but what was there before: only our empty reservation goes.
        GStatBuf info;
        if (g_stat(state->path.c_str(), &info) == 0 && info.st_size == 0) g_remove(state->path.c_str());
    }
    json payload = {{"url", state->url}, {"ok", ok}};
    if (ok) payload["fileName"] = std::filesystem::path(state->path).filename().string();
    else payload["error"] = state->error.empty() ? "the download failed" : state->error;
    if (auto win = state->app->find(webkit_download_get_web_view(download))) {
        if (win->page_is_local()) win->run_script(GtkApp::delivery_script("quillory://download", payload));
    }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* state = new DownloadState();
    state->app = static_cast<GtkApp*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    state->url = request ? webkit_uri_request_get_uri(request) : "";
    g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void handle_downloads(GtkApp& app, WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

bool is_own_blob_uri(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string prefix = std::string("blob:") + kOrigin + "/";
    return u.starts_with(prefix);
}

}  // namespace quillory::platform::gtk
