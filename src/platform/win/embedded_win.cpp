#include "platform/win/embedded_win.h"

#include "platform/shell.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace valdora::platform::win {

std::optional<std::string> embedded_request_path(std::string_view address)
{
    auto parsed = url::parse(address);
    if (!parsed || parsed->scheme() != app_scheme || parsed->has_opaque_path())
        return std::nullopt;
    if (parsed->host() != std::optional<std::string>("localhost") || parsed->port() || !parsed->username().empty() || !parsed->password().empty())
        return std::nullopt;
    // The store is keyed by the decoded path.
    return url::percent_decode(parsed->pathname());
}

std::string embedded_response_headers(std::string_view media_type)
{
    // A media type never holds a line break; one that did would end the header.
    std::string type;
    for (char c : media_type) {
        if (c != '\r' && c != '\n')
            type += c;
    }
    return "Content-Type: " + type;
}

}
