// Phased releases: a manifest may name the share of installations that take
// it ("rollout": 0 to 100, in percent). Each installation keeps a number
// from 0 to 99, drawn once, in its data folder, and takes a phased release
// when its number is below the figure; raising the figure later brings the
// release to more installations without moving the earlier ones back.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace valdora::update {

// The manifest's figure: nothing when the member is absent or null (every
// installation takes the release), else an integer from 0 to 100.
Result<std::optional<int>> read_rollout(nlohmann::json const& manifest);

// Whether an installation with `number` takes a release with this figure.
bool takes_release(std::optional<int> rollout, int number);

// The installation's number, kept in `folder` (made private when missing).
// The first call draws it and stores it; later calls read it back. A folder
// another user could write is not trusted: the number is then drawn anew and
// not stored.
int installation_number(std::filesystem::path const& folder);

// The program's per-user data folder ($XDG_DATA_HOME or ~/.local/share, then
// the application identifier); empty when neither is known.
std::filesystem::path data_folder();

}
