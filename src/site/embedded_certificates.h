// Certificate lists compiled into the program as PEM texts (generated sources).
#pragma once

#include <span>
#include <string_view>

namespace valdora::site::embedded {

// The public root authorities, from the distribution's bundle at build time.
std::span<std::string_view const> public_root_certificates();

// Test builds only: the build's own throw-away test authority.
std::span<std::string_view const> test_authority_certificates();

}
