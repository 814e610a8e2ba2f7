#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content_policy.h"

namespace zelk {

// Names the per-user configuration directory, the secret-store service and the desktop entry.
inline constexpr std::string_view kAppIdentifier = "app.brontavel.desktop";
// The host's own URL scheme; pages are served under kAppOrigin.
inline constexpr std::string_view kAppScheme = "zelk-app";
inline constexpr std::string_view kAppOrigin = "zelk-app://localhost";
// Stored file used as window and tray icon; its absence is a start-up error.
inline constexpr std::string_view kAppIconPath = "/icons/icon-256.png";

// The template from which the set-up step builds a window and its web view.
struct WindowEntry {
    std::string label;
    std::string start_page;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool decorations = true;
    bool fullscreen = false;
    bool resizable = true;
};

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
    std::string current_version;
};

// Fixed at build time and compiled into the program.
struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<WindowEntry> windows;
    SecurityPolicy security_policy;
    UpdaterSettings updater;
};

// The values chosen when the program is configured (CMake cache variables).
struct BuildSettings {
    PolicyOrigins origins;
    std::string updater_public_key;
};

AppConfig make_app_config(const BuildSettings& settings);

// The configuration of this build.
const AppConfig& app_config();

// The start page's address under the app scheme, e.g. "zelk-app://localhost/index.html".
std::string app_url(std::string_view page);

}  // namespace zelk
