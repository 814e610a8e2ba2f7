// The floor of this stack: a default WebKitGTK window serving a directory under a custom scheme, with
// the same page probe as the host (ZELK_PAGE_PROBE). Usage: bare-window <web dist directory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

// Directory given on the command line. serve_cb resolves every request path against it, so main
// must set it before the first load.
static const char* root;

// Maps the text after the last dot to a content type: "app.min.js" yields ".js" and then
// "text/javascript". A path with no dot or an unlisted extension falls back to
// "application/octet-stream".
static const char* mime_for(const char* path) {
    const char* dot = strrchr(path, '.');
    const char* types[][2] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
                              {".svg", "image/svg+xml"}, {".png", "image/png"}, {".json", "application/json"}};
    for (size_t i = 0; dot && i < G_N_ELEMENTS(types); i++)
        if (strcmp(dot, types[i][0]) == 0) return types[i][1];
    return "application/octet-stream";
}

static void serve_cb(WebKitURISchemeRequest* request, gpointer data) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only the root path "/" maps to index.html. Any other path is joined under root as given,
    // e.g. "/assets/a.js" becomes "<root>/assets/a.js".
    g_autofree char* file = g_build_filename(root, strcmp(path, "/") == 0 ? "index.html" : path, NULL);
    char* bytes = NULL;
    gsize size = 0;
    g_autoptr(GError) error = NULL;
    // A missing or unreadable file ends the request with the GLib error itself.
    if (!g_file_get_contents(file, &bytes, &size, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    // The stream takes the buffer over and frees it with g_free when it is done.
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(bytes, size, g_free);
    webkit_uri_scheme_request_finish(request, stream, size, mime_for(file));
}

static void probed_cb(GObject* view, GAsyncResult* result, gpointer data) {
    // A probe that threw or failed yields NULL here and is printed as "null".
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    g_autofree char* json = value ? jsc_value_to_json(value, 0) : NULL;
    printf("page-probe %s\n", json ? json : "null");
    fflush(stdout);
}

static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    g_autofree char* probe = NULL;
    // The probe runs only on finished loads and only while ZELK_PAGE_PROBE is set; the file is
    // read again on every load.
    if (event != WEBKIT_LOAD_FINISHED || !getenv("ZELK_PAGE_PROBE")) return;
    if (g_file_get_contents(getenv("ZELK_PAGE_PROBE"), &probe, NULL, NULL))
        webkit_web_view_call_async_javascript_function(view, probe, -1, NULL, NULL, NULL, NULL, probed_cb, NULL);
}

int main(int argc, char** argv) {
    // Wrong usage exits with status 2.
    if (argc != 2) return 2;
    root = argv[1];
    gtk_init(NULL, NULL);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve_cb, NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
