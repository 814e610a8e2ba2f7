/*
 * Checks how request paths resolve to entries of a stored-file table, how percent escapes decode,
 * how content types are chosen and how entries are served, all against tables built in memory.
 * Fixture sorts the given files, compresses each with Brotli and keeps the path strings and
 * compressed bytes in deques, so every StoredFile can point into them for as long as the fixture
 * lives. Tests read through table(), which is built from the current entries. Any edit made
 * through entries() before a lookup, such as added hashes or damaged bytes, is therefore what the
 * lookup sees.
 */
#include "stored_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace zelk {
namespace {

// A small table built the way the build step builds the real one: compressed, sorted by path.
using Files = std::vector<std::pair<std::string, std::string>>;

class Fixture {
  public:
    explicit Fixture(Files files) {
        // Sorting the pairs orders them by path first, which gives the path order the comment
        // above describes.
        std::sort(files.begin(), files.end());
        for (auto& [path, content] : files) {
            // The buffer starts at the encoder's worst-case bound plus extra room.
            // BrotliEncoderCompress reads the room available from size and writes back the count
            // of bytes it used, so resizing to size afterwards trims the string to the compressed
            // stream.
            std::string compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
            std::size_t size = compressed.size();
            EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                              BROTLI_MODE_GENERIC, content.size(),
                                              reinterpret_cast<const uint8_t*>(content.data()), &size,
                                              reinterpret_cast<uint8_t*>(compressed.data())));
            compressed.resize(size);
            // push_back on a deque leaves existing elements where they are, so the path and bytes
            // viewed by earlier entries stay valid as later files are added. back() is the element
            // just stored.
            paths_.push_back(path);
            blobs_.push_back(std::move(compressed));
            // size holds the uncompressed length. The damaged-bytes test shows that serving fails
            // when this does not match the decoded output. Both hash lists start empty and tests
            // fill them through entries().
            entries_.push_back(StoredFile{.path = paths_.back(),
                                          .brotli = blobs_.back(),
                                          .size = content.size(),
                                          .script_hashes = {},
                                          .style_hashes = {}});
        }
    }
    Fixture(const Fixture&) = delete;  // the entries point into this object
    Fixture& operator=(const Fixture&) = delete;

    StoredFileTable table() const { return entries_; }
    std::vector<StoredFile>& entries() { return entries_; }

  private:
    std::deque<std::string> paths_;  // stable addresses for the views
    std::deque<std::string> blobs_;
    std::vector<StoredFile> entries_;
};

Files client_files() {
    return Files({
        {"index.html", "<!doctype html><title>Zelk</title>"},
        {"assets/app.js", "console.log(1)"},
        {"assets/app.css", "body{}"},
        {"legal.html", "<p>legal</p>"},
        {"docs/index.html", "<p>docs</p>"},
        {"stickers/g\xc3\xbcl.webp", "RIFF0000WEBP"},
        {"sounds/incoming ring.wav", "RIFF\x24\x00\x00\x00WAVEfmt "},
        {"a%zz", "literal percent"},
    });
}

TEST(StoredFileLookup, ResolvesRequestPathsWithinTheTable) {
    const Fixture files(client_files());
    // The cases expect a request to be percent-decoded and stripped of its leading "/" and of one
    // trailing "/". It is then tried as written, with ".html" added and with "/index.html" added,
    // and index.html answers anything else. Decoded ".." steps, doubled or encoded slashes and an
    // embedded NUL never name an entry, so those requests get index.html.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/app.js", "assets/app.js"},
        {"/assets/app.js/", "assets/app.js"},  // one trailing "/" is dropped
        {"/assets/app.js//", "index.html"},    // but only one
        {"/web/chats/123", "index.html"},      // client route
        {"/assets/", "index.html"},            // neither "assets", "assets.html" nor "assets/index.html"
        {"/legal", "legal.html"},              // ".html" fallback
        {"/docs", "docs/index.html"},          // "/index.html" fallback
        {"/docs/", "docs/index.html"},
        {"/%61ssets/app.js", "assets/app.js"},  // percent-encoded names
        {"/stickers/g%C3%BCl.webp", "stickers/g\xc3\xbcl.webp"},
        {"/sounds/incoming%20ring.wav", "sounds/incoming ring.wav"},
        {"/a%zz", "a%zz"},  // a stray "%" stays literal
        {"/a%25zz", "a%zz"},
        {"/../index.html", "index.html"},
        {"/../../etc/passwd", "index.html"},
        {"/assets/../../etc/passwd", "index.html"},
        {"/assets/..%2F..%2Fetc%2Fpasswd", "index.html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "index.html"},
        {"/%2Fetc%2Fpasswd", "index.html"},
        {"//etc/passwd", "index.html"},
        {"/assets%2Fapp.js", "assets/app.js"},  // an encoded slash still only names table entries
        {"/assets/app.js%00.html", "index.html"},
    };
    for (const auto& [request, expected] : cases) {
        const StoredFile* file = find_stored_file(files.table(), request);
        ASSERT_NE(file, nullptr) << request;
        EXPECT_EQ(file->path, expected) << request;
    }
}

// With no index.html there is nothing to fall back to: the root and client routes find no entry,
// and serving reports "asset not found" instead of a page.
TEST(StoredFileLookup, WithoutIndexOnlyExistingFilesAreServed) {
    Fixture files(Files{{"assets/app.js", "x"}});
    EXPECT_NE(find_stored_file(files.table(), "/assets/app.js"), nullptr);
    EXPECT_EQ(find_stored_file(files.table(), "/"), nullptr);
    const auto served = serve_stored_file(files.table(), "/web/chats/1", {});
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "asset not found");
}

// Only a "%" followed by two hex digits, in either case, is decoded. A lone "%", a single digit or
// a non-hex digit stays as written, "%2f" becomes a real "/", and a three-byte UTF-8 sequence is
// rebuilt byte by byte.
TEST(StoredFileLookup, PercentDecoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"}, {"%41%4a%4A", "AJJ"}, {"%", "%"},   {"%4", "%4"},
        {"%g1", "%g1"},   {"100%", "100%"},     {"%2f", "/"}, {"%E2%80%A6", "\xe2\x80\xa6"},
    };
    for (const auto& [encoded, decoded] : cases) EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(StoredFileContentType, SignatureFirstThenExtension) {
    const std::string png = "\x89PNG\r\n\x1a\n rest";
    const std::string jpeg = "\xff\xd8\xff\xe0 rest";
    // Built with an explicit length because the literal holds NUL bytes, and the const char*
    // constructor would stop at the first one. 16 covers "RIFF", four size bytes, "WAVE" and "fmt
    // ".
    const std::string wav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    const std::string avi =
        "RIFF\x24\x00\x00\x00"
        "AVI LIST";
    // Known signatures win over the name, so PNG bytes under .jpg are image/png and WAVE bytes are
    // audio/wav even as .bin. Without a signature the extension of the last path component
    // decides, and an unknown one gives application/octet-stream. A .png whose bytes stop inside
    // the signature also gets octet-stream, so that extension alone does not give image/png.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"icons/icon-256.png", png, "image/png"},
        {"photo.jpg", png, "image/png"},  // the content decides
        {"photo", jpeg, "image/jpeg"},
        {"sounds/ring.wav", wav, "audio/wav"},
        {"sounds/ring.bin", wav, "audio/wav"},
        {"clip.avi", avi, "application/octet-stream"},
        {"assets/app.css", "", "text/css"},
        {"index.html", "", "text/html"},
        {"assets/app.js", "", "text/javascript"},
        {"assets/worker.mjs", "", "text/javascript"},
        {"i18n/packs.json", "", "application/json"},
        {"icons/icon.svg", "", "image/svg+xml"},
        {"robots.txt", "", "text/plain"},
        {"favicon.ico", "", "image/vnd.microsoft.icon"},
        {"fonts/inter.woff2", "", "font/woff2"},
        {"stickers/smile.webp", "RIFF0000WEBP", "image/webp"},
        {"assets/codec.wasm", "", "application/wasm"},
        {"manifest.webmanifest", "", "application/manifest+json"},
        {"LICENSE", "", "application/octet-stream"},
        {"v1.2/LICENSE", "", "application/octet-stream"},  // a dot in a folder name is no extension
        {"data.unknown", "", "application/octet-stream"},
        {"short.png", "\x89PN", "application/octet-stream"},
    };
    for (const auto& [path, content, type] : cases) EXPECT_EQ(content_type_for(path, content), type) << path;
}

TEST(StoredFileServing, DecompressesAndAddsThePolicyToPagesOnly) {
    Fixture files(Files{{"index.html", "<p>start</p>"}, {"assets/app.js", "let x = 1;"}});
    constexpr std::string_view kScriptHashes[] = {"sha256-abc="};
    files.entries()[1].script_hashes = kScriptHashes;  // entries are sorted: index.html is second
    // Only the text/html reply carries a policy. Directives are joined with "; " in the given
    // order, and the page entry's script hash is appended to script-src in single quotes, giving
    // "script-src 'self' 'sha256-abc='". The script reply has no policy at all.
    const SecurityPolicy policy = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}};

    const auto page = serve_stored_file(files.table(), "/web/chats/123", policy);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page.value().body, "<p>start</p>");
    EXPECT_EQ(page.value().content_type, "text/html");
    EXPECT_EQ(page.value().content_security_policy, "default-src 'self'; script-src 'self' 'sha256-abc='");

    const auto script = serve_stored_file(files.table(), "/assets/app.js", policy);
    ASSERT_TRUE(script.ok());
    EXPECT_EQ(script.value().body, "let x = 1;");
    EXPECT_EQ(script.value().content_type, "text/javascript");
    EXPECT_FALSE(script.value().content_security_policy.has_value());
}

// Serving must fail rather than return a page in two ways: when the bytes are not a Brotli stream,
// and when the stream decodes cleanly to 12 bytes but the entry claims 13.
TEST(StoredFileServing, DamagedBytesAreAnErrorNotAPage) {
    Fixture garbled(Files{{"index.html", "<p>start</p>"}});
    garbled.entries()[0].brotli = "not brotli";
    EXPECT_FALSE(serve_stored_file(garbled.table(), "/", {}).ok());
    Fixture truncated(Files{{"index.html", "<p>start</p>"}});
    truncated.entries()[0].size += 1;  // a size that does not match what the bytes decode to
    EXPECT_FALSE(serve_stored_file(truncated.table(), "/", {}).ok());
}

}  // namespace
}  // namespace zelk
