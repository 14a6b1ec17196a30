// The host parser of the URL Standard: domains (through UTS #46 for
// international names), IPv4 in all its written forms, IPv6 and opaque hosts.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace valdora::url {

// Parses `input` (valid UTF-8, still percent-encoded as written in the URL) and
// returns the serialised host: a lower-case ASCII domain, a dotted-decimal IPv4
// address, "[...]" with a compressed IPv6 address, or, when `is_opaque` (the
// URL's scheme is not special), an opaque host, possibly empty.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}
