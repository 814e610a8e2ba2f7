// The vault secret against a real Secret Service (gnome-keyring in a throwaway D-Bus session), and
// without one. Run by ctest through with-secret-service.sh or with an unreachable bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "keychain.h"

namespace zelk {
namespace {

bool secret_service_expected() { return std::getenv("ZELK_EXPECT_SECRET_SERVICE") != nullptr; }

TEST(SecretService, VaultSecretRoundTrip) {
    if (!secret_service_expected()) GTEST_SKIP() << "needs a running Secret Service";
    auto item = open_vault_item();
    ASSERT_TRUE(item->remove());

    auto first = vault_secret(*item, os_random);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value().size(), 44u);
    EXPECT_EQ(vault_secret(*open_vault_item(), os_random).value(), first.value());
    auto stored = item->read();
    ASSERT_TRUE(stored && stored.value());
    EXPECT_EQ(stored.value()->size(), 32u);
    EXPECT_EQ(base64_encode(*stored.value()), first.value());

    for (std::size_t length : {31u, 33u}) {
        ASSERT_TRUE(item->write(Bytes(length, 0x41)));
        for (int call = 0; call < 2; ++call) {
            auto reply = vault_secret(*item, os_random);
            EXPECT_EQ(reply.ok() ? reply.value() : reply.error(), "anahtarlık kaydı bozuk");
        }
        EXPECT_EQ(*item->read().value(), Bytes(length, 0x41)) << "never repaired";
    }
    ASSERT_TRUE(item->remove());
}

TEST(SecretService, ProxyPasswordItemIsSeparate) {
    if (!secret_service_expected()) GTEST_SKIP() << "needs a running Secret Service";
    SecretPasswordSlot slot(open_proxy_password_item());
    ASSERT_TRUE(slot.write("pä55"));
    EXPECT_EQ(slot.read().value(), "pä55");
    auto vault = open_vault_item()->read();
    ASSERT_TRUE(vault);
    EXPECT_FALSE(vault.value().has_value()) << "the proxy password must not land in the vault item";
    ASSERT_TRUE(slot.write(""));
    EXPECT_EQ(slot.read().value(), "");
}

TEST(NoSecretService, VaultSecretFailsWithTheStoresMessage) {
    if (secret_service_expected()) GTEST_SKIP() << "needs an unreachable session bus";
    bool drew = false;
    auto reply = vault_secret(*open_vault_item(), [&drew](std::span<std::uint8_t> out) {
        drew = true;
        return os_random(out);
    });
    ASSERT_FALSE(reply);
    EXPECT_FALSE(reply.error().empty());
    EXPECT_NE(reply.error(), "anahtarlık kaydı bozuk");
    EXPECT_FALSE(drew) << "no secret is drawn, so none can be half-stored";
}

TEST(NoSecretService, OnlyAProxyPasswordNeedsTheStore) {
    if (secret_service_expected()) GTEST_SKIP() << "needs an unreachable session bus";
    const auto base =
        std::filesystem::temp_directory_path() / ("zelk-no-store-" + std::to_string(::getpid()));
    SecretPasswordSlot passwords(open_proxy_password_item());
    ProxyStore store(base, passwords);
    ProxyConfig proxy{.enabled = true,
                      .scheme = "http",
                      .host = "p.example",
                      .port = 3128,
                      .username = "me",
                      .password = ""};
    for (const ProxyConfig& config : {proxy, ProxyConfig{}}) {
        auto saved = store.set_proxy_settings(config);
        EXPECT_TRUE(saved) << saved.error();
    }
    proxy.password = "pw";
    auto refused = store.set_proxy_settings(proxy);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(kPasswordNotStored)) << refused.error();
    EXPECT_FALSE(store.load_config().enabled) << "the refused save left the last record";
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace zelk
