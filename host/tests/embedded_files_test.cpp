// The build step's output for a small fixture client, compiled in as the real table is.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stored_files.h"

namespace zelk {
namespace {

std::string fixture_bytes(const std::string& path) {
    std::ifstream in(std::string(ZELK_FIXTURE_WEB_DIR) + "/" + path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(EmbeddedFiles, EveryFileIsStoredSortedAndRoundTrips) {
    const std::vector<std::string> expected = {"assets/app.js", "g\xc3\xbcl.txt", "index.html", "read me.txt",
                                               "sounds/ring.wav"};
    const StoredFileTable table = stored_files();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].path, expected[i]);
        const auto bytes = decompress(table[i]);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(bytes.value(), fixture_bytes(expected[i])) << expected[i];
        EXPECT_LT(table[i].brotli.size(), table[i].size + 8) << expected[i];
    }
}

TEST(EmbeddedFiles, InlineScriptAndStyleHashesOfPages) {
    const StoredFile* page = find_exact(stored_files(), "index.html");
    ASSERT_NE(page, nullptr);
    // External and commented-out scripts have no hash; the module script does.
    const std::vector<std::string_view> scripts(page->script_hashes.begin(), page->script_hashes.end());
    const std::vector<std::string_view> styles(page->style_hashes.begin(), page->style_hashes.end());
    EXPECT_EQ(scripts,
              (std::vector<std::string_view>{"sha256-zoVSi18jtsR7IKR3l6ObXCdaKf30QeIkXK8uzVa0DqY=",
                                             "sha256-5O96P7H9KwKQjQ/MUUUN7DmlqoEpas5GpPuPDv4kYQY="}));
    EXPECT_EQ(styles, (std::vector<std::string_view>{"sha256-mX+s7KJgWpgxJola85xdpAFPBQaV091gzM2oPjgTW2w="}));

    const auto served =
        serve_stored_file(stored_files(), "/", {{"script-src", {"'self'"}}, {"style-src", {}}});
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.value().content_security_policy,
              "script-src 'self' 'sha256-zoVSi18jtsR7IKR3l6ObXCdaKf30QeIkXK8uzVa0DqY=' "
              "'sha256-5O96P7H9KwKQjQ/MUUUN7DmlqoEpas5GpPuPDv4kYQY='; "
              "style-src 'sha256-mX+s7KJgWpgxJola85xdpAFPBQaV091gzM2oPjgTW2w='");
    EXPECT_TRUE(find_exact(stored_files(), "assets/app.js")->script_hashes.empty());
}

TEST(EmbeddedFiles, NamesNeedingEncodingAreServed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/g%C3%BCl.txt", "text/plain"}, {"/read%20me.txt", "text/plain"}, {"/sounds/ring.wav", "audio/wav"}};
    for (const auto& [request, type] : cases) {
        const auto served = serve_stored_file(stored_files(), request, {});
        ASSERT_TRUE(served.ok()) << request;
        EXPECT_EQ(served.value().content_type, type) << request;
    }
}

}  // namespace
}  // namespace zelk
