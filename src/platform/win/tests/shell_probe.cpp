// Starts the shell as the program does: the single-instance guard and the
// opener, then the application with a setup hook that opens the launcher
// window. Without the web view runtime it ends, as the program does, with
// the build's error and status 1. The identifier is the first argument.
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    using namespace valdora;
    std::string const identifier = argc > 1 ? argv[1] : "org.example.shell-probe";
    platform::Builder builder(argc, argv);
    builder.service(platform::single_instance::service(identifier, [](platform::App& app, platform::single_instance::HandOver const&) {
        if (auto* window = app.window("launcher"))
            window->focus();
    }));
    builder.service(platform::opener_service());
    builder.setup([](platform::App& app) -> Result<void> {
        platform::WindowSettings settings;
        settings.label = "launcher";
        settings.content = platform::EmbeddedPage { "index.html" };
        settings.title = "Valdora";
        settings.inner_size = { 1100, 660 };
        settings.centred = true;
        settings.resizable = false;
        settings.maximisable = false;
        settings.decorations = false;
        settings.background = platform::Colour { 0x17, 0x0d, 0x33, 0xff };
        auto window = app.create_window(std::move(settings));
        if (!window)
            return Error { window.error() };
        return {};
    });
    auto app = builder.build([identifier] {
        return platform::Context {
            identifier,
            access::AccessTable::with_permissions_for({}),
            [](std::string_view) { return platform::ServedPage { "<!doctype html>", "text/html" }; },
        };
    });
    if (!app) {
        std::fprintf(stderr, "error while running Valdora: %s\n", app.error().c_str());
        return 1;
    }
    return (*app)->run();
}
