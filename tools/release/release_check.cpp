// valdora-release-check: reads a release's update manifest back with the
// launcher's own reader and checks each package as a launcher installed from
// it would: the entry its target keys choose, the file that entry's address
// names (in the release folder), its signature against the public key built
// into this build, and that the updater recognises the file.
//
//   valdora-release-check --manifest FILE --folder DIR --base-url URL --version VERSION TYPE...
//
// TYPE is a packaging type ("deb", "run"). Prints one line per package and
// exits 0 when all pass; otherwise names what failed and exits 1.
#include "config/config.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace valdora;
using namespace valdora::update;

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

}

int main(int argc, char** argv)
{
    std::string manifest_file, folder, base_url, version;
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
        else if (!argument.starts_with("-"))
            types.push_back(argument);
        else
            return failed("unknown argument " + argument);
    }
    if (manifest_file.empty() || folder.empty() || base_url.empty() || version.empty() || types.empty()) {
        std::fprintf(stderr, "usage: valdora-release-check --manifest FILE --folder DIR --base-url URL --version VERSION TYPE...\n");
        return 2;
    }

    auto text = read_file(manifest_file);
    if (!text)
        return failed("cannot read " + manifest_file);
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded())
        return failed(manifest_file + " is not JSON");
    auto manifest = read_manifest(document);
    if (!manifest)
        return failed(manifest_file + ": " + manifest.error());
    if (to_string(manifest->version) != version)
        return failed(manifest_file + " announces " + to_string(manifest->version) + ", not " + version);

    for (auto const& type : types) {
        auto const targets = target_keys(type);
        if (!manifest->platforms || !manifest->platforms->contains(targets.front()))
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
        if (auto verified = verify_update(*bytes, release->signature, config::update_pubkey, release->version); !verified)
            return failed(targets.front() + ": " + name + ": " + verified.error());
        auto format = detect_installer_format(*bytes);
        if (!format || *format != format_of(type) || !installable_here(*format))
            return failed(targets.front() + ": " + name + " is not what a launcher installs for \"" + type + "\"");
        std::printf("%s: %s verified with the launcher's public key\n", targets.front().c_str(), name.c_str());
    }
    return 0;
}
