#pragma once

#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// One proxy record, the same in "proxy.json" and on the command bridge.
struct ProxyConfig {
    bool enabled = false;
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string password;

    ProxyConfig normalized() const;
    Result<void> validate() const;
    // Nothing when the proxy is off, else the proxy URL.
    Result<std::optional<std::string>> to_url() const;

    bool operator==(const ProxyConfig&) const = default;
};

std::string default_scheme();

// JSON form of the record. Decoding fails on a missing `enabled` or a member of the wrong type;
// `had_password` tells whether the text carried a `password` member at all.
Result<ProxyConfig> decode_proxy_config(std::string_view json, bool* had_password = nullptr);
// Two-space pretty JSON, members in record order; `password` only when asked for.
Result<std::string> encode_proxy_config(const ProxyConfig& config, bool with_password);

}  // namespace zelk
