// Which requests of a page are its top frame's document requests.

#include "platform/navigation_guard.h"

#include <gtest/gtest.h>

namespace valdora::platform {
namespace {

// Two ways to decide are covered: by the request's fetch destination when it has one, otherwise by
// comparing addresses.
TEST(NavigationGuard, TellsTheTopFramesDocumentRequestsFromOthers)
{
    constexpr std::optional<std::string_view> none;
    struct Case {
        char const* what;
        std::string_view address;
        // Empty when the request carries no fetch metadata, which is not the same as the
        // destination "empty" that a fetch sends.
        std::optional<std::string_view> destination;
        // For a redirect, the address that sent the request on. Without metadata it is compared in
        // place of the new address: c.example/z redirected from b.example/y counts while the top
        // frame is at b.example/y, but not when it came from b.example/frame.
        std::optional<std::string_view> redirected_from;
        // May carry a fragment, which the comparison has to leave out because requests never
        // include one. While it is empty nothing matches, so the answer is no.
        std::string_view top_frame;
        bool top_frame_document;
    } const cases[] {
        // The fetch metadata decides whenever it is there.
        { "a top-frame navigation", "https://a.example/x", "document", none, "https://a.example/x", true },
        { "a redirect of one", "https://b.example/y", "document", "https://a.example/x", "https://a.example/x", true },
        { "a frame", "https://b.example/y", "iframe", none, "https://a.example/x", false },
        { "a frame at the page's own address", "https://a.example/x", "iframe", none, "https://a.example/x", false },
        { "a script", "https://a.example/app.js", "script", none, "https://a.example/x", false },
        { "a fetch", "https://a.example/x", "empty", none, "https://a.example/x", false },
        // Without it, the top frame's address (taken before its load's request) decides.
        { "a plain http navigation", "http://b.example/y", none, none, "http://b.example/y", true },
        { "its fragment is not requested", "http://b.example/y", none, none, "http://b.example/y#part", true },
        { "a plain http frame", "http://b.example/frame", none, none, "https://a.example/x", false },
        { "a plain http redirect of the top frame's load", "http://c.example/z", none, "http://b.example/y", "http://b.example/y", true },
        { "a plain http redirect of a frame's load", "http://c.example/z", none, "http://b.example/frame", "http://b.example/y", false },
        { "no top-frame address yet", "http://b.example/y", none, none, "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_top_frame_document_request(c.address, c.destination, c.redirected_from, c.top_frame), c.top_frame_document) << c.what;
}

}
}
