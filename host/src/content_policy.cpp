/*
 * Builds the content security policy from the build's origins as an ordered directive list, then
 * renders it as header text. A page's inline hashes are added to script-src and style-src only.
 * `socket_origin` gives the WebSocket form of an origin, so connect-src can allow sockets to the
 * same hosts as plain requests.
 */
#include "content_policy.h"

namespace zelk {

std::string socket_origin(std::string_view origin) {
    constexpr std::string_view kSecure = "https://";
    constexpr std::string_view kPlain = "http://";
    if (origin.starts_with(kSecure)) return "wss://" + std::string(origin.substr(kSecure.size()));
    if (origin.starts_with(kPlain)) return "ws://" + std::string(origin.substr(kPlain.size()));
    return std::string(origin);
}

// connect-src lists the service and the call server in both their http(s) and ws(s) forms, along
// with both STUN entries. The order here is the order of the directives in the header.
SecurityPolicy security_policy_for(const PolicyOrigins& o) {
    return {
        {"default-src", {"'self'"}},
        {"connect-src",
         {"'self'", o.service, socket_origin(o.service), o.call_server, socket_origin(o.call_server),
          o.google_scripts + "/recaptcha/", o.identity_toolkit, o.stun[0], o.stun[1]}},
        {"img-src", {"'self'", "data:", "blob:", o.service}},
        {"media-src", {"'self'", "blob:", o.service}},
        {"style-src", {"'self'", "'unsafe-inline'", o.font_styles}},
        {"font-src", {"'self'", o.font_files, "data:"}},
        {"script-src", {"'self'", o.google_scripts, o.google_static}},
        {"frame-src", {o.service, o.google_scripts, o.google_static}},
        {"worker-src", {"'self'"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"form-action", {"'self'"}},
    };
}

std::string policy_text(const SecurityPolicy& policy, std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> style_hashes) {
    std::string text;
    for (const auto& directive : policy) {
        // "; " goes only between directives, so the text has no leading or trailing separator.
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const auto& source : directive.sources) text += " " + source;
        // Each hash is quoted and appended after the fixed sources: "sha256-abc" adds "
        // 'sha256-abc'". If the policy has no script-src or style-src, those hashes are left out.
        const auto hashes = directive.name == "script-src"  ? script_hashes
                            : directive.name == "style-src" ? style_hashes
                                                            : std::span<const std::string_view>{};
        for (const auto hash : hashes) {
            text += " '";
            text += hash;
            text += "'";
        }
    }
    return text;
}

}  // namespace zelk
