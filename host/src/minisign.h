#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "result.h"

namespace zelk {

// A minisign public key: its key id and Ed25519 key.
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads the key from the Base64 text of the whole public-key file (comment line and key line), the
// form the build setting carries.
Result<MinisignKey> parse_minisign_key(std::string_view file_base64);

// Checks a package against its signature, given as the Base64 text of the whole signature file. Only
// the prehashed form (BLAKE2b-512 of the package) is accepted, and the trusted comment must carry the
// key's global signature.
Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_file_base64,
                             std::span<const std::uint8_t> package);

}  // namespace zelk
