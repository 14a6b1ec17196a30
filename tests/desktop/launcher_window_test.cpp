// The launcher window as the window manager and the task bar see it: 1100x660
// with no frame, centred on the 1920x1080 test screen where the program may
// place windows (X11), not resizable or maximisable, the application
// identifier as its class or application id and the built-in icons, its page
// drawn as under X11 on every display server; the page's title bar drags it,
// its buttons minimise and close it, and closing it ends the process with
// status 0.

#include "config/config.h"
#include "harness.h"

#include <algorithm>
#include <cstdio>

namespace desktop {
namespace {

int const width = 1100;
int const height = 660;
// The screen script has started and its buttons listen (it draws the built-in
// news cards in the same step as it wires them).
std::string const buttons_ready = "return document.readyState === 'complete' && !!document.querySelector('#news .nc');";

// A picture of a window as RGB bytes (ImageMagick's convert).
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgb;
};

std::optional<Picture> load(fs::path const& file)
{
    Picture picture;
    if (std::sscanf(run("identify -format '%w %h' '" + file.string() + "' 2>/dev/null").c_str(), "%d %d", &picture.width, &picture.height) != 2)
        return std::nullopt;
    picture.rgb = run("convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
    if (picture.rgb.size() != size_t(picture.width) * picture.height * 3)
        return std::nullopt;
    return picture;
}

// The share of pixels for which `counts` holds.
template<typename Counts>
double share(Picture const& picture, Counts counts)
{
    size_t count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        count += counts(uint8_t(picture.rgb[i]), uint8_t(picture.rgb[i + 1]), uint8_t(picture.rgb[i + 2])) ? 1 : 0;
    return picture.rgb.empty() ? 0 : double(count) / (picture.rgb.size() / 3);
}
double white_share(Picture const& picture)
{
    return share(picture, [](int r, int g, int b) { return std::min({ r, g, b }) >= 235; });
}
// Pixels that are not the window's own background (23, 13, 51): the page's.
double painted_share(Picture const& picture)
{
    return share(picture, [](int r, int g, int b) { return std::max({ std::abs(r - 23), std::abs(g - 13), std::abs(b - 51) }) > 16; });
}
// The mean difference of two pictures of one size, in levels (of 255) per channel.
double mean_difference(Picture const& a, Picture const& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(uint8_t(a.rgb[i])) - int(uint8_t(b.rgb[i])));
    return sum / a.rgb.size();
}

// Each display server's run leaves its picture of the launcher in the build
// folder; the Wayland run compares its own with the X11 one.
fs::path picture_of_the_launcher(std::string const& display_name)
{
    return fs::path(VALDORA_SCREENSHOTS) / ("launcher-" + display_name + ".png");
}

// What the program itself tells the window manager and the task bar, and
// what it shows.
TEST(LauncherWindow, PlacedFramelessFixedAndKnownToTheTaskBar)
{
    Home home;
    Launcher valdora(home, { .program = Launcher::Program::Valdora });
    WindowId window = valdora.window();
    ASSERT_FALSE(window.empty()) << "no window named Valdora";
    // Its first picture, taken as soon as it shows: the page's background
    // or the page, never a white window.
    fs::path const first = home.path() / "first.png";
    ASSERT_TRUE(display().screenshot(window, first));
    auto first_picture = load(first);
    ASSERT_TRUE(first_picture);
    EXPECT_LT(white_share(*first_picture), 0.05) << "a white window at first";

    // No frame of its own (on Wayland no client-side decorations either):
    // its inner area is the page's size. Centred where the program may place
    // windows; elsewhere the compositor places it.
    Geometry placed = display().settled_geometry(window);
    EXPECT_EQ(placed.width, width);
    EXPECT_EQ(placed.height, height);
    if (display().positions_known()) {
        EXPECT_EQ(placed, (Geometry { (1920 - width) / 2, (1080 - height) / 2, width, height })) << "centred";
    }
    // Its class (X11) or application id (Wayland) is the application
    // identifier, the desktop entry's name, which gives the task bar its icon.
    std::string identifier(valdora::config::application_identifier);
    EXPECT_EQ(display().windows({ .pid = valdora.pid(), .app_id = identifier }), std::vector<WindowId> { window });

    // The page drawn, then on Wayland as it is on X11. Text is drawn with
    // other font settings there (about 2 levels of difference in the mean);
    // the motion at rest adds a fraction of a level; a page not drawn at all
    // differs by about 30.
    fs::path const picture = picture_of_the_launcher(display().name());
    fs::create_directories(picture.parent_path());
    // Compared only once the page has settled: the server (a dead address)
    // found off the air and the update check given up, so that neither
    // picture holds a line still being checked.
    auto settled = [&] {
        return accessible_text(valdora.pid(), "status-say").value_or("").find("fora do ar") != std::string::npos
            && accessible_text(valdora.pid(), "upd-say").value_or("").find("não foi possível") != std::string::npos;
    };
    EXPECT_TRUE(eventually(settled, 20s)) << "status \"" << accessible_text(valdora.pid(), "status-say").value_or("") << "\", update \""
                                          << accessible_text(valdora.pid(), "upd-say").value_or("") << "\"";
    // Drawn, and drawn alike twice in a row (pictures still being decoded
    // change between two shots; the motion at rest barely does).
    std::optional<Picture> shown;
    std::optional<Picture> before;
    EXPECT_TRUE(eventually([&] {
        before = shown;
        shown = display().screenshot(window, picture) ? load(picture) : std::nullopt;
        return shown && painted_share(*shown) > 0.3 && before && mean_difference(*shown, *before) < 1;
    },
        20s)) << "the page was not drawn, or not still: " << picture;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, width);
    EXPECT_EQ(shown->height, height);
    if (display().name() != "x11") {
        auto x11 = load(picture_of_the_launcher("x11"));
        ASSERT_TRUE(x11) << "no picture from the X11 run to compare with: run the desktop tests under scripts/with-display.sh first";
        double difference = 255;
        EXPECT_TRUE(eventually([&] {
            auto now = display().screenshot(window, picture) ? load(picture) : std::nullopt;
            difference = now ? mean_difference(*now, *x11) : 255;
            return difference < 6;
        },
            10s)) << "the launcher under " << display().name() << " differs from X11 by " << difference << " levels: " << picture;
    }

    auto* x11 = display().x11();
    if (!x11)
        return;
    std::string properties = x11->property(window);
    auto property = [&](std::string const& prefix) {
        auto at = properties.find("\n" + prefix);
        return at == std::string::npos ? std::string() : properties.substr(at + 1 + prefix.size(), properties.find('\n', at + 1) - at - 1 - prefix.size());
    };
    // Motif hints: flags, functions, decorations. No decorations; functions
    // move, minimise and close only.
    std::string motif = property("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ");
    unsigned flags = 0, functions = 0, decorations = 1;
    ASSERT_EQ(std::sscanf(motif.c_str(), "%x, %x, %x", &flags, &functions, &decorations), 3) << properties;
    EXPECT_EQ(decorations, 0u) << motif;
    EXPECT_EQ(functions & 0x10, 0u) << "maximise allowed: " << motif;
    EXPECT_EQ(functions & 0x2, 0u) << "resize allowed: " << motif;
    EXPECT_NE(properties.find("program specified minimum size: 1100 by 660"), std::string::npos) << properties;
    EXPECT_NE(properties.find("program specified maximum size: 1100 by 660"), std::string::npos) << properties;
    std::string allowed = property("_NET_WM_ALLOWED_ACTIONS(ATOM) = ");
    EXPECT_EQ(allowed.find("MAXIMIZE"), std::string::npos) << allowed;
    EXPECT_EQ(allowed.find("RESIZE"), std::string::npos) << allowed;

    // Both halves of WM_CLASS are the application identifier (the desktop
    // entry's StartupWMClass and file name), and the window carries the
    // built-in icons at 32 and 128 pixels.
    EXPECT_EQ(x11->property(window, "WM_CLASS"), "WM_CLASS(STRING) = \"" + identifier + "\", \"" + identifier + "\"\n");
    std::string icons = x11->property(window, "_NET_WM_ICON");
    for (auto size : { "32 x 32", "128 x 128" })
        EXPECT_NE(icons.find(std::string("Icon (") + size + ")"), std::string::npos) << "no " << size << " icon";
}

// The page's own title bar and buttons, through the bridge.
TEST(LauncherWindow, DraggedByItsTitleBarMinimisedAndClosedByItsButtons)
{
    if (!display().has_pointer() || !display().can_minimise())
        GTEST_SKIP() << "needs a pointer and a minimised state (" << display().name() << ")";
    Home home;
    Launcher launcher(home);
    ASSERT_TRUE(launcher.wait_for("launcher", buttons_ready));
    WindowId window = launcher.window();
    ASSERT_FALSE(window.empty());
    Geometry placed = display().settled_geometry(window);

    // Dragged by the title bar (the page's drag region), 100 right and 75
    // down. The window manager moves the window from where the pointer was
    // when the launcher asked it to: the pointer moves on only once the
    // launcher has answered the page's start_dragging call. Calls are
    // answered in order: a call made after it (by a listener registered
    // after the page's own) is answered after it.
    ASSERT_EQ(launcher.eval("launcher", R"(
        window.__dragStarted = false;
        document.addEventListener('mousedown', () => {
          window.__VALDORA__.invoke('launcher_info').then(() => { window.__dragStarted = true; });
        });
        return true;)"), true);
    display().move_pointer(placed.x + 590, placed.y + 15);
    display().press_pointer();
    EXPECT_TRUE(launcher.wait_for("launcher", "return window.__dragStarted;")) << "the title bar started no drag";
    Geometry const target { placed.x + 100, placed.y + 75, width, height };
    // The window follows the pointer once the window manager has taken the
    // request; until then a move of the pointer moves only the pointer.
    EXPECT_TRUE(eventually([&] {
        display().move_pointer(placed.x + 640, placed.y + 50);
        display().move_pointer(placed.x + 690, placed.y + 90);
        return display().geometry(window) == target;
    })) << "dragging the title bar moved the window to " << display().geometry(window).value_or(Geometry {}) << ", expected " << target;
    display().release_pointer();
    EXPECT_EQ(display().settled_geometry(window), target);

    // The page's minimise button, then back.
    display().click(window, width - 80, 20);
    EXPECT_TRUE(eventually([&] { return display().is_minimised(window); })) << "the minimise button did not minimise";
    display().activate(window);
    EXPECT_TRUE(eventually([&] { return !display().is_minimised(window); })) << "the window did not come back";

    // The page's close button ends the program.
    display().click(window, width - 24, 20);
    EXPECT_EQ(launcher.wait_exit(10s), 0) << "the process did not end with 0 after its window closed";
}

}
}
