// The update check: asks each endpoint in turn for the manifest and decides
// whether it announces a release newer than the running one.
#pragma once

#include "common/result.h"
#include "site/root_store.h"
#include "update/manifest.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace valdora::update {

struct CheckSettings {
    std::vector<std::string> endpoints;
    std::chrono::milliseconds time_limit { 30'000 };
    std::string current_version;
    std::string packaging_type; // "deb" or "run"; "" when none is recorded
    site::TrustAnchors const* roots { nullptr }; // nullptr: the built-in roots
    // This installation's number for phased releases (update/rollout.h);
    // asked only when a manifest names a figure. Empty: the one kept in the
    // program's data folder.
    std::function<int()> installation_number;
};

// Refuses settings the check cannot run with: no endpoint, or an endpoint
// that does not parse or is not https.
Result<void> validate(CheckSettings const&);

// Runs the check. Nothing when the release is not newer, is phased and not
// yet for this installation, or an endpoint answered 204; the release and
// the chosen entry otherwise.
Result<std::optional<Release>> check_for_update(CheckSettings const&);

}
