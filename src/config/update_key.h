// The minisign public key updates are checked against (the
// VALDORA_UPDATE_PUBKEY build setting: base64 of the key file). Like the
// version, it is defined in one generated source file, so a release that
// changes the key recompiles that file alone.
#pragma once

#include <string_view>

namespace valdora::config {

extern std::string_view const update_pubkey;

}
