// Logical and physical pixels on Windows. A per-monitor aware program sizes
// its windows itself: a monitor's DPI over 96 is its scale (144 DPI: 150 %).
#pragma once

#include "platform/shell.h"

namespace valdora::platform::win {

inline constexpr unsigned default_dpi = 96;

// Rounded to the nearest pixel, halves away from zero, as MulDiv does.
int to_physical(int logical, unsigned dpi);
int to_logical(int physical, unsigned dpi);
Size to_physical(Size logical, unsigned dpi);
Size to_logical(Size physical, unsigned dpi);
Position to_logical(Position physical, unsigned dpi);
Position to_physical(Position logical, unsigned dpi);

// The whole scale factor shell.h's Window::scale_factor reports: 1 up to
// 149 %, 2 from 150 %, and so on; never below 1. The pixel conversions above
// use the exact DPI instead.
int whole_scale_factor(unsigned dpi);

// The outer position that centres a window of `outer` size in `area` (a
// monitor's work area), kept inside it at its left and top edges when the
// window is larger.
Position centred_in(Rectangle area, Size outer);

}
