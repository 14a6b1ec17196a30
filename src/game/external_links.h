// Links that leave the program: the one routine that hands an address to the
// desktop, and the launcher page's `open_external` command.
#pragma once

#include "common/result.h"
#include "platform/opener.h"
#include "url/url.h"

#include <string>
#include <string_view>

namespace valdora::game {

// A mailto: address with only its recipients and the subject, body, cc and
// bcc fields (names compared without case, after percent-decoding); every
// other field and the fragment are dropped.
std::string plain_mail_address(url::Url const& mailto);

// Hands the address's serialisation to the opener when its scheme is "http"
// or "https", a mailto: address as `plain_mail_address`; drops every other
// address without notice.
void open_outside(url::Url const&, platform::Opener&);

// `open_external`: parses `address` as an absolute address (failing with the
// parser's message), refuses any scheme but https with "only https links",
// and otherwise hands it to open_outside, whatever the opening does.
Result<void> open_external(std::string_view address, platform::Opener&);

}
