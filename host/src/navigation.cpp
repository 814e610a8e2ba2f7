/*
 * Decides which URLs the web view may load and which links go to the desktop's handler. Each check
 * parses the URL with GLib's GUri into a lowercased scheme, a lowercased host and a port. It then
 * compares the result with the app scheme, with about: pages, or with the origins taken from the
 * security policy's frame-src directive. Origins compare by scheme, host and effective port, so a
 * default port written out matches one left off. link_opener_accepts filters URLs by prefix and
 * first word character, and link_click_script is the page-side half that routes target "_blank"
 * outside links to the opener.
 */
#include "navigation.h"

#include <glib.h>

#include <optional>

namespace zelk {
namespace {

// Port stays -1 when the URL names none, and host stays empty for URLs without an authority, such
// as mailto: or about:.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    int port = -1;
};

// Lowers only the bytes A–Z, so multibyte UTF-8 sequences pass through untouched.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    const std::string text(url);
    // An embedded NUL would cut the C string that g_uri_parse sees, so the parsed URL could differ
    // from the text being checked; such input is refused outright.
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.scheme = ascii_lower(g_uri_get_scheme(uri));
    if (const char* host = g_uri_get_host(uri)) {
        parsed.host = ascii_lower(host);
    }
    // g_uri_get_port gives -1 when the URL names no port, and effective_port then fills the port
    // in from the scheme.
    parsed.port = g_uri_get_port(uri);
    return parsed;
}

int effective_port(const ParsedUrl& url) {
    if (url.port > 0) {
        return url.port;
    }
    if (url.scheme == "https" || url.scheme == "wss") {
        return 443;
    }
    if (url.scheme == "http" || url.scheme == "ws") {
        return 80;
    }
    return -1;
}

bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
    return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

// Looks only at the first UTF-8 character: letters, digits, underscore, combining marks and
// connector punctuation count. Invalid or truncated UTF-8 (-1 or -2) does not count.
bool is_word_start(const char* text, std::size_t length) {
    if (length == 0) {
        return false;
    }
    const gunichar c = g_utf8_get_char_validated(text, static_cast<gssize>(length));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        return false;
    }
    if (c == '_' || g_unichar_isalnum(c)) {
        return true;
    }
    const GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK ||
           type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_CONNECT_PUNCTUATION;
}

}  // namespace

bool allowed_navigation(std::string_view url) {
    const auto parsed = parse_url(url);
    // A URL that does not parse, or has no scheme, is refused.
    if (!parsed || parsed->scheme.empty()) {
        return false;
    }
    // The app scheme is served natively, so no http(s) form of it is ever needed: a "<scheme>.localhost"
    // page would be any local port's page inside the app window.
    return parsed->scheme == kAppScheme || parsed->scheme == "about";
}

std::vector<std::string> frame_source_origins(const SecurityPolicy& policy) {
    std::vector<std::string> origins;
    for (const PolicyDirective& directive : policy) {
        if (directive.name != "frame-src") {
            continue;
        }
        for (const std::string& source : directive.sources) {
            if (source.find("://") != std::string::npos) {
                origins.push_back(source);
            }
        }
    }
    return origins;
}

bool allowed_subframe_navigation(std::string_view url, const std::vector<std::string>& origins) {
    const auto parsed = parse_url(url);
    if (!parsed) {
        return false;
    }
    // about: pages such as about:blank have no host, so they are let through before the host
    // check.
    if (parsed->scheme == "about") {
        return true;
    }
    // Host-less URLs such as mailto: or data: can never match a listed origin.
    if (parsed->host.empty()) {
        return false;
    }
    for (const std::string& origin : origins) {
        // Each listed origin is parsed again on every call, and any that fail to parse are
        // skipped.
        const auto listed = parse_url(origin);
        if (listed && same_origin(*parsed, *listed)) {
            return true;
        }
    }
    return false;
}

bool link_opener_accepts(std::string_view url) {
    // Only these four prefixes are accepted, matched case-sensitively against the raw text;
    // anything else returns false.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!url.starts_with(prefix)) {
            continue;
        }
        const std::string_view rest = url.substr(prefix.size());
        if (!is_word_start(rest.data(), rest.size())) {
            return false;
        }
        // One word character, then at least one more character of any kind.
        const std::size_t first_length =
            static_cast<std::size_t>(g_utf8_next_char(rest.data()) - rest.data());
        return rest.size() > first_length;
    }
    return false;
}

std::string_view link_click_script() {
    // The script walks up from the click target to the nearest anchor. It intercepts only links
    // whose href starts with http(s):, mailto: or tel: and whose target is _blank, and it ignores
    // the host's reply or failure. It installs at once if the document is already parsed,
    // otherwise on DOMContentLoaded.
    return R"JS((() => {
  const outside = /^(https?:|mailto:|tel:)/;
  const install = () => {
    document.body.addEventListener("click", (event) => {
      let node = event.target;
      while (node && !(node instanceof HTMLAnchorElement)) node = node.parentElement;
      if (!node) return;
      const link = node.href;
      if (link && outside.test(link) && node.target === "_blank") {
        event.preventDefault();
        window.__zelkHost?.invoke("opener.open", { url: link }).catch(() => {});
      }
    });
  };
  if (document.readyState === "interactive" || document.readyState === "complete") install();
  else document.addEventListener("DOMContentLoaded", install);
})();)JS";
}

}  // namespace zelk
