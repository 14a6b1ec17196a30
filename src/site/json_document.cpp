#include "site/json_document.h"

#include "common/json_nesting.h"

namespace valdora::site {

std::optional<nlohmann::json> read_json_document(std::string_view body)
{
    // The JSON reader skips a leading byte-order mark and limits no depth, so
    // both are checked here first.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    if (!json_nesting_within(body, max_json_nesting))
        return std::nullopt;
    auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}
