/*
 * Connects the real desktop services to the program's commands for each new web view. The proxy
 * store is a single instance, created on first use and shared by every view. The handler fills a
 * HostServices with closures over the application and the view, then installs the bridge with the
 * resulting command table.
 */
#include "host_commands.h"

#include <memory>

#include "bridge_webkit.h"
#include "commands.h"
#include "keychain.h"
#include "keyring_worker.h"
#include "navigation_webkit.h"
#include "notify.h"
#include "restart.h"
#include "updater.h"

namespace zelk {

ProxyStore& user_proxy_store() {
    // Function-local statics are built in order, so the password slot exists before the store that
    // is given it. Both live until the program ends.
    static SecretPasswordSlot passwords(open_proxy_password_item());
    static ProxyStore store(user_config_base(), passwords);
    return store;
}

CommandHandler host_command_handler() {
    return [](Application& app, WebKitWebView* view) {
        HostServices services;
        services.proxy = &user_proxy_store();
        // Each call opens the vault item afresh and reads or creates the secret through it.
        services.vault_secret = [] {
            auto item = open_vault_item();
            return vault_secret(*item, os_random);
        };
        services.keyring_job = run_keyring_job;
        services.notify_incoming_call = notify_incoming_call;
        // `app` is captured by reference, so it must stay alive as long as these commands can run.
        services.restart = [&app] { restart_for_proxy(app); };
        services.open_url = open_with_default_handler;
        services.show_window = [&app] {
            // If there is no window named "main", nothing happens.
            if (GtkWindow* window = app.window("main")) gtk_window_present(window);
        };
        services.focus_window = [&app] {
            if (GtkWindow* window = app.window("main")) {
                gtk_window_present_with_time(window, GDK_CURRENT_TIME);
            }
        };
        services.updater = &host_updater();
        // The sender is tied to this view, so events reach only this view's page.
        services.emit_event = page_event_sender(view);
        install_bridge(view, std::make_shared<const CommandTable>(program_commands(services)));
    };
}

}  // namespace zelk
