/*
 * Runs media_type_for over a table of keys and checks the exact string returned, including letter
 * case, missing extensions and dots in awkward places.
 */
#include "assets/media_types.h"

#include <gtest/gtest.h>

namespace valdora::assets {
namespace {

TEST(MediaTypes, ChosenByExtensionOfTheFileName)
{
    struct Case {
        char const* key;
        char const* media_type;
    };
    // The last rows fix where an extension begins: the dot in "/folder.css/file" belongs to a
    // folder and must not count, while "/.css" counts although nothing stands before its dot.
    Case const cases[] = {
        { "/index.html", "text/html; charset=utf-8" },
        { "/launcher.css", "text/css; charset=utf-8" },
        { "/launcher.js", "text/javascript; charset=utf-8" },
        { "/assets/icons.js", "text/javascript; charset=utf-8" },
        { "/assets/wordmark.svg", "image/svg+xml" },
        { "/assets/hero.webp", "image/webp" },
        { "/assets/icon-64.png", "image/png" },
        { "/assets/Fredoka-Bold.ttf", "font/ttf" },
        { "/data/news.json", "application/json" },
        { "/assets/PHOTO.WebP", "image/webp" },
        { "/README", "application/octet-stream" },
        { "/archive.tar.gz", "application/octet-stream" },
        { "/trailing-dot.", "application/octet-stream" },
        { "/folder.css/file", "application/octet-stream" },
        { "/.css", "text/css; charset=utf-8" },
    };
    for (auto const& [key, media_type] : cases)
        EXPECT_EQ(media_type_for(key), media_type) << key;
}

}
}
