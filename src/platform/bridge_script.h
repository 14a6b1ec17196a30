// The page side of the script bridge that every shell injects before a
// page's own scripts: window.__VALDORA__ (invoke, listen, the window
// actions), __VALDORA_EMIT__ for events, and a press in a drag region that
// moves the window. Frames get the object too, but their calls are refused
// without being sent.
//
// Only the way a call reaches native code differs between shells: the
// `transport`, a script function expression that runs in the top frame only,
// at document start. It takes `receive(text)`, to be called with each reply's
// text, and returns `send(call)`, which carries one call's text to native
// code, or null when there is no way (then every call is refused).
#pragma once

#include <string>
#include <string_view>

namespace valdora::platform {

std::string bridge_page_script(std::string_view transport);

}
