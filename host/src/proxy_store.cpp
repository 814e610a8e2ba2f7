#include "proxy_store.h"

#include "app_config.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelk {
namespace {

constexpr const char* kFileName = "proxy.json";
constexpr const char* kTempName = "proxy.json.tmp";
// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} * 1024;

std::string system_error_text(int error_number) { return std::strerror(error_number); }

}  // namespace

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
    const std::filesystem::path directory = config_base_ / kAppIdentifier;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return Error{"Yapılandırma dizini oluşturulamadı: " + error.message()};
    }
    return directory / kFileName;
}

ProxyConfig ProxyStore::load_config() const { return load(/*password_always=*/true); }

ProxyConfig ProxyStore::load(bool password_always) const {
    auto path = config_path();
    if (!path) {
        return ProxyConfig{};
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path.value(), error);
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
    // The proxy URL carries a password only with a user name: otherwise start-up never wakes the
    // secret store and its unlock prompt for nothing.
    if (password_always || (config.enabled && !config.username.empty())) {
        auto stored = passwords_.read();
        config.password = stored ? stored.value() : std::string();
    }
    return config;
}

std::optional<std::string> ProxyStore::load_proxy_url() const {
    const ProxyConfig config = load(/*password_always=*/false);
    if (!config.validate()) {
        return std::nullopt;
    }
    auto url = config.to_url();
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
    // Only a password needs the secret store: without one, clearing an item that an absent or refusing
    // store may still hold must not block saving (or switching off) the proxy.
    if (auto stored = passwords_.write(normalized.password); !stored && !normalized.password.empty()) {
        return Error{std::string(kPasswordNotStored) + stored.error()};
    }
    if (auto written = write_file(path.value(), normalized); !written) {
        return Error{written.error()};
    }
    return normalized;
}

Result<void> ProxyStore::write_file(const std::filesystem::path& target, const ProxyConfig& config) const {
    auto text = encode_proxy_config(config, /*with_password=*/false);
    if (!text) {
        return Error{"Proxy ayarı serileştirilemedi: " + text.error()};
    }
    const std::filesystem::path temp = target.parent_path() / kTempName;
    // A leftover temporary file (or a link planted there) is never written through.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        return Error{"Proxy ayarı yazılamadı: " + system_error_text(errno)};
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Error{"Proxy ayarı yazılamadı: " + system_error_text(errno)};
    }
    const std::string& bytes = text.value();
    std::size_t done = 0;
    int write_error = 0;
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
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temp.c_str());
        return Error{"Proxy ayarı kaydedilemedi: " + system_error_text(rename_error)};
    }
    return {};
}

}  // namespace zelk
