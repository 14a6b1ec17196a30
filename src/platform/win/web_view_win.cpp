// The web view on WebView2: its environment (the browser arguments, the
// program's own data folder and scheme), its settings, the bridge over web
// messages, the embedded pages, the navigation and new-window hooks, and
// scripts run in pages.

#include "platform/win/shell_win.h"

#include "platform/bridge_script.h"
#include "platform/win/bridge_win.h"
#include "platform/win/embedded_win.h"
#include "platform/win/environment_options_win.h"
#include "platform/win/pages_win.h"
#include "platform/win/text_win.h"

#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace valdora::platform {

namespace {

// A page that ends its web process this often within a minute is not loaded
// again: the shell's own message shows instead.
constexpr std::size_t ends_before_message = 3;
constexpr std::chrono::seconds repeated_ends_window { 60 };

// For failures inside the web view's callbacks, where no caller is left to take an error.
void report(std::string const& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// The cast gives the eight hexadecimal digits in which these codes are usually written: E_FAIL
// becomes 0x80004005. That is ten characters and a terminator, within the 16 of the buffer.
std::string hresult_text(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

using EnvironmentReady = std::function<void(ICoreWebView2Environment*, HRESULT)>;

// The environment of `browser_arguments`: made once, shared by every window
// that asks for the same text (the web view allows one set of options per
// data folder).
void with_environment(App::Impl& app, std::string const& browser_arguments, EnvironmentReady ready)
{
    // An environment already made is handed over at once, so `ready` may run before this function
    // returns; otherwise it runs later. Callers must be prepared for both.
    if (auto made = app.environments.find(browser_arguments); made != app.environments.end()) {
        ready(made->second.get(), S_OK);
        return;
    }
    auto& waiting = app.environments_pending[browser_arguments];
    waiting.push_back(std::move(ready));
    // Only the first caller for a text starts the work. A longer list means that it is already
    // under way, and its completion will answer this caller too.
    if (waiting.size() > 1)
        return;
    App* self = app.self;
    auto options = win::environment_options(win::wide(browser_arguments));
    auto done = win::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [self, browser_arguments](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            auto& impl = self->impl();
            // Only a success is kept, so a window opened after a failure tries again.
            if (SUCCEEDED(result) && environment)
                impl.environments[browser_arguments] = win::ComPtr<ICoreWebView2Environment>::share(environment);
            // The list is taken out and its entry erased before the callbacks run. A callback that
            // asks for an environment again then cannot change the list being walked.
            auto callbacks = std::move(impl.environments_pending[browser_arguments]);
            impl.environments_pending.erase(browser_arguments);
            for (auto& callback : callbacks)
                callback(SUCCEEDED(result) ? environment : nullptr, result);
            return S_OK;
        });
    // The null folder selects the installed web view runtime.
    HRESULT const started = CreateCoreWebView2EnvironmentWithOptions(nullptr, win::wide(app.user_data_folder).c_str(), options.get(), done.get());
    // The creation did not even start, so those waiting are answered here, with no environment and
    // the error of the start.
    if (FAILED(started)) {
        auto callbacks = std::move(app.environments_pending[browser_arguments]);
        app.environments_pending.erase(browser_arguments);
        for (auto& callback : callbacks)
            callback(nullptr, started);
    }
}

// Finds the window by label at the time of sending, because it may have closed since the call. If
// document 4 asked and the window has moved on to document 5, the numbers differ and the reply is
// dropped.
void post_reply(App* app, std::string const& label, std::uint64_t document, std::string const& text)
{
    Window* window = app->window(label);
    // A reply for a document that has been replaced goes nowhere.
    if (!window || !window->impl().web_view || window->impl().document != document)
        return;
    window->impl().web_view->PostWebMessageAsString(win::wide(text).c_str());
}

// Carries out the "plugin:" commands that routing has let through. The permission has been checked
// by then; only the arguments a command needs are checked here.
Result<nlohmann::json> run_shell_command(Window& window, std::string_view command, nlohmann::json const& arguments)
{
    auto& impl = window.impl();
    if (command == access::event_listen || command == access::event_unlisten) {
        auto event = arguments.find("event");
        if (event == arguments.end() || !event->is_string())
            return Error { "command " + std::string(command) + " missing required key event" };
        // The names kept here decide which windows App::emit sends an event to.
        if (command == access::event_listen)
            impl.subscriptions.insert(event->get<std::string>());
        else
            impl.subscriptions.erase(event->get<std::string>());
        return nlohmann::json(nullptr);
    }
    if (command == access::window_minimize)
        window.minimise();
    else if (command == access::window_close)
        window.close();
    else if (command == access::window_start_dragging) {
        // After the message's handler has returned: the move is a loop of its own.
        App* app = impl.app;
        // The task takes the label, not the window, as the window may be gone when it runs.
        std::string label = impl.label;
        app->post([app, label] {
            if (Window* target = app->window(label))
                target->start_dragging();
        });
    }
    return nlohmann::json(nullptr);
}

// Takes a page's message through routing and then to one of two places: the shell's own commands
// are answered at once, the others go to the program's handler with a channel for a later reply.
// Refusals are answered over the same path.
void on_web_message(App* app, std::string const& label, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
{
    Window* window = app->window(label);
    if (!window)
        return;
    auto& impl = window->impl();
    // Noted before the command runs, so that the reply belongs to the document that asked even if
    // another has loaded by then.
    std::uint64_t const document = impl.document;
    win::CoString text, source, top;
    // Fails when the page posted something other than a string. Such a message is refused without
    // routing, and with a null id, since none could be read.
    bool const is_text = SUCCEEDED(args->TryGetWebMessageAsString(text.put()));
    // The first address is that of the document that sent the message, the second that of the
    // top-level page. They can differ, for instance while a page is being replaced, so routing
    // gets both.
    args->get_Source(source.put());
    sender->get_Source(top.put());
    auto routed = is_text
        ? win::route_message(win::utf8(text.view()), win::utf8(source.view()), win::utf8(top.view()), label, app->impl().context.access)
        : std::variant<win::RoutedCall, win::RefusedCall>(win::RefusedCall { nullptr, "malformed bridge message" });
    if (auto* refused = std::get_if<win::RefusedCall>(&routed)) {
        post_reply(app, label, document, win::reply_text(refused->id, Error { refused->error }));
        return;
    }
    auto& call = std::get<win::RoutedCall>(routed);
    if (call.command.starts_with("plugin:")) {
        // The command runs before post_reply is entered, and post_reply looks the window up anew,
        // so a reply after window_close does not rely on the pointer held here.
        post_reply(app, label, document, win::reply_text(call.id, run_shell_command(*window, call.command, call.arguments)));
        return;
    }
    // Replies may come from worker threads; they are carried to the main thread.
    ReplyChannel channel([app, label, document, id = call.id](Result<nlohmann::json> result) {
        // The reply's text is made on the thread that sends it. Only the posted task touches the
        // window and its web view.
        app->post([app, label, document, text = win::reply_text(id, result)] { post_reply(app, label, document, text); });
    });
    // The command's name is copied, not moved, because the error below still needs it.
    Invocation invocation { call.command, std::move(call.arguments), label, std::move(channel) };
    // A handler that does not know the name leaves the invocation untouched.
    if (!app->impl().invoke_handler || !app->impl().invoke_handler(std::move(invocation), *app, *window))
        invocation.reply.send(Error { "Command " + call.command + " not found" });
}

// Answers a request for the program's own origin from the embedded pages. Returning without a
// response leaves the request to the web view's usual handling.
void serve_embedded(App* app, ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args)
{
    win::ComPtr<ICoreWebView2WebResourceRequest> request;
    win::CoString address;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(address.put())))
        return;
    auto path = win::embedded_request_path(win::utf8(address.view()));
    if (!path || !app->impl().context.serve_embedded)
        return;
    ServedPage page = app->impl().context.serve_embedded(*path);
    // The stream holds its own copy of the bytes, so it may outlive `page`. It is created with a
    // reference that belongs to the caller, hence adopt and not share.
    auto stream = win::ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<BYTE const*>(page.bytes.data()), UINT(page.bytes.size())));
    if (!stream)
        return;
    win::ComPtr<ICoreWebView2WebResourceResponse> response;
    // The status is 200 for whatever page the context returns; a missing page has no status of its
    // own here.
    if (SUCCEEDED(environment->CreateWebResourceResponse(stream.get(), 200, L"OK", win::wide(win::embedded_response_headers(page.media_type)).c_str(), response.put())))
        args->put_Response(response.get());
}

void on_process_failed(Window::Impl& window, ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind {};
    args->get_ProcessFailedKind(&kind);
    // Only a page process that has exited or stopped responding is acted on; failures of other
    // kinds leave the page as it is.
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        return;
    // The page's process ended: its start address again, unless that keeps ending it.
    auto const now = std::chrono::steady_clock::now();
    // Counts over a sliding minute. With ends at 0, 50 and 70 seconds, the first is 70 seconds old
    // at the third and is dropped, so the page loads again. One more at 100 leaves 50, 70 and 100,
    // and the message shows.
    std::erase_if(window.web_process_ends, [now](auto end) { return now - end > repeated_ends_window; });
    window.web_process_ends.push_back(now);
    if (!window.web_view)
        return;
    if (window.web_process_ends.size() >= ends_before_message) {
        // Starts the count afresh, so a player who follows the message's link back gets the full
        // number of tries again.
        window.web_process_ends.clear();
        // Must be set before the navigation below, whose NavigationStarting handler reads it and
        // resets it.
        window.showing_stop_page = true;
        window.web_view->NavigateToString(win::wide(win::stop_page(window.start_address)).c_str());
        return;
    }
    window.web_view->Navigate(win::wide(window.start_address).c_str());
}

// Sets up a new web view and then loads its start address. The settings, handlers and request
// filter come before the scripts, whose last completion starts the navigation, so the first page
// already finds everything in place. The handlers keep the label and look the window up at each
// event, because it may have closed.
void configure(App* app, Window& window, ICoreWebView2Environment* environment, std::vector<std::string> const& scripts)
{
    auto& impl = window.impl();
    ICoreWebView2& web_view = *impl.web_view.get();
    std::string const label = impl.label;
    // Reused for each registration, as no handler is removed one by one later.
    EventRegistrationToken token {};

    win::ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(web_view.get_Settings(settings.put()))) {
        settings->put_IsScriptEnabled(TRUE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        // Pages reach the program only through text messages, which pass the access check.
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        // A frameless window's drag region is the web view's non-client region.
        if (!impl.decorated) {
            // A runtime too old for this interface gives null, and the setting is skipped.
            if (auto regions = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
                regions->put_IsNonClientRegionSupportEnabled(TRUE);
        }
    }

    web_view.add_WebMessageReceived(win::make_handler<ICoreWebView2WebMessageReceivedEventHandler>(IID_ICoreWebView2WebMessageReceivedEventHandler,
        [app, label](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            on_web_message(app, label, sender, args);
            return S_OK;
        }).get(), &token);

    // A new document: earlier replies and subscriptions are not its own.
    web_view.add_ContentLoading(win::make_handler<ICoreWebView2ContentLoadingEventHandler>(IID_ICoreWebView2ContentLoadingEventHandler,
        [app, label](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            if (Window* target = app->window(label)) {
                // post_reply compares this number with the one noted when the call came in. A
                // cancelled navigation loads no content and a change of fragment makes no new
                // document, so neither drops replies that are still due.
                ++target->impl().document;
                target->impl().subscriptions.clear();
            }
            return S_OK;
        }).get(), &token);

    // Every top-frame navigation, redirects included, is judged before its
    // request is made: a refused one is never requested.
    web_view.add_NavigationStarting(win::make_handler<ICoreWebView2NavigationStartingEventHandler>(IID_ICoreWebView2NavigationStartingEventHandler,
        [app, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            Window* target = app->window(label);
            if (!target)
                return S_OK;
            win::CoString address;
            args->get_Uri(address.put());
            std::string const uri = win::utf8(address.view());
            // The shell's own message page is not the page's to judge.
            bool const own_page = std::exchange(target->impl().showing_stop_page, false);
            // The flag lets one navigation pass, and only to the kinds of address that a page
            // given as text has. It is reset by the next navigation whatever its address, so it
            // cannot excuse a later one.
            if (own_page && (uri.starts_with("about:") || uri.starts_with("data:")))
                return S_OK;
            // Without a hook every address is allowed; with one, only a result of false cancels.
            if (target->impl().on_navigation && !target->impl().on_navigation(uri))
                args->put_Cancel(TRUE);
            return S_OK;
        }).get(), &token);

    // No new window is ever made: window.open gets null.
    web_view.add_NewWindowRequested(win::make_handler<ICoreWebView2NewWindowRequestedEventHandler>(IID_ICoreWebView2NewWindowRequestedEventHandler,
        [app, label](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Set before the window is looked up, so no new window opens even if this one has gone
            // or has no hook. The hook is only told the address.
            args->put_Handled(TRUE);
            win::CoString address;
            args->get_Uri(address.put());
            Window* target = app->window(label);
            if (target && target->impl().on_new_window)
                target->impl().on_new_window(win::utf8(address.view()));
            return S_OK;
        }).get(), &token);

    // Pages cannot save files.
    if (auto downloads = impl.web_view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        downloads->add_DownloadStarting(win::make_handler<ICoreWebView2DownloadStartingEventHandler>(IID_ICoreWebView2DownloadStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                // Cancelling stops the download; marking it handled also keeps the web view's own
                // download display away.
                args->put_Cancel(TRUE);
                args->put_Handled(TRUE);
                return S_OK;
            }).get(), &token);
    }

    web_view.add_ProcessFailed(win::make_handler<ICoreWebView2ProcessFailedEventHandler>(IID_ICoreWebView2ProcessFailedEventHandler,
        [app, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            if (Window* target = app->window(label))
                on_process_failed(target->impl(), args);
            return S_OK;
        }).get(), &token);

    // The program's own origin is served from the embedded pages.
    web_view.AddWebResourceRequestedFilter(win::embedded_filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // The handler holds its own reference, because a response can only be made by the environment,
    // and requests keep coming long after this function has returned.
    auto shared_environment = win::ComPtr<ICoreWebView2Environment>::share(environment);
    web_view.add_WebResourceRequested(win::make_handler<ICoreWebView2WebResourceRequestedEventHandler>(IID_ICoreWebView2WebResourceRequestedEventHandler,
        [app, shared_environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve_embedded(app, shared_environment.get(), args);
            return S_OK;
        }).get(), &token);

    // The bridge first, then the window's own scripts; the start address is
    // loaded once the web view has taken all of them.
    std::vector<std::string> all { bridge_page_script(win::page_transport) };
    if (!impl.decorated)
        all.emplace_back(win::drag_region_script);
    // Scripts added this way run in frames as well. The bridge is left so, but the window's own
    // scripts are wrapped to run in the top frame only.
    for (auto const& script : scripts)
        all.push_back(win::top_frame_only(script));
    // Shared by the completion handlers, which run after this function has returned. The bridge is
    // always in the list, so the count is at least 1; a frameless window with two scripts of its
    // own starts at 4.
    auto left = std::make_shared<std::size_t>(all.size());
    for (auto const& script : all) {
        web_view.AddScriptToExecuteOnDocumentCreated(win::wide(script).c_str(),
            win::make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [app, label, left](HRESULT result, LPCWSTR) -> HRESULT {
                    // A script that was not taken is reported but still counted, otherwise the
                    // start address would never load.
                    if (FAILED(result))
                        report("web view: a page script was not taken (" + hresult_text(result) + ")");
                    if (--*left != 0)
                        return S_OK;
                    Window* target = app->window(label);
                    if (target && target->impl().web_view)
                        target->impl().web_view->Navigate(win::wide(target->impl().start_address).c_str());
                    return S_OK;
                }).get());
    }
}

}

namespace win {

// Does nothing until both the native window and the controller exist, so an early call does no
// harm. start_web_view calls it once the controller is there.
void fit_web_view(Window::Impl& window)
{
    if (!window.controller || !window.window)
        return;
    RECT bounds {};
    GetClientRect(window.window, &bounds);
    window.controller->put_Bounds(bounds);
}

// Works in two asynchronous steps, first the environment and then the controller, and looks the
// window up again after each. What is needed from the settings is copied first, as the caller's
// reference may be gone by the time the steps complete.
void start_web_view(App::Impl& app, Window& window, WindowSettings const& settings)
{
    App* self = app.self;
    std::string const label = window.label();
    std::optional<Colour> const background = settings.background;
    std::vector<std::string> scripts = settings.initialisation_scripts;
    with_environment(app, settings.browser_arguments, [self, label, background, scripts](ICoreWebView2Environment* environment, HRESULT result) {
        Window* parent = self->window(label);
        // The window may have been closed while the environment was being made; then there is
        // nothing to attach a web view to.
        if (!parent || !parent->impl().window)
            return;
        if (!environment) {
            report("web view: its environment could not be made (" + hresult_text(result) + ")");
            return;
        }
        auto shared_environment = ComPtr<ICoreWebView2Environment>::share(environment);
        auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [self, label, background, scripts, shared_environment](HRESULT made, ICoreWebView2Controller* controller) -> HRESULT {
                Window* target = self->window(label);
                if (!target || !target->impl().window) {
                    // The controller was made for a window that has closed meanwhile. Nobody else
                    // will own it, so it is closed here.
                    if (controller)
                        controller->Close();
                    return S_OK;
                }
                if (FAILED(made) || !controller) {
                    report("web view: it could not be made (" + hresult_text(made) + ")");
                    return S_OK;
                }
                auto& impl = target->impl();
                // The pointer is only lent for the length of the callback; share takes a reference
                // of its own to keep it.
                impl.controller = ComPtr<ICoreWebView2Controller>::share(controller);
                if (FAILED(controller->get_CoreWebView2(impl.web_view.put())) || !impl.web_view) {
                    report("web view: it has no page");
                    return S_OK;
                }
                if (background) {
                    if (auto coloured = impl.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
                        // The web view takes an opaque colour or a fully transparent one.
                        BYTE const alpha = background->alpha == 0 ? 0 : 255;
                        // The structure takes alpha first, then red, green and blue. A
                        // half-transparent colour with alpha 128 is passed as 255, fully opaque.
                        coloured->put_DefaultBackgroundColor({ alpha, background->red, background->green, background->blue });
                    }
                }
                // Sized before the first navigation, so the page is laid out for the window from
                // the start.
                fit_web_view(impl);
                configure(self, *target, shared_environment.get(), scripts);
                // Work that was asked for before the web view existed. The list is emptied first,
                // so a task that queues another does not disturb the loop. The start address may
                // not have loaded yet when these run.
                for (auto& task : std::exchange(impl.when_ready, {}))
                    task(*impl.web_view.get());
                // Moves the keyboard into the page only if this window is in front, so a slow
                // start does not take the focus from another window.
                if (GetForegroundWindow() == impl.window)
                    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return S_OK;
            });
        HRESULT const started = environment->CreateCoreWebView2Controller(parent->impl().window, done.get());
        if (FAILED(started))
            report("web view: it could not be started (" + hresult_text(started) + ")");
    });
}

}

// ---------------------------------------------------------------------------
// Pages

std::string Window::page_address() const
{
    // Empty until the web view exists, and also when its address cannot be read.
    if (!m_impl->web_view)
        return {};
    win::CoString address;
    if (FAILED(m_impl->web_view->get_Source(address.put())))
        return {};
    return win::utf8(address.view());
}

// `done` gets JSON text or an error: at once if the window has gone, otherwise when the page
// answers. The wait includes promises in the body, so a body that never settles leaves `done`
// waiting.
void Window::evaluate(std::string const& body, std::function<void(Result<std::string>)> done)
{
    if (!m_impl->window) {
        done(Error { "window not found" });
        return;
    }
    // The body runs as an async function in the page's global scope (no
    // eval, which a page's content-security policy may forbid); the
    // debugging protocol's evaluation waits for it, which plain script
    // execution does not. The result crosses as JSON text.
    std::string expression = "(async () => {" + body + "\n})().then((value) => JSON.stringify(value === undefined ? null : value))";
    // Dumping as JSON escapes the body's quotes and line breaks; it throws on invalid UTF-8, so
    // the body must be valid. The line break before the closing brace above keeps a // comment at
    // the body's end from swallowing the brace.
    std::string parameters = nlohmann::json { { "expression", expression }, { "awaitPromise", true }, { "returnByValue", true } }.dump();
    // Shared, because either the completion handler or the failed start below has to call it.
    auto callback = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    m_impl->with_web_view([parameters, callback](ICoreWebView2& web_view) {
        auto handler = win::make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
            [callback](HRESULT result, LPCWSTR answer) -> HRESULT {
                if (FAILED(result) || !answer) {
                    (*callback)(Error { "script failed (" + hresult_text(result) + ")" });
                    return S_OK;
                }
                // With exceptions turned off, bad JSON gives a discarded value, so nothing is
                // thrown through the web view's callback.
                auto parsed = nlohmann::json::parse(win::utf8(answer), nullptr, false);
                if (parsed.is_discarded() || !parsed.is_object()) {
                    (*callback)(Error { "script failed" });
                    return S_OK;
                }
                // A script that throws still counts as a successful protocol call; the error is
                // inside the answer. The exception's description, such as "Error: no such item"
                // with its stack, is preferred to the general text.
                if (auto thrown = parsed.find("exceptionDetails"); thrown != parsed.end()) {
                    std::string message = thrown->value("text", std::string("script failed"));
                    if (auto exception = thrown->find("exception"); exception != thrown->end() && exception->is_object())
                        message = exception->value("description", message);
                    (*callback)(Error { message });
                    return S_OK;
                }
                auto value = parsed.find("result");
                // For a body of return {a: 1} the answer holds the string {"a":1}, which is passed
                // on as it is. A value that JSON.stringify cannot express, such as a function,
                // leaves no string here and counts as null.
                if (value == parsed.end() || !value->is_object() || !value->contains("value") || !(*value)["value"].is_string()) {
                    (*callback)(std::string("null"));
                    return S_OK;
                }
                (*callback)((*value)["value"].get<std::string>());
                return S_OK;
            });
        HRESULT const started = web_view.CallDevToolsProtocolMethod(L"Runtime.evaluate", win::wide(parameters).c_str(), handler.get());
        if (FAILED(started))
            (*callback)(Error { "script failed (" + hresult_text(started) + ")" });
    });
}

// ---------------------------------------------------------------------------
// Events into pages

void App::emit(std::string_view event, nlohmann::json const& payload)
{
    // The view may point at text that is gone when the posted task runs, so the name is copied.
    std::string name(event);
    // Built once and before posting, so the task keeps neither the payload nor a reference to it,
    // and all windows get the same text.
    std::wstring script = win::wide(win::emit_script(event, payload));
    post([this, name, script] {
        // Walked in the posted task, where the windows and their subscriptions may be touched. A
        // window whose page has not listened for this event is passed over, also after a new
        // document has cleared its subscriptions; the event is not kept for later.
        for (auto& window : m_impl->windows) {
            auto& impl = window->impl();
            if (impl.web_view && impl.subscriptions.contains(name))
                impl.web_view->ExecuteScript(script.c_str(), nullptr);
        }
    });
}

}
