/*
 * Tests the program's command table end to end through dispatch, with fakes for the password slot
 * and the host services. The fixture records each service body that runs in ran_, so a test can
 * check both the wire reply and that refused requests reach no body. Keyring jobs run inline
 * unless held, which lets a test see that secret-store commands answer only after their job has
 * run. Separate tests check the wire escaping of replies and the markup escaping for
 * notifications.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "notify.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

// Keeps the password in memory; reads always succeed and return the last written value.
class MemoryPasswords final : public PasswordSlot {
  public:
    Result<std::string> read() override { return stored; }
    Result<void> write(const std::string& password) override {
        stored = password;
        return {};
    }
    std::string stored;
};

// The program's commands over fakes that record which bodies ran.
class CommandsTest : public testing::Test {
  protected:
    // The base folder carries the process id, so concurrent test processes do not share files; it
    // is cleared before use and removed afterwards.
    CommandsTest()
        : base_(fs::temp_directory_path() / ("zelk-bridge-" + std::to_string(::getpid()))),
          store_(base_, passwords_) {
        fs::remove_all(base_);
        HostServices services;
        services.proxy = &store_;
        services.vault_secret = [this]() -> Result<std::string> {
            ran_.push_back("vault_secret");
            return vault_reply_;
        };
        services.keyring_job = [this](std::function<void()> job) {
            // When held, jobs are queued instead of run, so no reply can be sent until the test
            // runs them.
            if (hold_keyring_jobs_) {
                held_keyring_jobs_.push_back(std::move(job));
            } else {
                job();
            }
        };
        services.notify_incoming_call = [this](std::string title, std::string body, Responder respond) {
            ran_.push_back("notify:" + title + "|" + body);
            respond(BridgeReply::null());
        };
        services.restart = [this] { ran_.push_back("restart"); };
        services.open_url = [this](const std::string& url) -> Result<void> {
            ran_.push_back("open:" + url);
            return {};
        };
        services.show_window = [this] { ran_.push_back("show"); };
        services.focus_window = [this] { ran_.push_back("focus"); };
        table_ = program_commands(services);
    }
    ~CommandsTest() override { fs::remove_all(base_); }

    // The wire reply, or "<no reply>" when the command never answered.
    std::string call(const std::string& request) {
        std::optional<std::string> wire;
        // The responder flags a second answer; a command that never answers yields the marker
        // string instead.
        table_.dispatch(request, [&wire](BridgeReply reply) {
            EXPECT_FALSE(wire.has_value()) << "answered twice";
            wire = reply.to_wire();
        });
        return wire.value_or("<no reply>");
    }

    // The exact wire text of a failure, so refusals are compared byte for byte.
    static std::string error_wire(std::string_view text) {
        return BridgeReply::failure(std::string(text)).to_wire();
    }

    fs::path base_;
    MemoryPasswords passwords_;
    ProxyStore store_;
    CommandTable table_;
    std::vector<std::string> ran_;
    bool hold_keyring_jobs_ = false;
    std::vector<std::function<void()>> held_keyring_jobs_;
    Result<std::string> vault_reply_ = std::string("c2VjcmV0");
};

TEST_F(CommandsTest, EachCommandAnswersWithItsReplyShape) {
    // The same command answers the same whether args is absent or an empty object; the second call
    // shows a service error passed through as the failure text.
    EXPECT_EQ(call(R"({"command":"vault_secret"})"), R"({"ok":true,"value":"c2VjcmV0"})");
    vault_reply_ = Error{"anahtarlık kaydı bozuk"};
    EXPECT_EQ(call(R"({"command":"vault_secret","args":{}})"),
              R"({"ok":false,"error":"anahtarlık kaydı bozuk"})");

    // Before any save, the settings read back as disabled with empty fields and port 0.
    EXPECT_EQ(call(R"({"command":"get_proxy_settings"})"),
              R"({"ok":true,"value":{
  "enabled": false,
  "scheme": "",
  "host": "",
  "port": 0,
  "username": "",
  "password": ""
}})");

    // The scheme " SOCKS " is trimmed and normalized to socks5. The password lands in the password
    // slot and the host in the store.
    const std::string saved = call(
        R"({"command":"set_proxy_settings","args":{"config":{"enabled":true,"scheme":" SOCKS ","host":"::1","port":1080,"password":"pw"}}})");
    EXPECT_NE(saved.find(R"("scheme": "socks5")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("password": "pw")"), std::string::npos) << saved;
    EXPECT_EQ(passwords_.stored, "pw");
    EXPECT_EQ(store_.load_config().host, "::1");

    // Schemes other than SOCKS5 and HTTP are refused with a fixed message.
    EXPECT_EQ(
        call(
            R"({"command":"set_proxy_settings","args":{"config":{"enabled":true,"scheme":"https","host":"h","port":1}}})"),
        error_wire("Proxy türü yalnızca SOCKS5 veya HTTP olabilir"));

    EXPECT_EQ(call(R"({"command":"notify_incoming_call","args":{"title":"","body":""}})"),
              R"({"ok":true,"value":null})");
    // The restart command sends no reply, because its service ends the program.
    EXPECT_EQ(call(R"({"command":"restart_for_proxy"})"), "<no reply>");
    // vault_secret appears twice because the failing call ran its body too. The restart with no
    // reply still ran.
    EXPECT_EQ(ran_, (std::vector<std::string>{"vault_secret", "vault_secret", "notify:|", "restart"}));
}

TEST_F(CommandsTest, SecretStoreCommandsAnswerOnlyWhenTheirJobEnds) {
    hold_keyring_jobs_ = true;
    const std::vector<std::string> requests = {
        R"({"command":"vault_secret"})",
        R"({"command":"get_proxy_settings"})",
        R"({"command":"set_proxy_settings","args":{"config":{"enabled":false}}})",
    };
    std::vector<std::optional<std::string>> replies(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        table_.dispatch(requests[i], [&replies, i](BridgeReply reply) { replies[i] = reply.to_wire(); });
    }
    // Every secret-store command queued a job; none answered and no service ran before the jobs.
    ASSERT_EQ(held_keyring_jobs_.size(), requests.size())
        << "every secret-store command waits off the caller";
    for (const auto& reply : replies) EXPECT_FALSE(reply.has_value());
    EXPECT_TRUE(ran_.empty());
    // Running the held jobs releases each reply in turn.
    for (auto& job : held_keyring_jobs_) job();
    EXPECT_EQ(replies[0], R"({"ok":true,"value":"c2VjcmV0"})");
    EXPECT_TRUE(replies[1].has_value() && replies[1]->starts_with(R"({"ok":true,"value":{)")) << *replies[1];
    EXPECT_TRUE(replies[2].has_value() && replies[2]->starts_with(R"({"ok":true,"value":{)")) << *replies[2];
}

TEST_F(CommandsTest, BridgeRefusesBeforeAnyBodyRuns) {
    struct Refusal {
        std::string request;
        std::string error;
    };
    // Command names must match exactly, so case, a trailing space, an embedded NUL and an
    // unregistered name are all unknown. Missing or wrongly typed arguments name the failing
    // argument. A request that is not an object, is empty, or is padded past 300 KiB (307200
    // spaces) is invalid.
    const std::vector<Refusal> refusals = {
        {R"({"command":"Vault_secret"})", "Bilinmeyen komut: Vault_secret"},
        {R"({"command":"VAULT_SECRET"})", "Bilinmeyen komut: VAULT_SECRET"},
        {"{\"command\":\"vault_secret\\u0000\"}", std::string("Bilinmeyen komut: vault_secret") + '\0'},
        {R"({"command":"vault_secret "})", "Bilinmeyen komut: vault_secret "},
        {R"({"command":"window.close"})", "Bilinmeyen komut: window.close"},
        {R"({"command":"set_proxy_settings"})", "Geçersiz ya da eksik bağımsız değişken: config"},
        {R"({"command":"set_proxy_settings","args":{}})", "Geçersiz ya da eksik bağımsız değişken: config"},
        {R"({"command":"set_proxy_settings","args":{"config":{"host":"h"}}})",
         "Geçersiz ya da eksik bağımsız değişken: config"},
        {R"({"command":"set_proxy_settings","args":{"config":"{\"enabled\":true}"}})",
         "Geçersiz ya da eksik bağımsız değişken: config"},
        {R"({"command":"notify_incoming_call","args":{"title":"t"}})",
         "Geçersiz ya da eksik bağımsız değişken: body"},
        {R"({"command":"notify_incoming_call","args":{"title":1,"body":""}})",
         "Geçersiz ya da eksik bağımsız değişken: title"},
        {R"({"command":"vault_secret","args":[]})", "Geçersiz ya da eksik bağımsız değişken: args"},
        {R"({"command":7})", "Geçersiz komut isteği"},
        {R"({"args":{}})", "Geçersiz komut isteği"},
        {R"(["vault_secret"])", "Geçersiz komut isteği"},
        {"not json", "Geçersiz komut isteği"},
        {"", "Geçersiz komut isteği"},
        {std::string(300 * 1024, ' ') + R"({"command":"vault_secret"})", "Geçersiz komut isteği"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(call(refusal.request), error_wire(refusal.error)) << refusal.request.substr(0, 80);
    }
    // No refused request ran a body or wrote the proxy settings file.
    EXPECT_TRUE(ran_.empty());
    EXPECT_FALSE(fs::exists(base_ / "app.brontavel.desktop" / "proxy.json"));
}

TEST_F(CommandsTest, LinkOpenerOpensOnlyAcceptedUrls) {
    EXPECT_EQ(call(R"({"command":"opener.open","args":{"url":"https://example.org/a"}})"),
              R"({"ok":true,"value":null})");
    // Script, file and the app's own scheme are refused; only the accepted https URL reached
    // open_url.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "zelk-app://localhost/"}) {
        const std::string request = std::string(R"({"command":"opener.open","args":{"url":")") + url + "\"}}";
        EXPECT_EQ(call(request), error_wire("Bu bağlantı açılamaz")) << url;
    }
    EXPECT_EQ(ran_, (std::vector<std::string>{"open:https://example.org/a"}));
}

TEST(BridgeReply, WireFormKeepsTextsExact) {
    // Quotes and backslashes are escaped, while non-ASCII text passes through as is.
    EXPECT_EQ(BridgeReply::text("a\"b\\ç").to_wire(), R"({"ok":true,"value":"a\"b\\ç"})");
    EXPECT_EQ(BridgeReply::failure("Proxy ayarı yazılamadı: \"x\"").to_wire(),
              R"({"ok":false,"error":"Proxy ayarı yazılamadı: \"x\""})");
}

TEST(Notify, MarkupIsEscaped) {
    // All five markup characters are escaped; an empty string stays empty.
    EXPECT_EQ(escape_markup(""), "");
    EXPECT_EQ(escape_markup("Ayşe <b>&</b> 'x' \"y\""),
              "Ayşe &lt;b&gt;&amp;&lt;/b&gt; &apos;x&apos; &quot;y&quot;");
}

}  // namespace
}  // namespace zelk
