#pragma once

#include "result.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// One answer to the page: a JSON value, or an error value handed over exactly (a text).
struct BridgeReply {
    bool ok = true;
    std::string value_json;
    std::string error;

    static BridgeReply value(std::string json) { return {true, std::move(json), {}}; }
    static BridgeReply null() { return value("null"); }
    static BridgeReply text(std::string_view text);
    static BridgeReply failure(std::string error) { return {false, {}, std::move(error)}; }

    // The form the page script receives: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
    std::string to_wire() const;
};

enum class ArgType { text, object, integer };

struct ArgSpec {
    std::string name;
    ArgType type;
    // Objects only: whether the member's JSON text is acceptable; a refusal is the bridge's own error
    // and no command body runs.
    std::function<bool(std::string_view json)> accepts = {};
};

class CommandArgs {
  public:
    const std::string& text(const std::string& name) const { return values_.at(name); }
    // An object argument as its JSON text.
    const std::string& object_json(const std::string& name) const { return values_.at(name); }
    long long integer(const std::string& name) const { return std::stoll(values_.at(name)); }
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

  private:
    std::map<std::string, std::string> values_;
};

// Called exactly once with the answer, on any thread; a command that never answers (restart)
// simply drops it.
using Responder = std::function<void(BridgeReply)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    std::function<void(const CommandArgs&, const Responder&)> body;
};

struct DecodedRequest {
    std::string command;
    CommandArgs args;
};

// The commands the page may call, dispatched by exact byte comparison of their names.
class CommandTable {
  public:
    void add(Command command);
    bool contains(std::string_view name) const;

    // Decodes the request and checks its arguments; the error is the bridge's own text.
    Result<DecodedRequest> decode(std::string_view request_json) const;
    // Runs the command, or answers with the bridge's error without running any body.
    void dispatch(std::string_view request_json, const Responder& respond) const;

  private:
    std::map<std::string, Command, std::less<>> commands_;
};

// The script that hands an event to the page's listener of `channel`; `payload_json` is a JSON value.
std::string page_event_script(std::string_view channel, std::string_view payload_json);

// The bridge's own error texts.
inline constexpr std::string_view kMalformedRequest = "Geçersiz komut isteği";
inline constexpr std::string_view kUnknownCommand = "Bilinmeyen komut: ";
inline constexpr std::string_view kBadArgument = "Geçersiz ya da eksik bağımsız değişken: ";
inline constexpr std::string_view kRefusedCaller = "Bu sayfa ana uygulamaya komut gönderemez";

}  // namespace zelk
