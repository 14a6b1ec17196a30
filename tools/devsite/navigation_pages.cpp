/*
 * Registers routes that each move the browser by a different mechanism: an HTTP redirect, a meta
 * refresh, scripts, a frame, the session history or a download. Most take the destination from the
 * request, and a shared wrapper rejects requests without one before the route's own code runs. The
 * destination is then escaped for the place it lands in, an HTML attribute or a script. Only the
 * history route keeps state, a counter under a mutex, because its answer depends on earlier
 * requests.
 */
#include "navigation_pages.h"

#include <nlohmann/json.hpp>

namespace valdora::devsite {

namespace {

// For text placed inside a quoted attribute: a `to` of "/a?x=1&y=2" comes out as "/a?x=1&amp;y=2",
// which the browser turns back into the original address.
std::string html_escaped(std::string const& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JavaScript string literal that is safe inside a script element.
std::string script_string(std::string const& text)
{
    std::string literal = nlohmann::json(text).dump();
    std::string out;
    for (char c : literal)
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

// `head` and `body` are inserted as markup, so callers escape what comes from the request. With
// no-store the browser does not reuse a stored copy, which the history route needs: going back has
// to reach the server.
void page(httplib::Response& response, std::string const& head, std::string const& body)
{
    response.set_header("Cache-Control", "no-store");
    response.set_content("<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\">" + head
            + "<title>Navegação</title></head><body>" + body + "</body></html>",
        "text/html; charset=utf-8");
}

// Runs `answer` with the request's `to`, or answers 400 without it.
template<typename Answer>
auto with_target(Answer answer)
{
    // The returned handler owns a copy of `answer`, since it outlives this call. An absent `to`
    // reads as an empty string, so "?to=" and no parameter at all both get the 400.
    return [answer](httplib::Request const& request, httplib::Response& response) {
        std::string to = request.get_param_value("to");
        if (to.empty()) {
            response.status = 400;
            response.set_content("missing to", "text/plain");
            return;
        }
        answer(to, response);
    };
}

}

void add_navigation_pages(httplib::Server& server, NavigationPagesState& state)
{
    server.Get("/game/nav/redirect", with_target([](std::string const& to, httplib::Response& response) {
        response.set_redirect(to, 302);
    }));
    server.Get("/game/nav/meta", with_target([](std::string const& to, httplib::Response& response) {
        page(response, "<meta http-equiv=\"refresh\" content=\"0; url=" + html_escaped(to) + "\">", "<p>Atualização por meta.</p>");
    }));
    server.Get("/game/nav/at-start", with_target([](std::string const& to, httplib::Response& response) {
        // The script sits in the head, so it runs before the body is parsed; replace() leaves no
        // history entry for this page.
        page(response, "<script>location.replace(" + script_string(to) + ");</script>", "<p>Navega ao começar.</p>");
    }));
    server.Get("/game/nav/frame-top", with_target([](std::string const& to, httplib::Response& response) {
        page(response, "", "<p>Quadro que navega a página de cima.</p><script>top.location.href = " + script_string(to) + ";</script>");
    }));
    server.Get("/game/nav/history", with_target([&state](std::string const& to, httplib::Response& response) {
        int visits = 0;
        {
            std::lock_guard lock(state.mutex);
            // Reads the old count and raises it in one locked step. The first request for a given
            // `to` sees 0 and gets the page; the second, caused by going back, sees 1 and gets the
            // redirect. Nothing here resets the count, so a test that needs the first answer again
            // has to use a different `to`.
            visits = state.history_visits[to]++;
        }
        if (visits > 0) {
            response.set_redirect(to, 302);
            return;
        }
        // Once loaded: a page that navigates before it has completely loaded
        // replaces its own history entry, and going back would skip it.
        page(response, "", "<p>Histórico: segue para a próxima página, que volta para cá.</p>"
                           "<script>addEventListener('load', function () { setTimeout(function () { location.href = '/game/nav/back'; }, 0); });</script>");
    }));
    server.Get("/game/nav/attachment", [](httplib::Request const& request, httplib::Response& response) {
        // What a hostile page asks the engine to save: a desktop entry by default.
        std::string name = request.has_param("name") ? request.get_param_value("name") : "dropped.desktop";
        std::string type = request.has_param("type") ? request.get_param_value("type") : "text/plain";
        response.set_header("Cache-Control", "no-store");
        // Only the exact value "1" drops the header; without it the browser decides from the
        // content type alone.
        if (request.get_param_value("inline") != "1")
            response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        response.set_content("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=sh -c 'echo saved'\n", type);
    });
    server.Get("/game/nav/back", [](httplib::Request const&, httplib::Response& response) {
        // Keeps the page it came from out of the back/forward cache, so going
        // back to it asks the site again.
        response.set_header("Clear-Site-Data", "\"cache\"");
        page(response, "", "<p>Volta no histórico.</p><script>setTimeout(function () { history.back(); }, 0);</script>");
    });
}

}
