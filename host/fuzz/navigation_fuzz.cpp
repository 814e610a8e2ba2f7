// The navigation guard and the link opener's check on arbitrary URLs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "navigation.h"

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    // Only the app scheme and about: pages may fill the window.
    if (zelk::allowed_navigation(url) &&
        !starts_with_ignoring_case(url, std::string(zelk::kAppScheme) + ":") &&
        !starts_with_ignoring_case(url, "about:")) {
        __builtin_trap();
    }
    static const std::vector<std::string> origins = {"https://127.0.0.1:8787", "https://www.google.com"};
    static_cast<void>(zelk::allowed_subframe_navigation(url, origins));
    // The opener hands over only the four kinds of link it knows.
    if (zelk::link_opener_accepts(url) && !url.starts_with("mailto:") && !url.starts_with("tel:") &&
        !url.starts_with("http://") && !url.starts_with("https://")) {
        __builtin_trap();
    }
    return 0;
}
