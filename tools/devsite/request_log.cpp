/*
 * Keeps a bounded, in-memory list of incoming requests and serves it as JSON. A hook that runs
 * ahead of routing fills the list, and two routes read and empty it, all under the log's mutex
 * because requests are served on several threads.
 */
#include "request_log.h"

namespace valdora::devsite {

namespace {

constexpr std::size_t kept_requests = 10000;

}

void add_request_log(httplib::Server& server, RequestLog& log)
{
    server.set_pre_routing_handler([&log](httplib::Request const& request, httplib::Response&) {
        if (!request.path.starts_with("/devsite/")) {
            std::string path = request.path;
            // request.path has no query, so it is taken from the raw target: "/game?h=1" is logged
            // as "/game" plus "?h=1".
            if (auto query = request.target.find('?'); query != std::string::npos)
                path += request.target.substr(query);
            std::lock_guard lock(log.mutex);
            // Dropping the oldest entry first keeps the array at the limit and in arrival order.
            if (log.requests.size() >= kept_requests)
                log.requests.erase(log.requests.begin());
            log.requests.push_back({
                { "destination", request.get_header_value("Sec-Fetch-Dest") },
                { "host", request.get_header_value("Host") },
                { "method", request.method },
                { "path", path },
            });
        }
        // Unhandled lets normal routing go on; this hook only observes.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/devsite/requests", [&log](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(log.mutex);
        response.set_content(log.requests.dump(), "application/json");
    });
    server.Post("/devsite/requests/clear", [&log](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(log.mutex);
        log.requests = nlohmann::json::array();
        response.status = 204;
    });
}

}
