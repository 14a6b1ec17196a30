/*
 * Builds a self-contained HTML page as one string: the style is inline, and the only part that
 * varies is the retry link, which goes through the escaper before it is placed between the two
 * literals.
 */
#include "platform/win/pages_win.h"

namespace valdora::platform::win {

std::string escape_html(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Each character is looked at once, so the ampersand of an entity just added is not
        // escaped again: a&b becomes a&amp;b. Bytes of multi-byte UTF-8 characters match no case
        // and pass unchanged.
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string stop_page(std::string_view retry_address)
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>Valdora</title><style>
body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;background:#170d33;color:#fff;font:16px/1.5 sans-serif;text-align:center}
a{display:inline-block;margin-top:16px;padding:10px 22px;border-radius:8px;background:#7b4dff;color:#fff;text-decoration:none;font-weight:bold}
</style></head><body><main>
<p lang="pt">A página parou várias vezes seguidas.</p>
<p lang="en">The page stopped several times in a row.</p>
<a id="retry" href=")" + escape_html(retry_address) + R"("><span lang="pt">Tentar de novo</span> · <span lang="en">Try again</span></a>
</main></body></html>)";
}

}
