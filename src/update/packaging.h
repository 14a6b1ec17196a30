// The packaging type of the installed program, which picks its entry in the
// update manifest. Each package records it in a small file beside the
// program, so one release build serves every package: "deb" for the Debian
// package, "run" for the per-user installer. On Windows the only package is
// the setup program, so the Windows build records "nsis" in itself.
#pragma once

#include <filesystem>
#include <string>

namespace valdora::update {

// Where a package records it, relative to the program's folder.
inline constexpr char const* packaging_type_file = "../share/valdora/packaging-type";

// The type recorded for the program at `program`: one word of lower-case
// letters and digits (at most 16) on one line. Empty when there is no such
// file or it holds anything else (a program run from its build folder).
std::string packaging_type_of(std::filesystem::path const& program);

// The type recorded for this running program (found through /proc/self/exe;
// on Windows the build's own).
std::string recorded_packaging_type();

inline constexpr char const* windows_packaging_type = "nsis";

}
