#pragma once

#include "app_config.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Whether the web view may show `url` in its main frame.
bool allowed_navigation(std::string_view url);

// The origins listed by the "frame-src" directive of the security policy.
std::vector<std::string> frame_source_origins(const SecurityPolicy& policy);

// Whether a frame inside the page may show `url`: only the listed origins (and about: pages).
bool allowed_subframe_navigation(std::string_view url, const std::vector<std::string>& origins);

// Whether the link opener hands `url` to the desktop's default handler.
bool link_opener_accepts(std::string_view url);

// Page script that sends clicks on outside links with target "_blank" to the link opener.
std::string_view link_click_script();

}  // namespace zelk
