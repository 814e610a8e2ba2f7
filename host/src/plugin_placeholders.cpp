/*
 * Builds plugins that keep the navigation-guard, link-opener and notifications names but install
 * no WebKit hooks, plus a command handler that does nothing. The navigation guard allows only URLs
 * that start with the app scheme or "about:", by a plain prefix test.
 */
#include "plugin_placeholders.h"

namespace zelk {

Plugin placeholder_navigation_guard() {
    return Plugin{
        .name = "navigation-guard",
        .setup_context = {},
        .setup_web_view = {},
        .allow_navigation =
            [](const std::string& url) {
                // A case-sensitive prefix test on the raw text, so a scheme written in another
                // case is refused.
                const std::string app_prefix = std::string(kAppScheme) + ":";
                return url.starts_with(app_prefix) || url.starts_with("about:");
            },
    };
}

Plugin placeholder_link_opener() {
    return Plugin{.name = "link-opener", .setup_context = {}, .setup_web_view = {}, .allow_navigation = {}};
}

Plugin placeholder_notifications() {
    return Plugin{.name = "notifications", .setup_context = {}, .setup_web_view = {}, .allow_navigation = {}};
}

CommandHandler placeholder_command_handler() {
    return [](Application& /*app*/, WebKitWebView* /*view*/) {};
}

}  // namespace zelk
