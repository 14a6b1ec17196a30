/*
 * Feeds message texts to decode_message and compares the id and the error together, since the id
 * decides which call an error answers. Small helpers write the envelope and the nested arrays.
 * Most rows are failures, each breaking one layer: the envelope, the call text inside it, the
 * arguments, the nesting or the size.
 */
#include "bridge/message.h"

#include <gtest/gtest.h>

namespace valdora::bridge {
namespace {

// Dumping the object escapes the call into a JSON string, as a relay's message has it. The href is
// a JSON value so that a row can pass a number. dump() throws on text that is not UTF-8, so such a
// row has to be written out by hand.
std::string envelope(std::string const& call, nlohmann::json href = "https://valdora-online.game/")
{
    return nlohmann::json { { "href", href }, { "call", call } }.dump();
}

// For example, nested(3) gives [[[]]].
std::string nested(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeMessage, Decoding)
{
    // A null id is expected wherever decoding stops before the id is taken, even if the text holds
    // one, as with {"id":1,"cmd":5}. The deepest accepted id has 126 arrays, which with the call's
    // own object makes exactly 127 levels. The largest accepted row has 65280 filler characters,
    // leaving 256 of the 65536 bytes for the envelope, the call and their escapes.
    struct Case {
        std::string text;
        nlohmann::json id;
        char const* error; // nullptr: decoded
    } cases[] {
        { envelope(R"({"id":7,"cmd":"play","args":{"fullscreen":true}})"), 7, nullptr },
        { envelope(R"({"cmd":"news"})"), nullptr, nullptr },
        { envelope(R"({"id":"a","cmd":"news","args":[]})"), "a", "invalid arguments for command news: expected an object" },
        { envelope(R"({"id":1,"cmd":"news","args":null})"), 1, "invalid arguments for command news: expected an object" },
        { envelope(R"({"id":1,"cmd":5})"), nullptr, "malformed bridge message" },
        { envelope(R"({"id":1})"), nullptr, "malformed bridge message" },
        { envelope(R"([1])"), nullptr, "malformed bridge message" },
        { envelope(R"({"cmd":"news"} x)"), nullptr, "malformed bridge message" },
        { envelope(R"({"cmd":"news"})", 3), nullptr, "malformed bridge message" },
        { R"({"href":"https://x/"})", nullptr, "malformed bridge message" },
        { R"({"href":"https://x/","call":{"cmd":"news"}})", nullptr, "malformed bridge message" },
        { "", nullptr, "malformed bridge message" },
        { "\"text\"", nullptr, "malformed bridge message" },
        { "{\"href\":\"\xff\",\"call\":\"{}\"}", nullptr, "malformed bridge message" },
        // Nesting: values this deep are copied and written by recursion.
        { envelope(R"({"cmd":"news","id":)" + nested(max_message_nesting - 1) + "}"), nlohmann::json::parse(nested(max_message_nesting - 1)), nullptr },
        { envelope(R"({"cmd":"news","id":)" + nested(10000) + "}"), nullptr, "malformed bridge message" },
        { R"({"href":"x","call":"{}","deep":)" + nested(10000) + "}", nullptr, "malformed bridge message" },
        // Size: refused as a whole before anything is read, whatever it holds.
        { envelope(R"({"id":3,"cmd":"news","args":{"k":")" + std::string(max_message_size - 256, 'x') + R"("}})"), 3, nullptr },
        { envelope(R"({"id":3,"cmd":"news","args":{"k":")" + std::string(max_message_size, 'x') + R"("}})"), nullptr, "bridge message too large" },
        { std::string(max_message_size + 1, '['), nullptr, "bridge message too large" },
        // Brackets inside strings are text.
        { envelope(R"({"cmd":"news","args":{"k":")" + std::string(1000, '[') + R"(\"{"}})"), nullptr, nullptr },
    };
    for (auto const& c : cases) {
        auto decoded = decode_message(c.text);
        // Some rows run to tens of thousands of characters, so a failure prints only the start.
        std::string shown = c.text.substr(0, 120);
        EXPECT_EQ(decoded.id, c.id) << shown;
        // error() throws when the Result holds a value, so it is asked only after ok() has said
        // no.
        if (c.error)
            EXPECT_EQ(decoded.message.ok() ? "" : decoded.message.error(), c.error) << shown;
        else
            EXPECT_TRUE(decoded.message.ok()) << shown << ": " << decoded.message.error();
    }
}

TEST(BridgeMessage, KeepsTheAddressCommandAndArguments)
{
    auto decoded = decode_message(envelope(R"({"id":2,"cmd":"open_external","args":{"url":"https://a/","x":[1]}})", "app://localhost/index.html"));
    ASSERT_TRUE(decoded.message.ok());
    // The address comes back just as the envelope gave it; its scheme is not judged at this stage.
    EXPECT_EQ(decoded.message->href, "app://localhost/index.html");
    EXPECT_EQ(decoded.message->command, "open_external");
    EXPECT_EQ(decoded.message->arguments, (nlohmann::json { { "url", "https://a/" }, { "x", { 1 } } }));
}

}
}
