#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content_policy.h"
#include "result.h"

namespace zelk {

// One file of the web client's build, Brotli-compressed at build time.
struct StoredFile {
    std::string_view path;  // relative to the root, without a leading "/": "assets/index.js"
    std::string_view brotli;
    std::size_t size = 0;                             // decompressed
    std::span<const std::string_view> script_hashes;  // "sha256-…" of inline scripts (HTML only)
    std::span<const std::string_view> style_hashes;   // "sha256-…" of inline styles (HTML only)
};

// Sorted by path (byte order) so lookups can bisect.
using StoredFileTable = std::span<const StoredFile>;

// The table compiled into this program.
StoredFileTable stored_files();

// Percent-decodes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The table key a request path names: one trailing "/" dropped, percent-decoded, leading "/" dropped,
// empty meaning "index.html".
std::string stored_file_key(std::string_view request_path);

const StoredFile* find_exact(StoredFileTable table, std::string_view key);

// The file served for a request path, after the ".html", "/index.html" and "index.html" fallbacks;
// nullptr only when the table has no "index.html".
const StoredFile* find_stored_file(StoredFileTable table, std::string_view request_path);

// By signature (PNG, JPEG, WAV) first, then by the path's extension.
std::string_view content_type_for(std::string_view path, std::string_view content);

Result<std::string> decompress(const StoredFile& file);

struct StoredFileResponse {
    std::string body;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML only
};

// Everything the app scheme answers for one request path.
Result<StoredFileResponse> serve_stored_file(StoredFileTable table, std::string_view request_path,
                                             const SecurityPolicy& policy);

}  // namespace zelk
