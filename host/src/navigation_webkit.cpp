/*
 * Wires the navigation rules into WebKit and hands accepted links to the desktop.
 * navigation_guard_plugin computes the frame-src origins once and shares them between two users:
 * the decide-policy handler, which gets its own copy that is freed with the signal, and the
 * allow_navigation callback. link_opener_plugin injects the click script into top-frame app pages,
 * and open_with_default_handler launches the desktop's handler for a URL.
 */
#include "navigation_webkit.h"

#include <memory>
#include <vector>

#include "navigation.h"

namespace zelk {
namespace {

using Origins = std::vector<std::string>;

// Navigation actions do not say which frame they are for, so the action check lets frame origins
// pass and the response check keeps them out of the main frame.
gboolean response_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    // Returning FALSE leaves navigation and new-window decisions to other handlers or to WebKit's
    // default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // A request with no URI is checked as an empty string, which fails to parse and is refused.
    const std::string url = uri != nullptr ? uri : "";
    // The main resource of the main frame must pass allowed_navigation alone; any other resource
    // may also come from a frame-src origin.
    const bool allowed =
        webkit_response_policy_decision_is_main_frame_main_resource(response)
            ? allowed_navigation(url)
            : allowed_navigation(url) || allowed_subframe_navigation(url, *static_cast<Origins*>(data));
    if (allowed) return FALSE;
    // Ignoring the decision and returning TRUE stops the load and marks the signal as handled.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* create_cb(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*data*/) {
    // Returning null refuses every request to open a new web view, for example from window.open.
    return nullptr;  // no second window; outside links go through the link opener
}

}  // namespace

Plugin navigation_guard_plugin(const AppConfig& config) {
    auto origins = std::make_shared<const Origins>(frame_source_origins(config.security_policy));
    return Plugin{
        .name = "navigation-guard",
        .setup_context = {},
        .setup_web_view =
            [origins](Application& /*app*/, WebKitWebView* view) {
                // The copied origins live as long as this signal connection; the destroy notify
                // deletes them when the handler is disconnected or the view goes away.
                g_signal_connect_data(
                    view, "decide-policy", G_CALLBACK(response_policy_cb), new Origins(*origins),
                    [](gpointer data, GClosure*) { delete static_cast<Origins*>(data); }, G_CONNECT_DEFAULT);
                g_signal_connect(view, "create", G_CALLBACK(create_cb), nullptr);
            },
        .allow_navigation =
            [origins](const std::string& url) {
                // Applies the same rule as the response check for subframes, since this callback
                // has no frame to tell them apart.
                return allowed_navigation(url) || allowed_subframe_navigation(url, *origins);
            },
    };
}

Plugin link_opener_plugin() {
    return Plugin{
        .name = "link-opener",
        .setup_context = {},
        .setup_web_view =
            [](Application& /*app*/, WebKitWebView* view) {
                // Limits injection to pages under this pattern; the list ends with nullptr, as
                // WebKit requires.
                static const char* const kAllowList[] = {"zelk-app://localhost/*", nullptr};
                const std::string source(link_click_script());
                g_autoptr(WebKitUserScript) script =
                    webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllowList, nullptr);
                webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                                       script);
            },
        .allow_navigation = {},
    };
}

Result<void> open_with_default_handler(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // Falls back to a fixed text when GIO reports failure without giving an error.
        return Error{error != nullptr ? error->message : "Bağlantı açılamadı"};
    }
    return {};
}

}  // namespace zelk
