#include "game/external_links.h"

namespace valdora::game {

void open_outside(url::Url const& address, platform::Opener& opener)
{
    auto const& scheme = address.scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return;
    opener.open(address.href());
}

Result<void> open_external(std::string_view address, platform::Opener& opener)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return Error { parsed.error() };
    if (parsed->scheme() != "https")
        return Error { "only https links" };
    open_outside(*parsed, opener);
    return {};
}

}
