/*
 * Posts desktop notifications over the session D-Bus to the freedesktop Notifications service.
 * Titles and bodies are first made valid UTF-8, then markup-escaped, and sent as a Notify call
 * that expects no reply. notify_incoming_call runs post_notification on a GTask worker thread. The
 * task's completion callback then answers the Responder with null or with the error text. The
 * NotifyJob that owns the texts and the responder is the task data and is freed with the task.
 */
#include "notify.h"

#include <gio/gio.h>

#include "app_config.h"

namespace zelk {
namespace {

struct NotifyJob {
    std::string title;
    std::string body;
    Responder respond;
};

// Runs on the worker thread and only reads the job; the Result becomes either the task's boolean
// or a GIO error.
void notify_thread_cb(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<NotifyJob*>(data);
    auto posted = post_notification(job->title, job->body);
    if (posted) {
        g_task_return_boolean(task, TRUE);
    } else {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", posted.error().c_str());
    }
}

// GTask calls this in the thread-default main context of whoever called notify_incoming_call, so
// the responder runs there and not on the worker.
void notify_done_cb(GObject*, GAsyncResult* result, gpointer) {
    GTask* task = G_TASK(result);
    auto* job = static_cast<NotifyJob*>(g_task_get_task_data(task));
    g_autoptr(GError) error = nullptr;
    if (g_task_propagate_boolean(task, &error)) {
        job->respond(BridgeReply::null());
    } else {
        job->respond(BridgeReply::failure(error->message));
    }
}

// D-Bus texts must be UTF-8; a stray byte must not cost the whole notification.
std::string valid_utf8(const std::string& text) {
    // Invalid byte sequences are replaced rather than causing a failure; g_autofree frees the GLib
    // buffer after it has been copied into the returned string.
    g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    return valid;
}

}  // namespace

// Escapes one byte at a time; no byte of a multibyte UTF-8 sequence is one of these five
// characters, so non-ASCII text stays whole. Example: "a<b & c" becomes "a&lt;b &amp; c".
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Result<void> post_notification(const std::string& title, const std::string& body) {
    g_autoptr(GError) error = nullptr;
    // Each call gets the shared session bus connection synchronously.
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return Error{error->message};
    }
    // UTF-8 repair comes before escaping, so the escaped text is exactly what reaches D-Bus.
    const std::string summary = escape_markup(valid_utf8(title));
    const std::string text = escape_markup(valid_utf8(body));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Lets the desktop show the application's own icon.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(std::string(kAppIdentifier).c_str()));
    g_autoptr(GDBusMessage) message =
        g_dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // Arguments follow Notify's order: app name, replaces-id 0 for a new notification, an empty
    // icon, summary, body, no actions, the hints, and expire timeout -1 for the server's default.
    g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", "Zelk", 0u, "", summary.c_str(),
                                                   text.c_str(), nullptr, &hints, -1));
    // No reply is awaited, so success means only that the message was sent, not that a
    // notification was shown.
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    if (!g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &error)) {
        return Error{error->message};
    }
    return {};
}

void notify_incoming_call(std::string title, std::string body, Responder respond) {
    // The local task reference is dropped at the end of this scope; g_task_run_in_thread holds its
    // own reference until the completion callback has run.
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, notify_done_cb, nullptr);
    g_task_set_task_data(task, new NotifyJob{std::move(title), std::move(body), std::move(respond)},
                         [](gpointer data) { delete static_cast<NotifyJob*>(data); });
    g_task_run_in_thread(task, notify_thread_cb);
}

}  // namespace zelk
