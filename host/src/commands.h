#pragma once

#include "bridge.h"
#include "proxy_store.h"
#include "update_service.h"

#include <functional>
#include <string>

namespace zelk {

// What the program's commands act upon; the window glue supplies the real ones, tests fakes.
struct HostServices {
    ProxyStore* proxy = nullptr;
    std::function<Result<std::string>()> vault_secret;
    // Runs a job that touches the secret store (the vault secret, the proxy record and its password);
    // the window runs them off its main thread, one at a time. Unset: the job runs at once.
    std::function<void(std::function<void()>)> keyring_job;
    // Posts a desktop notification off the main thread and answers through the responder.
    std::function<void(std::string title, std::string body, Responder)> notify_incoming_call;
    // Ends the program and starts it again; never answers.
    std::function<void()> restart;
    std::function<Result<void>(const std::string& url)> open_url;
    std::function<void()> show_window;
    std::function<void()> focus_window;
    // The updater's operations, with the page's event listeners for download progress; unset: none.
    Updater* updater = nullptr;
    std::function<void(const std::string& channel, const std::string& payload_json)> emit_event;
};

// The five commands of the program and the plugin operations the page may call.
CommandTable program_commands(const HostServices& services);

}  // namespace zelk
