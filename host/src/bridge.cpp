/*
 * Encodes and decodes the texts exchanged with the page. Replies are turned into the {"ok",…} wire
 * form, and host events become a script that dispatches a document event. The command table
 * decodes a request and checks each declared argument against its type; only then does it run the
 * command body with the checked arguments. Every JSON dump here replaces invalid UTF-8 instead of
 * throwing.
 */
#include "bridge.h"

#include <nlohmann/json.hpp>

namespace zelk {
namespace {

using Json = nlohmann::ordered_json;

// Requests are a command name and a few short texts; far larger ones are not ours.
constexpr std::size_t kMaxRequestBytes = std::size_t{256} * 1024;

}  // namespace

BridgeReply BridgeReply::text(std::string_view text) {
    // The text is dumped as a JSON string literal, so value_json is always one valid JSON value.
    return value(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string BridgeReply::to_wire() const {
    if (ok) {
        // value_json is spliced in without parsing and must already be a single JSON value.
        return R"({"ok":true,"value":)" + value_json + "}";
    }
    Json wire = {{"ok", false}, {"error", error}};
    return wire.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string page_event_script(std::string_view channel, std::string_view payload_json) {
    const std::string message =
        R"({"channel":)" + Json(std::string(channel)).dump(-1, ' ', false, Json::error_handler_t::replace) +
        R"(,"payload":)" + std::string(payload_json) + "}";
    // The message travels as a JSON text inside a string literal: nothing in it runs as script.
    return "document.dispatchEvent(new CustomEvent(\"zelk-host-event\", { detail: " +
           Json(message).dump(-1, ' ', false, Json::error_handler_t::replace) + " }));";
}

void CommandTable::add(Command command) {
    std::string name = command.name;
    // A later command with the same name replaces the earlier one. The name is copied first
    // because command is moved from in the same call.
    commands_.insert_or_assign(std::move(name), std::move(command));
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

Result<DecodedRequest> CommandTable::decode(std::string_view request_json) const {
    // Oversized requests are refused before any parsing.
    if (request_json.size() > kMaxRequestBytes) {
        return Error{std::string(kMalformedRequest)};
    }
    // With exceptions off, invalid JSON parses to a discarded value. That value is not an object,
    // so it lands in the malformed branch.
    const Json request = Json::parse(request_json, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) {
        return Error{std::string(kMalformedRequest)};
    }
    const auto name = request.find("command");
    if (name == request.end() || !name->is_string()) {
        return Error{std::string(kMalformedRequest)};
    }
    const auto& command_name = name->get_ref<const std::string&>();
    const auto command = commands_.find(command_name);
    if (command == commands_.end()) {
        return Error{std::string(kUnknownCommand) + command_name};
    }
    const auto given = request.find("args");
    // An absent or null "args" counts as no arguments, and any declared argument then fails as
    // missing.
    const bool no_args = given == request.end() || given->is_null();
    if (!no_args && !given->is_object()) {
        return Error{std::string(kBadArgument) + "args"};
    }
    // Only declared arguments are copied; extra members of "args" are ignored.
    DecodedRequest decoded{command_name, {}};
    for (const ArgSpec& spec : command->second.args) {
        const Json* member = nullptr;
        if (!no_args) {
            const auto found = given->find(spec.name);
            member = found == given->end() ? nullptr : &*found;
        }
        if (member == nullptr) {
            return Error{std::string(kBadArgument) + spec.name};
        }
        if (spec.type == ArgType::text) {
            if (!member->is_string()) {
                return Error{std::string(kBadArgument) + spec.name};
            }
            decoded.args.set(spec.name, member->get<std::string>());
            continue;
        }
        if (spec.type == ArgType::integer) {
            if (!member->is_number_integer()) {
                return Error{std::string(kBadArgument) + spec.name};
            }
            // Integers are stored as decimal text and read back by CommandArgs::integer with
            // std::stoll.
            decoded.args.set(spec.name, std::to_string(member->get<long long>()));
            continue;
        }
        // Object arguments must be JSON objects: an array or scalar gives an empty text and is
        // refused. The object is dumped again, so accepts and the body see normalized JSON rather
        // than the page's own spelling.
        std::string json = member->is_object() ? member->dump() : std::string();
        if (json.empty() || (spec.accepts && !spec.accepts(json))) {
            return Error{std::string(kBadArgument) + spec.name};
        }
        decoded.args.set(spec.name, std::move(json));
    }
    return decoded;
}

void CommandTable::dispatch(std::string_view request_json, const Responder& respond) const {
    auto decoded = decode(request_json);
    if (!decoded) {
        respond(BridgeReply::failure(decoded.error()));
        return;
    }
    // The find cannot miss, because decode succeeded only after finding this name in the same
    // table.
    commands_.find(decoded.value().command)->second.body(decoded.value().args, respond);
}

}  // namespace zelk
