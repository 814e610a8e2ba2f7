#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge.h"

namespace zelk {

// Injects the bridge object `window.__zelkHost` into the top-level page of the app origin and
// answers its calls from `commands`. Other frames and origins never reach the host.
void install_bridge(WebKitWebView* view, std::shared_ptr<const CommandTable> commands);

// Hands events to the page of `view` (listeners of the bridge object); once the view is gone they are
// dropped.
std::function<void(const std::string& channel, const std::string& payload_json)> page_event_sender(
    WebKitWebView* view);

}  // namespace zelk
