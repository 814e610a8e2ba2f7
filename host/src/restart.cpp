#include "restart.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

void restart_for_proxy(Application& app) {
    if (restart_arguments().empty()) {
        // A link the program was started with has been followed: the new instance starts plainly.
        auto arguments = own_arguments();
        if (!arguments.empty()) {
            std::erase_if(arguments, [program = arguments.front()](const std::string& argument) {
                return argument != program && argument.starts_with("zelk:");
            });
        }
        restart_arguments() = std::move(arguments);
        std::atexit(relaunch_at_exit);
    }
    app.quit(0);
}

}  // namespace zelk
