// The web view runtime (Microsoft Edge WebView2 Runtime) is a part of Windows
// the program does not ship. Without it no window can be shown, so the
// player is told what is missing and where Microsoft offers it.
#pragma once

#include <optional>
#include <string>

namespace valdora::platform::win {

// The installed runtime's version, or nothing when the loader finds none.
std::optional<std::string> web_view_runtime_version();

// The message for a player without the runtime, in the page's two languages.
extern char const missing_runtime_text[];

// Writes the message to the standard error and shows it in a message box
// until the player closes it.
void tell_missing_runtime();

}
