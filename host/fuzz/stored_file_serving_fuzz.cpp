// Serving a stored file whose compressed bytes and recorded size are arbitrary: decompression must
// fail cleanly (never write past the recorded size) and an answer's body is exactly that size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "stored_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes give the recorded size (up to 64 KiB), the rest is the "compressed" file.
    std::uint16_t recorded = 0;
    std::memcpy(&recorded, data, sizeof recorded);
    const std::string_view brotli(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::array<zelk::StoredFile, 2> table = {{
        {"assets/app.js", brotli, recorded, {}, {}},
        {"index.html", brotli, recorded, {}, {}},
    }};
    for (std::string_view path : {"/assets/app.js", "/web/chats/1"}) {
        auto served = zelk::serve_stored_file(table, path, {});
        if (!served) continue;
        const auto& response = served.value();
        if (response.body.size() != recorded) __builtin_trap();
        // Every page carries the security policy.
        if ((response.content_type == "text/html") != response.content_security_policy.has_value()) {
            __builtin_trap();
        }
    }
    return 0;
}
