// What the shared browser-arguments text turns into on this platform.

#include "platform/browser_arguments.h"

#include "config/config.h"

#include <gtest/gtest.h>

namespace valdora::platform {
namespace {

TEST(BrowserArguments, TheProgramsTextAsksForAutoplayAndTheHighPerformanceGpu)
{
    // The text comes from the program's own configuration, not from a sample, so a switch dropped
    // or misspelt there fails here.
    auto parsed = parse_browser_arguments(config::browser_arguments);
    EXPECT_TRUE(parsed.autoplay_without_gesture);
    EXPECT_TRUE(parsed.high_performance_gpu);
}

// A switch counts only as a whole word with its value: "--force_high_performance_gpu_x" merely
// begins like the known one, and "--autoplay-policy=user-gesture-required" gives the policy
// another value, so that row expects false for both.
TEST(BrowserArguments, OnlyWholeSwitchesCount)
{
    struct Case {
        char const* text;
        bool autoplay;
        bool gpu;
    } const cases[] {
        { "", false, false },
        { "--force_high_performance_gpu", false, true },
        { "--autoplay-policy=no-user-gesture-required", true, false },
        { "--autoplay-policy=user-gesture-required --force_high_performance_gpu_x", false, false },
        { "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection", false, false },
    };
    for (auto const& c : cases) {
        auto parsed = parse_browser_arguments(c.text);
        EXPECT_EQ(parsed.autoplay_without_gesture, c.autoplay) << c.text;
        EXPECT_EQ(parsed.high_performance_gpu, c.gpu) << c.text;
    }
}

}
}
