#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// The scheme of the app's own links, registered by its desktop entry.
inline constexpr std::string_view kAppLinkScheme = "zelk";

// The start page, with the query the client reads at start, for a "zelk://add?…" contact link opened
// by another program: "index.html?add=<user>&add_id=<id>&add_t=<token>". Nothing for links the client
// does not follow at start, or without a user name, id or token.
std::optional<std::string> start_page_for_link(std::string_view link, std::string_view start_page);

}  // namespace zelk
