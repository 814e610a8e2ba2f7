#include "content_policy.h"

#include <gtest/gtest.h>

#include "app_config.h"

namespace zelk {
namespace {

PolicyOrigins example_origins() {
    return PolicyOrigins{
        .service = "https://api.zelk.example",
        .call_server = "https://calls.zelk.example:7443",
        .google_scripts = "https://www.google.com",
        .google_static = "https://www.gstatic.com",
        .identity_toolkit = "https://identitytoolkit.googleapis.com",
        .font_styles = "https://fonts.googleapis.com",
        .font_files = "https://fonts.gstatic.com",
        .stun = {"https://stun.one.example", "https://stun.two.example:3478"},
    };
}

constexpr std::string_view kExpectedPolicy =
    "default-src 'self'; "
    "connect-src 'self' https://api.zelk.example wss://api.zelk.example https://calls.zelk.example:7443 "
    "wss://calls.zelk.example:7443 https://www.google.com/recaptcha/ https://identitytoolkit.googleapis.com "
    "https://stun.one.example https://stun.two.example:3478; "
    "img-src 'self' data: blob: https://api.zelk.example; "
    "media-src 'self' blob: https://api.zelk.example; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com data:; "
    "script-src 'self' https://www.google.com https://www.gstatic.com; "
    "frame-src https://api.zelk.example https://www.google.com https://www.gstatic.com; "
    "worker-src 'self'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'self'";

TEST(ContentPolicy, ExactTextOfTwelveDirectives) {
    const SecurityPolicy policy = security_policy_for(example_origins());
    EXPECT_EQ(policy.size(), 12U);
    EXPECT_EQ(policy_text(policy), kExpectedPolicy);
}

TEST(ContentPolicy, InlineHashesGoToScriptAndStyleSources) {
    constexpr std::string_view kScripts[] = {"sha256-one=", "sha256-two="};
    constexpr std::string_view kStyles[] = {"sha256-css="};
    const std::string text = policy_text(security_policy_for(example_origins()), kScripts, kStyles);
    EXPECT_NE(text.find("; script-src 'self' https://www.google.com https://www.gstatic.com 'sha256-one=' "
                        "'sha256-two='; frame-src "),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com 'sha256-css='; font-src "),
        std::string::npos)
        << text;
    // Nothing else changes.
    std::string without = text;
    for (const std::string_view hash : {" 'sha256-one='", " 'sha256-two='", " 'sha256-css='"}) {
        without.erase(without.find(hash), hash.size());
    }
    EXPECT_EQ(without, kExpectedPolicy);
}

TEST(ContentPolicy, SocketOrigins) {
    EXPECT_EQ(socket_origin("https://api.example"), "wss://api.example");
    EXPECT_EQ(socket_origin("http://127.0.0.1:8787"), "ws://127.0.0.1:8787");
}

TEST(AppConfig, PolicyAndUpdaterFollowTheBuildSettings) {
    BuildSettings settings{.origins = example_origins(), .updater_public_key = "RWQkey"};
    settings.origins.service = "https://api.zelk.example/";  // a trailing "/" would break origin matching
    const AppConfig config = make_app_config(settings);
    EXPECT_EQ(policy_text(config.security_policy), kExpectedPolicy);
    EXPECT_EQ(config.updater.endpoint, "https://api.zelk.example/releases/desktop-latest.json");
    EXPECT_EQ(config.updater.current_version, "1.1.73");
    ASSERT_EQ(config.windows.size(), 1U);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_EQ(app_url(config.windows[0].start_page), "zelk-app://localhost/index.html");
}

}  // namespace
}  // namespace zelk
