// Requests for the program's own origin, answered from the embedded pages
// (Context::serve_embedded) without the web view: which requests are ours and
// what the response says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace valdora::platform::win {

// The address filter the web view is given for the program's origin.
inline constexpr wchar_t embedded_filter[] = L"valdora://localhost/*";

// The decoded path to hand to serve_embedded ("/", "/assets/icons.js") for a request
// of exactly the program's own origin; nothing for any other address (another
// host or port, a user name, an address that does not parse). The query and
// fragment are not part of the path.
std::optional<std::string> embedded_request_path(std::string_view address);

// The response's header lines for a served page of `media_type`.
std::string embedded_response_headers(std::string_view media_type);

}
