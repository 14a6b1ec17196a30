// Media types of the page's files, chosen by file name extension. The packer
// records each file's type in the store, so serving never guesses at run time.
#pragma once

#include <string_view>

namespace valdora::assets {

// The media type for a key such as "/assets/hero.webp"; the extension is
// matched without regard to case. Unknown extensions give
// "application/octet-stream".
std::string_view media_type_for(std::string_view key);

}
