// Whether anyone can see a window, from the display server's reports (X11)
// and from the frames it lets the window draw (Wayland).
#include "platform/occlusion.h"

#include <gtest/gtest.h>

namespace valdora::platform {
namespace {

using namespace std::chrono_literals;

TEST(Occlusion, CoveredOrUnmappedIsNotSeenAndAMapBringsAFreshReport)
{
    Occlusion window;
    EXPECT_TRUE(window.seen());
    window.set_fully_covered(true);
    EXPECT_FALSE(window.seen());
    window.set_fully_covered(false);
    EXPECT_TRUE(window.seen());

    // Covered, then minimised or moved to another workspace, then back: the
    // server reports its visibility again after the map, so the old
    // "covered" is forgotten rather than keeping the page hidden.
    window.set_fully_covered(true);
    window.set_mapped(false);
    EXPECT_FALSE(window.seen());
    window.set_mapped(true);
    EXPECT_TRUE(window.seen());
}

TEST(Occlusion, AFrameWithheldPastTheGraceIsNotSeenUntilTheNextFrame)
{
    Occlusion window;
    auto const start = Occlusion::Clock::time_point {} + 1h;

    // Asked for one frame at a time; drawn in time, the window stays seen.
    EXPECT_TRUE(window.ask_for_frame(start));
    EXPECT_FALSE(window.ask_for_frame(start + 1s)) << "a second frame asked for while one is awaited";
    window.frame_drawn();
    EXPECT_TRUE(window.seen());
    EXPECT_TRUE(window.ask_for_frame(start + 2s));

    // Not drawn: seen until the grace has passed, then not seen.
    EXPECT_FALSE(window.ask_for_frame(start + 2s + Occlusion::frame_grace));
    EXPECT_TRUE(window.seen());
    EXPECT_FALSE(window.ask_for_frame(start + 2s + Occlusion::frame_grace + 1s));
    EXPECT_FALSE(window.seen());
    EXPECT_FALSE(window.ask_for_frame(start + 1min)) << "the awaited frame is still pending";
    EXPECT_FALSE(window.seen());

    // The compositor shows it again and the frame is drawn.
    window.frame_drawn();
    EXPECT_TRUE(window.seen());
    EXPECT_TRUE(window.ask_for_frame(start + 1min + 1s));
}

}
}
