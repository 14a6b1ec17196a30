// The services of the startup list that the platform supplies, on Windows:
// the single-instance guard (named mutex, message window, copy-data
// hand-over: single_instance_win.h) and the opener (the shell's open action).

#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/win/shell_open_win.h"
#include "platform/win/single_instance_win.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace valdora::platform {

namespace single_instance {

namespace {

class SingleInstanceService final : public Service {
public:
    SingleInstanceService(std::string identifier, Activation activation)
        : m_identifier(std::move(identifier))
        , m_activation(std::move(activation))
    {
    }

    std::string_view name() const override { return "single-instance"; }

    Result<void> initialise(App& app) override
    {
        m_app = &app;
        m_thread = GetCurrentThreadId();
        auto const names = win::single_instance::names(m_identifier);
        // The window receives on this thread, from the application's loop.
        auto claimed = win::single_instance::claim(names, [this](HandOver const& hand_over) {
            if (m_activation)
                m_activation(*m_app, hand_over);
        });
        // Without a mutex the launcher still runs, unguarded.
        if (!claimed)
            return {};
        if (std::holds_alternative<win::single_instance::Secondary>(claimed.value())) {
            (void)win::single_instance::hand_over(names, encode(win::single_instance::this_start()));
            std::fflush(nullptr);
            _exit(0);
        }
        m_primary.emplace(std::move(std::get<win::single_instance::Primary>(claimed.value())));
        return {};
    }

    void cleanup(App& app) override
    {
        // The mutex and the window belong to the thread that made them.
        if (GetCurrentThreadId() == m_thread) {
            m_primary.reset();
            return;
        }
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done)
            return;
        app.post([this, done] {
            m_primary.reset();
            SetEvent(done);
        });
        // A successor waits for the mutex; the loop answers within moments.
        WaitForSingleObject(done, 5000);
        // Left open if the task has not run: it may still set it.
    }

private:
    std::string m_identifier;
    Activation m_activation;
    App* m_app { nullptr };
    DWORD m_thread { 0 };
    std::optional<win::single_instance::Primary> m_primary;
};

}

std::unique_ptr<Service> service(std::string application_identifier, Activation activation)
{
    return std::make_unique<SingleInstanceService>(std::move(application_identifier), std::move(activation));
}

}

namespace {

class ShellOpener final : public Opener {
public:
    void open(std::string const& address) override
    {
        // The shell may take its time (an association's program, a network
        // path): it runs on a thread of its own, with COM as it asks.
        std::thread([address] {
            bool const com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
            // Failures are dropped: neither the page nor the user hears of them.
            (void)win::shell_open(address);
            if (com)
                CoUninitialize();
        }).detach();
    }
};

class OpenerService final : public Service {
public:
    std::string_view name() const override { return "opener"; }
    Result<void> initialise(App& app) override
    {
        if (!app.manage<Opener>(std::make_shared<ShellOpener>()))
            return Error { "an opener is already managed" };
        return {};
    }
};

}

std::unique_ptr<Service> opener_service()
{
    return std::make_unique<OpenerService>();
}

}
