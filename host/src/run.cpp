/*
 * Starts the desktop program: initializes GTK, assembles the host with its plugins, command
 * handler and set-up step, and runs it with the app links from the command line. The set-up step
 * takes its proxy URL from the user's proxy store. Any start failure is printed to stderr after a
 * fixed lead-in and turned into a failure exit code.
 */
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_link.h"
#include "host_commands.h"
#include "keyring_worker.h"
#include "navigation_webkit.h"
#include "notify_webkit.h"
#include "setup_step.h"
#include "shell.h"
#include "tray.h"
#include "updater.h"
#ifdef ZELK_AUTOMATION
#include "automation.h"
#endif

namespace zelk {

namespace {

constexpr const char* kStartFailure = "Zelk masaüstü başlatılamadı";

int abort_start(const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", kStartFailure, error.c_str());
    return EXIT_FAILURE;
}

std::vector<std::string> app_links(int argc, char** argv) {
    const std::string prefix = std::string(kAppLinkScheme) + ":";
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i) {
        // The prefix compares case-insensitively over ASCII, so an upper-case scheme also passes;
        // argv[0] and every other argument are dropped.
        if (g_ascii_strncasecmp(argv[i], prefix.c_str(), prefix.size()) == 0) links.emplace_back(argv[i]);
    }
    return links;
}

}  // namespace

int run(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) return abort_start("ekran açılamadı");

    HostBuilder builder;
    builder.plugin(navigation_guard_plugin(app_config()))
        .plugin(link_opener_plugin())
        .plugin(notifications_plugin())
        .plugin(updater_plugin(app_config().updater));
#ifdef ZELK_AUTOMATION
    builder.plugin(automation_plugin());
#endif
    builder.command_handler(host_command_handler());
    builder.setup(make_setup_step([] { return user_proxy_store().load_proxy_url(); }, run_keyring_job_then,
                                  build_tray));

    auto ended = builder.run(app_config(), stored_files(), app_links(argc, argv));
    if (!ended) return abort_start(ended.error());
    return ended.value();
}

}  // namespace zelk
