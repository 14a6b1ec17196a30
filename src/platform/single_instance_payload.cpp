// The hand-over payload, the same on every platform.
#include "platform/single_instance.h"

namespace valdora::platform::single_instance {

namespace {

constexpr char token_mark = '\x01';

}

// Token "t", folder "/h" and arguments "a", "b" become 01 t 00 /h 00 a 00 b.
std::string encode(HandOver const& hand_over)
{
    std::string payload;
    if (!hand_over.activation_token.empty()) {
        payload.push_back(token_mark);
        payload += hand_over.activation_token;
        payload.push_back('\0');
    }
    payload += hand_over.working_directory;
    for (auto const& argument : hand_over.arguments) {
        payload.push_back('\0');
        payload += argument;
    }
    return payload;
}

HandOver decode(std::string_view payload)
{
    HandOver hand_over;
    // The token comes first when there is one: the mark, at least one byte, a zero byte.
    if (payload.size() > 1 && payload[0] == token_mark) {
        // A mark followed directly by a zero byte, or with no zero byte after it, is not taken as
        // a token and stays in the working directory.
        if (auto end = payload.find('\0'); end != std::string_view::npos && end > 1) {
            hand_over.activation_token = payload.substr(1, end - 1);
            payload.remove_prefix(end + 1);
        }
    }
    auto end = payload.find('\0');
    hand_over.working_directory = payload.substr(0, end);
    // Each zero byte begins one argument, even an empty one: "/h" then a zero byte gives one empty
    // argument, "/h" alone gives none.
    while (end != std::string_view::npos) {
        auto start = end + 1;
        end = payload.find('\0', start);
        hand_over.arguments.emplace_back(payload.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    return hand_over;
}

}
