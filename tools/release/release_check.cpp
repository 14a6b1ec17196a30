// valdora-release-check: reads a release's update manifest back with the
// launcher's own reader and checks each package as a launcher installed from
// it would: the entry its target keys choose, the file that entry's address
// names (in the release folder), its signature against the key the installed
// launchers trust, and that the updater recognises the file. Every other
// entry of the manifest (another system's, whose file is not in the folder)
// must carry a signature by that key whose trusted comment names the version.
//
//   valdora-release-check --manifest FILE --folder DIR --base-url URL --version VERSION
//                         [--trusted-key FILE] [--merge PUBLISHED] TYPE...
//
// TYPE is a packaging type ("deb", "run"). --trusted-key is a minisign
// public-key file (default: the key built into this program). --merge first
// adds the entries of the published manifest PUBLISHED that the manifest does
// not have, each only when its signature passes that check, and writes the
// merged manifest back. Prints one line per entry and exits 0 when all pass;
// otherwise names what failed and exits 1.
#include "config/config.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/rollout.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace valdora;
using namespace valdora::update;
using nlohmann::json;

std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

int failed(std::string const& message)
{
    std::fprintf(stderr, "valdora-release-check: %s\n", message.c_str());
    return 1;
}

InstallerFormat format_of(std::string const& packaging_type)
{
    return packaging_type == "deb" ? InstallerFormat::DebianPackage : InstallerFormat::HostExecutable;
}

std::string base64(std::string_view bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// A key id as minisign prints it.
std::string key_id_text(std::array<std::uint8_t, 8> const& id)
{
    std::string text;
    char digits[3];
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        std::snprintf(digits, sizeof digits, "%02X", *it);
        text += digits;
    }
    return text;
}

// An entry whose file is not at hand: its signature must be the trusted
// key's, over a trusted comment that names this version. (The file itself
// is checked by the launchers that download it.)
valdora::Result<void> check_signature_alone(std::string const& base64_signature, PublicKey const& key, std::string const& version)
{
    auto signature = decode_signature(base64_signature);
    if (!signature)
        return valdora::Error { signature.error() };
    if (signature->key_id != key.key_id)
        return valdora::Error { "signed with key " + key_id_text(signature->key_id) + ", not the trusted key " + key_id_text(key.key_id) };
    std::string signed_text(signature->signature.begin(), signature->signature.end());
    signed_text += signature->trusted_comment;
    if (crypto_sign_verify_detached(signature->global_signature.data(), reinterpret_cast<unsigned char const*>(signed_text.data()), signed_text.size(), key.key.data()) != 0)
        return valdora::Error { "its trusted comment's signature does not verify with the trusted key" };
    auto named = signed_version(signature->trusted_comment);
    if (!named)
        return valdora::Error { "its trusted comment names no version" };
    if (*named != version)
        return valdora::Error { "signed for version " + *named + ", not " + version };
    return {};
}

}

int main(int argc, char** argv)
{
    std::string manifest_file, folder, base_url, version, trusted_key_file, published_file;
    std::vector<std::string> types;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--manifest")
            manifest_file = value();
        else if (argument == "--folder")
            folder = value();
        else if (argument == "--base-url")
            base_url = value();
        else if (argument == "--version")
            version = value();
        else if (argument == "--trusted-key")
            trusted_key_file = value();
        else if (argument == "--merge")
            published_file = value();
        else if (!argument.starts_with("-"))
            types.push_back(argument);
        else
            return failed("unknown argument " + argument);
    }
    if (manifest_file.empty() || folder.empty() || base_url.empty() || version.empty() || types.empty()) {
        std::fprintf(stderr, "usage: valdora-release-check --manifest FILE --folder DIR --base-url URL --version VERSION [--trusted-key FILE] [--merge PUBLISHED] TYPE...\n");
        return 2;
    }
    if (sodium_init() < 0)
        return failed("the cryptography library failed to start");

    std::string trusted_key(config::update_pubkey);
    if (!trusted_key_file.empty()) {
        auto key_file = read_file(trusted_key_file);
        if (!key_file)
            return failed("cannot read " + trusted_key_file);
        trusted_key = base64(*key_file);
    }
    auto key = decode_public_key(trusted_key);
    if (!key)
        return failed("the trusted key: " + key.error());

    auto text = read_file(manifest_file);
    if (!text)
        return failed("cannot read " + manifest_file);
    auto document = json::parse(*text, nullptr, false);
    if (document.is_discarded())
        return failed(manifest_file + " is not JSON");

    if (!published_file.empty()) {
        auto published_text = read_file(published_file);
        if (!published_text)
            return failed("cannot read " + published_file);
        auto published = json::parse(*published_text, nullptr, false);
        if (published.is_discarded() || !published.is_object() || !published.contains("platforms") || !published["platforms"].is_object())
            return failed(published_file + " is not a manifest with platforms");
        if (!document.is_object() || !document.contains("platforms") || !document["platforms"].is_object())
            return failed(manifest_file + " has no platforms");
        for (auto const& [name, entry] : published["platforms"].items()) {
            if (document["platforms"].contains(name))
                continue;
            auto signature = entry.is_object() && entry.contains("signature") && entry["signature"].is_string() ? entry["signature"].get<std::string>() : std::string();
            if (auto checked = check_signature_alone(signature, *key, version); !checked) {
                std::printf("left out %s of %s: %s\n", name.c_str(), published_file.c_str(), checked.error().c_str());
                continue;
            }
            document["platforms"][name] = entry;
            std::printf("added %s of %s\n", name.c_str(), published_file.c_str());
        }
        std::ofstream out(manifest_file, std::ios::binary | std::ios::trunc);
        out << document.dump(2) << "\n";
        if (!out.flush())
            return failed("cannot write " + manifest_file);
    }

    auto manifest = read_manifest(document);
    if (!manifest)
        return failed(manifest_file + ": " + manifest.error());
    if (to_string(manifest->version) != version)
        return failed(manifest_file + " announces " + to_string(manifest->version) + ", not " + version);
    auto rollout = read_rollout(document);
    if (!rollout)
        return failed(manifest_file + ": " + rollout.error());
    if (!manifest->platforms)
        return failed(manifest_file + " has no platforms");

    std::set<std::string> checked_entries;
    for (auto const& type : types) {
        auto const targets = target_keys(type);
        if (!manifest->platforms->contains(targets.front()))
            return failed(manifest_file + " has no entry " + targets.front());
        auto release = choose_release(*manifest, targets);
        if (!release)
            return failed(release.error());
        if (!release->url.starts_with(base_url))
            return failed(targets.front() + ": " + release->url + " is not under " + base_url);
        std::string const name = release->url.substr(base_url.size());
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            return failed(targets.front() + ": " + release->url + " does not name a file of the release folder");
        auto bytes = read_file(std::filesystem::path(folder) / name);
        if (!bytes)
            return failed(targets.front() + ": the file " + name + " is missing");
        if (auto verified = verify_update(*bytes, release->signature, trusted_key, release->version); !verified)
            return failed(targets.front() + ": " + name + ": " + verified.error());
        auto format = detect_installer_format(*bytes);
        if (!format || *format != format_of(type) || !installable_here(*format))
            return failed(targets.front() + ": " + name + " is not what a launcher installs for \"" + type + "\"");
        std::printf("%s: %s verified with the trusted key %s\n", targets.front().c_str(), name.c_str(), key_id_text(key->key_id).c_str());
        checked_entries.insert(targets.front());
    }
    for (auto const& [name, entry] : *manifest->platforms) {
        if (checked_entries.contains(name))
            continue;
        if (auto checked = check_signature_alone(entry.signature, *key, version); !checked)
            return failed(name + ": " + checked.error());
        std::printf("%s: signed for %s with the trusted key %s\n", name.c_str(), version.c_str(), key_id_text(key->key_id).c_str());
    }
    if (*rollout)
        std::printf("rollout: %d%% of the installations take this release\n", **rollout);
    return 0;
}
