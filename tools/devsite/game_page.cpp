/*
 * Adds to an HTTP server the routes of a small game page used for testing and of what it loads,
 * and keeps a record of what happens there. Loading /game logs the cookies it came with and builds
 * the HTML around the current release; the page's script then posts key events back, which a
 * client can read or clear. The handlers share one GamePageState and may run on several server
 * threads at once, so they touch it only under its mutex. A release set through /game/release
 * shows from the next load of /game on.
 */
#include "game_page.h"

#include <cstdio>
#include <cstdlib>

namespace valdora::devsite {

namespace {

using nlohmann::json;

// Both the check for an earlier login and the Set-Cookie header use this name. If the two
// differed, each load would count as a new session.
constexpr char login_cookie[] = "vd_login";

// The release goes into the addresses of the stylesheet and the script, so release feed0001 asks
// for /game/app.js?h=feed0001 and a new release makes the browser see new addresses.
std::string game_page(std::string const& release, bool logged_in)
{
    // The raw string ends at each parenthesis followed by a quote, which is how the values are
    // spliced in; the HTML itself must not contain that pair. The script tag stays last in the
    // body because the script looks up the elements above it as soon as it runs.
    return R"(<!doctype html><html lang="pt"><head><meta charset="utf-8"><title>Valdora</title>
<link rel="stylesheet" href="/game/style.css?h=)" + release + R"(">
</head><body>
<h1>Valdora — página de jogo (teste)</h1>
<p id="route"></p>
<pre id="app"></pre>
<p id="login">)" + std::string(logged_in ? "Sessão: entrou antes" : "Sessão: nova") + R"(</p>
<ul id="links">
<li><a id="same-origin" href="/game/outra">Mesma origem</a></li>
<li><a id="other-origin" href="/">Outra origem local</a></li>
<li><a id="mailto" href="mailto:suporte@valdora-online.game?subject=Teste&amp;attach=/etc/passwd">E-mail</a></li>
<li><a id="ws" href="ws://127.0.0.1:9/socket">ws:</a></li>
<li><a id="blank" href="/game/outra" target="_blank">target=_blank</a></li>
<li><button id="open" type="button">window.open</button></li>
</ul>
<h2>Para outra origem (vão ao navegador, sem pedido da janela)</h2>
<ul id="navigations">
<li><a id="nav-link" href="/">Link</a></li>
<li><a id="nav-top" href="/" target="_top">Link com target=_top</a></li>
<li><button id="nav-assign" type="button">location.assign</button></li>
<li><button id="nav-replace" type="button">location.replace</button></li>
<li><form id="nav-get" method="get" action="/"><input type="hidden" name="via" value="nav-get"><button>Formulário GET</button></form></li>
<li><form id="nav-post" method="post" action="/"><input type="hidden" name="campo" value="1"><button>Formulário POST</button></form></li>
<li><a id="nav-history" href="/">Histórico para outro documento</a></li>
<li><a id="nav-meta" href="/">Atualização por meta</a></li>
<li><a id="nav-redirect" href="/">Redirecionamento do servidor</a></li>
<li><a id="nav-at-start" href="/">Página que navega ao começar</a></li>
<li><button id="nav-frame-top" type="button">Quadro de outra origem que navega a página de cima</button></li>
<li><button id="frame-other" type="button">Quadro de outra origem (carrega no quadro)</button></li>
</ul>
<p><input id="text" placeholder="Campo de texto"></p>
<script src="/game/app.js?h=)" + release + R"("></script>
</body></html>)";
}

// Reports every key event that reaches the page's own handlers to the site.
constexpr char game_script[] = R"JS((function () {
  var other = location.hostname === 'localhost' ? '127.0.0.1' : 'localhost';
  var otherOrigin = location.protocol + '//' + other + ':' + location.port;
  document.getElementById('other-origin').href = otherOrigin + '/game/outra';
  // Every way of navigating the top frame to another origin, each to an address of its own.
  var target = function (id) { return otherOrigin + '/game/outra?via=' + id; };
  var through = function (page, id) { return '/game/nav/' + page + '?to=' + encodeURIComponent(target(id)); };
  ['nav-link', 'nav-top'].forEach(function (id) { document.getElementById(id).href = target(id); });
  // A GET form's fields make the query.
  document.getElementById('nav-get').action = otherOrigin + '/game/outra';
  document.getElementById('nav-post').action = target('nav-post');
  ['history', 'meta', 'redirect', 'at-start'].forEach(function (page) { document.getElementById('nav-' + page).href = through(page, 'nav-' + page); });
  document.getElementById('nav-assign').addEventListener('click', function () { location.assign(target('nav-assign')); });
  document.getElementById('nav-replace').addEventListener('click', function () { location.replace(target('nav-replace')); });
  var addFrame = function (src, sandbox) {
    var frame = document.createElement('iframe');
    if (sandbox) frame.setAttribute('sandbox', sandbox);
    frame.src = src;
    document.body.appendChild(frame);
  };
  // The engine lets a frame of another origin navigate the top frame only once
  // the user has interacted with that frame, or when its sandbox allows it, as here.
  document.getElementById('nav-frame-top').addEventListener('click', function () {
    addFrame(otherOrigin + through('frame-top', 'nav-frame-top'), 'allow-scripts allow-top-navigation');
  });
  document.getElementById('frame-other').addEventListener('click', function () { addFrame(target('frame-other')); });
  document.getElementById('route').textContent = 'Rota: ' + (location.hash || '(nenhuma)');
  var app = window.__VD_APP__;
  document.getElementById('app').textContent = app === undefined
    ? 'Aberta fora do launcher.'
    : '__VD_APP__ = ' + JSON.stringify(app) + '\n__VD_DESKTOP__ ' + (window.__VD_DESKTOP__ === app ? 'é o mesmo objeto' : 'ausente');
  document.getElementById('open').addEventListener('click', function () {
    window.__opened = window.open(location.origin + '/game/outra?from=open');
  });
  window.__seenKeys = [];
  ['keydown', 'keyup'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      var seen = { type: type, key: event.key, alt: event.altKey, repeat: event.repeat };
      window.__seenKeys.push(seen);
      fetch('/game/events', { method: 'POST', body: JSON.stringify(seen), keepalive: true }).catch(function () {});
    });
  });
})();
)JS";

}

// The handlers keep a reference to the state, so it must outlive the server.
void add_game_page(httplib::Server& server, GamePageState& state)
{
    server.Get("/game", [&state](httplib::Request const& request, httplib::Response& response) {
        std::string cookies = request.get_header_value("Cookie");
        // Only the presence of the cookie counts, not its value. Without a Cookie header the
        // string is empty and the session is new.
        bool logged_in = cookies.find(std::string(login_cookie) + "=") != std::string::npos;
        std::string release;
        {
            // The lock covers the log entry and a copy of the release; the page is then built from
            // the copy, while another request may already replace the original.
            std::lock_guard lock(state.mutex);
            // A load without cookies is logged too, as an object whose cookie is the empty string.
            state.visits.push_back({ { "cookie", cookies } });
            release = state.release;
        }
        // Set only when missing, so a returning browser keeps its value. Max-Age is 30 days
        // (2592000 / 86400), which makes the cookie outlast the browser session.
        if (!logged_in)
            response.set_header("Set-Cookie", std::string(login_cookie) + "=jogador-" + std::to_string(std::rand() % 100000) + "; Max-Age=2592000; Path=/; SameSite=Lax");
        // The login line and the release differ between loads; a stored copy would show old ones
        // and leave no visit in the log.
        response.set_header("Cache-Control", "no-store");
        response.set_content(game_page(release, logged_in), "text/html; charset=utf-8");
    });
    // The query is ignored, so addresses such as ?via=nav-link differ only for whoever watches the
    // navigation. The link back carries a fragment, which the script shows as the route.
    server.Get("/game/outra", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\"><title>Outra</title></head>"
                             "<body><h1>Outra página do site</h1><p><a href=\"/game#/aventura\">Voltar ao jogo</a></p></body></html>",
            "text/html; charset=utf-8");
    });
    server.Get("/game/app.js", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(game_script, "text/javascript; charset=utf-8");
    });
    server.Get("/game/style.css", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("body{font-family:sans-serif;background:#170d33;color:#f3eefe;margin:2em}a{color:#ffcf5c}", "text/css; charset=utf-8");
    });
    server.Post("/game/events", [&state](httplib::Request const& request, httplib::Response& response) {
        // With exceptions turned off, a malformed or empty body gives a discarded value, answered
        // with 400 and not stored.
        auto event = json::parse(request.body, nullptr, false);
        if (event.is_discarded()) {
            response.status = 400;
            return;
        }
        // Taken after parsing, so the lock is held only for the append. Events are kept in order
        // of arrival.
        std::lock_guard lock(state.mutex);
        state.events.push_back(std::move(event));
        response.status = 204;
    });
    // Reading does not empty the list; a client that wants only new events clears it first.
    server.Get("/game/events", [&state](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        response.set_content(state.events.dump(), "application/json");
    });
    server.Post("/game/events/clear", [&state](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        // An empty array, not null, so that the next read gives [].
        state.events = json::array();
        response.status = 204;
    });
    server.Post("/game/release", [&state](httplib::Request const& request, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        // A body names the release itself and leaves the counter alone.
        if (!request.body.empty()) {
            state.release = request.body;
        } else {
            // Eight hex digits and the terminator need 9 of the 16 bytes. A counter going from 0
            // to 1 gives feed0001.
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "%08x", 0xfeed0000u + static_cast<unsigned>(++state.releases));
            state.release = stamp;
        }
        // The reply tells the caller which release now holds, generated or named.
        response.set_content(state.release, "text/plain");
    });
    server.Get("/game/visits", [&state](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        response.set_content(state.visits.dump(), "application/json");
    });
}

}
