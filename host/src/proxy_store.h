#pragma once

#include "proxy_record.h"
#include "result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// The start of the error text when the secret store refuses the proxy password; the client's proxy
// panel recognises it and says why in the user's language.
inline constexpr std::string_view kPasswordNotStored = "Proxy parolası anahtarlığa kaydedilemedi: ";

// The one secret-store item that holds the proxy password.
class PasswordSlot {
  public:
    virtual ~PasswordSlot() = default;
    // Empty text when no item exists.
    virtual Result<std::string> read() = 0;
    // An empty password removes the item.
    virtual Result<void> write(const std::string& password) = 0;
};

// "proxy.json" in <config base>/<application identifier>, its password in `passwords`.
class ProxyStore {
  public:
    // `config_base` empty means "not resolvable" (no XDG_CONFIG_HOME and no home directory).
    ProxyStore(std::filesystem::path config_base, PasswordSlot& passwords);

    Result<std::filesystem::path> config_path() const;
    ProxyConfig load_config() const;
    std::optional<std::string> load_proxy_url() const;
    Result<ProxyConfig> set_proxy_settings(const ProxyConfig& config) const;

  private:
    ProxyConfig load(bool password_always) const;
    Result<void> write_file(const std::filesystem::path& target, const ProxyConfig& config) const;

    std::filesystem::path config_base_;
    PasswordSlot& passwords_;
};

// XDG_CONFIG_HOME when absolute, else "$HOME/.config"; empty when neither is known.
std::filesystem::path user_config_base();

}  // namespace zelk
