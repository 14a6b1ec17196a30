#pragma once
// What both systems' forms of the installation number share (rollout.cpp):
// the draw and the stored text's reading.
#include <optional>
#include <string_view>

namespace valdora::update::rollout_number {

inline constexpr char const* file_name = "update-rollout";

// A number from 0 to 99, drawn once per installation.
int draw();

// The number a stored file holds: "0" to "99" and a line end, nothing else.
std::optional<int> parse(std::string_view text);

}
