// Date-time texts in the RFC 3339 format (section 5.6, "date-time").
#pragma once

#include "common/result.h"

#include <string_view>

namespace valdora::update {

// Checks "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)": real calendar dates
// (leap years included), a leap second 60 allowed, "T" and "Z" in either case.
// The error names the first component that is wrong.
Result<void> check_rfc3339(std::string_view);

}
