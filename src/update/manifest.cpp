/*
 * Reads an update manifest from JSON, picks the download for this system and fills in the
 * variables of an address. A manifest takes one of two forms: a `platforms` map, or a single `url`
 * and `signature` at the top level. `read_manifest` checks whichever form is present, and
 * `choose_release` tells them apart by whether the map is set. The keys it looks up are tried in
 * the order given, which `target_keys` builds from the most specific to the general one. Errors
 * come back as results whose text names the field concerned where one is at fault.
 */
#include "update/manifest.h"

#include "common/json_type_name.h"
#include "common/try.h"
#include "update/rfc3339.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace valdora::update {

namespace {

using nlohmann::json;

// A member, or nullptr when it is missing or null.
json const* member(json const& object, std::string_view name)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Missing and null both succeed with an empty optional, so each caller decides whether the field
// is required; another type than string is an error.
Result<std::optional<std::string>> optional_string(json const& object, std::string_view name)
{
    json const* value = member(object, name);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return Error { "invalid type: " + std::string(json_type_name(*value, JsonTypeWords::Typed)) + ", expected a string for `" + std::string(name) + "`" };
    return std::optional<std::string>(value->get<std::string>());
}

// The installer address must be an absolute address.
Result<void> check_address(std::string const& address)
{
    // Only the success of the parse matters; the address is kept as it was written.
    if (auto parsed = url::parse(address); !parsed)
        return Error { "invalid value for `url`: " + parsed.error() };
    return {};
}

Result<PlatformEntry> read_entry(std::string const& key, json const& value)
{
    if (!value.is_object())
        return Error { "invalid type: " + std::string(json_type_name(value, JsonTypeWords::Typed)) + ", expected a platform entry for `" + key + "`" };
    PlatformEntry entry;
    // Pairs each field name with the place its text goes to. The order matters for the message: if
    // both are missing, `url` is the one reported.
    for (auto [name, field] : { std::pair { "url", &entry.url }, std::pair { "signature", &entry.signature } }) {
        auto text = TRY(optional_string(value, name));
        if (!text)
            return Error { "missing field `" + std::string(name) + "` in platform `" + key + "`" };
        *field = std::move(*text);
    }
    TRY(check_address(entry.url));
    return entry;
}

// Only `text` is raised to upper case, so `prefix` must be given in upper case: "%7b%7B" matches
// "%7B%7B", but a prefix in lower case would not match at all.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}


}

Result<Manifest> read_manifest(json const& document)
{
    if (!document.is_object())
        return Error { "invalid type: " + std::string(json_type_name(document, JsonTypeWords::Typed)) + ", expected a release manifest object" };
    Manifest manifest;

    // "name" stands in when "version" is missing or null. A "version" of another type is not
    // replaced by it but fails below.
    json const* version = member(document, "version");
    if (!version)
        version = member(document, "name");
    if (!version)
        return Error { "missing field `version`" };
    if (!version->is_string())
        return Error { "invalid type: " + std::string(json_type_name(*version, JsonTypeWords::Typed)) + ", expected a string for `version`" };
    auto parsed = parse_version_text(version->get_ref<std::string const&>());
    if (!parsed)
        return Error { "invalid value for `version`: " + parsed.error() };
    manifest.version = std::move(*parsed);

    manifest.notes = TRY(optional_string(document, "notes"));

    auto pub_date = TRY(optional_string(document, "pub_date"));
    // The date is only checked; the manifest keeps its text unchanged.
    if (pub_date) {
        if (auto checked = check_rfc3339(*pub_date); !checked)
            return Error { "invalid value for `pub_date`: " + checked.error() };
    }
    manifest.pub_date = std::move(pub_date);

    // When the map is present, a top-level `url` and `signature` are not looked at.
    if (json const* platforms = member(document, "platforms")) {
        if (!platforms->is_object())
            return Error { "invalid type: " + std::string(json_type_name(*platforms, JsonTypeWords::Typed)) + ", expected a map for `platforms`" };
        // Set even for an empty object, so that `choose_release` reports no matching platform
        // instead of falling back to a single address.
        manifest.platforms.emplace();
        // One bad entry fails the whole manifest, even if it belongs to another system.
        for (auto const& [key, value] : platforms->items())
            manifest.platforms->emplace(key, TRY(read_entry(key, value)));
        return manifest;
    }

    // Without the map both fields are required, so a manifest that leaves by this path has a `url`
    // and a `signature`.
    auto url = TRY(optional_string(document, "url"));
    if (!url)
        return Error { "the `url` field was not set on the updater response" };
    TRY(check_address(*url));
    auto signature = TRY(optional_string(document, "signature"));
    if (!signature)
        return Error { "the `signature` field was not set on the updater response" };
    manifest.url = std::move(url);
    manifest.signature = std::move(signature);
    return manifest;
}

// With the packaging type "deb", the key ending in "-deb" comes before the plain system key, so an
// entry made for that package wins over the general one. An empty type leaves only the plain key.
std::vector<std::string> target_keys(std::string_view packaging_type)
{
    std::string const system_key = std::string(target_system) + "-" + std::string(target_architecture);
    std::vector<std::string> keys;
    if (!packaging_type.empty())
        keys.push_back(system_key + "-" + std::string(packaging_type));
    keys.push_back(system_key);
    return keys;
}

Result<Release> choose_release(Manifest const& manifest, std::span<std::string const> targets)
{
    Release release { to_string(manifest.version), manifest.notes, {}, {} };
    if (!manifest.platforms) {
        // After `read_manifest` both values are set; the empty text matters only for a manifest
        // filled in some other way.
        release.url = manifest.url.value_or("");
        release.signature = manifest.signature.value_or("");
        return release;
    }
    // The order of `targets` decides, not the order of the map: the first key found ends the
    // search.
    for (auto const& key : targets) {
        if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
            release.url = it->second.url;
            release.signature = it->second.signature;
            return release;
        }
    }
    // Lists the keys for the message: a and b give ["a", "b"], and no keys at all give [].
    std::string tried = "[";
    for (std::size_t i = 0; i < targets.size(); ++i)
        tried += (i ? ", \"" : "\"") + targets[i] + "\"";
    tried += "]";
    return Error { "None of the fallback platforms `" + tried + "` were found in the response `platforms` object" };
}

std::string substitute_address_variables(std::string_view address, std::string_view current_version, std::string_view packaging_type)
{
    // Only the version is percent-encoded, as it may hold characters such as "+" that have a
    // meaning in an address. The other values go in as they are.
    std::pair<std::string_view, std::string> const variables[] = {
        { "current_version", url::percent_encode_all_but_unreserved(current_version) },
        { "target", std::string(target_system) },
        { "arch", std::string(target_architecture) },
        { "bundle_type", packaging_type.empty() ? std::string("unknown") : std::string(packaging_type) },
    };
    std::string result;
    std::size_t at = 0;
    // `at` moves through `address` only, so an inserted value is not searched for variables again.
    while (at < address.size()) {
        std::string_view rest = address.substr(at);
        bool replaced = false;
        // The length of the opening braces also records their form: 2 for plain, 6 for encoded, 0
        // for none. The name itself must match in its exact case.
        for (auto const& [name, value] : variables) {
            // "{{name}}" and "%7B%7Bname%7D%7D" (hex digits in either case).
            std::size_t open = rest.starts_with("{{") ? 2 : starts_with_ignoring_case(rest, "%7B%7B") ? 6
                                                                                                      : 0;
            if (!open || !rest.substr(open).starts_with(name))
                continue;
            std::string_view after = rest.substr(open + name.size());
            // The closing braces must have the form of the opening ones: "{{arch%7D%7D" is left as
            // it is.
            std::size_t close = open == 2 ? (after.starts_with("}}") ? 2 : 0) : (starts_with_ignoring_case(after, "%7D%7D") ? 6 : 0);
            if (!close)
                continue;
            result += value;
            // Skips the whole variable: 2 + 4 + 2 = 8 characters for "{{arch}}", and 6 + 4 + 6 =
            // 16 for the encoded form.
            at += open + name.size() + close;
            replaced = true;
            break;
        }
        // An unknown name, as in "{{other}}", is copied one character at a time and so stays in
        // the address.
        if (!replaced)
            result += address[at++];
    }
    return result;
}

}
