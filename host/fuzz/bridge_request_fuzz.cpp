// The bridge's request and argument decoding on arbitrary page messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands.h"

namespace {

class NoPasswords final : public zelk::PasswordSlot {
  public:
    zelk::Result<std::string> read() override { return std::string(); }
    zelk::Result<void> write(const std::string& /*password*/) override { return zelk::Error{"off"}; }
};

const zelk::CommandTable& commands() {
    static NoPasswords passwords;
    // No configuration base: a decoded save cannot touch the disk.
    static zelk::ProxyStore store({}, passwords);
    static const zelk::CommandTable table = [] {
        zelk::HostServices services;
        services.proxy = &store;
        return zelk::program_commands(services);
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    auto decoded = commands().decode(request);
    if (decoded && decoded.value().command == "set_proxy_settings") {
        static_cast<void>(decoded.value().args.proxy_config("config").to_url());
    }
    static_cast<void>(
        zelk::BridgeReply::failure(decoded ? decoded.value().command : decoded.error()).to_wire());
    return 0;
}
