#include "navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

struct UrlCase {
    std::string url;
    bool expected;
};

TEST(Navigation, MainFrameTable) {
    const std::vector<UrlCase> cases = {
        {"zelk-app://localhost/index.html", true},
        {"zelk-app://localhost/web/chats/123?x=1#y", true},
        {"zelk-app://elsewhere/", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"http://zelk-app.localhost/", false},
        {"https://zelk-app.localhost:8443/deep/path?q", false},
        {"http://ZELK-APP.localhost/", false},
        {"http://zelk-app.localhost.evil.example/", false},
        {"http://zelk-app.localhostx/", false},
        {"http://evil.example/?zelk-app.localhost", false},
        {"http://user@evil.example/", false},
        {"https://127.0.0.1:8787/v1/", false},  // the service origin opens outside
        {"https://www.google.com/recaptcha/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:alert(1)", false},
        {"blob:zelk-app://localhost/1234", false},
        {"mailto:a@b.example", false},
        {"tel:123", false},
        {"", false},
        {"no scheme at all", false},
        {"://x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_navigation(c.url), c.expected) << c.url;
}

TEST(Navigation, FramesOnlyReachFrameSourceOrigins) {
    const PolicyOrigins origins{.service = "https://service.example",
                                .call_server = "https://calls.example",
                                .google_scripts = "https://www.google.com",
                                .google_static = "https://www.gstatic.com",
                                .identity_toolkit = "https://identitytoolkit.googleapis.com",
                                .font_styles = "https://fonts.googleapis.com",
                                .font_files = "https://fonts.gstatic.com",
                                .stun = {"https://stun.example:19302", "https://stun1.example:19302"}};
    const auto frame_origins = frame_source_origins(security_policy_for(origins));
    EXPECT_EQ(frame_origins, (std::vector<std::string>{"https://service.example", "https://www.google.com",
                                                       "https://www.gstatic.com"}));

    const std::vector<UrlCase> cases = {
        {"https://www.google.com/recaptcha/api2/anchor?k=1", true},
        {"https://www.google.com:443/x", true},
        {"https://WWW.GSTATIC.COM/x", true},
        {"https://service.example/v1/page", true},
        {"about:blank", true},
        {"http://www.google.com/", false},  // other scheme, other origin
        {"https://www.google.com:8443/", false},
        {"https://evil.www.google.com/", false},
        {"https://calls.example/", false},
        {"zelk-app://localhost/index.html", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed_subframe_navigation(c.url, frame_origins), c.expected) << c.url;
    }
}

TEST(Navigation, LinkOpenerPattern) {
    const std::vector<UrlCase> cases = {
        {"https://example.org", true},
        {"http://x.y", true},
        {"https://ç.example", true},
        {"mailto:someone@example.org", true},
        {"tel:+905551112233", false},  // "+" is not a word character
        {"tel:05551112233", true},
        {"https://a", false},  // one word character and nothing after it
        {"https://ab", true},
        {"https:///etc", false},
        {"https://", false},
        {"HTTPS://example.org", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,x", false},
        {"ftp://example.org", false},
        {" https://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(link_opener_accepts(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace zelk
