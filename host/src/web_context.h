#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app_config.h"
#include "result.h"

namespace zelk {

// The one persistent web context of this user: storage under the XDG data directory, cache under the XDG
// cache directory, tuned for a single-page client rather than general browsing.
WebKitWebContext* create_web_context(const AppConfig& config);

// Settings shared by every web view of the host (a new reference).
WebKitSettings* host_web_settings();

// Routes the web context's traffic through a proxy URL ("socks5://…" or "http://…").
Result<void> apply_proxy(WebKitWebContext* context, const std::string& proxy_url);

}  // namespace zelk
