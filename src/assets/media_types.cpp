/*
 * Derives a media type from a key's file extension by a linear search of a small fixed table.
 * Unknown or absent extensions give application/octet-stream, so the result is never empty.
 */
#include "assets/media_types.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace valdora::assets {

namespace {

// Text types carry their charset: the page's texts are UTF-8 and Portuguese.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> media_types_by_extension { {
    { "html", "text/html; charset=utf-8" },
    { "htm", "text/html; charset=utf-8" },
    { "css", "text/css; charset=utf-8" },
    { "js", "text/javascript; charset=utf-8" },
    { "mjs", "text/javascript; charset=utf-8" },
    { "json", "application/json" },
    { "txt", "text/plain; charset=utf-8" },
    { "svg", "image/svg+xml" },
    { "webp", "image/webp" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "avif", "image/avif" },
    { "ico", "image/x-icon" },
    { "ttf", "font/ttf" },
    { "otf", "font/otf" },
    { "woff", "font/woff" },
    { "woff2", "font/woff2" },
    { "wasm", "application/wasm" },
} };

}

std::string_view media_type_for(std::string_view key)
{
    // Cutting at the last slash first keeps a dot in a folder name out of the search:
    // "/v1.2/readme" leaves "readme", which has no extension.
    auto const last_slash = key.rfind('/');
    auto const name = last_slash == std::string_view::npos ? key : key.substr(last_slash + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return "application/octet-stream";

    // Only the part after the last dot counts: "app.min.JS" gives "JS", lowered to "js" to match
    // the table's lower-case entries. Only ASCII letters are changed, whatever the locale.
    std::string extension { name.substr(dot + 1) };
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (auto const& [known_extension, media_type] : media_types_by_extension) {
        if (extension == known_extension)
            return media_type;
    }
    return "application/octet-stream";
}

}
