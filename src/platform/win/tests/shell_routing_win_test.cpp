// The bridge's routing and the embedded pages' requests, as the web view's
// events hand them to the shell: the access checks against the frame and
// origin the web view reports, and the way from an address to the asset store.
#include "platform/win/bridge_win.h"
#include "platform/win/embedded_win.h"
#include "platform/win/pages_win.h"

#include "assets/asset_store.h"
#include "bridge/access_control.h"
#include "config/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace valdora::platform::win {
namespace {

// The cases append paths that begin with a slash, so "/game" gives the game page's address. Taking
// the origin from the configuration keeps the expected results in step with the access table.
std::string const site(config::built_in_origin);
std::string const local_page = "valdora://localhost/index.html";
// The route after # is a fragment and no part of the origin, so it has no say in which origin the
// page counts as.
std::string const game_page = site + "/game#/aventura";

// Joins the text without encoding it, so a case can put something other than an object where the
// arguments go. call("play") gives {"id":7,"cmd":"play","args":{}}; the 7 is the id looked for in
// the answers below.
std::string call(std::string_view command, std::string_view arguments = "{}")
{
    return R"({"id":7,"cmd":")" + std::string(command) + R"(","args":)" + std::string(arguments) + "}";
}

TEST(ShellRoutingWindows, CallsAreCheckedAgainstTheReportedPage)
{
    // This is the program's own table, not one made for the test: changing a window's permissions
    // there can change the results expected here.
    auto const table = access::configured_access_table();
    std::string const refused = " not allowed by ACL";
    // The refused rows mostly differ from an accepted one in the window, the sending document or
    // the top frame. In "a page being replaced" the sender alone would pass, but the top frame
    // already shows another origin. The accepted game page has #/aventura in one address and
    // #/loja in the other, so differing fragments are no mismatch.
    struct Case {
        char const* what;
        std::string window;
        std::string call;
        std::string source; // as the web view reports the sending document
        std::string top;    // the web view's top-frame address
        std::optional<std::string> error; // none: routed
    } const cases[] = {
        { "the launcher page", "launcher", call("server_status"), local_page, local_page, std::nullopt },
        { "the launcher page's window action", "launcher", call("plugin:window|minimize"), local_page, local_page, std::nullopt },
        { "the game page", "game", call("toggle_fullscreen"), game_page, site + "/game#/loja", std::nullopt },
        { "a page being replaced", "launcher", call("server_status"), local_page, game_page, "Command server_status" + refused },
        { "a frame of another origin", "game", call("toggle_fullscreen"), "https://checkout.example.com/pay", game_page,
            "Command toggle_fullscreen" + refused },
        { "the site asking for a launcher command", "game", call("server_status"), game_page, game_page, "Command server_status" + refused },
        { "the launcher window on a remote page", "launcher", call("play"), game_page, game_page, "Command play" + refused },
        { "an opaque origin", "launcher", call("server_status"), "about:blank", "about:blank", "Command server_status" + refused },
        { "no address", "launcher", call("server_status"), "", "", "Command server_status" + refused },
        { "an unknown window", "other", call("server_status"), local_page, local_page, "Command server_status" + refused },
        { "a call that is not JSON", "launcher", "{", local_page, local_page, "malformed bridge message" },
        { "arguments that are not an object", "launcher", call("server_status", "[1]"), local_page, local_page,
            "invalid arguments for command server_status: expected an object" },
        { "a call too long to read", "launcher", call("news", R"({"x":")" + std::string(70000, 'a') + R"("})"), local_page, local_page,
            "bridge message too large" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The text arguments do not follow the order of the struct's fields: the window comes
        // after both addresses. Swapped strings would still compile.
        auto routed = route_message(c.call, c.source, c.top, c.window, table);
        if (!c.error) {
            auto const* allowed = std::get_if<RoutedCall>(&routed);
            // The message after << is evaluated only when the check fails, that is, when the
            // variant does hold a refusal. Otherwise std::get would throw.
            ASSERT_NE(allowed, nullptr) << std::get<RefusedCall>(routed).error;
            EXPECT_EQ(allowed->id, 7);
            // The address kept is the sender's, not the top frame's; the game page's row tells
            // them apart by their fragments.
            EXPECT_EQ(allowed->page_address, c.source);
            EXPECT_TRUE(allowed->arguments.is_object());
            continue;
        }
        auto const* refusal = std::get_if<RefusedCall>(&routed);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->error, *c.error);
        // Once the call is read, the refusal answers it.
        if (*c.error != "malformed bridge message" && *c.error != "bridge message too large") {
            EXPECT_EQ(refusal->id, 7);
        }
    }
}

TEST(ShellRoutingWindows, RepliesAndEventsAsThePageReadsThem)
{
    // Both sides are compared as parsed JSON, so key order and spacing do not matter. The id must
    // keep its type: 3 stays a number, and "a" below stays a string.
    EXPECT_EQ(nlohmann::json::parse(reply_text(3, nlohmann::json { { "online", true } })),
        (nlohmann::json { { "id", 3 }, { "ok", true }, { "value", { { "online", true } } } }));
    EXPECT_EQ(nlohmann::json::parse(reply_text("a", Error { "Command x not allowed by ACL" })),
        (nlohmann::json { { "id", "a" }, { "ok", false }, { "error", "Command x not allowed by ACL" } }));
    // Invalid UTF-8 in a value is replaced, not thrown.
    EXPECT_NO_THROW(nlohmann::json::parse(reply_text(1, nlohmann::json(std::string("\xff")))));
    // Line and paragraph separators would end a script's string literal in older engines; the event is pure ASCII.
    std::string const script = emit_script("update-progress", nlohmann::json { { "text", "a\u2028b</script>ç" } });
    // Where char is signed, the first byte of "ç", 0xC3, is -61 and would pass as less than 0x80;
    // the cast makes it 195.
    for (char c : script)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // The raw string looks for the six characters of the escape, backslash included, not for the
    // separator itself.
    EXPECT_NE(script.find(R"(\u2028)"), std::string::npos);
}

TEST(ShellRoutingWindows, EmbeddedRequestsOfTheProgramsOwnOriginOnly)
{
    struct Case {
        char const* address;
        std::optional<std::string> path;
    } const cases[] = {
        { "valdora://localhost/", "/" },
        { "valdora://localhost", "" },
        { "valdora://localhost/index.html", "/index.html" },
        { "valdora://localhost/assets/icons.js?v=2#top", "/assets/icons.js" },
        { "valdora://localhost/a%20b/c%C3%A7.html", "/a b/cç.html" },
        { "valdora://localhost:8080/index.html", std::nullopt },
        { "valdora://player@localhost/index.html", std::nullopt },
        { "valdora://example.com/index.html", std::nullopt },
        { "valdora:index.html", std::nullopt },
        { "https://localhost/index.html", std::nullopt },
        { "http://valdora.localhost/index.html", std::nullopt },
        { "not an address", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(embedded_request_path(c.address), c.path) << c.address;
}

TEST(ShellRoutingWindows, EmbeddedRequestsReachTheAssetStore)
{
    auto const index = assets::lookup("/index.html");
    // Must stop the test here, as the loop dereferences the index for its comparison.
    ASSERT_TRUE(index);
    struct Case {
        char const* address;
        // Compared as a prefix, so a parameter such as a charset may follow the type.
        std::string media_type_start;
        bool is_index;
    } const cases[] = {
        { "valdora://localhost/", "text/html", true },
        { "valdora://localhost/index.html", "text/html", true },
        { "valdora://localhost/launcher.css", "text/css", false },
        { "valdora://localhost/assets/icons.js", "text/javascript", false },
        // Nothing under that name: the launcher page, not an error.
        { "valdora://localhost/assets/missing.webp", "text/html", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto const path = embedded_request_path(c.address);
        ASSERT_TRUE(path);
        auto const served = assets::serve(*path);
        EXPECT_TRUE(served.media_type.starts_with(c.media_type_start)) << served.media_type;
        // The media type alone cannot tell a page from the fallback. The bytes can: missing.webp
        // must give exactly the index, and the style sheet must not.
        EXPECT_EQ(served.bytes == *index, c.is_index);
        EXPECT_FALSE(served.bytes.empty());
        EXPECT_EQ(embedded_response_headers(served.media_type), "Content-Type: " + std::string(served.media_type));
    }
    // A header line cannot be ended from a media type.
    EXPECT_EQ(embedded_response_headers("text/html\r\nSet-Cookie: a=b"), "Content-Type: text/htmlSet-Cookie: a=b");
}

TEST(ShellRoutingWindows, StopPageLinksBackWithoutLettingTheAddressOut)
{
    struct Case {
        std::string address;
        // The link is expected in its escaped form: the & between a=1 and b=2 becomes &amp;, and
        // quotes and angle brackets become entities too.
        std::string link;
    } const cases[] = {
        { "valdora://localhost/index.html", R"(href="valdora://localhost/index.html")" },
        { site + "/game?a=1&b=2#/aventura", R"(href=")" + site + R"(/game?a=1&amp;b=2#/aventura")" },
        // An override of the site's address is the player's text: it cannot end the attribute.
        { R"(http://localhost:8080/"><script>x()</script>')", R"(href="http://localhost:8080/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&#39;")" },
    };
    for (auto const& c : cases) {
        std::string const page = stop_page(c.address);
        EXPECT_NE(page.find(c.link), std::string::npos) << page;
        // Searches the whole page, so the page's own markup must have no plain script tag either,
        // or this fails for the ordinary addresses as well.
        EXPECT_EQ(page.find("<script>"), std::string::npos);
        // Both languages stand in the same page, whatever the address.
        for (char const* text : { "A página parou várias vezes seguidas.", "The page stopped several times in a row." })
            EXPECT_NE(page.find(text), std::string::npos) << text;
    }
}

}
}
