/*
 * Reads a minisign public key and checks a detached signature of an update package with libsodium.
 * Both files arrive as Base64 of their whole text, which is decoded and split into lines. The
 * checks run in order: layout, algorithm tag, key id, the signature over the package's BLAKE2b-512
 * digest, and finally the global signature over that signature plus the trusted comment. The first
 * failing check gives its own error text.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zelk {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Tag (2) + key id (8) + Ed25519 public key (32) = 42 bytes.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Tag (2) + key id (8) + Ed25519 signature (64) = 74 bytes.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Every 4 characters give at most 3 bytes, with a margin of 3: a 56-character key line gets 45
    // bytes of room and uses 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // `end` must reach the end of the text, so trailing characters that are not Base64 make the
    // decode fail instead of being skipped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The file's lines without their line ends; a trailing empty line is dropped.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\r\nb\n" gives {"a", "b"}: each line loses its "\r", and the loop stops at the end of the
    // text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> decoded_lines(std::string_view file_base64) {
    auto file = decode_base64(file_base64);
    if (!file) return std::nullopt;
    return lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

bool sodium_ready() {
    // sodium_init runs once and its result is kept; parsing a key needs no libsodium setup, but
    // verifying does.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view file_base64) {
    auto lines = decoded_lines(file_base64);
    // At least two lines are needed, and the first must carry the untrusted-comment prefix; any
    // further lines are ignored.
    if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrustedPrefix)) {
        return Error{"güncelleme anahtarı okunamadı"};
    }
    auto key_line = decode_base64((*lines)[1]);
    if (!key_line || key_line->size() != kKeyLineBytes || (*key_line)[0] != 'E' || (*key_line)[1] != 'd') {
        return Error{"güncelleme anahtarı okunamadı"};
    }
    MinisignKey key;
    // Bytes 2–9 are the key id and bytes 10–41 the public key, after the two-byte "Ed" tag.
    std::copy_n(key_line->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(key_line->begin() + 10, key.public_key.size(), key.public_key.begin());
    return key;
}

Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_file_base64,
                             std::span<const std::uint8_t> package) {
    if (!sodium_ready()) return Error{"imza doğrulayıcı başlatılamadı"};
    auto lines = decoded_lines(signature_file_base64);
    // Four lines are needed: untrusted comment, signature line, trusted comment, global signature.
    if (!lines || lines->size() < 4 || !(*lines)[0].starts_with(kUntrustedPrefix) ||
        !(*lines)[2].starts_with(kTrustedPrefix)) {
        return Error{"güncelleme imzası okunamadı"};
    }
    auto signature_line = decode_base64((*lines)[1]);
    auto global_signature = decode_base64((*lines)[3]);
    if (!signature_line || signature_line->size() != kSignatureLineBytes || !global_signature ||
        global_signature->size() != crypto_sign_BYTES) {
        return Error{"güncelleme imzası okunamadı"};
    }
    // "ED": the signature covers the BLAKE2b-512 hash of the package, never the raw bytes.
    if ((*signature_line)[0] != 'E' || (*signature_line)[1] != 'D') {
        return Error{"güncelleme imzasının türü desteklenmiyor"};
    }
    // Compares the signature line's bytes 2–9 with the key id, so a file signed by another key
    // fails here, before any cryptographic check.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature_line->begin() + 2)) {
        return Error{"güncelleme başka bir anahtarla imzalanmış"};
    }
    const std::uint8_t* signature = signature_line->data() + 10;

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // An unkeyed hash into 64 bytes (crypto_generichash_BYTES_MAX), which gives the BLAKE2b-512
    // digest that the "ED" tag calls for.
    crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.public_key.data()) != 0) {
        return Error{"güncelleme imzası geçersiz"};
    }

    // The trusted comment is signed together with the signature, so it cannot be swapped.
    const std::string trusted = (*lines)[2].substr(kTrustedPrefix.size());
    // The signed message is the 64 signature bytes followed by the comment text after its prefix.
    std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0) {
        return Error{"güncelleme imzasının güvenilir yorumu geçersiz"};
    }
    return {};
}

}  // namespace zelk
