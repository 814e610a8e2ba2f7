/*
 * Keeps secrets in the desktop's secret store through libsecret. Each item is found by the service
 * (the application identifier), a per-item username and the target "default". Reads, writes and
 * removals are synchronous and may block on an unlock prompt. `vault_secret` returns the stored
 * 32-byte secret as Base64; if none is stored, it draws a new one and stores it first.
 * SecretPasswordSlot stores a proxy password in an item, and an empty password removes the item.
 */
#include "keychain.h"

#include "app_config.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <sys/random.h>
#include <cerrno>
#include <cstring>

namespace zelk {
namespace {

// 32 bytes encode to 44 Base64 characters.
constexpr std::size_t kVaultSecretBytes = 32;
constexpr const char* kTarget = "default";
// Written only as the "application" attribute, which is never searched on.
constexpr const char* kClientName = "zelk-desktop";

// Matched on the searched attributes only, so items written by other clients of the same
// service and user are found too.
const SecretSchema* application_schema() {
    // Static so that the pointer from `c_str()` stays valid for as long as the static schema uses
    // it.
    static const std::string name = std::string(kAppIdentifier) + ".Secret";
    // The nullptr-named entry ends the attribute list.
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The table owns its keys and values and frees both with g_free; that is why `put` duplicates
// them.
GHashTable* string_table() { return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free); }

void put(GHashTable* table, const char* key, std::string_view value) {
    // g_strndup copies exactly `size` bytes, so `value` need not be NUL-terminated.
    g_hash_table_insert(table, g_strdup(key), g_strndup(value.data(), value.size()));
}

// The fallback covers both a null error and an error without a message.
std::string error_text(GError* error, const char* fallback) {
    return error != nullptr && error->message != nullptr ? error->message : fallback;
}

class LibsecretItem final : public SecretStoreItem {
  public:
    LibsecretItem(std::string username, std::string label_note)
        : username_(std::move(username)), label_note_(std::move(label_note)) {}

    Result<std::optional<Bytes>> read() override {
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretService) service = secret_service_get_sync(
            static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION), nullptr, &error);
        if (service == nullptr) {
            return Error{error_text(error, "Gizli anahtar hizmetine ulaşılamadı")};
        }
        g_autoptr(GHashTable) attributes = searched_attributes();
        // A locked item opens the desktop's unlock prompt here; the caller runs this off the main thread.
        g_autolist(SecretItem) items = secret_service_search_sync(
            service, application_schema(), attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            &error);
        // The error is checked before the item list, so a failed search is never read as "no
        // item".
        if (error != nullptr) {
            return Error{error_text(error, "Gizli anahtar okunamadı")};
        }
        // No matching item is not an error: the result is an empty optional.
        if (items == nullptr) {
            return std::optional<Bytes>{};
        }
        // Only the first match is read; with the name not matched, an item written by another
        // client with the same attributes can be the one returned.
        auto* first = static_cast<::SecretItem*>(items->data);
        // Still locked (the prompt was dismissed): reading nothing must never look like "no item".
        if (secret_item_get_locked(first)) {
            return Error{std::string(kKeyringLocked)};
        }
        g_autoptr(SecretValue) value = secret_item_get_secret(first);
        if (value == nullptr) {
            return Error{"Gizli anahtar okunamadı"};
        }
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        return std::optional<Bytes>{Bytes(reinterpret_cast<const std::uint8_t*>(data),
                                          reinterpret_cast<const std::uint8_t*>(data) + length)};
    }

    Result<void> write(const Bytes& secret) override {
        g_autoptr(GHashTable) attributes = searched_attributes();
        // "application" is added only on write, so reads and removals still find items written by
        // other clients.
        put(attributes, "application", kClientName);
        // For example, "vault-wrap-v1@<identifier>:default (<note>)".
        const std::string label =
            username_ + "@" + std::string(kAppIdentifier) + ":" + kTarget + " (" + label_note_ + ")";
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretValue) value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                                        static_cast<gssize>(secret.size()), "text/plain");
        const gboolean stored =
            secret_password_storev_binary_sync(application_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                               label.c_str(), value, nullptr, &error);
        if (!stored) {
            return Error{error_text(error, "Gizli anahtar kaydedilemedi")};
        }
        return {};
    }

    Result<void> remove() override {
        g_autoptr(GHashTable) attributes = searched_attributes();
        g_autoptr(GError) error = nullptr;
        // Only a set error counts as failure; the return value is ignored, so clearing an item
        // that does not exist is not reported as a failure.
        secret_password_clearv_sync(application_schema(), attributes, nullptr, &error);
        if (error != nullptr) {
            return Error{error_text(error, "Gizli anahtar silinemedi")};
        }
        return {};
    }

  private:
    // The caller owns the returned table; each caller here frees it through g_autoptr.
    GHashTable* searched_attributes() const {
        GHashTable* attributes = string_table();
        put(attributes, "service", kAppIdentifier);
        put(attributes, "username", username_);
        put(attributes, "target", kTarget);
        return attributes;
    }

    std::string username_;
    std::string label_note_;
};

}  // namespace

// getrandom may fill fewer bytes than asked, so the loop continues from `done` until the buffer is
// full. EINTR is retried, any other error returns its text, and an empty buffer returns at once.
Result<void> os_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error{std::strerror(errno)};
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // g_autofree frees the GLib string after it has been copied into the returned std::string.
    g_autofree gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    return encoded;
}

Result<std::string> vault_secret(SecretStoreItem& item, const RandomSource& random) {
    auto stored = item.read();
    if (!stored) {
        return Error{stored.error()};
    }
    if (stored.value().has_value()) {
        const Bytes& secret = *stored.value();
        // A stored secret of the wrong length is reported as an error; it is neither replaced nor
        // shortened.
        if (secret.size() != kVaultSecretBytes) {
            return Error{"anahtarlık kaydı bozuk"};
        }
        return base64_encode(secret);
    }
    // When no item exists, a fresh secret is drawn and written before it is returned. If the write
    // fails the secret is dropped, and the next call draws a new one.
    Bytes secret(kVaultSecretBytes);
    if (auto drawn = random(secret); !drawn) {
        return Error{drawn.error()};
    }
    if (auto written = item.write(secret); !written) {
        return Error{written.error()};
    }
    return base64_encode(secret);
}

std::unique_ptr<SecretStoreItem> open_vault_item() {
    // The username keeps this item apart from the proxy password item, which uses the same service
    // and target.
    return std::make_unique<LibsecretItem>("vault-wrap-v1", "Zelk masaüstü kasa anahtarı");
}

std::unique_ptr<SecretStoreItem> open_proxy_password_item() {
    return std::make_unique<LibsecretItem>("proxy-password-v1", "Zelk masaüstü proxy parolası");
}

SecretPasswordSlot::SecretPasswordSlot(std::unique_ptr<SecretStoreItem> item) : item_(std::move(item)) {}

Result<std::string> SecretPasswordSlot::read() {
    auto stored = item_->read();
    if (!stored) {
        return Error{stored.error()};
    }
    if (!stored.value().has_value()) {
        // A missing item reads as an empty password, matching `write`, which removes the item for
        // an empty password.
        return std::string();
    }
    const Bytes& bytes = *stored.value();
    return std::string(bytes.begin(), bytes.end());
}

Result<void> SecretPasswordSlot::write(const std::string& password) {
    // An empty password deletes the item instead of storing zero bytes.
    return password.empty() ? item_->remove() : item_->write(Bytes(password.begin(), password.end()));
}

}  // namespace zelk
