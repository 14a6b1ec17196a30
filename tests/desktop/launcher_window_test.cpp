// The launcher window as the window manager and the task bar see it: centred
// 1100x660 on the 1920x1080 test screen, no native frame, not resizable or
// maximisable, the application identifier as its class and the built-in
// icons; the page's title bar drags it, its buttons minimise and close it,
// and closing it ends the process with status 0.

#include "config/config.h"
#include "harness.h"

namespace desktop {
namespace {

int const width = 1100;
int const height = 660;
// launcher.js has run and its buttons listen.
std::string const buttons_ready = "return document.readyState === 'complete' && typeof start === 'function';";

// What the program itself tells the window manager and the task bar.
TEST(LauncherWindow, PlacedFramelessFixedAndKnownToTheTaskBar)
{
    Home home;
    Launcher valdora(home, { .program = Launcher::Program::Valdora });
    WindowId window = valdora.window();
    ASSERT_FALSE(window.empty()) << "no window named Valdora";
    EXPECT_EQ(display().settled_geometry(window), (Geometry { (1920 - width) / 2, (1080 - height) / 2, width, height })) << "centred";

    // A picture of the window as shown: a PNG of its size (IHDR: width and height, big-endian, at bytes 16 and 20).
    fs::path const picture = home.path() / "launcher.png";
    ASSERT_TRUE(display().screenshot(window, picture));
    std::string png = read_file(picture);
    auto number_at = [&](size_t at) { return png.size() < at + 4 ? -1 : (uint8_t(png[at]) << 24 | uint8_t(png[at + 1]) << 16 | uint8_t(png[at + 2]) << 8 | uint8_t(png[at + 3])); };
    EXPECT_TRUE(png.starts_with("\x89PNG")) << picture;
    EXPECT_EQ(number_at(16), width);
    EXPECT_EQ(number_at(20), height);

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
    std::string identifier(valdora::config::application_identifier);
    EXPECT_EQ(x11->property(window, "WM_CLASS"), "WM_CLASS(STRING) = \"" + identifier + "\", \"" + identifier + "\"\n");
    std::string icons = x11->property(window, "_NET_WM_ICON");
    for (auto size : { "32 x 32", "128 x 128" })
        EXPECT_NE(icons.find(std::string("Icon (") + size + ")"), std::string::npos) << "no " << size << " icon";
}

// The page's own title bar and buttons, through the bridge.
TEST(LauncherWindow, DraggedByItsTitleBarMinimisedAndClosedByItsButtons)
{
    Home home;
    Launcher launcher(home);
    ASSERT_TRUE(launcher.wait_for("launcher", buttons_ready));
    WindowId window = launcher.window();
    ASSERT_FALSE(window.empty());
    Geometry placed = display().settled_geometry(window);

    // Dragged by the title bar (the page's drag region), 100 right and 75
    // down. The window manager moves the window from where the pointer was
    // when the launcher asked it to: the pointer moves on only once the
    // launcher has answered the page's start_dragging call.
    ASSERT_EQ(launcher.eval("launcher", R"(
        window.__dragStarted = false;
        let dragCall = null;
        document.addEventListener('valdora:invoke', (e) => {
          const call = JSON.parse(e.detail);
          if (call.cmd === 'plugin:window|start_dragging') dragCall = call.id;
        });
        document.addEventListener('valdora:reply', (e) => {
          if (JSON.parse(e.detail).id === dragCall) window.__dragStarted = true;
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
