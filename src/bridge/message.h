// Reading a message that a page's relay posts to the shell: an envelope
// {"href": <string>, "call": <string>} whose call is itself JSON text
// {"cmd": <string>, "id": <any>, "args": <object>}. Only the shape is read
// here; whether the page may make the call is access control's business.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace valdora::bridge {

// Objects and arrays nested deeper than this make a message malformed: the
// call's values are copied and written back, both by recursion.
inline constexpr int max_message_nesting = 127;

// Longer messages are refused before they are read: a call's arguments are
// a few short values, and reading (and nesting checks) cost time and memory
// in the message's length.
inline constexpr std::size_t max_message_size = 64 * 1024;

struct BridgeMessage {
    std::string href; // the address of the calling frame, as its relay reports it
    std::string command;
    nlohmann::json arguments; // an object; {} when the call has none
};

struct DecodedMessage {
    nlohmann::json id; // the call's id for the reply; null until the call is read
    Result<BridgeMessage> message;
};

// Errors: "bridge message too large" (longer than max_message_size),
// "malformed bridge message", or "invalid arguments for command <cmd>:
// expected an object" (the id is known by then).
DecodedMessage decode_message(std::string_view text);

}
