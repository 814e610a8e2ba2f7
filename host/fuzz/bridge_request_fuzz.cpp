// The bridge on arbitrary page messages: decoding, argument checks and the command bodies themselves,
// over fakes that never reach the disk, the secret store or the desktop.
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
    // No configuration base: a decoded save is checked in full but cannot touch the disk.
    static zelk::ProxyStore store({}, passwords);
    static const zelk::CommandTable table = [] {
        zelk::HostServices services;
        services.proxy = &store;
        services.vault_secret = [] { return zelk::Result<std::string>(std::string("c2VjcmV0")); };
        services.notify_incoming_call = [](std::string title, std::string body, zelk::Responder respond) {
            static_cast<void>(title.size() + body.size());
            respond(zelk::BridgeReply::null());
        };
        services.restart = [] {};
        services.open_url = [](const std::string& /*url*/) { return zelk::Result<void>(); };
        services.show_window = [] {};
        services.focus_window = [] {};
        return zelk::program_commands(services);
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    int replies = 0;
    commands().dispatch(request, [&replies](const zelk::BridgeReply& reply) {
        ++replies;
        static_cast<void>(reply.to_wire());
    });
    // Every request is answered exactly once, except the restart, which never answers.
    auto decoded = commands().decode(request);
    const bool restart = decoded && decoded.value().command == "restart_for_proxy";
    if (replies != (restart ? 0 : 1)) __builtin_trap();
    return 0;
}
