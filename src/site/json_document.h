// Reading a site document's body as one JSON value, by the launcher's rules.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace valdora::site {

// Objects and arrays nested this deep make a body unreadable.
inline constexpr int max_json_nesting = 127;

// The body as one JSON value between optional JSON white space, or nothing
// when it is not exactly that: a byte-order mark, trailing text, invalid
// UTF-8, nesting deeper than `max_json_nesting`, or a number out of range.
// A member name that occurs twice keeps its last value; objects keep their
// members in ascending order of their names; integers that fit 64 bits keep
// their exact value, other numbers become doubles.
std::optional<nlohmann::json> read_json_document(std::string_view body);

}
