#include "platform/navigation_guard.h"

namespace valdora::platform {

namespace {

// The address without its fragment, which a request never carries.
std::string_view without_fragment(std::string_view address)
{
    return address.substr(0, address.find('#'));
}

}

bool is_top_frame_document_request(std::string_view address, std::optional<std::string_view> destination,
    std::optional<std::string_view> redirected_from, std::string_view top_frame_address)
{
    // The fetch metadata says it outright, and a page cannot set it.
    if (destination)
        return *destination == "document";
    // Without it (a plain http address), a top-frame load is the one request
    // whose address is the top frame's, or a redirect of that request. Another
    // request for that very address is taken for it too; it is then judged as
    // a top-frame navigation would be, and no more: the page's own address is
    // kept, and a refused one is stopped without being handed on.
    std::string_view requested = redirected_from ? *redirected_from : address;
    return !top_frame_address.empty() && without_fragment(requested) == without_fragment(top_frame_address);
}

}
