#include "bridge/message.h"

#include <utility>

namespace valdora::bridge {

namespace {

Error malformed()
{
    return Error { "malformed bridge message" };
}

// Whether the JSON text nests objects and arrays no deeper than the limit.
// Brackets inside strings do not count; text that is not JSON at all is the
// parser's to refuse.
bool nesting_within_limit(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_message_nesting)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

nlohmann::json parse_object(std::string_view text)
{
    if (!nesting_within_limit(text))
        return nlohmann::json::value_t::discarded;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object())
        return nlohmann::json::value_t::discarded;
    return value;
}

}

DecodedMessage decode_message(std::string_view text)
{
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
