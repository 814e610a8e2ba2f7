#pragma once

#include "proxy_store.h"
#include "result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

using Bytes = std::vector<std::uint8_t>;

// One item of the desktop's secret store, found by its searched attributes.
class SecretStoreItem {
  public:
    virtual ~SecretStoreItem() = default;
    // Nothing when no such item exists.
    virtual Result<std::optional<Bytes>> read() = 0;
    // Creates the item, or replaces the one with the same searched attributes.
    virtual Result<void> write(const Bytes& secret) = 0;
    virtual Result<void> remove() = 0;
};

using RandomSource = std::function<Result<void>(std::span<std::uint8_t>)>;

// Fills the buffer from the operating system's random source.
Result<void> os_random(std::span<std::uint8_t> out);

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The host's text when the item exists but stays locked (its unlock prompt was dismissed); the next
// call asks again.
inline constexpr std::string_view kKeyringLocked = "Anahtarlık kilitli; gizli anahtar okunamadı";

// The 32-byte wrapping secret of the web client's encrypted store, as standard Base64.
Result<std::string> vault_secret(SecretStoreItem& item, const RandomSource& random);

// Secret-store items of the application (the service is the application identifier).
std::unique_ptr<SecretStoreItem> open_vault_item();
std::unique_ptr<SecretStoreItem> open_proxy_password_item();

// The proxy password kept in a secret-store item.
class SecretPasswordSlot final : public PasswordSlot {
  public:
    explicit SecretPasswordSlot(std::unique_ptr<SecretStoreItem> item);
    Result<std::string> read() override;
    Result<void> write(const std::string& password) override;

  private:
    std::unique_ptr<SecretStoreItem> item_;
};

}  // namespace zelk
