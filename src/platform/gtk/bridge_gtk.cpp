// The bridge transport: messages from pages and their replies, events into
// pages, and the scheme that serves the embedded pages.

#include "platform/gtk/shell_gtk.h"

#include "bridge/message.h"
#include "platform/bridge_script.h"
#include "platform/gtk/bridge_scripts.h"
#include "url/url.h"

#include <utility>

namespace valdora::platform {

namespace {

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    nlohmann::json id;
};

void send_reply(PendingReply pending, Result<nlohmann::json> const& result)
{
    nlohmann::json message { { "id", pending.id }, { "ok", result.ok() } };
    if (result.ok())
        message["value"] = result.value();
    else
        message["error"] = result.error();
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

std::string origin_of(std::string_view address)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return {};
    if (parsed->scheme() == app_scheme)
        return std::string(app_origin);
    return parsed->origin();
}

Result<nlohmann::json> run_shell_command(Window& window, std::string_view command, nlohmann::json const& arguments)
{
    auto& impl = window.impl();
    if (command == access::event_listen || command == access::event_unlisten) {
        auto event = arguments.find("event");
        if (event == arguments.end() || !event->is_string())
            return Error { "command " + std::string(command) + " missing required key event" };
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
    else if (command == access::window_start_dragging)
        window.start_dragging();
    return nlohmann::json(nullptr);
}

gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& app = *static_cast<App::Impl*>(data);
    PendingReply pending { webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), nullptr };

    Window* window = app.find(manager);
    if (!window) {
        send_reply(std::move(pending), Error { "malformed bridge message" });
        return TRUE;
    }
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string text = raw ? raw : "";
    g_free(raw);
    auto decoded = bridge::decode_message(text);
    pending.id = std::move(decoded.id);
    if (!decoded.message) {
        send_reply(std::move(pending), Error { decoded.message.error() });
        return TRUE;
    }
    std::string command = std::move(decoded.message->command);
    nlohmann::json arguments = std::move(decoded.message->arguments);

    // The relay reports its own frame's address. The web view's address is
    // the top frame's as the shell knows it: both must agree, which also
    // drops messages of a page that is being replaced.
    std::string page_address = std::move(decoded.message->href);
    std::string page_origin = origin_of(page_address);
    std::string top_origin = origin_of(window->page_address());
    access::Caller caller {
        window->label(),
        page_origin == app_origin ? access::PageKind::Local : access::PageKind::Remote,
        page_address,
    };
    if (page_origin.empty() || page_origin != top_origin || !app.context.access.allows(command, caller)) {
        send_reply(std::move(pending), Error { "Command " + command + " not allowed by ACL" });
        return TRUE;
    }

    if (command.starts_with("plugin:")) {
        send_reply(std::move(pending), run_shell_command(*window, command, arguments));
        return TRUE;
    }

    // Replies may come from worker threads; they are carried to the main
    // thread, where the page's script context may be touched.
    App* self = app.self;
    auto shared = std::make_shared<PendingReply>(std::move(pending));
    ReplyChannel channel([self, shared](Result<nlohmann::json> result) {
        self->post([shared, result = std::move(result)] { send_reply(std::move(*shared), result); });
    });
    Invocation invocation { command, std::move(arguments), window->label(), std::move(channel) };
    // A handler that does not know the name leaves the invocation untouched.
    if (!app.invoke_handler || !app.invoke_handler(std::move(invocation), *self, *window))
        invocation.reply.send(Error { "Command " + command + " not found" });
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A new document has no subscriptions yet.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<Window::Impl*>(data)->subscriptions.clear();
}

}

namespace gtk {

WebKitUserContentManager* new_content_manager(App::Impl& app, std::vector<std::string> const& initialisation_scripts)
{
    // The bridge: a relay in a private world, the page's object in its own world.
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, gtk::bridge_handler, gtk::bridge_world);
    g_signal_connect(manager, "script-message-with-reply-received::valdora", G_CALLBACK(on_bridge_message), &app);
    auto add_script = [&](char const* source, char const* world, WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add_script(gtk::relay_script, gtk::bridge_world);
    static std::string const page_script = bridge_page_script(gtk::page_transport);
    add_script(page_script.c_str(), nullptr, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (auto const& source : initialisation_scripts)
        add_script(source.c_str(), nullptr);
    return manager;
}

void connect_bridge(WebKitWebView* web_view, Window::Impl& window)
{
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), &window);
}

// ---------------------------------------------------------------------------
// Application protocol: the embedded pages

void serve_embedded_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<App::Impl*>(data);
    char const* path = webkit_uri_scheme_request_get_path(request);
    ServedPage page = app.context.serve_embedded(path ? path : "");
    GBytes* bytes = g_bytes_new(page.bytes.data(), page.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, page.media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page.media_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}

// ---------------------------------------------------------------------------
// Events into pages

void App::emit(std::string_view event, nlohmann::json const& payload)
{
    std::string name(event);
    std::string script = "window.__VALDORA_EMIT__ && window.__VALDORA_EMIT__("
        + nlohmann::json(name).dump(-1, ' ', true) + ", " + payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
    post([this, name, script] {
        for (auto& window : m_impl->windows) {
            auto& impl = window->impl();
            if (impl.web_view && impl.subscriptions.contains(name))
                webkit_web_view_evaluate_javascript(impl.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
}

}
