// The development site's request log: every request it receives, under
// whichever of its names (127.0.0.1, localhost) it was asked, so a test can
// see what a window requested from each origin.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace valdora::devsite {

struct RequestLog {
    std::mutex mutex;
    nlohmann::json requests = nlohmann::json::array();
};

// Records each request as it arrives, before it is answered:
// {host, method, path (with its query), destination (Sec-Fetch-Dest, or "")}.
//   GET  /devsite/requests         every recorded request, in order (the newest 10000)
//   POST /devsite/requests/clear   empties the log
// Requests for /devsite/ itself are not recorded.
void add_request_log(httplib::Server&, RequestLog&);

}
