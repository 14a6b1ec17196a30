// Logical and physical pixels: a window put back from the state file lands
// where it was kept, also on a monitor left of or above the primary one.
#include "platform/pixels.h"

#include <gtest/gtest.h>

namespace valdora::platform {
namespace {

TEST(Pixels, BackToLogicalRoundsDownOnBothSidesOfTheOrigin)
{
    struct Case {
        int physical;
        int scale;
        int logical;
    };
    for (auto const& c : { Case { 0, 2, 0 }, Case { 7, 2, 3 }, Case { 8, 2, 4 }, Case { -1, 2, -1 }, Case { -7, 2, -4 },
             Case { -8, 2, -4 }, Case { -9, 3, -3 }, Case { -10, 3, -4 }, Case { -5, 1, -5 } }) {
        EXPECT_EQ(logical(c.physical, c.scale), c.logical) << c.physical << " at scale " << c.scale;
        // Physical again: never right of or below where it was.
        EXPECT_LE(physical(Position { logical(c.physical, c.scale), 0 }, c.scale).x, c.physical);
    }
}

TEST(Pixels, ASizeStaysAtLeastOnePixelAndRoundTrips)
{
    EXPECT_EQ(logical(Size { 1, 0 }, 2), (Size { 1, 1 }));
    EXPECT_EQ(logical(Size { 2201, 1320 }, 2), (Size { 1100, 660 }));
    for (int scale : { 1, 2, 3 }) {
        EXPECT_EQ(logical(physical(Size { 1100, 660 }, scale), scale), (Size { 1100, 660 }));
        EXPECT_EQ(logical(physical(Position { -1920, -40 }, scale), scale), (Position { -1920, -40 }));
    }
}

}
}
