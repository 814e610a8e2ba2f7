#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell.h"

namespace zelk {

// The stored proxy URL, if any (the proxy settings module answers it). It may wait for the secret
// store, so it runs off the main thread.
using ProxyUrlSource = std::function<std::optional<std::string>()>;
// Runs `job` away from the main thread, then `then` on it.
using BackgroundRunner = std::function<void(std::function<void()> job, std::function<void()> then)>;
// Builds the tray icon and its menu.
using TrayBuilder = std::function<Result<void>(Application&)>;

// The set-up step: the first window entry with its web view, shown at once; the stored proxy read in the
// background and applied before the start page loads; then the tray.
SetupStep make_setup_step(ProxyUrlSource load_proxy_url, BackgroundRunner background, TrayBuilder build_tray);

}  // namespace zelk
