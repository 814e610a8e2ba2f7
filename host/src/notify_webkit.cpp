/*
 * Lets the app's own pages use the web Notification API and routes their notifications to
 * post_notification. The context is told up front that the app origin is allowed. A permission
 * request is granted only while the view shows an app page, and a notification is posted only from
 * such a page. Every other notification permission request is denied, and every other notification
 * is dropped.
 */
#include "notify_webkit.h"

#include <string>

#include "notify.h"

namespace zelk {
namespace {

bool shows_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    // Requires the origin followed by "/", so a URL that only starts with the same text, such as a
    // longer host or an added port, does not match.
    return uri != nullptr && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer /*data*/) {
    // Other kinds of permission request fall through to other handlers or to WebKit's default.
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    if (shows_app_page(view)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

gboolean show_notification_cb(WebKitWebView* view, WebKitNotification* notification, gpointer /*data*/) {
    if (!shows_app_page(view)) return TRUE;  // swallowed: nobody else may post
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    // Best effort, as for a browser: a missing notification service is not the page's concern.
    static_cast<void>(post_notification(title != nullptr ? title : "", body != nullptr ? body : ""));
    // Returning TRUE also keeps WebKit from showing the notification itself.
    return TRUE;
}

}  // namespace

Plugin notifications_plugin() {
    return Plugin{
        .name = "notifications",
        .setup_context =
            [](Application& /*app*/, WebKitWebContext* context) {
                g_autoptr(WebKitSecurityOrigin) app_origin =
                    webkit_security_origin_new_for_uri((std::string(kAppOrigin) + "/").c_str());
                // The list only borrows the origin.
                g_autoptr(GList) allowed = g_list_prepend(nullptr, app_origin);
                webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
            },
        .setup_web_view =
            [](Application& /*app*/, WebKitWebView* view) {
                g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), nullptr);
                g_signal_connect(view, "show-notification", G_CALLBACK(show_notification_cb), nullptr);
            },
        .allow_navigation = {},
    };
}

}  // namespace zelk
