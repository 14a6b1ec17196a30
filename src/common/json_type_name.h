// A JSON value's type in words, for error texts about outside input.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace valdora {

// Two vocabularies, both fixed by the texts readers already get: a page's
// call arguments are told in JSON's own words, a release manifest in the
// words of a typed reader (a map, a sequence, an integer).
enum class JsonTypeWords {
    Json, // "an object", "an array", "a number"
    Typed, // "a map", "a sequence", "an integer", "a floating point number"
};

inline std::string_view json_type_name(nlohmann::json const& value, JsonTypeWords words)
{
    bool const typed = words == JsonTypeWords::Typed;
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        return typed ? "a map" : "an object";
    case nlohmann::json::value_t::array:
        return typed ? "a sequence" : "an array";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return typed ? "an integer" : "a number";
    case nlohmann::json::value_t::number_float:
        return typed ? "a floating point number" : "a number";
    default:
        return "null";
    }
}

}
