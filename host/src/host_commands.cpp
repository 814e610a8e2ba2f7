#include "host_commands.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bridge_webkit.h"
#include "commands.h"
#include "keychain.h"
#include "navigation_webkit.h"
#include "notify.h"

namespace zelk {
namespace {

// argv of this process, read back from the kernel so the restart needs nothing from `main`.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

// The file itself rather than /proc/self/exe, so the new instance keeps its process name.
std::string own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : path.string();
}

// The web view's helper processes end with the window; collect them (for up to two seconds) so they
// do not linger as zombies of the new instance.
void reap_ended_children() {
    for (int waited_ms = 0; waited_ms < 2000; waited_ms += 20) {
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
        }
        if (ended < 0) return;  // no children left
        ::usleep(20 * 1000);
    }
}

std::vector<std::string>& restart_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// Runs at exit, after the shell has closed its window and web view.
void relaunch_at_exit() {
    const auto& arguments = restart_arguments();
    if (arguments.empty()) return;
    // Under an AppImage, /proc/self/exe is inside the mounted image, which goes away with us.
    const char* appimage = std::getenv("APPIMAGE");
    const std::string executable = appimage != nullptr && *appimage != '\0' ? appimage : own_executable();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    reap_ended_children();
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    std::perror("Zelk masaüstü yeniden başlatılamadı");
}

}  // namespace

ProxyStore& user_proxy_store() {
    static SecretPasswordSlot passwords(open_proxy_password_item());
    static ProxyStore store(user_config_base(), passwords);
    return store;
}

void restart_for_proxy(Application& app) {
    if (restart_arguments().empty()) {
        restart_arguments() = own_arguments();
        std::atexit(relaunch_at_exit);
    }
    app.quit(0);
}

CommandHandler host_command_handler() {
    return [](Application& app, WebKitWebView* view) {
        HostServices services;
        services.proxy = &user_proxy_store();
        services.vault_secret = [] {
            auto item = open_vault_item();
            return vault_secret(*item, os_random);
        };
        services.notify_incoming_call = notify_incoming_call;
        services.restart = [&app] { restart_for_proxy(app); };
        services.open_url = open_with_default_handler;
        services.show_window = [&app] {
            if (GtkWindow* window = app.window("main")) gtk_window_present(window);
        };
        services.focus_window = [&app] {
            if (GtkWindow* window = app.window("main")) {
                gtk_window_present_with_time(window, GDK_CURRENT_TIME);
            }
        };
        install_bridge(view, std::make_shared<const CommandTable>(program_commands(services)));
    };
}

}  // namespace zelk
