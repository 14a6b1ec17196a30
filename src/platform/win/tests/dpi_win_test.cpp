// Logical and physical pixels at the scales Windows offers.
#include "platform/win/dpi_win.h"

#include <gtest/gtest.h>

namespace valdora::platform::win {
namespace {

TEST(DpiWindows, LogicalAndPhysicalPixels)
{
    struct Case {
        unsigned dpi;
        Size logical;
        Size physical;
        int whole_scale;
    } const cases[] = {
        { 96, { 1100, 660 }, { 1100, 660 }, 1 },
        { 120, { 1100, 660 }, { 1375, 825 }, 1 },
        { 144, { 1100, 660 }, { 1650, 990 }, 2 }, // 150 %
        { 168, { 1100, 660 }, { 1925, 1155 }, 2 },
        { 192, { 1100, 660 }, { 2200, 1320 }, 2 },
        { 288, { 1100, 660 }, { 3300, 1980 }, 3 },
        // Halves round away from zero, as MulDiv does.
        { 144, { 1, 3 }, { 2, 5 }, 2 },
        { 0, { 800, 600 }, { 800, 600 }, 1 }, // unknown: 100 %
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(to_physical(c.logical, c.dpi), c.physical);
        EXPECT_EQ(whole_scale_factor(c.dpi), c.whole_scale);
    }
    // Back from physical pixels, for sizes that convert exactly.
    EXPECT_EQ(to_logical(Size { 1650, 990 }, 144), (Size { 1100, 660 }));
    EXPECT_EQ(to_logical(Size { 1375, 825 }, 120), (Size { 1100, 660 }));
    // Places left of or above the primary monitor are negative.
    EXPECT_EQ(to_physical(Position { -1100, -3 }, 144), (Position { -1650, -5 }));
    EXPECT_EQ(to_logical(Position { -1650, 0 }, 144), (Position { -1100, 0 }));
    // Far-off values do not overflow.
    EXPECT_EQ(to_physical(2000000000, 480), 2147483647);
}

TEST(DpiWindows, CentredInTheWorkArea)
{
    struct Case {
        Rectangle area;
        Size outer;
        Position place;
    } const cases[] = {
        { { 0, 0, 1920, 1040 }, { 1100, 660 }, { 410, 190 } },
        { { 0, 0, 2560, 1400 }, { 1650, 990 }, { 455, 205 } },
        // A monitor left of the primary one.
        { { -1920, 0, 1920, 1080 }, { 1100, 660 }, { -1510, 210 } },
        // Larger than the area: kept at its top-left corner.
        { { 0, 0, 1024, 728 }, { 1650, 990 }, { 0, 0 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(centred_in(c.area, c.outer), c.place);
}

}
}
