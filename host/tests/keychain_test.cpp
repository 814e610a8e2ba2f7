#include "keychain.h"

#include <gtest/gtest.h>

#include <optional>

namespace zelk {
namespace {

class FakeItem final : public SecretStoreItem {
  public:
    Result<std::optional<Bytes>> read() override {
        ++reads;
        if (read_error) return Error{*read_error};
        return stored;
    }
    Result<void> write(const Bytes& secret) override {
        if (write_error) return Error{*write_error};
        stored = secret;
        ++writes;
        return {};
    }
    Result<void> remove() override {
        stored.reset();
        return {};
    }
    std::optional<Bytes> stored;
    std::optional<std::string> read_error;
    std::optional<std::string> write_error;
    int reads = 0;
    int writes = 0;
};

Result<void> counting_random(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return {};
}

TEST(VaultSecret, CreatedOnceThenReadBack) {
    FakeItem item;
    auto first = vault_secret(item, counting_random);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    EXPECT_EQ(first.value().size(), 44u);
    EXPECT_EQ(item.writes, 1);

    auto second = vault_secret(item, [](std::span<std::uint8_t>) -> Result<void> {
        ADD_FAILURE() << "no new secret may be drawn once one is stored";
        return {};
    });
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(item.writes, 1);
}

TEST(VaultSecret, WrongLengthIsReportedAndNeverRepaired) {
    for (std::size_t length : {0u, 31u, 33u, 64u}) {
        FakeItem item;
        item.stored = Bytes(length, 7);
        for (int call = 0; call < 2; ++call) {
            auto reply = vault_secret(item, counting_random);
            EXPECT_EQ(reply.ok() ? std::string() : reply.error(), "anahtarlık kaydı bozuk") << length;
        }
        EXPECT_EQ(item.stored, Bytes(length, 7));
        EXPECT_EQ(item.writes, 0);
    }
}

TEST(VaultSecret, FailuresCreateNothing) {
    FakeItem unreachable;
    unreachable.read_error = "The name org.freedesktop.secrets was not provided by any .service files";
    EXPECT_EQ(vault_secret(unreachable, counting_random).error(), *unreachable.read_error);
    EXPECT_EQ(unreachable.writes, 0);

    FakeItem no_random;
    auto broken = vault_secret(no_random,
                               [](std::span<std::uint8_t>) -> Result<void> { return Error{"entropy gone"}; });
    EXPECT_EQ(broken.error(), "entropy gone");
    EXPECT_FALSE(no_random.stored.has_value());

    FakeItem refusing;
    refusing.write_error = "Cannot create an item in a locked collection";
    EXPECT_EQ(vault_secret(refusing, counting_random).error(), *refusing.write_error);
}

TEST(VaultSecret, OsRandomFillsTheBuffer) {
    Bytes a(32), b(32);
    ASSERT_TRUE(os_random(a));
    ASSERT_TRUE(os_random(b));
    EXPECT_NE(a, b);
}

TEST(SecretPasswordSlot, EmptyPasswordRemovesTheItem) {
    auto owned = std::make_unique<FakeItem>();
    FakeItem* item = owned.get();
    SecretPasswordSlot slot(std::move(owned));
    EXPECT_EQ(slot.read().value(), "");
    ASSERT_TRUE(slot.write("şifre"));
    EXPECT_EQ(slot.read().value(), "şifre");
    ASSERT_TRUE(slot.write(""));
    EXPECT_FALSE(item->stored.has_value());
    item->write_error = "locked";
    EXPECT_EQ(slot.write("x").error(), "locked");
}

}  // namespace
}  // namespace zelk
