// How deep a JSON text nests, checked before parsing: the JSON library parses
// any depth, but copying or writing back a deep value recurses once a level.
#pragma once

#include <string_view>

namespace valdora {

// Whether objects and arrays in `text` nest no deeper than `limit`. Brackets
// inside strings do not count; text that is not JSON at all is the parser's
// to refuse.
inline bool json_nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}
