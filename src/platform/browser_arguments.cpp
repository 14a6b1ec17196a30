#include "platform/browser_arguments.h"

namespace valdora::platform {

BrowserArguments parse_browser_arguments(std::string_view text)
{
    BrowserArguments parsed;
    while (!text.empty()) {
        auto space = text.find(' ');
        std::string_view argument = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (argument == "--autoplay-policy=no-user-gesture-required")
            parsed.autoplay_without_gesture = true;
        else if (argument == "--force_high_performance_gpu")
            parsed.high_performance_gpu = true;
    }
    return parsed;
}

}
