#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// The origins the web client may reach, by role; each is a build setting ("https://host[:port]").
struct PolicyOrigins {
    std::string service;
    std::string call_server;
    std::string google_scripts;
    std::string google_static;
    std::string identity_toolkit;
    std::string font_styles;
    std::string font_files;
    std::array<std::string, 2> stun;
};

struct PolicyDirective {
    std::string name;
    std::vector<std::string> sources;
};

// The content security policy as its ordered directives.
using SecurityPolicy = std::vector<PolicyDirective>;

SecurityPolicy security_policy_for(const PolicyOrigins& origins);

// The header text: directives joined by "; ", with a page's inline hashes ("sha256-…") appended to
// script-src and style-src.
std::string policy_text(const SecurityPolicy& policy, std::span<const std::string_view> script_hashes = {},
                        std::span<const std::string_view> style_hashes = {});

// The WebSocket form of an http(s) origin: https → wss, http → ws.
std::string socket_origin(std::string_view origin);

}  // namespace zelk
