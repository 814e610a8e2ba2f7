#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "bridge.h"

namespace zelk {

// Injects the bridge object `window.__zelkHost` into the top-level page of the app origin and
// answers its calls from `commands`. Other frames and origins never reach the host.
void install_bridge(WebKitWebView* view, std::shared_ptr<const CommandTable> commands);

}  // namespace zelk
