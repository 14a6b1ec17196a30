// How the desktop knows the program: the name and class its windows carry
// (matched by the desktop entry's StartupWMClass, and the Wayland app id) and
// the icon every window shows in the task bar.
#pragma once

#include <string>

namespace valdora::platform::gtk {

// Before the toolkit starts: the program name is the application identifier.
void set_program_name(std::string const& application_identifier);

// After the toolkit started: the window class and the default icon of every
// window, from the packaging icons built into the program.
void set_program_class_and_icon(std::string const& application_identifier);

}
