#pragma once

#include <string>

#include "result.h"
#include "shell.h"

namespace zelk {

// "navigation-guard": the main frame stays on the app's pages, frames inside it on the origins the
// security policy lets it frame.
Plugin navigation_guard_plugin(const AppConfig& config);

// The link opener: its click script for outside links with target "_blank".
Plugin link_opener_plugin();

// Hands an accepted URL to the desktop's default handler.
Result<void> open_with_default_handler(const std::string& url);

}  // namespace zelk
