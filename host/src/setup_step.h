#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell.h"

namespace zelk {

// The stored proxy URL, if any (the proxy settings module answers it).
using ProxyUrlSource = std::function<std::optional<std::string>()>;
// Builds the tray icon and its menu.
using TrayBuilder = std::function<Result<void>(Application&)>;

// The set-up step: the first window entry with its web view (and the stored proxy), then the tray.
SetupStep make_setup_step(ProxyUrlSource load_proxy_url, TrayBuilder build_tray);

}  // namespace zelk
