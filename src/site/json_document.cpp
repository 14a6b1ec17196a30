#include "site/json_document.h"

namespace valdora::site {

namespace {

// The JSON reader skips a leading byte-order mark and limits no depth, so both
// are checked here first. Brackets inside strings do not count.
bool nesting_within_limit(std::string_view body)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_json_nesting)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

}

std::optional<nlohmann::json> read_json_document(std::string_view body)
{
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    if (!nesting_within_limit(body))
        return std::nullopt;
    auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}
