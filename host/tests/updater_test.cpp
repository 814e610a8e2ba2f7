#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "app_link.h"
#include "minisign.h"
#include "update_install.h"
#include "update_manifest.h"
#include "update_service.h"

namespace zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string base64(const Bytes& bytes) {
    // sodium_base64_ENCODED_LEN counts the NUL that sodium_bin2base64 writes after the text, so
    // the string is one character longer than the Base64 until it is trimmed.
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
    // Eight random bytes, the length of a minisign key id. A second signer gets a different id,
    // which the mismatch cases rely on.
    Bytes key_id = Bytes(8);

    TestSigner() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key.data());
        randombytes_buf(key_id.data(), key_id.size());
    }

    std::string key_file_base64() const {
        // The key line is "Ed", the key id and the 32-byte public key, 42 bytes in all,
        // Base64-encoded under an untrusted comment line. The whole text is then Base64-encoded
        // again, the form that parse_minisign_key and the updater settings take.
        const Bytes line = concat({text_bytes("Ed"), key_id, Bytes(public_key.begin(), public_key.end())});
        return base64("untrusted comment: minisign public key\n" + base64(line) + "\n");
    }

    Bytes sign(const Bytes& message) const {
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
        return signature;
    }

    // The Base64 of a signature file for `package`: with this key's id unless another is given, and
    // showing the signed trusted comment unless another is given.
    std::string signature_file(const Bytes& package, const std::string& algorithm = "ED",
                               Bytes signed_key_id = {}, const std::string& shown_comment = {}) const {
        // The signed trusted comment is fixed. A test can change only what is shown, through
        // shown_comment, and never what the global signature covers.
        const std::string signed_comment = "timestamp:1700000000\tfile:zelk.deb";
        if (signed_key_id.empty()) signed_key_id = key_id;
        // libsodium's generic hash is BLAKE2b, here with its largest output of 64 bytes over the
        // whole package.
        Bytes digest(crypto_generichash_BYTES_MAX);
        crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
        // Only the legacy form signs the raw bytes; any other name signs the hash, so only its name is wrong.
        const Bytes signature = sign(algorithm == "Ed" ? package : digest);
        // The global signature covers the file signature followed by the trusted comment text, so
        // a change to either the shown comment or the signature breaks it.
        const Bytes global = sign(concat({signature, text_bytes(signed_comment)}));
        const std::string shown = shown_comment.empty() ? signed_comment : shown_comment;
        // The signature line joins the algorithm name, the key id and the 64-byte signature. This
        // lets a test name any algorithm or id while still carrying a valid signature.
        return base64("untrusted comment: signature from minisign secret key\n" +
                      base64(concat({text_bytes(algorithm), signed_key_id, signature})) +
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
    // Each case changes one thing against the good one: the id on the signature line, the key that
    // signed, the bytes checked, the shown comment or the algorithm name. "Ed" is refused even
    // though its signature over the raw bytes is correct. Input that is not Base64, holds only a
    // comment line, or is empty is refused too.
    const Case cases[] = {
        {"good", signer.signature_file(package), package, true},
        {"wrong key id", signer.signature_file(package, "ED", stranger.key_id), package, false},
        {"other key, same id", stranger.signature_file(package, "ED", signer.key_id), package, false},
        {"tampered file", signer.signature_file(package), tampered, false},
        {"tampered trusted comment",
         signer.signature_file(package, "ED", {}, "timestamp:1800000000\tfile:zelk.deb"), package, false},
        {"legacy unhashed algorithm", signer.signature_file(package, "Ed"), package, false},
        {"unknown algorithm", signer.signature_file(package, "XX"), package, false},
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
    EXPECT_TRUE(
        std::equal(signer.public_key.begin(), signer.public_key.end(), key.value().public_key.begin()));

    // Refused in turn: empty input, text that is not Base64, a file with no key line, a key line
    // of 15 bytes instead of 42, and a first line that is not an untrusted comment above a 42-byte
    // line of 0x01 bytes.
    for (const std::string& bad :
         {std::string(), std::string("@@@"), base64("untrusted comment: x\n"),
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
    // The cases expect platforms["linux-x86_64-deb"] first, then platforms["linux-x86_64"], then
    // the top-level url and signature, whatever order the keys appear in. An entry without a
    // signature is passed over for the next choice. Only a full major.minor.patch under "version"
    // or "name" is accepted.
    const Case cases[] = {
        {"kind first",
         R"({"version":"1.2.0","platforms":{)" + arch_entry + "," + kind_entry + "}," + own_pair + "}",
         "https://r/kind.deb"},
        {"then the architecture", R"({"version":"1.2.0","platforms":{)" + arch_entry + "}," + own_pair + "}",
         "https://r/arch"},
        {"then the manifest's own pair",
         R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}},)" + own_pair + "}",
         "https://r/own"},
        {"another kind's entry is not ours",
         R"({"version":"1.2.0","platforms":{"linux-x86_64-rpm":{"url":"https://r/x.rpm","signature":"S"}}})",
         nullptr},
        {"an entry without signature is skipped",
         R"({"version":"1.2.0","platforms":{"linux-x86_64-deb":{"url":"https://r/unsigned"}},)" + own_pair +
             "}",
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
        if (c.url != nullptr) {
            EXPECT_EQ(offer.value().url, c.url) << c.name;
        }
    }
}

TEST(ReleaseManifest, CarriesNotesAndDate) {
    // Notes, pub_date and the signature string are carried through unchanged when the top-level
    // pair is used.
    const auto offer = read_release_manifest(
        R"({"version":"1.1.74","notes":"fixes","pub_date":"2026-01-02T03:04:05Z","url":"u","signature":"s"})",
        "deb");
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
    // The third argument of is_update allows downgrades; then any valid version other than the
    // current one counts. Parts compare as numbers, so 1.1.100 beats 1.1.73 even though "100"
    // sorts before "73" as text. Build metadata after "+" is ignored, so 1.1.73+build.5 equals
    // 1.1.73. A missing part, a "v" prefix, a leading zero or an empty pre-release is never an
    // update, even with downgrades.
    const Case cases[] = {
        {"1.1.74", "1.1.73", true, true},
        {"1.1.73", "1.1.73", false, false},
        {"1.1.72", "1.1.73", false, true},
        {"1.1.100", "1.1.73", true, true},  // numeric, not textual
        {"1.10.0", "1.9.9", true, true},
        {"2.0.0", "1.99.99", true, true},
        {"1.1.74-beta.1", "1.1.73", true, true},
        {"1.1.73-rc.1", "1.1.73", false, true},      // a pre-release ranks below its release
        {"1.1.73+build.5", "1.1.73", false, false},  // build metadata does not order
        {"1.1", "1.1.73", false, false},
        {"v1.1.74", "1.1.73", false, false},
        {"01.1.74", "1.1.73", false, false},
        {"1.1.74-", "1.1.73", false, false},
        {"", "1.1.73", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_update(c.offered, c.current, false), c.update) << c.offered << " vs " << c.current;
        EXPECT_EQ(is_update(c.offered, c.current, true), c.update_with_downgrades)
            << c.offered << " vs " << c.current;
    }
}

TEST(Semver, PreReleasesOrderByTheirIdentifiers) {
    // The list expects these rules. A shorter identifier list ranks first when the rest matches
    // (alpha before alpha.1). A numeric identifier ranks below an alphanumeric one (alpha.1 before
    // alpha.beta). Numeric identifiers compare by value (beta.2 before beta.11), and every
    // pre-release ranks below the plain release.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    // Each adjacent pair is checked both ways, so compare_versions must give -1 one way and 1 with
    // the arguments swapped.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(compare_versions(ascending[i], ascending[i + 1]), -1) << ascending[i];
        EXPECT_EQ(compare_versions(ascending[i + 1], ascending[i]), 1) << ascending[i];
    }
}

TEST(Installer, RunsThePackageToolAsAnArgumentList) {
    // The path carries shell syntax. Getting it back unchanged as a single last argv element shows
    // the command is an argument list, not a command line built from the path.
    const std::string path = "/tmp/zelk-update-a1/zelk-update.deb; rm -rf ~";
    // The third argument is the privilege prompt program, which goes first. For deb the tool that
    // follows is /usr/bin/apt-get install -y.
    const auto deb = installer_command("deb", path, "/usr/bin/pkexec");
    ASSERT_TRUE(deb);
    EXPECT_EQ(deb.value(),
              (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", path}));
    const auto rpm = installer_command("rpm", "/tmp/p/zelk-update.rpm", "/fake/installer");
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm.value().front(), "/fake/installer");
    EXPECT_EQ(rpm.value().back(), "/tmp/p/zelk-update.rpm");

    // Kinds without a package tool, a relative path and an empty path all give no command.
    // package_file_name likewise knows deb but not msi.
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
    // The scheme's case is ignored and "add/" equals "add". u, user and username name the contact,
    // id becomes add_id, and t or token becomes add_t. An escaped leading "@" is dropped, and a
    // decoded "&" or "=" comes back escaped, so a value cannot add parameters. The first of
    // repeated keys wins. Links with no non-empty value, another action, another scheme or no "//"
    // are not followed.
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
        if (c.page != nullptr) {
            EXPECT_EQ(*page, c.page) << c.link;
        }
    }
}

// The updater's bridge operations over a fake network and a fake package tool.
class UpdaterTest : public testing::Test {
  protected:
    // Each fake calls done before it returns, so every bridge call below completes inside
    // dispatch.
    UpdaterTest() {
        UpdaterIo io;
        // Records "url timeout" for each request and answers unknown URLs with "unreachable". For
        // a known URL it reports the body size, then one chunk per 1000 bytes (2500 bytes give
        // 1000, 1000 and 500), then the stored reply.
        io.fetch = [this](const std::string& url, int timeout_ms, FetchProgress progress,
                          const std::function<void(Result<FetchReply>)>& done) {
            fetched.push_back(url + " " + std::to_string(timeout_ms));
            const auto found = served.find(url);
            if (found == served.end()) {
                done(Error{"unreachable"});
                return;
            }
            const FetchReply& reply = found->second;
            if (progress.started) progress.started(reply.body.size());
            for (std::size_t at = 0; at < reply.body.size(); at += 1000) {
                if (progress.chunk) progress.chunk(std::min<std::size_t>(1000, reply.body.size() - at));
            }
            done(reply);
        };
        // Inspects the package while it is still on disk: it keeps the argv, the permission bits
        // of the package's folder and the file's bytes, then reports installer_result. The install
        // test expects success while installer_result keeps its default value.
        io.run_installer = [this](std::vector<std::string> argv,
                                  const std::function<void(Result<void>)>& done) {
            installer_argv = argv;
            struct stat folder {};
            ::stat(std::filesystem::path(argv.back()).parent_path().c_str(), &folder);
            folder_mode = folder.st_mode & 07777;
            std::ifstream file(argv.back(), std::ios::binary);
            installed_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            done(installer_result);
        };
        // Every install command's argv[0] comes from here, and packages are written under the
        // system temporary directory.
        io.privilege_prompt = "/fake/prompt";
        io.temporary_base = std::filesystem::temp_directory_path().string();
        // The updater takes 1.1.73 as the installed version, installs deb packages and checks
        // signatures only against this fixture's signer.
        updater.emplace(
            UpdaterSettings{
                .endpoint = kEndpoint, .public_key = signer.key_file_base64(), .current_version = "1.1.73"},
            "deb", io);
        // Download events are kept as "channel payload" strings in arrival order.
        add_updater_commands(table, *updater, [this](const std::string& channel, const std::string& payload) {
            events.push_back(channel + " " + payload);
        });
    }

    // If dispatch returns without replying, the result is "<no reply>", which no expected reply
    // matches.
    std::string call(const std::string& request) {
        std::optional<std::string> wire;
        table.dispatch(request, [&wire](const BridgeReply& reply) { wire = reply.to_wire(); });
        return wire.value_or("<no reply>");
    }

    // The manifest offers one linux-x86_64-deb entry at kPackage whose signature covers
    // signed_bytes, while package is what that URL serves. Passing different values makes a
    // package that fails verification; empty values suit tests that only check.
    void offer(const std::string& version, const Bytes& package, const Bytes& signed_bytes) {
        served[kEndpoint] = {
            200,
            text_bytes(R"({"version":")" + version + R"(","platforms":{"linux-x86_64-deb":{"url":")" +
                       kPackage + R"(","signature":")" + signer.signature_file(signed_bytes) + R"("}}})")};
        served[kPackage] = {200, package};
    }

    static constexpr const char* kEndpoint = "https://updates.test/releases/desktop-latest.json";
    static constexpr const char* kPackage = "https://updates.test/zelk.deb";
    TestSigner signer;
    std::map<std::string, FetchReply> served;
    std::vector<std::string> fetched;
    std::vector<std::string> events;
    // Stays empty until the installer fake runs, so tests can assert that nothing was installed.
    std::optional<std::vector<std::string>> installer_argv;
    unsigned folder_mode = 0;
    std::string installed_bytes;
    Result<void> installer_result;
    std::optional<Updater> updater;
    CommandTable table;
};

TEST_F(UpdaterTest, CheckAnswersWithAnUpdateOnlyForAGreaterVersion) {
    const std::string check = R"({"command":"updater.check","args":{"options":{"timeout":15000}}})";
    // A missing endpoint yields the fetch error, and 204 means no update. A 503 fails on its
    // status even though its body names a newer version. Versions equal to or below 1.1.73 give
    // null unless allowDowngrades is set. A newer offer returns a handle with both versions and
    // the manifest as rawJson, and the timeout option reaches fetch as 15000.
    EXPECT_EQ(call(check), R"({"ok":false,"error":"unreachable"})");
    served[kEndpoint] = {204, {}};
    EXPECT_EQ(call(check), R"({"ok":true,"value":null})");
    served[kEndpoint] = {503, text_bytes(R"({"version":"9.0.0","url":"u","signature":"s"})")};
    EXPECT_EQ(call(check),
              R"({"ok":false,"error":"update endpoint did not respond with a successful status code"})");
    offer("1.1.73", {}, {});
    EXPECT_EQ(call(check), R"({"ok":true,"value":null})");
    offer("1.1.72", {}, {});
    EXPECT_EQ(call(check), R"({"ok":true,"value":null})");
    const std::string downgrade =
        call(R"({"command":"updater.check","args":{"options":{"allowDowngrades":true}}})");
    EXPECT_NE(downgrade.find(R"("version":"1.1.72")"), std::string::npos)
        << "an explicit downgrade is offered";
    offer("1.1.74", {}, {});
    const std::string handle = call(check);
    EXPECT_NE(handle.find(R"("currentVersion":"1.1.73")"), std::string::npos) << handle;
    EXPECT_NE(handle.find(R"("version":"1.1.74")"), std::string::npos) << handle;
    EXPECT_NE(handle.find(R"("rawJson":{"platforms")"), std::string::npos) << handle;
    EXPECT_EQ(fetched.back(), std::string(kEndpoint) + " 15000");
}

TEST_F(UpdaterTest, AVerifiedPackageIsInstalledFromAPrivateFolderAsAnArgumentList) {
    const Bytes package(2500, 0x42);
    offer("1.1.74", package, package);
    const std::string handle = call(R"({"command":"updater.check","args":{"options":{}}})");
    // The check gives update handle 1, and the download below answers with package handle 2;
    // install needs both.
    ASSERT_NE(handle.find(R"("rid":1,)"), std::string::npos) << handle;
    EXPECT_EQ(
        call(
            R"({"command":"updater.download","args":{"rid":1,"channel":"c7","options":{"timeout":120000}}})"),
        R"({"ok":true,"value":2})");
    // Started carries the full length, each fetched chunk becomes a Progress event, and Finished
    // closes the download.
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"(c7 {"event":"Started","data":{"contentLength":2500}})",
                          R"(c7 {"event":"Progress","data":{"chunkLength":1000}})",
                          R"(c7 {"event":"Progress","data":{"chunkLength":1000}})",
                          R"(c7 {"event":"Progress","data":{"chunkLength":500}})",
                          R"(c7 {"event":"Finished"})",
                      }));
    EXPECT_FALSE(installer_argv) << "nothing is installed before the user asks";

    EXPECT_EQ(call(R"({"command":"updater.install","args":{"rid":1,"packageRid":2}})"),
              R"({"ok":true,"value":null})");
    ASSERT_TRUE(installer_argv);
    const auto& argv = *installer_argv;
    // The argv holds the prompt, apt-get, install, -y and the package path. The path must sit in a
    // folder named zelk-update-... with mode 0700, hold exactly the downloaded bytes, and be gone
    // once install returns.
    ASSERT_EQ(argv.size(), 5U);
    EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.end() - 1)),
              (std::vector<std::string>{"/fake/prompt", "/usr/bin/apt-get", "install", "-y"}));
    EXPECT_TRUE(
        std::filesystem::path(argv.back()).parent_path().filename().string().starts_with("zelk-update-"));
    EXPECT_EQ(folder_mode, 0700U);
    EXPECT_EQ(installed_bytes, std::string(package.begin(), package.end()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(argv.back()).parent_path()))
        << "removed afterwards";

    // After a success the same handles install again, and an installer failure reaches the page
    // with its text unchanged.
    installer_result = Error{"güncelleme kurulamadı: exit 100"};
    EXPECT_EQ(call(R"({"command":"updater.install","args":{"rid":1,"packageRid":2}})"),
              R"({"ok":false,"error":"güncelleme kurulamadı: exit 100"})");
}

TEST_F(UpdaterTest, APackageThatFailsVerificationIsNeverKeptNorInstalled) {
    const Bytes package(2500, 0x42);
    Bytes tampered = package;
    tampered[1200] ^= 1;
    const TestSigner stranger;
    struct Case {
        const char* name;
        Bytes served_package;
        std::string signature;
    };
    // The cases are a changed byte under the original signature, a valid signature by another key
    // that claims the trusted id, and an empty signature string.
    const Case cases[] = {
        {"tampered package", tampered, signer.signature_file(package)},
        {"signed by another key", package, stranger.signature_file(package, "ED", signer.key_id)},
        {"no signature at all", package, ""},
    };
    for (const auto& c : cases) {
        served[kEndpoint] = {200, text_bytes(R"({"version":"1.1.74","url":")" + std::string(kPackage) +
                                             R"(","signature":")" + c.signature + R"("})")};
        served[kPackage] = {200, c.served_package};
        const std::string handle = call(R"({"command":"updater.check","args":{"options":{}}})");
        // With an empty signature the check itself is refused, so there is no handle to download.
        if (c.signature.empty()) {
            EXPECT_EQ(handle.find(R"({"ok":false)"), 0U) << c.name << ": an unsigned entry is no package";
            continue;
        }
        // Takes the single character after "rid":, which is enough while handles stay below ten.
        const std::string rid = handle.substr(handle.find(R"("rid":)") + 6, 1);
        const std::string downloaded = call(R"({"command":"updater.download","args":{"rid":)" + rid +
                                            R"(,"channel":"c","options":{}}})");
        // A download that fails verification replies with the updater's error text. Install then
        // refuses every package handle from 1 to 9, so no unverified package was kept under any
        // number.
        EXPECT_EQ(downloaded.find(R"({"ok":false,"error":"güncelleme)"), 0U) << c.name << ": " << downloaded;
        for (int package_rid = 1; package_rid < 10; ++package_rid) {
            EXPECT_EQ(call(R"({"command":"updater.install","args":{"rid":)" + rid + R"(,"packageRid":)" +
                           std::to_string(package_rid) + "}}"),
                      R"({"ok":false,"error":"doğrulanmış güncelleme paketi yok"})")
                << c.name;
        }
    }
    // The installer never ran across all cases.
    EXPECT_FALSE(installer_argv);
}

TEST_F(UpdaterTest, MalformedHandlesAreRefusedByTheBridge) {
    // A string or fractional rid, a missing channel, a missing packageRid and missing options are
    // each refused with the bridge's argument error. None of them reaches the network.
    for (const char* request : {
             R"({"command":"updater.download","args":{"rid":"1","channel":"c","options":{}}})",
             R"({"command":"updater.download","args":{"rid":1.5,"channel":"c","options":{}}})",
             R"({"command":"updater.download","args":{"rid":1,"options":{}}})",
             R"({"command":"updater.install","args":{"rid":1}})",
             R"({"command":"updater.check","args":{}})",
         }) {
        EXPECT_EQ(call(request).find(R"({"ok":false,"error":"Geçersiz ya da eksik bağımsız değişken: )"), 0U)
            << request;
    }
    EXPECT_TRUE(fetched.empty());
}

TEST(PageEvents, TheMessageTravelsAsAStringLiteral) {
    // The message object holds the channel as a string and the payload as embedded JSON. The whole
    // message is then written as a JavaScript string literal, so the quote in c"1 is escaped once
    // for JSON and again for the literal, and channel text cannot end the literal early.
    EXPECT_EQ(
        page_event_script("c\"1", R"({"event":"Finished"})"),
        R"(document.dispatchEvent(new CustomEvent("zelk-host-event", { detail: "{\"channel\":\"c\\\"1\",\"payload\":{\"event\":\"Finished\"}}" }));)");
}

}  // namespace
}  // namespace zelk
