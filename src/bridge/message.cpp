/*
 * Decodes one posted message in two passes: the outer object first, then the JSON text held in its
 * call string. Every early return carries a null id and a fixed error. The id is taken only once
 * cmd is known to be a string, so a later complaint about args can still be matched to its call.
 */
#include "bridge/message.h"

#include "common/json_nesting.h"

#include <utility>

namespace valdora::bridge {

namespace {

Error malformed()
{
    return Error { "malformed bridge message" };
}

nlohmann::json parse_object(std::string_view text)
{
    if (!json_nesting_within(text, max_message_nesting))
        return nlohmann::json::value_t::discarded;
    // With exceptions turned off, bad text comes back as a discarded value, which is not an object
    // either, so one test covers both cases.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object())
        return nlohmann::json::value_t::discarded;
    return value;
}

}

DecodedMessage decode_message(std::string_view text)
{
    if (text.size() > max_message_size)
        return { nullptr, Error { "bridge message too large" } };
    auto envelope = parse_object(text);
    if (envelope.is_discarded())
        return { nullptr, malformed() };
    auto href = envelope.find("href");
    auto call_text = envelope.find("call");
    if (href == envelope.end() || !href->is_string() || call_text == envelope.end() || !call_text->is_string())
        return { nullptr, malformed() };

    auto call = parse_object(call_text->get_ref<std::string const&>());
    if (call.is_discarded())
        return { nullptr, malformed() };
    auto command = call.find("cmd");
    if (command == call.end() || !command->is_string())
        return { nullptr, malformed() };

    auto id = call.find("id");
    // The error is a placeholder that each branch below replaces. A missing id becomes null and is
    // not a failure.
    DecodedMessage decoded { id == call.end() ? nlohmann::json(nullptr) : std::move(*id), malformed() };
    auto arguments = call.find("args");
    if (arguments == call.end()) {
        decoded.message = BridgeMessage { href->get<std::string>(), command->get<std::string>(), nlohmann::json::object() };
    } else if (!arguments->is_object()) {
        decoded.message = Error { "invalid arguments for command " + command->get<std::string>() + ": expected an object" };
    } else {
        decoded.message = BridgeMessage { href->get<std::string>(), command->get<std::string>(), std::move(*arguments) };
    }
    return decoded;
}

}
