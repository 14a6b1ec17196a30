// The smallest WebKitGTK program that shows the launcher's page the way the
// launcher does: one undecorated 1100x660 window, the page served from its own
// URI scheme, drawn in software when there is no compositor. No bridge, no
// access control. Once the page has loaded it prints one JSON line with the
// first-paint figure (see first_paint.js) and runs until killed.
//
// Usage: bare_webview [--url=ADDRESS] [ui-folder [first-paint-script]]
// With --url it shows ADDRESS (for example a development-site page) instead
// of the launcher's page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

static char const* ui_folder = BARE_UI_FOLDER;
static char* first_paint_script = nullptr;

static char const* media_type_of(char const* path)
{
    static char const* const table[][2] = {
        { ".html", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".webp", "image/webp" },
        { ".ttf", "font/ttf" },
        { ".txt", "text/plain; charset=utf-8" },
    };
    for (size_t i = 0; i < G_N_ELEMENTS(table); ++i) {
        if (g_str_has_suffix(path, table[i][0]))
            return table[i][1];
    }
    return "application/octet-stream";
}

static void finish(WebKitURISchemeRequest* request, int status, char const* media_type, char* bytes, gsize size)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, media_type);
    // fetch() only sees the type when it is also a header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void serve_file(WebKitURISchemeRequest* request, gpointer unused)
{
    (void)unused;
    char const* path = webkit_uri_scheme_request_get_path(request);
    if (!path || !*path || std::strcmp(path, "/") == 0)
        path = "/index.html";
    char* bytes = nullptr;
    gsize size = 0;
    if (!std::strstr(path, "..")) {
        char* file = g_build_filename(ui_folder, path, nullptr);
        if (!g_file_get_contents(file, &bytes, &size, nullptr))
            bytes = nullptr;
        g_free(file);
    }
    if (bytes)
        finish(request, 200, media_type_of(path), bytes, size);
    else
        finish(request, 404, "text/plain; charset=utf-8", g_strdup("not found"), std::strlen("not found"));
}

static void on_first_paint(GObject* source, GAsyncResult* result, gpointer unused)
{
    (void)unused;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        char* message = g_strescape(error ? error->message : "script failed", nullptr);
        std::printf("{\"error\":\"%s\"}\n", message);
        g_free(message);
        g_clear_error(&error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        std::printf("%s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer unused)
{
    (void)unused;
    if (event == WEBKIT_LOAD_FINISHED)
        webkit_web_view_call_async_javascript_function(web_view, first_paint_script, -1, nullptr, nullptr, nullptr, nullptr, on_first_paint, nullptr);
}

int main(int argc, char** argv)
{
    char const* address = "valdora://localhost/index.html";
    if (argc > 1 && g_str_has_prefix(argv[1], "--url=")) {
        address = argv[1] + std::strlen("--url=");
        ++argv;
        --argc;
    }
    if (argc > 1)
        ui_folder = argv[1];
    char const* script_path = argc > 2 ? argv[2] : BARE_FIRST_PAINT_SCRIPT;
    if (!g_file_get_contents(script_path, &first_paint_script, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", script_path);
        return 1;
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "valdora", serve_file, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "valdora");

    WebKitSettings* settings = webkit_settings_new();
    if (!gdk_screen_is_composited(gdk_screen_get_default()))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* web_view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 660);
    gtk_container_add(GTK_CONTAINER(window), web_view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), address);
    gtk_main();
    return 0;
}
