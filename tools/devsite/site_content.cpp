/*
 * Serves the fixed pages, the showcase counters, the news feed and its pictures. The routes are
 * registered once and then answer from literals, embedded bytes or the shared site state. The two
 * JSON documents that can be "moved" first pass through a common check that may answer with a
 * redirect, and their own code runs only when it did not. The showcase is the one answer that
 * changes between requests, driven by the time since start and an atomic request counter.
 */
#include "site_content.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <span>
#include <string_view>
#include <utility>

namespace valdora::devsite {

namespace {

using nlohmann::json;

// no-store makes clients fetch a fresh copy, so changing counters are not hidden by a cache.
void send_json(httplib::Response& response, json const& value)
{
    response.set_header("Cache-Control", "no-store");
    response.set_content(value.dump(), "application/json; charset=utf-8");
}

// Title and body go in as markup without escaping; the callers here pass literals only.
std::string page(std::string_view title, std::string_view body)
{
    return "<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\"><title>" + std::string(title)
        + "</title><style>body{font-family:sans-serif;background:#14112a;color:#f3eefe;margin:3em}"
          "a{color:#ffcf5c}</style></head><body>"
        + std::string(body) + "</body></html>";
}

}

// The news pictures, embedded by the build from pictures/ (made by tools/art).
std::span<std::pair<std::string_view, std::string_view> const> news_pictures();

void add_home_pages(httplib::Server& server, SiteState&)
{
    server.Get("/", [](auto const&, httplib::Response& response) {
        response.set_content(page("Valdora (dev)",
            "<h1>Valdora development site</h1><ul>"
            "<li><a href=\"/api/public/showcase\">/api/public/showcase</a></li>"
            "<li><a href=\"/download/launcher.json\">/download/launcher.json</a></li>"
            "<li><a href=\"/download/android.json\">/download/android.json</a></li>"
            "<li><a href=\"/game#/aventura\">/game#/aventura</a></li>"
            "<li><a href=\"/termos\">/termos</a></li></ul>"),
            "text/html; charset=utf-8");
    });
    server.Get("/termos", [](auto const&, httplib::Response& response) {
        response.set_content(page("Termos", "<h1>Termos de uso</h1><p>Página de teste do site de desenvolvimento.</p>"),
            "text/html; charset=utf-8");
    });
}

namespace {

// With --moved-documents, a site document is first answered as nginx does
// when it has moved: a redirect with a small HTML page as body, here to the
// same path with "?moved=1" (a relative reference for `relative`, else an
// absolute path).
bool answered_as_moved(SiteState const& state, httplib::Request const& request, httplib::Response& response, int status, bool relative)
{
    // The "moved" parameter ends the redirect: the follow-up request carries it and gets the real
    // document, so there is no loop.
    if (!state.moved_documents || request.has_param("moved"))
        return false;
    std::string const path = request.path;
    // For "/api/public/showcase" the relative form is "showcase?moved=1", which the client
    // resolves against "/api/public/". The absolute form for "/download/launcher.json" is
    // "/download/launcher.json?moved=1". Between them the two documents exercise both ways of
    // resolving Location.
    std::string const location = relative ? path.substr(path.rfind('/') + 1) + "?moved=1" : path + "?moved=1";
    response.status = status;
    response.set_header("Location", location);
    response.set_content("<html>\r\n<head><title>" + std::to_string(status) + " Moved</title></head>\r\n<body>\r\n<center><h1>"
            + std::to_string(status) + " Moved</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
        "text/html");
    // True means that the response is complete and the calling handler must return without
    // touching it.
    return true;
}

}

void add_showcase(httplib::Server& server, SiteState& state)
{
    server.Get("/api/public/showcase", [&state](httplib::Request const& http_request, httplib::Response& response) {
        if (answered_as_moved(state, http_request, response, 301, true))
            return;
        // Counted after the moved check, so a redirect and its follow-up raise the counter once.
        // Answers with a forced status are counted too. The atomic increment gives concurrent
        // requests different numbers.
        long const request = ++state.showcase_requests;
        // Any status other than 200 is sent without a body.
        if (state.showcase_status != 200) {
            response.status = state.showcase_status;
            return;
        }
        // A slow wave plus a small step per request, so every refresh differs.
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
        // The wave runs between 80 and 160 with a period of about 188 seconds (2π × 30), and the
        // remainder adds 0 to 6, so the result stays within 80 to 166. On the first request, right
        // after start, it is about 120 + 0 + 1 = 121.
        long const players = 120 + std::lround(40 * std::sin(seconds / 30)) + request % 7;
        send_json(response, json {
            { "players", players },
            { "fusions", 48210 + request * 3 },
            { "season", "dev" },
        });
    });
}

void add_downloads(httplib::Server& server, SiteState& state)
{
    server.Get("/download/launcher.json", [&state](httplib::Request const& request, httplib::Response& response) {
        if (answered_as_moved(state, request, response, 302, false))
            return;
        // The items differ in shape on purpose of coverage: title and text are either a plain
        // string or an object by language, one title has "pt" only, one date is empty, and "new",
        // "image" and "url" are missing from some. Keep this variety when editing, as it is what a
        // reader of the feed gets to cope with. json::array makes the list an array explicitly
        // rather than leaving it to the initializer-list rules.
        send_json(response, json {
            { "news", json::array({
                {
                    { "date", "02/12" },
                    { "new", true },
                    { "image", "/images/news/forge.webp" },
                    { "title", { { "pt", "Forja das Estrelas ✨" }, { "en", "Star Forge ✨" } } },
                    { "text", { { "pt", "Novas fusões chegaram: combine cristais e descubra criaturas raras 🐉" },
                                  { "en", "New fusions are here: combine crystals and discover rare creatures 🐉" } } },
                    { "url", "/noticias/forja" },
                },
                {
                    { "date", "28/11" },
                    { "image", "/images/news/tournament.webp" },
                    { "title", "Torneio de Inverno ❄️🏆" },
                    { "text", "Inscrições abertas até domingo. Boa sorte, exploradores! ⚔️" },
                    { "url", "https://example.com/torneio" },
                },
                {
                    { "date", "" },
                    { "image", "/images/news/maintenance.webp" },
                    { "title", { { "pt", "Manutenção programada 🛠️" } } },
                    { "text", { { "pt", "O servidor reinicia às 04:00." }, { "en", "The server restarts at 04:00." } } },
                },
                {
                    { "title", "A fourth item the launcher does not show 👀" },
                },
            }) },
        });
    });
    server.Get("/download/android.json", [](auto const&, httplib::Response& response) {
        send_json(response, json { { "version", "0.2.0" }, { "url", "/download/valdora-android.apk" } });
    });
    // One route per embedded picture: "forge.webp" is cut at its first dot and becomes the pattern
    // "/images/news/forge\.webp". The handler copies only the view, so the bytes themselves have
    // to stay in place while the server runs, as data embedded in the program does.
    for (auto const& [name, bytes] : news_pictures()) {
        // Routes are patterns: the dot of the file name is escaped.
        std::string const pattern = "/images/news/" + std::string(name.substr(0, name.find('.'))) + "\\.webp";
        server.Get(pattern, [bytes](auto const&, httplib::Response& response) {
            response.set_content(bytes.data(), bytes.size(), "image/webp");
        });
    }
}

}
