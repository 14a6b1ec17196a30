/*
 * Turns an address into at most one call of the desktop's opener. open_external parses raw text
 * and passes https alone to open_outside, which chooses by scheme between the address's own
 * serialisation and the mail address that plain_mail_address rebuilds field by field.
 */
#include "game/external_links.h"

#include "common/try.h"
#include "url/percent_encoding.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace valdora::game {

namespace {

// The header fields of a mail address a page may fill in. Others, such as
// "attach" or "in-reply-to", make some mail programs attach local files or
// forge a thread, so they are dropped.
bool is_plain_mail_field(std::string_view encoded_name)
{
    // Decoded before comparing, so "%61ttach" is recognised as "attach" and dropped, while
    // "%73ubject" counts as "subject".
    std::string name = url::percent_decode(encoded_name);
    // Taking unsigned char matters: decoded bytes above 127 could be negative as char, which
    // tolower does not accept.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 4> kept { "subject", "body", "cc", "bcc" };
    return std::find(kept.begin(), kept.end(), name) != kept.end();
}

}

std::string plain_mail_address(url::Url const& address)
{
    std::string out = "mailto:" + address.pathname();
    std::string const search = address.search();
    std::string_view query = search;
    if (!query.empty())
        query.remove_prefix(1);
    // Stays '?' until a field is kept, so "?attach=x&body=y" becomes "?body=y".
    char separator = '?';
    while (!query.empty()) {
        auto const end = std::min(query.find('&'), query.size());
        std::string_view const field = query.substr(0, end);
        // The last field has no '&' after it, so end + 1 would pass the end of the view; the clamp
        // prevents that.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (field.empty() || !is_plain_mail_field(field.substr(0, std::min(field.find('='), field.size()))))
            continue;
        out += separator;
        out += field;
        separator = '&';
    }
    return out;
}

void open_outside(url::Url const& address, platform::Opener& opener)
{
    auto const& scheme = address.scheme();
    if (scheme == "mailto")
        opener.open(plain_mail_address(address));
    else if (scheme == "http" || scheme == "https")
        opener.open(address.href());
}

Result<void> open_external(std::string_view address, platform::Opener& opener)
{
    auto const parsed = TRY(url::parse(address));
    if (parsed.scheme() != "https")
        return Error { "only https links" };
    open_outside(parsed, opener);
    return {};
}

}
