#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace zelk {

// The release a manifest offers for this installation.
struct ReleaseOffer {
    std::string version;
    std::string notes;     // empty when absent
    std::string pub_date;  // empty when absent
    std::string url;
    std::string signature;  // Base64 of the signature file
};

// The client's options of a check or download.
struct UpdateOptions {
    int timeout_ms = 0;  // 0: none
    bool allow_downgrades = false;
};

// Reads {"timeout": ms, "allowDowngrades": bool}; absent or malformed members keep their defaults.
UpdateOptions read_update_options(std::string_view json);

// The update handle the client receives from a successful check.
std::string update_handle_json(long long rid, std::string_view current_version, const ReleaseOffer& offer,
                               std::string_view raw_manifest);

// Reads the manifest and picks the package for `install_kind` ("appimage", "deb" or "rpm"): the
// target "linux-x86_64-<kind>", then "linux-x86_64", then the manifest's own url and signature.
Result<ReleaseOffer> read_release_manifest(std::string_view json, std::string_view install_kind);

// Orders two semantic versions (major.minor.patch, optional pre-release and build): negative, zero or
// positive as `a` is lower, equal or higher. Nothing when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Whether the offer is an update: strictly greater, or any other version when downgrades are allowed.
bool is_update(std::string_view offered, std::string_view current, bool allow_downgrades);

}  // namespace zelk
