// The stored-file lookup on arbitrary request paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stored_files.h"

namespace {

// Sorted by path, as the generated table is.
constexpr std::array<zelk::StoredFile, 5> kTable = {{
    {"assets/index.js", "", 0, {}, {}},
    {"i18n/packs.json", "", 0, {}, {}},
    {"index.html", "", 0, {}, {}},
    {"legal/index.html", "", 0, {}, {}},
    {"privacy.html", "", 0, {}, {}},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const zelk::StoredFile* found = zelk::find_stored_file(kTable, path);
    if (found == nullptr) __builtin_trap();  // "index.html" is always the last resort
    static_cast<void>(zelk::content_type_for(found->path, path));
    return 0;
}
