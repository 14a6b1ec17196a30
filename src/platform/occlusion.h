// Whether anyone can see a window, from what its display server says or
// does. The shell hides the window's page while nobody can.
//
// X11 says it: the server reports a window fully covered by others
// (VisibilityNotify), and the window manager unmaps a window that is
// minimised or on another workspace. Wayland tells a program nothing of the
// kind, but a compositor lets a surface draw its next frame only when it
// shows it: a window asked to draw a frame that has not drawn it a while
// later is not seen, and the first frame it draws after that means it is
// seen again.
//
// Thread-compatible; the shell uses it on the main thread only.
#pragma once

#include <chrono>

namespace valdora::platform {

class Occlusion {
public:
    using Clock = std::chrono::steady_clock;
    // How long an asked-for frame may take before the window counts as not
    // seen: well above what a loaded machine takes to draw one.
    static constexpr std::chrono::milliseconds frame_grace { 2000 };

    bool seen() const { return !m_covered && m_mapped && !m_frame_withheld; }

    // X11: the server's visibility report (fully covered or not).
    void set_fully_covered(bool covered) { m_covered = covered; }
    // X11: mapped or unmapped by the window manager. A mapped window gets a
    // fresh visibility report, so an old "covered" no longer holds.
    void set_mapped(bool mapped);

    // Wayland, called about once a second: whether to ask the window for a
    // frame now (none is awaited). A frame asked for more than `frame_grace`
    // ago and not drawn makes the window not seen.
    bool ask_for_frame(Clock::time_point now);
    // Wayland: the window drew a frame.
    void frame_drawn();

private:
    bool m_covered { false };
    bool m_mapped { true };
    bool m_frame_withheld { false };
    bool m_awaiting_frame { false };
    Clock::time_point m_asked {};
};

}
