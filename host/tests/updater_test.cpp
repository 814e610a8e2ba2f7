#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app_link.h"
#include "minisign.h"
#include "update_install.h"
#include "update_manifest.h"

namespace zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string base64(const Bytes& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string base64(const std::string& text) { return base64(Bytes(text.begin(), text.end())); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A signing key made for this test run, and signature files written the way the release tool does.
struct TestSigner {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    Bytes key_id = Bytes(8);

    TestSigner() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key.data());
        randombytes_buf(key_id.data(), key_id.size());
    }

    std::string key_file_base64() const {
        const Bytes line = concat({text_bytes("Ed"), key_id, Bytes(public_key.begin(), public_key.end())});
        return base64("untrusted comment: minisign public key\n" + base64(line) + "\n");
    }

    Bytes sign(const Bytes& message) const {
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
        return signature;
    }

    struct Options {
        std::string algorithm = "ED";
        Bytes key_id;
        std::string signed_comment = "timestamp:1700000000\tfile:zelk.deb";
        std::string shown_comment;  // empty: the signed one
    };

    // The Base64 of a signature file for `package`.
    std::string signature_file(const Bytes& package, Options options) const {
        if (options.key_id.empty()) options.key_id = key_id;
        Bytes digest(crypto_generichash_BYTES_MAX);
        crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
        const Bytes signature = sign(options.algorithm == "ED" ? digest : package);
        const Bytes global = sign(concat({signature, text_bytes(options.signed_comment)}));
        const std::string shown = options.shown_comment.empty() ? options.signed_comment : options.shown_comment;
        return base64("untrusted comment: signature from minisign secret key\n" +
                      base64(concat({text_bytes(options.algorithm), options.key_id, signature})) +
                      "\ntrusted comment: " + shown + "\n" + base64(global) + "\n");
    }
};

TEST(Minisign, VerifiesOnlyTheSignedPackageUnderTheCompiledKey) {
    const TestSigner signer;
    const TestSigner stranger;
    const Bytes package = text_bytes("!<arch>\nthe package bytes");
    Bytes tampered = package;
    tampered.back() ^= 1;
    const auto key = parse_minisign_key(signer.key_file_base64());
    ASSERT_TRUE(key) << key.error();

    struct Case {
        const char* name;
        std::string signature;
        Bytes checked;
        bool accepted;
    };
    const Case cases[] = {
        {"good", signer.signature_file(package, {}), package, true},
        {"wrong key id", signer.signature_file(package, {.key_id = stranger.key_id}), package, false},
        {"other key, same id", stranger.signature_file(package, {.key_id = signer.key_id}), package, false},
        {"tampered file", signer.signature_file(package, {}), tampered, false},
        {"tampered trusted comment",
         signer.signature_file(package, {.shown_comment = "timestamp:1800000000\tfile:zelk.deb"}), package, false},
        {"legacy unhashed algorithm", signer.signature_file(package, {.algorithm = "Ed"}), package, false},
        {"unknown algorithm", signer.signature_file(package, {.algorithm = "XX"}), package, false},
        {"not Base64", "%%%", package, false},
        {"truncated file", base64("untrusted comment: x\n"), package, false},
        {"empty", "", package, false},
    };
    for (const auto& c : cases) {
        const auto verified = verify_minisign(key.value(), c.signature, c.checked);
        EXPECT_EQ(verified.ok(), c.accepted) << c.name;
    }
}

TEST(Minisign, ReadsOnlyWellFormedPublicKeys) {
    const TestSigner signer;
    const auto key = parse_minisign_key(signer.key_file_base64());
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::equal(signer.key_id.begin(), signer.key_id.end(), key.value().key_id.begin()));
    EXPECT_TRUE(std::equal(signer.public_key.begin(), signer.public_key.end(), key.value().public_key.begin()));

    for (const std::string& bad : {std::string(), std::string("@@@"), base64("untrusted comment: x\n"),
                                   base64("untrusted comment: x\n" + base64(text_bytes("Ed12345678short")) + "\n"),
                                   base64("no comment\n" + base64(Bytes(42, 1)) + "\n")}) {
        EXPECT_FALSE(parse_minisign_key(bad)) << bad;
    }
}

TEST(ReleaseManifest, PicksThePackageForThisInstallKind) {
    const std::string kind_entry = R"("linux-x86_64-deb": {"url": "https://r/kind.deb", "signature": "S1"})";
    const std::string arch_entry = R"("linux-x86_64": {"url": "https://r/arch", "signature": "S2"})";
    const std::string own_pair = R"("url": "https://r/own", "signature": "S3")";
    struct Case {
        const char* name;
        std::string json;
        const char* url;  // nullptr: refused
    };
    const Case cases[] = {
        {"kind first", R"({"version":"1.2.0","platforms":{)" + arch_entry + "," + kind_entry + "}," + own_pair + "}",
         "https://r/kind.deb"},
        {"then the architecture", R"({"version":"1.2.0","platforms":{)" + arch_entry + "}," + own_pair + "}",
         "https://r/arch"},
        {"then the manifest's own pair", R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}},)" +
                                            own_pair + "}",
         "https://r/own"},
        {"another kind's entry is not ours",
         R"({"version":"1.2.0","platforms":{"linux-x86_64-rpm":{"url":"https://r/x.rpm","signature":"S"}}})", nullptr},
        {"an entry without signature is skipped",
         R"({"version":"1.2.0","platforms":{"linux-x86_64-deb":{"url":"https://r/unsigned"}},)" + own_pair + "}",
         "https://r/own"},
        {"version under its other name", R"({"name":"1.2.0",)" + own_pair + "}", "https://r/own"},
        {"no version", "{" + own_pair + "}", nullptr},
        {"version not semantic", R"({"version":"1.2",)" + own_pair + "}", nullptr},
        {"nothing for this target", R"({"version":"1.2.0"})", nullptr},
        {"not an object", R"(["1.2.0"])", nullptr},
        {"not JSON", "{", nullptr},
    };
    for (const auto& c : cases) {
        const auto offer = read_release_manifest(c.json, "deb");
        ASSERT_EQ(offer.ok(), c.url != nullptr) << c.name;
        if (c.url != nullptr) EXPECT_EQ(offer.value().url, c.url) << c.name;
    }
}

TEST(ReleaseManifest, CarriesNotesAndDate) {
    const auto offer = read_release_manifest(
        R"({"version":"1.1.74","notes":"fixes","pub_date":"2026-01-02T03:04:05Z","url":"u","signature":"s"})", "deb");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer.value().version, "1.1.74");
    EXPECT_EQ(offer.value().notes, "fixes");
    EXPECT_EQ(offer.value().pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(offer.value().signature, "s");
}

TEST(Semver, OnlyAStrictlyGreaterVersionIsAnUpdate) {
    struct Case {
        const char* offered;
        const char* current;
        bool update;
        bool update_with_downgrades;
    };
    const Case cases[] = {
        {"1.1.74", "1.1.73", true, true},
        {"1.1.73", "1.1.73", false, false},
        {"1.1.72", "1.1.73", false, true},
        {"1.1.100", "1.1.73", true, true},  // numeric, not textual
        {"1.10.0", "1.9.9", true, true},
        {"2.0.0", "1.99.99", true, true},
        {"1.1.74-beta.1", "1.1.73", true, true},
        {"1.1.73-rc.1", "1.1.73", false, true},  // a pre-release ranks below its release
        {"1.1.73+build.5", "1.1.73", false, false},  // build metadata does not order
        {"1.1", "1.1.73", false, false},
        {"v1.1.74", "1.1.73", false, false},
        {"01.1.74", "1.1.73", false, false},
        {"1.1.74-", "1.1.73", false, false},
        {"", "1.1.73", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_update(c.offered, c.current, false), c.update) << c.offered << " vs " << c.current;
        EXPECT_EQ(is_update(c.offered, c.current, true), c.update_with_downgrades) << c.offered << " vs " << c.current;
    }
}

TEST(Semver, PreReleasesOrderByTheirIdentifiers) {
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(compare_versions(ascending[i], ascending[i + 1]), -1) << ascending[i];
        EXPECT_EQ(compare_versions(ascending[i + 1], ascending[i]), 1) << ascending[i];
    }
}

TEST(Installer, RunsThePackageToolAsAnArgumentList) {
    const std::string path = "/tmp/zelk-update-a1/zelk-update.deb; rm -rf ~";
    const auto deb = installer_command("deb", path, "/usr/bin/pkexec");
    ASSERT_TRUE(deb);
    EXPECT_EQ(deb.value(), (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", path}));
    const auto rpm = installer_command("rpm", "/tmp/p/zelk-update.rpm", "/fake/installer");
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm.value().front(), "/fake/installer");
    EXPECT_EQ(rpm.value().back(), "/tmp/p/zelk-update.rpm");

    EXPECT_FALSE(installer_command("appimage", "/tmp/p/x.AppImage"));
    EXPECT_FALSE(installer_command("msi", "/tmp/p/x.msi"));
    EXPECT_FALSE(installer_command("deb", "relative/x.deb"));
    EXPECT_FALSE(installer_command("deb", ""));
    EXPECT_FALSE(package_file_name("msi"));
    EXPECT_EQ(package_file_name("deb").value(), "zelk-update.deb");
}

TEST(AppLink, AContactLinkBecomesTheStartPageQuery) {
    struct Case {
        const char* link;
        const char* page;  // nullptr: not followed
    };
    const Case cases[] = {
        {"zelk://add?u=alice", "index.html?add=alice"},
        {"zelk://add?u=%40alice&id=7f1e&t=tok", "index.html?add=alice&add_id=7f1e&add_t=tok"},
        {"ZELK://add/?user=bob", "index.html?add=bob"},
        {"zelk://add?username=c%20d", "index.html?add=c%20d"},
        {"zelk://add?token=only", "index.html?add_t=only"},
        {"zelk://add?u=x%26acct_uid%3D9", "index.html?add=x%26acct_uid%3D9"},  // no smuggled parameters
        {"zelk://add?u=a&u=b", "index.html?add=a"},
        {"zelk://add", nullptr},
        {"zelk://add?u=", nullptr},
        {"zelk://link?id=1&s=2", nullptr},
        {"zelk://safety?fp=0123456789012345678901", nullptr},
        {"https://example.org/add?u=alice", nullptr},
        {"zelk:add?u=alice", nullptr},
    };
    for (const auto& c : cases) {
        const auto page = start_page_for_link(c.link, "index.html");
        ASSERT_EQ(page.has_value(), c.page != nullptr) << c.link;
        if (c.page != nullptr) EXPECT_EQ(*page, c.page) << c.link;
    }
}

}  // namespace
}  // namespace zelk
