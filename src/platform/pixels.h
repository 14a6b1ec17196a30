// Logical pixels (what the toolkit measures in) and physical pixels (what
// services and the state file keep), for a scale factor of at least 1. Going
// back to logical pixels rounds down, also left of or above the origin, and
// keeps a size at least 1 pixel.
#pragma once

#include "platform/shell.h"

#include <algorithm>

namespace valdora::platform {

inline Size physical(Size size, int scale) { return { size.width * scale, size.height * scale }; }
inline Position physical(Position at, int scale) { return { at.x * scale, at.y * scale }; }
inline Rectangle physical(Rectangle area, int scale) { return { area.x * scale, area.y * scale, area.width * scale, area.height * scale }; }

inline int logical(int pixels, int scale) { return pixels >= 0 ? pixels / scale : -((-pixels + scale - 1) / scale); }
inline Size logical(Size size, int scale) { return { std::max(1, size.width / scale), std::max(1, size.height / scale) }; }
inline Position logical(Position at, int scale) { return { logical(at.x, scale), logical(at.y, scale) }; }

}
