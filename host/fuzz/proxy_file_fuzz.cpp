// The proxy file reader and the URL builder on arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proxy_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = zelk::decode_proxy_config(text);
    if (!decoded) return 0;
    const zelk::ProxyConfig config = decoded.value().normalized();
    static_cast<void>(config.validate());
    static_cast<void>(config.to_url());
    static_cast<void>(zelk::encode_proxy_config(config, false));
    return 0;
}
