#include "proxy.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelk {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kAppId = "app.brontavel.desktop";
constexpr const char* kFileName = "proxy.json";
constexpr const char* kTempName = "proxy.json.tmp";
// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} * 1024;

// Unicode White_Space; the C0/C1 controls among it are caught as controls anyway.
bool is_white_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

// Covers the C0 controls, DEL and the C1 range.
bool is_control(gunichar c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Invalid UTF-8 comes back unchanged and untrimmed; host_is_acceptable then refuses it.
std::string trim_white_space(const std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return text;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && is_white_space(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (last == nullptr || !is_white_space(g_utf8_get_char(last))) {
            break;
        }
        end = last;
    }
    return std::string(begin, end);
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Refuses an empty host, invalid UTF-8, and any whitespace, control or URL delimiter that could
// end or redirect the authority, such as "a@b" or "host/path".
bool host_is_acceptable(const std::string& host) {
    if (host.empty() || !g_utf8_validate(host.data(), static_cast<gssize>(host.size()), nullptr)) {
        return false;
    }
    for (const char* p = host.data(); p < host.data() + host.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (is_white_space(c) || is_control(c) || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return false;
        }
    }
    return true;
}

// Percent-encodes the characters a URL's user name or password may not carry as they are.
std::string encode_userinfo(const std::string& text) {
    // Also escapes '%' itself, so an existing escape is encoded again rather than read as one.
    static constexpr std::string_view kReserved = " \"#<>?`{}/:;=@[\\]^|%";
    std::string out;
    for (unsigned char c : text) {
        // Each byte of non-ASCII UTF-8 text is escaped separately. Example: "a b:c" becomes
        // "a%20b%3Ac".
        if (c <= 0x20 || c >= 0x7F || kReserved.find(static_cast<char>(c)) != std::string_view::npos) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool parses_as_url(const std::string& text) {
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

template <typename T>
bool read_member(const Json& object, const char* name, T& out) {
    const auto found = object.find(name);
    if (found == object.end()) {
        // A missing member keeps its default and counts as valid; only a member that is present
        // with the wrong type fails.
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) {
            return false;
        }
        out = found->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) {
            return false;
        }
        out = found->template get<bool>();
    } else {
        // Ports must be unsigned JSON integers no larger than 65535; negative, fractional or
        // larger numbers fail, while 0 passes here and is caught by validate.
        if (!found->is_number_unsigned() || found->template get<std::uint64_t>() > 0xFFFF) {
            return false;
        }
        out = static_cast<std::uint16_t>(found->template get<std::uint64_t>());
    }
    return true;
}

}  // namespace

std::string default_scheme() { return "socks5"; }

ProxyConfig ProxyConfig::normalized() const {
    ProxyConfig out = *this;
    out.scheme = ascii_lower(trim_white_space(scheme));
    // An empty scheme or plain "socks" becomes socks5; for example, " SOCKS " trims and lowers to
    // "socks" and so becomes socks5.
    if (out.scheme.empty() || out.scheme == "socks") {
        out.scheme = default_scheme();
    }
    out.host = trim_white_space(host);
    return out;
}

Result<void> ProxyConfig::validate() const {
    // A disabled setting is always valid, whatever its fields hold.
    if (!enabled) {
        return {};
    }
    if (scheme != "http" && scheme != "socks5") {
        return Error{"Proxy türü yalnızca SOCKS5 veya HTTP olabilir"};
    }
    if (!host_is_acceptable(host)) {
        return Error{"Proxy sunucu adresi geçersiz"};
    }
    if (port == 0) {
        return Error{"Proxy portu 1-65535 arasında olmalıdır"};
    }
    // Catches what the field checks miss, such as a user name or password that still gives no
    // parseable URL once encoded.
    auto url = to_url();
    if (!url) {
        return Error{url.error()};
    }
    return {};
}

Result<std::optional<std::string>> ProxyConfig::to_url() const {
    // Works on a normalized copy, so raw, untrimmed fields are accepted too.
    const ProxyConfig config = normalized();
    if (!config.enabled) {
        return std::optional<std::string>{};
    }
    if (config.scheme != "http" && config.scheme != "socks5") {
        return Error{"Desteklenmeyen proxy türü"};
    }
    if (config.host.empty() || config.port == 0) {
        return Error{"Sunucu ve port gerekli"};
    }
    // A host that contains a colon but no leading bracket is taken as a bare IPv6 address; for
    // example, "::1" with port 1080 gives the authority "[::1]:1080".
    const bool bare_ipv6 = config.host.find(':') != std::string::npos && config.host.front() != '[';
    const std::string host_part = bare_ipv6 ? "[" + config.host + "]" : config.host;
    const std::string authority = host_part + ":" + std::to_string(config.port);
    const std::string prefix = config.scheme + "://";
    // The URL is parsed again at each stage, so the error names the part that broke: host and port
    // first, then the user name, then the password.
    if (!parses_as_url(prefix + authority)) {
        return Error{"Proxy adresi ayrıştırılamadı"};
    }
    if (config.username.empty()) {
        return std::optional<std::string>{prefix + authority};
    }
    std::string userinfo = encode_userinfo(config.username);
    if (!parses_as_url(prefix + userinfo + "@" + authority)) {
        return Error{"Proxy kullanıcı adı geçersiz"};
    }
    // A password is added only together with a user name; a password given without one is left out
    // of the URL.
    if (!config.password.empty()) {
        userinfo += ":" + encode_userinfo(config.password);
        if (!parses_as_url(prefix + userinfo + "@" + authority)) {
            return Error{"Proxy parolası geçersiz"};
        }
    }
    return std::optional<std::string>{prefix + userinfo + "@" + authority};
}

Result<ProxyConfig> decode_proxy_config(std::string_view json, bool* had_password) {
    const Json parsed = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    // The enabled member is required; every other member may be absent and keep its default, and
    // scheme defaults to socks5.
    if (!parsed.is_object() || !parsed.contains("enabled")) {
        return Error{"invalid proxy record"};
    }
    ProxyConfig config;
    config.scheme = default_scheme();
    const bool members_ok =
        read_member(parsed, "enabled", config.enabled) && read_member(parsed, "scheme", config.scheme) &&
        read_member(parsed, "host", config.host) && read_member(parsed, "port", config.port) &&
        read_member(parsed, "username", config.username) && read_member(parsed, "password", config.password);
    if (!members_ok) {
        return Error{"invalid proxy record"};
    }
    // Reports whether the file carried a password member at all, even an empty one, so the caller
    // can move it out of the file.
    if (had_password != nullptr) {
        *had_password = parsed.contains("password");
    }
    return config;
}

Result<std::string> encode_proxy_config(const ProxyConfig& config, bool with_password) {
    Json object = {{"enabled", config.enabled},
                   {"scheme", config.scheme},
                   {"host", config.host},
                   {"port", config.port},
                   {"username", config.username}};
    if (with_password) {
        object["password"] = config.password;
    }
    try {
        // dump throws on invalid UTF-8 in a string; that is returned here as an error instead of
        // being thrown on.
        return object.dump(2);
    } catch (const Json::exception& error) {
        return Error{error.what()};
    }
}

// An XDG_CONFIG_HOME that is not absolute is ignored, and so is a relative HOME; with neither, the
// empty path makes config_path fail.
std::filesystem::path user_config_base() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

ProxyStore::ProxyStore(std::filesystem::path config_base, PasswordSlot& passwords)
    : config_base_(std::move(config_base)), passwords_(passwords) {}

Result<std::filesystem::path> ProxyStore::config_path() const {
    if (config_base_.empty()) {
        return Error{"Yapılandırma dizini bulunamadı: XDG_CONFIG_HOME ve HOME tanımlı değil"};
    }
    const std::filesystem::path directory = config_base_ / kAppId;
    std::error_code error;
    // Creates the app directory on every lookup, so both loading and saving can write into it.
    std::filesystem::create_directories(directory, error);
    if (error) {
        return Error{"Yapılandırma dizini oluşturulamadı: " + error.message()};
    }
    return directory / kFileName;
}

// Any failure to find, size, read or decode the file gives a default ProxyConfig rather than an
// error.
ProxyConfig ProxyStore::load_config() const {
    auto path = config_path();
    if (!path) {
        return ProxyConfig{};
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path.value(), error);
    // A file larger than 64 KiB is not read.
    if (error || size > kMaxFileBytes) {
        return ProxyConfig{};
    }
    std::ifstream file(path.value(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        return ProxyConfig{};
    }
    bool had_password = false;
    auto decoded = decode_proxy_config(text.str(), &had_password);
    if (!decoded) {
        return ProxyConfig{};
    }
    ProxyConfig config = decoded.value().normalized();
    if (had_password) {
        // An older file kept the password in clear: move it into the secret store now, and only
        // rewrite the file once the store holds it, so a failing store never loses the password.
        if (passwords_.write(config.password)) {
            // A failed rewrite keeps the old file; the next load moves the password again.
            static_cast<void>(write_file(path.value(), config));
        }
        return config;
    }
    // If reading from the slot fails, the password is left empty.
    auto stored = passwords_.read();
    config.password = stored ? stored.value() : std::string();
    return config;
}

std::optional<std::string> ProxyStore::load_proxy_url() const {
    const ProxyConfig config = load_config();
    // A loaded setting that is invalid gives no proxy rather than an error.
    if (!config.validate()) {
        return std::nullopt;
    }
    auto url = config.to_url();
    // Also gives nullopt when the setting is disabled.
    return url ? url.value() : std::nullopt;
}

Result<ProxyConfig> ProxyStore::set_proxy_settings(const ProxyConfig& config) const {
    const ProxyConfig normalized = config.normalized();
    if (auto valid = normalized.validate(); !valid) {
        return Error{valid.error()};
    }
    auto path = config_path();
    if (!path) {
        return Error{path.error()};
    }
    // The password goes into the slot before the file is written, the same order load_config uses
    // when it moves a password out of the file.
    if (auto stored = passwords_.write(normalized.password); !stored) {
        return Error{stored.error()};
    }
    if (auto written = write_file(path.value(), normalized); !written) {
        return Error{written.error()};
    }
    return normalized;
}

Result<void> ProxyStore::write_file(const std::filesystem::path& target, const ProxyConfig& config) const {
    // The password is never written to the file.
    auto text = encode_proxy_config(config, /*with_password=*/false);
    if (!text) {
        return Error{"Proxy ayarı serileştirilemedi: " + text.error()};
    }
    const std::filesystem::path temp = target.parent_path() / kTempName;
    // A leftover temporary file (or a link planted there) is never written through.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        return Error{"Proxy ayarı yazılamadı: " + system_error_text(errno)};
    }
    // O_EXCL with O_NOFOLLOW makes open fail if anything has appeared at the temporary path since
    // the unlink, and mode 0600 keeps the file readable only by the user.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Error{"Proxy ayarı yazılamadı: " + system_error_text(errno)};
    }
    const std::string& bytes = text.value();
    std::size_t done = 0;
    int write_error = 0;
    // Loops over short writes and retries on EINTR.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            write_error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename so the renamed file already has its data on disk; a close error
    // is kept only if nothing failed earlier.
    if (write_error == 0 && ::fsync(fd) != 0) {
        write_error = errno;
    }
    if (::close(fd) != 0 && write_error == 0) {
        write_error = errno;
    }
    if (write_error != 0) {
        ::unlink(temp.c_str());
        return Error{"Proxy ayarı yazılamadı: " + system_error_text(write_error)};
    }
    // rename replaces the target in one step, so a reader sees either the old file or the complete
    // new one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temp.c_str());
        return Error{"Proxy ayarı kaydedilemedi: " + system_error_text(rename_error)};
    }
    return {};
}

}  // namespace zelk
