// The updater's built-in configuration: what the "updater" section of the
// program's configuration holds, plus the running version and packaging.
#pragma once

#include <string>
#include <vector>

namespace valdora::update {

struct UpdaterConfiguration {
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of a minisign public-key file
    std::string install_mode; // "passive", "quiet" or "basicUi"
    std::string current_version;
    std::string packaging_type; // "deb" or "run"; "" when none is recorded
    std::string product_name; // names the installer file
};

UpdaterConfiguration built_in_configuration();

}
