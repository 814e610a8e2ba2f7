/*
 * Serves the web client's build from the compiled-in table. A request path becomes a table key,
 * which is bisected through a fixed chain of fallbacks. The file is Brotli-decompressed into a
 * buffer of its recorded size and typed by its leading bytes or its extension. HTML answers also
 * carry a content security policy built from the file's inline hashes.
 */
#include "stored_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zelk {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the last path segment is searched, so a dot in a folder name is ignored: "a.b/c" has no
// extension, and "x/app.min.js" gives "js".
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two more characters; "%4" at the end, or "%zz", is copied unchanged.
        // Example: "a%2Fb" becomes "a/b".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string stored_file_key(std::string_view request_path) {
    // Only one trailing slash is dropped, and before decoding. Example: "/docs/" becomes "docs",
    // while "/" and "" both become "index.html".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string key = percent_decode(request_path);
    if (key.empty()) return "index.html";
    if (key.front() == '/') key.erase(0, 1);
    return key;
}

const StoredFile* find_exact(StoredFileTable table, std::string_view key) {
    // Bisecting works only because the table is sorted by path in the byte order that
    // std::string_view's comparison uses.
    const auto found =
        std::lower_bound(table.begin(), table.end(), key,
                         [](const StoredFile& file, std::string_view k) { return file.path < k; });
    return found != table.end() && found->path == key ? &*found : nullptr;
}

const StoredFile* find_stored_file(StoredFileTable table, std::string_view request_path) {
    const std::string key = stored_file_key(request_path);
    // For "/about" the candidates are "about", "about.html", "about/index.html", then
    // "index.html", so a path that matches nothing gets the root page.
    for (const auto& candidate : {key, key + ".html", key + "/index.html", std::string("index.html")}) {
        if (const auto* file = find_exact(table, candidate)) return file;
    }
    return nullptr;
}

std::string_view content_type_for(std::string_view path, std::string_view content) {
    constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
    constexpr std::string_view kJpeg = "\xff\xd8\xff";
    // Signatures win over the extension, so a PNG stored under a ".txt" name is still image/png.
    if (content.starts_with(kPng)) return "image/png";
    if (content.starts_with(kJpeg)) return "image/jpeg";
    if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WAVE")
        return "audio/wav";

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kByExtension{{
        {"css", "text/css"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff2", "font/woff2"},
        {"webp", "image/webp"},
        {"wasm", "application/wasm"},
        {"webmanifest", "application/manifest+json"},
        {"map", "application/json"},
    }};
    const auto extension = extension_of(path);
    // Matching is case-sensitive: "INDEX.HTML" has extension "HTML", which is not listed, so it
    // falls to octet-stream.
    for (const auto& [known, type] : kByExtension) {
        if (extension == known) return type;
    }
    return "application/octet-stream";
}

Result<std::string> decompress(const StoredFile& file) {
    // decoded_size goes in as the buffer's capacity and comes back as the bytes written, so a
    // stream yielding fewer bytes than recorded is rejected below.
    std::string bytes(file.size, '\0');
    std::size_t decoded_size = bytes.size();
    const auto status =
        BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const uint8_t*>(file.brotli.data()),
                                &decoded_size, reinterpret_cast<uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
        return Error{"gömülü dosya bozuk: " + std::string(file.path)};
    }
    return bytes;
}

Result<StoredFileResponse> serve_stored_file(StoredFileTable table, std::string_view request_path,
                                             const SecurityPolicy& policy) {
    const StoredFile* file = find_stored_file(table, request_path);
    // Reached only when the table has no "index.html", because of the final fallback.
    if (file == nullptr) return Error{"asset not found"};
    auto bytes = decompress(*file);
    if (!bytes) return Error{bytes.error()};
    StoredFileResponse response;
    response.content_type = std::string(content_type_for(file->path, bytes.value()));
    // The policy is added only when the type is exactly "text/html", that is, for ".html" or
    // ".htm" files without an image or WAV signature.
    if (response.content_type == "text/html")
        response.content_security_policy = policy_text(policy, file->script_hashes, file->style_hashes);
    response.body = std::move(bytes).value();
    return response;
}

}  // namespace zelk
