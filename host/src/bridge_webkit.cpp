/*
 * Wires the command table into a web view. Two user scripts enter the top frame of app pages. The
 * first, in the page world, defines window.__zelkHost: it sends each request as a document event
 * with an id and settles the matching promise when a reply event with that id arrives. The second,
 * in an isolated world, forwards those request texts to the script message handler and turns each
 * answer into a reply event. message_cb checks the caller, dispatches to the table and returns the
 * wire text on the main thread, while page_event_sender pushes host events into the same document
 * through the bridge world.
 */
#include "bridge_webkit.h"

#include <memory>
#include <string>

#include "app_config.h"

namespace zelk {
namespace {

// The message handler lives in a script world of its own, which only the injected script of the
// top-level app page enters: frames of other origins cannot see it at all.
constexpr const char* kBridgeWorld = "zelk-bridge";
// Must equal the detail in the signal name "script-message-with-reply-received::zelkHost" and the
// handler the bridge script reads from window.webkit.messageHandlers.
constexpr const char* kHandlerName = "zelkHost";

// Page world: the bridge object; requests and replies travel as texts in document events.
constexpr const char* kPageScript = R"JS((() => {
  if (location.protocol + "//" + location.host !== "zelk-app://localhost" || window.__zelkHost) return;
  const pending = new Map();
  let nextId = 0;
  document.addEventListener("zelk-host-reply", (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch { return; }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    let answer;
    try { answer = JSON.parse(reply.wire); } catch { waiting.reject("Geçersiz komut yanıtı"); return; }
    if (answer.ok) waiting.resolve(answer.value); else waiting.reject(answer.error);
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++nextId;
    let detail;
    try { detail = JSON.stringify({ id, command, args: args ?? {} }); } catch (error) { reject(error); return; }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent("zelk-host-request", { detail }));
  });
  // Events the host sends on its own, each to the one listener of its channel.
  const listeners = new Map();
  document.addEventListener("zelk-host-event", (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const listener = listeners.get(message.channel);
    if (listener) listener(message.payload);
  });
  const listen = (channel, listener) => {
    const name = String(channel);
    listeners.set(name, listener);
    return () => { if (listeners.get(name) === listener) listeners.delete(name); };
  };
  Object.defineProperty(window, "__zelkHost", {
    value: Object.freeze({ invoke, listen }), enumerable: false, configurable: false, writable: false,
  });
})();)JS";

// Bridge world: forwards each request text to the host and hands its reply back.
constexpr const char* kBridgeScript = R"JS((() => {
  if (location.protocol + "//" + location.host !== "zelk-app://localhost") return;
  const handler = window.webkit.messageHandlers.zelkHost;
  document.addEventListener("zelk-host-request", (event) => {
    if (typeof event.detail !== "string") return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch { return; }
    const answer = (wire) =>
      document.dispatchEvent(new CustomEvent("zelk-host-reply", { detail: JSON.stringify({ id, wire }) }));
    handler.postMessage(event.detail).then(
      (wire) => answer(String(wire)),
      (error) => answer(JSON.stringify({ ok: false, error: String(error?.message ?? error) })));
  });
})();)JS";

// Owned by the signal connection and deleted with it. view is a GObject weak pointer that GLib
// sets to null when the view is finalized, so message_cb can tell that the view is gone.
struct BridgeState {
    std::shared_ptr<const CommandTable> commands;
    WebKitWebView* view;  // weak: cleared when the view goes

    BridgeState(std::shared_ptr<const CommandTable> c, WebKitWebView* v) : commands(std::move(c)), view(v) {
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    ~BridgeState() {
        // Only a live view still holds the weak-pointer registration, so removal is skipped once
        // GLib has cleared the pointer.
        if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    BridgeState(const BridgeState&) = delete;
    BridgeState& operator=(const BridgeState&) = delete;
};

struct ScriptReplyUnref {
    // Balances the reference taken in PendingReply.
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Keeps the pending reply (and the script context it answers into) until the command answers.
struct PendingReply {
    std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> reply;
    // The JS context is kept alive so the reply string can be created in it later, possibly after
    // message_cb has returned.
    std::unique_ptr<JSCContext, ObjectUnref> context;

    // Both objects get their own reference because the command may answer later, from another
    // thread, after the signal handler has returned.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
};

// Carries one answer to the main loop. The shared PendingReply keeps the reply and its context
// alive until deliver_reply_cb has run.
struct ReplyDelivery {
    std::shared_ptr<PendingReply> pending;
    std::string wire;
};

// Runs on the main loop exactly once, because of G_SOURCE_REMOVE; afterwards the destroy function
// frees the delivery.
gboolean deliver_reply_cb(gpointer data) {
    auto* delivery = static_cast<ReplyDelivery*>(data);
    g_autoptr(JSCValue) value =
        jsc_value_new_string(delivery->pending->context.get(), delivery->wire.c_str());
    webkit_script_message_reply_return_value(delivery->pending->reply.get(), value);
    return G_SOURCE_REMOVE;
}

bool from_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string prefix = std::string(kAppOrigin) + "/";
    return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

gboolean message_cb(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* state = static_cast<BridgeState*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // Every copy of respond shares one PendingReply, and a command may call it from any thread.
    // With a null context, g_main_context_invoke_full runs the delivery on the default main
    // context.
    Responder respond = [pending](const BridgeReply& answer) {
        // Replies go out on the main thread, whichever thread the command finished on.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply_cb,
                                   new ReplyDelivery{pending, answer.to_wire()},
                                   [](gpointer delivery) { delete static_cast<ReplyDelivery*>(delivery); });
    };
    // Only the bridge world of the top-level app page can post here; the page check is a second lock.
    if (state->view == nullptr || !from_app_page(state->view)) {
        // Refusals still answer, so the page's promise is rejected instead of being left pending.
        respond(BridgeReply::failure(std::string(kRefusedCaller)));
        return TRUE;
    }
    // Anything but a string is malformed; the bridge script posts only the event's detail text.
    if (!jsc_value_is_string(value)) {
        respond(BridgeReply::failure(std::string(kMalformedRequest)));
        return TRUE;
    }
    g_autofree char* request = jsc_value_to_string(value);
    state->commands->dispatch(request, respond);
    // TRUE tells WebKit the message is handled and its reply will come, now or later, through
    // respond.
    return TRUE;
}

// With no world, the script goes into the page's own world; otherwise it goes into the named
// isolated world. Either way it runs only in the top frame, at document start, and only on
// addresses matching the allow list.
WebKitUserScript* top_frame_script(const char* source, const char* world) {
    static const char* const kAllowList[] = {"zelk-app://localhost/*", nullptr};
    if (world == nullptr) {
        return webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllowList, nullptr);
    }
    return webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, kAllowList,
                                            nullptr);
}

// A GWeakRef can be read from any thread and yields either a strong reference or null.
struct WeakView {
    GWeakRef ref{};
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
    ~WeakView() { g_weak_ref_clear(&ref); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
};

}  // namespace

std::function<void(const std::string&, const std::string&)> page_event_sender(WebKitWebView* view) {
    auto weak = std::make_shared<WeakView>(view);
    // The sender may outlive the view. Each call first takes a strong reference and does nothing
    // if the view is gone or shows a page outside the app origin.
    return [weak](const std::string& channel, const std::string& payload_json) {
        g_autoptr(WebKitWebView) target = WEBKIT_WEB_VIEW(g_weak_ref_get(&weak->ref));
        if (target == nullptr || !from_app_page(target)) return;
        const std::string script = page_event_script(channel, payload_json);
        // Run in the bridge's world, as replies are.
        webkit_web_view_evaluate_javascript(target, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                            nullptr, nullptr);
    };
}

void install_bridge(WebKitWebView* view, std::shared_ptr<const CommandTable> commands) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // Registered for kBridgeWorld, where kBridgeScript reads
    // window.webkit.messageHandlers.zelkHost.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           kBridgeWorld);
    // The BridgeState is deleted by the closure's destroy notify when the handler is disconnected
    // or the manager is finalized.
    g_signal_connect_data(
        manager, "script-message-with-reply-received::zelkHost", G_CALLBACK(message_cb),
        new BridgeState(std::move(commands), view),
        [](gpointer state, GClosure*) { delete static_cast<BridgeState*>(state); }, G_CONNECT_DEFAULT);
    // The scripts are added to this view's own content manager, so each view needs its own
    // install_bridge call.
    g_autoptr(WebKitUserScript) page = top_frame_script(kPageScript, nullptr);
    webkit_user_content_manager_add_script(manager, page);
    g_autoptr(WebKitUserScript) bridge = top_frame_script(kBridgeScript, kBridgeWorld);
    webkit_user_content_manager_add_script(manager, bridge);
}

}  // namespace zelk
