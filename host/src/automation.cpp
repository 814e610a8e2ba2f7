/*
 * Test-build plugin. On the web context it allows WebDriver automation; when a session starts, it
 * labels the session with the product name and version and answers the session's requests for a
 * web view. On each web view it hooks page loads so that the probe script named by ZELK_PAGE_PROBE
 * runs.
 */
#include "automation.h"

#include <cstdio>
#include <cstdlib>

namespace zelk {

namespace {

WebKitWebView* create_web_view_cb(WebKitAutomationSession* /*session*/, Application* app) {
    // The new view takes the place of the "main" window's view. With no window entries configured,
    // nothing is loaded into it.
    WebKitWebView* view = app->new_web_view(true);
    app->replace_web_view("main", view);
    const auto& windows = app->config().windows;
    if (!windows.empty()) app->load_page("main", app->start_url(windows.front()));
    return view;
}

void automation_started_cb(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                           Application* app) {
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config().product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    // The version is set only when it parses as three numbers: "1.1.73" gives 1, 1, 73. Anything
    // else leaves the session without a version.
    if (std::sscanf(app->config().version.c_str(), "%u.%u.%u", &major, &minor, &micro) == 3) {
        webkit_application_info_set_version(info, major, minor, micro);
    }
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), app);
}

void probe_finished_cb(GObject* view, GAsyncResult* result, gpointer /*data*/) {
    g_autoptr(GError) error = nullptr;
    // A thrown or failed probe yields null and prints "page-probe null"; the error itself is only
    // freed.
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    g_autofree char* json = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
    std::printf("page-probe %s\n", json != nullptr ? json : "null");
    std::fflush(stdout);
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
    const char* probe_file = std::getenv("ZELK_PAGE_PROBE");
    // The variable is read on every finished load, so no set-up step is needed to turn probing on.
    if (event != WEBKIT_LOAD_FINISHED || probe_file == nullptr) return;
    g_autofree char* body = nullptr;
    // An unreadable probe file is skipped silently.
    if (!g_file_get_contents(probe_file, &body, nullptr, nullptr)) return;
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   probe_finished_cb, nullptr);
}

}  // namespace

Plugin automation_plugin() {
    return Plugin{
        .name = "automation",
        .setup_context =
            [](Application& app, WebKitWebContext* context) {
                webkit_web_context_set_automation_allowed(context, TRUE);
                // The Application pointer is given to the signal with no destroy function, so it
                // must outlive the web context.
                g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), &app);
            },
        .setup_web_view =
            [](Application& /*app*/, WebKitWebView* view) {
                g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
            },
        .allow_navigation = {},
    };
}

}  // namespace zelk
