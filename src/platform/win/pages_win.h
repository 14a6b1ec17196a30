// The one page the Windows shell shows of its own: after the page's process
// has ended again and again, a short message with a way back.
#pragma once

#include <string>
#include <string_view>

namespace valdora::platform::win {

// In both languages of the launcher, as the page is not there to choose;
// `retry_address` is the link back, escaped for the attribute.
std::string stop_page(std::string_view retry_address);

// Text for HTML content or a quoted attribute.
std::string escape_html(std::string_view text);

}
