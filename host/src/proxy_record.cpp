#include "proxy_record.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace zelk {
namespace {

using Json = nlohmann::ordered_json;

// Unicode White_Space; the C0/C1 controls among it are caught as controls anyway.
bool is_white_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

bool is_control(gunichar c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trim_white_space(const std::string& text) {
    // Text that is not valid UTF-8 is returned untouched, since the walk below decodes characters;
    // host_is_acceptable later rejects such a host.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return text;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    // White space is skipped a whole character at a time, so multi-byte spaces such as U+3000 are
    // trimmed too.
    while (begin < end && is_white_space(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        // nullptr means no character start lies between begin and end.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (last == nullptr || !is_white_space(g_utf8_get_char(last))) {
            break;
        }
        end = last;
    }
    return std::string(begin, end);
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool host_is_acceptable(const std::string& host) {
    if (host.empty() || !g_utf8_validate(host.data(), static_cast<gssize>(host.size()), nullptr)) {
        return false;
    }
    // A colon is allowed, so a bare IPv6 address passes here and to_url() brackets it.
    for (const char* p = host.data(); p < host.data() + host.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (is_white_space(c) || is_control(c) || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return false;
        }
    }
    return true;
}

// Percent-encodes the characters a URL's user name or password may not carry as they are.
std::string encode_userinfo(const std::string& text) {
    // Bytes up to space, every byte from 0x7F up (so each byte of a multi-byte character) and
    // these delimiters become %XX with upper-case hex, e.g. "a@b" gives "a%40b" and "é" gives
    // "%C3%A9".
    static constexpr std::string_view kReserved = " \"#<>?`{}/:;=@[\\]^|%";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || kReserved.find(static_cast<char>(c)) != std::string_view::npos) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool parses_as_url(const std::string& text) {
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

template <typename T>
bool read_member(const Json& object, const char* name, T& out) {
    // A missing member leaves `out` at its default and counts as success; only a present member of
    // the wrong type fails.
    const auto found = object.find(name);
    if (found == object.end()) {
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) {
            return false;
        }
        out = found->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) {
            return false;
        }
        out = found->template get<bool>();
    } else {
        // Negative, fractional and too-large values fail rather than being truncated, e.g. 70000
        // is rejected.
        if (!found->is_number_unsigned() || found->template get<std::uint64_t>() > 0xFFFF) {
            return false;
        }
        out = static_cast<std::uint16_t>(found->template get<std::uint64_t>());
    }
    return true;
}

}  // namespace

std::string default_scheme() { return "socks5"; }

ProxyConfig ProxyConfig::normalized() const {
    ProxyConfig out = *this;
    // Trimming comes before lowering, so " SOCKS " becomes "socks" and then the default.
    out.scheme = ascii_lower(trim_white_space(scheme));
    if (out.scheme.empty() || out.scheme == "socks") {
        out.scheme = default_scheme();
    }
    out.host = trim_white_space(host);
    return out;
}

Result<void> ProxyConfig::validate() const {
    // A disabled record is valid whatever its other fields hold, so switching the proxy off never
    // fails here.
    if (!enabled) {
        return {};
    }
    if (scheme != "http" && scheme != "socks5") {
        return Error{"Proxy türü yalnızca SOCKS5 veya HTTP olabilir"};
    }
    if (!host_is_acceptable(host)) {
        return Error{"Proxy sunucu adresi geçersiz"};
    }
    // The port is 16-bit unsigned, so 0 is the only value outside 1-65535.
    if (port == 0) {
        return Error{"Proxy portu 1-65535 arasında olmalıdır"};
    }
    auto url = to_url();
    if (!url) {
        return Error{url.error()};
    }
    return {};
}

Result<std::optional<std::string>> ProxyConfig::to_url() const {
    const ProxyConfig config = normalized();
    if (!config.enabled) {
        return std::optional<std::string>{};
    }
    if (config.scheme != "http" && config.scheme != "socks5") {
        return Error{"Desteklenmeyen proxy türü"};
    }
    if (config.host.empty() || config.port == 0) {
        return Error{"Sunucu ve port gerekli"};
    }
    // A host with a colon and no leading bracket counts as bare IPv6, e.g. host ::1 with port 1080
    // gives "[::1]:1080".
    const bool bare_ipv6 = config.host.find(':') != std::string::npos && config.host.front() != '[';
    const std::string host_part = bare_ipv6 ? "[" + config.host + "]" : config.host;
    const std::string authority = host_part + ":" + std::to_string(config.port);
    const std::string prefix = config.scheme + "://";
    if (!parses_as_url(prefix + authority)) {
        return Error{"Proxy adresi ayrıştırılamadı"};
    }
    if (config.username.empty()) {
        return std::optional<std::string>{prefix + authority};
    }
    // Name and password are encoded apart and joined by a plain colon, e.g. user "a b" and
    // password "p:q" give "a%20b:p%3Aq@".
    std::string userinfo = encode_userinfo(config.username);
    if (!parses_as_url(prefix + userinfo + "@" + authority)) {
        return Error{"Proxy kullanıcı adı geçersiz"};
    }
    if (!config.password.empty()) {
        userinfo += ":" + encode_userinfo(config.password);
        if (!parses_as_url(prefix + userinfo + "@" + authority)) {
            return Error{"Proxy parolası geçersiz"};
        }
    }
    return std::optional<std::string>{prefix + userinfo + "@" + authority};
}

Result<ProxyConfig> decode_proxy_config(std::string_view json, bool* had_password) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the check below.
    const Json parsed = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed.contains("enabled")) {
        return Error{"Proxy kaydı geçersiz"};
    }
    ProxyConfig config;
    // A record without a scheme decodes as socks5; other absent members keep their struct
    // defaults.
    config.scheme = default_scheme();
    const bool members_ok =
        read_member(parsed, "enabled", config.enabled) && read_member(parsed, "scheme", config.scheme) &&
        read_member(parsed, "host", config.host) && read_member(parsed, "port", config.port) &&
        read_member(parsed, "username", config.username) && read_member(parsed, "password", config.password);
    if (!members_ok) {
        return Error{"Proxy kaydı geçersiz"};
    }
    if (had_password != nullptr) {
        *had_password = parsed.contains("password");
    }
    return config;
}

Result<std::string> encode_proxy_config(const ProxyConfig& config, bool with_password) {
    Json object = {{"enabled", config.enabled},
                   {"scheme", config.scheme},
                   {"host", config.host},
                   {"port", config.port},
                   {"username", config.username}};
    // Leaving the member out makes a later decode report had_password as false.
    if (with_password) {
        object["password"] = config.password;
    }
    // dump() throws on strings that are not valid UTF-8, which becomes an Error here.
    try {
        return object.dump(2);
    } catch (const Json::exception& error) {
        return Error{error.what()};
    }
}

}  // namespace zelk
