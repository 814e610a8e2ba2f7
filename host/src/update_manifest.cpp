/*
 * Reads the updater's JSON: user options, a release manifest reduced to one ReleaseOffer for this
 * install kind, and the handle sent back. Versions are parsed into three numbers plus pre-release
 * identifiers and compared by semantic-versioning rules. An unparsable version makes
 * compare_versions return nothing. The manifest reader rejects such a version, and is_update
 * treats it as no update.
 */
#include "update_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace zelk {
namespace {

using nlohmann::json;

// A member of another JSON type, such as a numeric "version", counts as absent.
std::optional<std::string> text_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A package entry with both its address and its signature; anything less is not usable.
bool take_package(const json& entry, ReleaseOffer& offer) {
    if (!entry.is_object()) return false;
    auto url = text_member(entry, "url");
    auto signature = text_member(entry, "signature");
    // Nothing is written unless both values are non-empty, so a rejected entry leaves the offer
    // unchanged.
    if (!url || !signature || url->empty() || signature->empty()) return false;
    offer.url = *url;
    offer.signature = *signature;
    return true;
}

bool is_number(std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept: "1..2" gives "1", "", "2", and empty text gives one empty part, which
// callers reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

struct Version {
    std::vector<unsigned long long> core;
    std::vector<std::string_view> pre_release;
};

std::optional<Version> parse_version(std::string_view text) {
    // Build metadata plays no part in ordering: "1.2.3-rc.1+abc" parses as core 1.2.3 with
    // pre-release "rc", "1".
    if (const auto build = text.find('+'); build != std::string_view::npos) text = text.substr(0, build);
    Version version;
    std::string_view core = text;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        version.pre_release = split(text.substr(dash + 1), '.');
        for (auto identifier : version.pre_release) {
            // "1.2.3-" or "1.2.3-a..b" yields an empty identifier and is rejected.
            if (identifier.empty()) return std::nullopt;
        }
    }
    const auto parts = split(core, '.');
    if (parts.size() != 3) return std::nullopt;
    for (auto part : parts) {
        // "1.02.3", "v1.2.3" and "1.2" are all rejected; from_chars also fails on values too large
        // for unsigned long long.
        if (!is_number(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        unsigned long long value = 0;
        if (std::from_chars(part.data(), part.data() + part.size(), value).ec != std::errc{})
            return std::nullopt;
        version.core.push_back(value);
    }
    return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_number = is_number(a);
    const bool b_number = is_number(b);
    if (a_number && b_number) {
        // Length first, then bytes, orders digit strings numerically without converting them: "9"
        // comes before "10".
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (a_number != b_number) return a_number ? -1 : 1;  // numbers rank below words
    return a.compare(b);
}

// compare may return any magnitude; this maps it to -1, 0 or 1.
int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

UpdateOptions read_update_options(std::string_view text) {
    UpdateOptions options;
    // Invalid JSON, a non-object or a member of the wrong type leaves the defaults in place.
    const json given = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!given.is_object()) return options;
    if (const auto timeout = given.find("timeout"); timeout != given.end() && timeout->is_number()) {
        // The value is clamped to between zero and one hour, then truncated: -5 becomes 0, and
        // 2500.9 becomes 2500.
        options.timeout_ms = static_cast<int>(std::clamp(timeout->get<double>(), 0.0, 3'600'000.0));
    }
    if (const auto downgrades = given.find("allowDowngrades");
        downgrades != given.end() && downgrades->is_boolean()) {
        options.allow_downgrades = downgrades->get<bool>();
    }
    return options;
}

std::string update_handle_json(long long rid, std::string_view current_version, const ReleaseOffer& offer,
                               std::string_view raw_manifest) {
    json handle = {
        {"rid", rid},
        {"currentVersion", current_version},
        {"version", offer.version},
        {"date", offer.pub_date.empty() ? json(nullptr) : json(offer.pub_date)},
        {"body", offer.notes.empty() ? json(nullptr) : json(offer.notes)},
        {"rawJson", json::parse(raw_manifest, nullptr, /*allow_exceptions=*/false)},
    };
    // Invalid UTF-8 is replaced instead of making dump throw.
    return handle.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<ReleaseOffer> read_release_manifest(std::string_view text, std::string_view install_kind) {
    const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object()) return Error{"güncelleme bildirimi okunamadı"};
    ReleaseOffer offer;
    auto version = text_member(manifest, "version");
    if (!version) version = text_member(manifest, "name");
    // Comparing the version with itself has a value only when it parses, so this is the validity
    // check.
    if (!version || !compare_versions(*version, *version)) return Error{"güncelleme bildiriminde sürüm yok"};
    offer.version = *version;
    offer.notes = text_member(manifest, "notes").value_or("");
    offer.pub_date = text_member(manifest, "pub_date").value_or("");

    bool found = false;
    if (const auto platforms = manifest.find("platforms");
        platforms != manifest.end() && platforms->is_object()) {
        // For "rpm", "linux-x86_64-rpm" is tried before "linux-x86_64"; an entry lacking a URL or
        // a signature falls through to the next one.
        for (const std::string& target :
             {"linux-x86_64-" + std::string(install_kind), std::string("linux-x86_64")}) {
            const auto entry = platforms->find(target);
            if (entry != platforms->end() && take_package(*entry, offer)) {
                found = true;
                break;
            }
        }
    }
    // Without a usable platform entry, a URL and signature at the manifest's top level are
    // accepted instead.
    if (!found && !take_package(manifest, offer)) return Error{"güncelleme bu cihaz için sunulmuyor"};
    return offer;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    const auto left = parse_version(a);
    const auto right = parse_version(b);
    if (!left || !right) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (left->core[i] != right->core[i]) return left->core[i] < right->core[i] ? -1 : 1;
    }
    // A pre-release ranks below its release; otherwise identifiers compare one by one.
    if (left->pre_release.empty() != right->pre_release.empty()) return left->pre_release.empty() ? 1 : -1;
    const std::size_t common = std::min(left->pre_release.size(), right->pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_identifiers(left->pre_release[i], right->pre_release[i]); order != 0) {
            return sign(order);
        }
    }
    if (left->pre_release.size() == right->pre_release.size()) return 0;
    // With all shared identifiers equal, the longer list ranks higher: "1.0.0-alpha" is below
    // "1.0.0-alpha.1".
    return left->pre_release.size() < right->pre_release.size() ? -1 : 1;
}

bool is_update(std::string_view offered, std::string_view current, bool allow_downgrades) {
    const auto order = compare_versions(offered, current);
    if (!order) return false;
    // Offered 1.2.0 against current 1.3.0 gives -1, so it counts as an update only when downgrades
    // are allowed.
    return allow_downgrades ? *order != 0 : *order > 0;
}

}  // namespace zelk
