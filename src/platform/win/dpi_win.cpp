/*
 * Converts lengths, sizes and positions between logical and physical pixels by one rounding
 * helper, and centres a window in an area.
 */
#include "platform/win/dpi_win.h"

#include <algorithm>
#include <cstdint>

namespace valdora::platform::win {

namespace {

int scale(int value, unsigned numerator, unsigned denominator)
{
    if (denominator == 0)
        return value;
    std::int64_t const product = std::int64_t(value) * numerator;
    std::int64_t const half = denominator / 2;
    // Division truncates toward zero, so half is added to the magnitude and the sign put back: 101
    // at 144 DPI is (14544 + 48) / 96 = 152, and -101 gives -152.
    std::int64_t const rounded = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return int(std::clamp<std::int64_t>(rounded, INT32_MIN, INT32_MAX));
}

}

int to_physical(int logical, unsigned dpi)
{
    return scale(logical, dpi == 0 ? default_dpi : dpi, default_dpi);
}

int to_logical(int physical, unsigned dpi)
{
    return scale(physical, default_dpi, dpi == 0 ? default_dpi : dpi);
}

Size to_physical(Size logical, unsigned dpi)
{
    return { to_physical(logical.width, dpi), to_physical(logical.height, dpi) };
}

Size to_logical(Size physical, unsigned dpi)
{
    return { to_logical(physical.width, dpi), to_logical(physical.height, dpi) };
}

Position to_physical(Position logical, unsigned dpi)
{
    return { to_physical(logical.x, dpi), to_physical(logical.y, dpi) };
}

Position to_logical(Position physical, unsigned dpi)
{
    return { to_logical(physical.x, dpi), to_logical(physical.y, dpi) };
}

int whole_scale_factor(unsigned dpi)
{
    // 143 DPI gives (143 + 48) / 96 = 1 and 144 gives 2; a DPI of 0 gives 0, raised to 1.
    return std::max(1, scale(int(dpi), 1, default_dpi));
}

Position centred_in(Rectangle area, Size outer)
{
    // In a 1920 wide area an 800 wide window starts 560 in; a 2000 wide one would start at -40, so
    // 0 is used.
    int const x = area.x + std::max(0, (area.width - outer.width) / 2);
    int const y = area.y + std::max(0, (area.height - outer.height) / 2);
    return { x, y };
}

}
