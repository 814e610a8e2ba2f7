#include "proxy_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

namespace fs = std::filesystem;

ProxyConfig enabled_proxy(std::string scheme, std::string host, std::uint16_t port) {
    return ProxyConfig{.enabled = true,
                       .scheme = std::move(scheme),
                       .host = std::move(host),
                       .port = port,
                       .username = "",
                       .password = ""};
}

struct RuleCase {
    const char* name;
    ProxyConfig given;
    std::string normalized_scheme;
    std::string normalized_host;
    std::string validation_error;  // empty: valid
    std::string url_or_error;      // "url:<url>", "none", the error text, or empty: not checked
};

class ProxyRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ProxyRules, NormaliseValidateAndBuildUrl) {
    const RuleCase& c = GetParam();
    const ProxyConfig normalized = c.given.normalized();
    EXPECT_EQ(normalized.scheme, c.normalized_scheme);
    EXPECT_EQ(normalized.host, c.normalized_host);
    EXPECT_EQ(normalized.username, c.given.username);
    EXPECT_EQ(normalized.password, c.given.password);

    const auto valid = normalized.validate();
    EXPECT_EQ(valid ? std::string() : valid.error(), c.validation_error);

    if (c.url_or_error.empty()) return;  // an invalid host: only validation speaks for it
    const auto url = c.given.to_url();
    const std::string got = !url ? url.error() : url.value() ? "url:" + *url.value() : "none";
    EXPECT_EQ(got, c.url_or_error);
}

ProxyConfig with_credentials(ProxyConfig config, std::string username, std::string password) {
    config.username = std::move(username);
    config.password = std::move(password);
    return config;
}

ProxyConfig disabled(ProxyConfig config) {
    config.enabled = false;
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyRules,
    testing::Values(
        RuleCase{"socks_with_spaces", enabled_proxy("  SOCKS ", "proxy.example", 1080), "socks5",
                 "proxy.example", "", "url:socks5://proxy.example:1080"},
        RuleCase{"https_kept_and_refused", enabled_proxy("HTTPS", "proxy.example", 3128), "https",
                 "proxy.example", "Proxy türü yalnızca SOCKS5 veya HTTP olabilir",
                 "Desteklenmeyen proxy türü"},
        RuleCase{"empty_scheme_defaults", enabled_proxy("", " proxy.example\t", 1080), "socks5",
                 "proxy.example", "", "url:socks5://proxy.example:1080"},
        RuleCase{"http", enabled_proxy("Http", "10.1.2.3", 8080), "http", "10.1.2.3", "",
                 "url:http://10.1.2.3:8080"},
        RuleCase{"bare_ipv6_bracketed", enabled_proxy("socks5", "::1", 1080), "socks5", "::1", "",
                 "url:socks5://[::1]:1080"},
        RuleCase{"bracketed_ipv6_unchanged", enabled_proxy("socks5", "[::1]", 1080), "socks5", "[::1]", "",
                 "url:socks5://[::1]:1080"},
        RuleCase{"host_with_port_fails_to_parse", enabled_proxy("socks5", "10.0.0.1:8080", 1080), "socks5",
                 "10.0.0.1:8080", "Proxy adresi ayrıştırılamadı", "Proxy adresi ayrıştırılamadı"},
        RuleCase{"enabled_port_zero", enabled_proxy("socks5", "proxy.example", 0), "socks5", "proxy.example",
                 "Proxy portu 1-65535 arasında olmalıdır", "Sunucu ve port gerekli"},
        RuleCase{"disabled_empty", disabled(enabled_proxy("", "", 0)), "socks5", "", "", "none"},
        RuleCase{"disabled_invalid_is_valid", disabled(enabled_proxy("ftp", "a b", 0)), "ftp", "a b", "",
                 "none"},
        RuleCase{"empty_host", enabled_proxy("socks5", "   ", 1080), "socks5", "",
                 "Proxy sunucu adresi geçersiz", "Sunucu ve port gerekli"},
        RuleCase{"host_with_inner_space", enabled_proxy("socks5", "a b", 1080), "socks5", "a b",
                 "Proxy sunucu adresi geçersiz", ""},
        RuleCase{"host_with_no_break_space", enabled_proxy("socks5", "a\u00a0b", 1080), "socks5", "a\u00a0b",
                 "Proxy sunucu adresi geçersiz", ""},
        RuleCase{"host_with_c1_control", enabled_proxy("socks5", "a\u0085b", 1080), "socks5", "a\u0085b",
                 "Proxy sunucu adresi geçersiz", ""},
        RuleCase{"host_with_at", enabled_proxy("socks5", "user@host", 1080), "socks5", "user@host",
                 "Proxy sunucu adresi geçersiz", ""},
        RuleCase{"host_with_path", enabled_proxy("http", "host/x", 1080), "http", "host/x",
                 "Proxy sunucu adresi geçersiz", ""},
        RuleCase{"password_without_user_not_in_url",
                 with_credentials(enabled_proxy("socks5", "proxy.example", 1080), "", "secret"), "socks5",
                 "proxy.example", "", "url:socks5://proxy.example:1080"},
        RuleCase{"credentials_percent_encoded",
                 with_credentials(enabled_proxy("http", "proxy.example", 3128), " us@er ", "p:w/ş%"), "http",
                 "proxy.example", "", "url:http://%20us%40er%20:p%3Aw%2F%C5%9F%25@proxy.example:3128"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(ProxyCodec, DecodesMembersAndRefusesBadRecords) {
    bool had_password = true;
    auto minimal = decode_proxy_config(R"({"enabled":true,"extra":[1,2]})", &had_password);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(
        minimal.value(),
        (ProxyConfig{
            .enabled = true, .scheme = "socks5", .host = "", .port = 0, .username = "", .password = ""}));
    EXPECT_FALSE(had_password);

    for (const char* bad : {"", "null", "[]", R"({"scheme":"http"})", R"({"enabled":"yes"})",
                            R"({"enabled":true,"port":65536})", R"({"enabled":true,"port":-1})",
                            R"({"enabled":true,"port":80.5})", R"({"enabled":true,"host":null})",
                            R"({"enabled":true,"password":7})", "{\"enabled\":true,\"host\":\"\xff\"}"}) {
        EXPECT_FALSE(decode_proxy_config(bad)) << bad;
    }
}

TEST(ProxyCodec, EncodesPrettyInRecordOrder) {
    const ProxyConfig config{
        .enabled = true, .scheme = "http", .host = "::1", .port = 3128, .username = "u", .password = "p"};
    EXPECT_EQ(encode_proxy_config(config, false).value(),
              "{\n  \"enabled\": true,\n  \"scheme\": \"http\",\n  \"host\": \"::1\",\n  \"port\": 3128,\n"
              "  \"username\": \"u\"\n}");
    auto with_password = encode_proxy_config(config, true);
    EXPECT_EQ(decode_proxy_config(with_password.value()).value(), config);
    ProxyConfig broken = config;
    broken.host = "\xff";
    EXPECT_FALSE(encode_proxy_config(broken, false));
}

class FakePasswords final : public PasswordSlot {
  public:
    Result<std::string> read() override {
        ++reads;
        if (failing) return Error{"store down"};
        return stored;
    }
    Result<void> write(const std::string& password) override {
        if (failing) return Error{"store refused"};
        stored = password;
        ++writes;
        return {};
    }
    std::string stored;
    bool failing = false;
    int writes = 0;
    int reads = 0;
};

class ProxyStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("zelk-proxy-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path file() const { return base_ / "app.brontavel.desktop" / "proxy.json"; }
    void write_file(const std::string& text) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string read_file() const {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path base_;
    FakePasswords passwords_;
};

TEST_F(ProxyStoreTest, UnreadableFilesGiveTheEmptyRecord) {
    ProxyStore store(base_, passwords_);
    EXPECT_EQ(store.load_config(), ProxyConfig{});  // no file yet
    for (const char* text : {"", "not json", R"({"scheme":"http","host":"h","port":1})", "[true]"}) {
        write_file(text);
        EXPECT_EQ(store.load_config(), ProxyConfig{}) << text;
        EXPECT_EQ(store.load_proxy_url(), std::nullopt);
    }
    EXPECT_EQ(ProxyStore(fs::path(), passwords_).load_config(), ProxyConfig{});
}

TEST_F(ProxyStoreTest, SaveWritesOwnerOnlyFileAndKeepsPasswordInSecretStore) {
    ProxyStore store(base_, passwords_);
    ProxyConfig config = enabled_proxy(" SOCKS ", " ::1 ", 1080);
    config.username = "me";
    config.password = "pw";
    auto saved = store.set_proxy_settings(config);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved.value().scheme, "socks5");
    EXPECT_EQ(saved.value().host, "::1");
    EXPECT_EQ(read_file(), encode_proxy_config(saved.value(), false).value());
    EXPECT_EQ(read_file().find("pw"), std::string::npos);
    EXPECT_EQ(passwords_.stored, "pw");
    EXPECT_FALSE(fs::exists(file().parent_path() / "proxy.json.tmp"));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(store.load_config(), saved.value());
    EXPECT_EQ(store.load_proxy_url(), "socks5://me:pw@[::1]:1080");

    // A disabled record with no host and port 0 is stored, and the empty password removes the item.
    auto off = store.set_proxy_settings(ProxyConfig{});
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(passwords_.stored, "");
    EXPECT_EQ(store.load_proxy_url(), std::nullopt);
}

TEST_F(ProxyStoreTest, FailedSavesLeaveThePreviousFile) {
    ProxyStore store(base_, passwords_);
    ASSERT_TRUE(store.set_proxy_settings(enabled_proxy("http", "old.example", 3128)));
    const std::string before = read_file();

    auto invalid = store.set_proxy_settings(enabled_proxy("https", "new.example", 3128));
    EXPECT_EQ(invalid.error(), "Proxy türü yalnızca SOCKS5 veya HTTP olabilir");

    passwords_.failing = true;
    auto refused =
        store.set_proxy_settings(with_credentials(enabled_proxy("http", "new.example", 3128), "u", "pw"));
    EXPECT_FALSE(refused);
    passwords_.failing = false;

    // The temporary file cannot be created: a directory sits in its place.
    fs::create_directories(file().parent_path() / "proxy.json.tmp" / "x");
    auto unwritable = store.set_proxy_settings(enabled_proxy("http", "new.example", 3128));
    EXPECT_TRUE(unwritable.error().starts_with("Proxy ayarı yazılamadı: ")) << unwritable.error();
    EXPECT_EQ(read_file(), before);
    fs::remove_all(file().parent_path() / "proxy.json.tmp");

    // The rename fails: the target is a non-empty directory; the temporary file is cleaned up.
    fs::remove(file());
    fs::create_directories(file() / "x");
    auto unrenamed = store.set_proxy_settings(enabled_proxy("http", "new.example", 3128));
    EXPECT_TRUE(unrenamed.error().starts_with("Proxy ayarı kaydedilemedi: ")) << unrenamed.error();
    EXPECT_FALSE(fs::exists(file().parent_path() / "proxy.json.tmp"));
}

TEST_F(ProxyStoreTest, ConfigurationDirectoryErrors) {
    auto unknown = ProxyStore(fs::path(), passwords_).set_proxy_settings(ProxyConfig{});
    EXPECT_TRUE(unknown.error().starts_with("Yapılandırma dizini bulunamadı: ")) << unknown.error();

    std::ofstream(base_ / "plain-file") << "x";
    auto blocked = ProxyStore(base_ / "plain-file", passwords_).set_proxy_settings(ProxyConfig{});
    EXPECT_TRUE(blocked.error().starts_with("Yapılandırma dizini oluşturulamadı: ")) << blocked.error();
}

TEST_F(ProxyStoreTest, LegacyClearTextPasswordMovesToSecretStoreAtLoad) {
    write_file(
        R"({"enabled":true,"scheme":"SOCKS","host":"h.example","port":1080,"username":"u","password":"old"})");
    ProxyStore store(base_, passwords_);

    passwords_.failing = true;  // the store is down: the file keeps the password, the load still has it
    EXPECT_EQ(store.load_config().password, "old");
    EXPECT_NE(read_file().find("old"), std::string::npos);

    passwords_.failing = false;
    const ProxyConfig loaded = store.load_config();
    EXPECT_EQ(loaded.password, "old");
    EXPECT_EQ(loaded.scheme, "socks5");
    EXPECT_EQ(passwords_.stored, "old");
    EXPECT_EQ(read_file().find("password"), std::string::npos);
    EXPECT_EQ(store.load_config(), loaded);  // now read from the secret store
}

TEST_F(ProxyStoreTest, OnlyARecordWithAPasswordNeedsTheSecretStore) {
    struct Case {
        const char* name;
        ProxyConfig config;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"enabled, no credentials", enabled_proxy("http", "p.example", 3128), true},
        {"enabled, user name only", with_credentials(enabled_proxy("http", "p.example", 3128), "me", ""),
         true},
        {"switched off", ProxyConfig{}, true},
        {"with a password", with_credentials(enabled_proxy("http", "p.example", 3128), "me", "pw"), false},
        {"switched off, password kept", with_credentials(ProxyConfig{}, "", "pw"), false},
    };
    ProxyStore store(base_, passwords_);
    passwords_.failing = true;
    for (const auto& c : cases) {
        fs::remove_all(file().parent_path());
        auto saved = store.set_proxy_settings(c.config);
        EXPECT_EQ(saved.ok(), c.saved) << c.name;
        EXPECT_EQ(fs::exists(file()), c.saved) << c.name;
        if (!c.saved) {
            EXPECT_EQ(saved.error(), std::string(kPasswordNotStored) + "store refused") << c.name;
        }
    }
}

TEST_F(ProxyStoreTest, StartUpReadsThePasswordOnlyWhenTheUrlCarriesIt) {
    passwords_.stored = "pw";
    ProxyStore store(base_, passwords_);
    struct Case {
        const char* file;
        std::optional<std::string> url;
        int reads;
    };
    const std::vector<Case> cases = {
        {R"({"enabled":false,"host":"p.example","port":3128,"username":"me"})", std::nullopt, 0},
        {R"({"enabled":true,"scheme":"http","host":"p.example","port":3128})", "http://p.example:3128", 0},
        {R"({"enabled":true,"scheme":"http","host":"p.example","port":3128,"username":"me"})",
         "http://me:pw@p.example:3128", 1},
    };
    for (const auto& c : cases) {
        write_file(c.file);
        passwords_.reads = 0;
        EXPECT_EQ(store.load_proxy_url(), c.url) << c.file;
        EXPECT_EQ(passwords_.reads, c.reads) << c.file;
    }
}

TEST_F(ProxyStoreTest, StoredInvalidRecordIsShownButNotApplied) {
    write_file(R"({"enabled":true,"scheme":"https","host":"h.example","port":3128})");
    ProxyStore store(base_, passwords_);
    EXPECT_EQ(store.load_config().scheme, "https");
    EXPECT_EQ(store.load_proxy_url(), std::nullopt);
}

}  // namespace
}  // namespace zelk
