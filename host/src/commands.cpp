/*
 * Builds the table of commands the page may call through the bridge. Each command has a name, an
 * argument list with optional checks, and a body that answers through its Responder. Bodies that
 * read or write the secret store are wrapped in `keyring`, so they answer only when their job has
 * run. The other bodies answer before they return, except restart, which never answers. The
 * updater's operations are added only when the services carry an updater.
 */
#include "commands.h"

#include "navigation.h"

namespace zelk {
namespace {

// The password goes into the reply too; if encoding fails, the encoder's error becomes the failure
// reply.
BridgeReply config_reply(const ProxyConfig& config) {
    auto json = encode_proxy_config(config, /*with_password=*/true);
    return json ? BridgeReply::value(json.value()) : BridgeReply::failure(json.error());
}

// Serves as the check of the "config" argument: a value counts as a proxy record only if it
// decodes as one.
bool is_proxy_record(std::string_view json) { return decode_proxy_config(json).ok(); }

}  // namespace

CommandTable program_commands(const HostServices& services) {
    // Every body that may wait for the secret store answers when the store does, never on the spot.
    const auto keyring = [services](std::function<void()> job) {
        if (services.keyring_job) {
            services.keyring_job(std::move(job));
        } else {
            job();
        }
    };
    CommandTable table;
    // `respond` is captured by value, so the reply can still be sent after this body has returned.
    table.add({"vault_secret", {}, [services, keyring](const CommandArgs&, const Responder& respond) {
                   keyring([services, respond] {
                       auto secret = services.vault_secret();
                       respond(secret ? BridgeReply::text(secret.value())
                                      : BridgeReply::failure(secret.error()));
                   });
               }});
    table.add({"get_proxy_settings", {}, [services, keyring](const CommandArgs&, const Responder& respond) {
                   keyring([services, respond] { respond(config_reply(services.proxy->load_config())); });
               }});
    table.add({"set_proxy_settings",
               {{"config", ArgType::object, is_proxy_record}},
               [services, keyring](const CommandArgs& args, const Responder& respond) {
                   // The record is decoded here from `args` and moved into the job, so the job
                   // never reads `args`. The reply is the record as the store returned it,
                   // re-encoded, not the one the page sent.
                   keyring([services, respond, config = decode_proxy_config(args.object_json("config"))] {
                       auto stored = services.proxy->set_proxy_settings(config.value());
                       respond(stored ? config_reply(stored.value()) : BridgeReply::failure(stored.error()));
                   });
               }});
    // The responder is ignored, so the page's call never gets a reply.
    table.add(
        {"restart_for_proxy", {}, [services](const CommandArgs&, const Responder&) { services.restart(); }});
    table.add({"notify_incoming_call",
               {{"title", ArgType::text}, {"body", ArgType::text}},
               [services](const CommandArgs& args, const Responder& respond) {
                   // The responder is handed on, and the notifier answers through it.
                   services.notify_incoming_call(args.text("title"), args.text("body"), respond);
               }});

    table.add({"opener.open",
               {{"url", ArgType::text}},
               [services](const CommandArgs& args, const Responder& respond) {
                   const std::string& url = args.text("url");
                   // A URL that `link_opener_accepts` rejects gets a failure reply and never
                   // reaches `open_url`.
                   if (!link_opener_accepts(url)) {
                       respond(BridgeReply::failure("Bu bağlantı açılamaz"));
                       return;
                   }
                   auto opened = services.open_url(url);
                   respond(opened ? BridgeReply::null() : BridgeReply::failure(opened.error()));
               }});
    table.add({"window.show", {}, [services](const CommandArgs&, const Responder& respond) {
                   services.show_window();
                   respond(BridgeReply::null());
               }});
    table.add({"window.set_focus", {}, [services](const CommandArgs&, const Responder& respond) {
                   services.focus_window();
                   respond(BridgeReply::null());
               }});
    // Progress events from the updater's commands go out through `emit_event`.
    if (services.updater != nullptr) add_updater_commands(table, *services.updater, services.emit_event);
    return table;
}

}  // namespace zelk
