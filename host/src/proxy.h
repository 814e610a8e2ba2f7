#pragma once

#include "result.h"

#include <cstdint>
#include <filesystem>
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

// The one secret-store item that holds the proxy password.
class PasswordSlot {
  public:
    virtual ~PasswordSlot() = default;
    // Empty text when no item exists.
    virtual Result<std::string> read() = 0;
    // An empty password removes the item.
    virtual Result<void> write(const std::string& password) = 0;
};

// "proxy.json" in <config base>/app.brontavel.desktop, its password in `passwords`.
class ProxyStore {
  public:
    // `config_base` empty means "not resolvable" (no XDG_CONFIG_HOME and no home directory).
    ProxyStore(std::filesystem::path config_base, PasswordSlot& passwords);

    Result<std::filesystem::path> config_path() const;
    ProxyConfig load_config() const;
    std::optional<std::string> load_proxy_url() const;
    Result<ProxyConfig> set_proxy_settings(const ProxyConfig& config) const;

  private:
    Result<void> write_file(const std::filesystem::path& target, const ProxyConfig& config) const;

    std::filesystem::path config_base_;
    PasswordSlot& passwords_;
};

// XDG_CONFIG_HOME when absolute, else "$HOME/.config"; empty when neither is known.
std::filesystem::path user_config_base();

}  // namespace zelk
