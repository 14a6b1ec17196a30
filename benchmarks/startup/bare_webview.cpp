// The smallest WebKitGTK program that shows the launcher's page the way the
// launcher does: one undecorated 1100x660 window, the page served from its own
// URI scheme, drawn in software when there is no compositor. No bridge, no
// access control. Once the page has loaded it prints one JSON line with the
// first-paint figure (see first_paint.js) and runs until killed.
//
// Usage: bare_webview [--url=ADDRESS] [engine flags] [ui-folder [first-paint-script]]
// With --url it shows ADDRESS (for example a development-site page) instead
// of the launcher's page. The engine flags configure it as the launcher may
// configure a window, one lever each, so that every lever can be measured
// alone and the launcher compared with a bare web view configured like it:
//   --cache-model=viewer|browser   the web context's cache model
//   --no-media                     no media elements, Web Audio, MSE, EME, capture
//   --no-webrtc  --no-webgl  --no-page-cache  --no-smooth-scrolling
//   --memory-limit=MIB[:POLL_SECONDS]  the web process's memory pressure settings
//   --load-before-show             load the page before the window is shown
//   --data-folders                 the launcher's website data: folders of the
//                                  program's own and cookies kept on disk
//   --feature=NAME=0|1             any of the engine's features by its identifier

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

// Turns the command line into an Engine, builds a web context and settings from it, and runs one
// web view in the GTK main loop. Requests for the page's own scheme reach serve_file, which reads
// below ui_folder and answers through finish. A finished load makes on_load_changed run the
// first-paint script in the page, and on_first_paint prints what it yields. The two file-level
// variables are set by main before the loop starts and only read by the callbacks afterwards. Data
// folders and memory limits belong to the context, so they must be settled before the view is
// created.
static char const* ui_folder = BARE_UI_FOLDER;
// Filled once by main and kept for the life of the process, because on_load_changed needs the text
// again at each finished load.
static char* first_paint_script = nullptr;

// The first matching suffix wins and case counts, so /logo.PNG is sent as
// application/octet-stream. The result is a string literal that the caller must not free.
static char const* media_type_of(char const* path)
{
    static char const* const table[][2] = {
        { ".html", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".webp", "image/webp" },
        { ".jpg", "image/jpeg" },
        { ".ttf", "font/ttf" },
        { ".txt", "text/plain; charset=utf-8" },
    };
    for (size_t i = 0; i < G_N_ELEMENTS(table); ++i) {
        if (g_str_has_suffix(path, table[i][0]))
            return table[i][1];
    }
    return "application/octet-stream";
}

// Takes over bytes, which the stream releases with g_free. The buffer must therefore come from
// GLib's allocator, which is why the 404 answer passes a g_strdup copy and not the literal itself.
static void finish(WebKitURISchemeRequest* request, int status, char const* media_type, char* bytes, gsize size)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, media_type);
    // fetch() only sees the type when it is also a header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type);
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the response keep their own references for as long as they need them; these
    // two calls give up only the local ones.
    g_object_unref(response);
    g_object_unref(stream);
}

static void serve_file(WebKitURISchemeRequest* request, gpointer unused)
{
    (void)unused;
    char const* path = webkit_uri_scheme_request_get_path(request);
    // A missing path, an empty one and a bare slash all lead to the index page.
    if (!path || !*path || std::strcmp(path, "/") == 0)
        path = "/index.html";
    char* bytes = nullptr;
    gsize size = 0;
    // Any path with two dots in a row skips the read and ends in the 404 below, so a request
    // cannot climb out of ui_folder by a parent step. This also refuses a plain name such as
    // /a..b.js.
    if (!std::strstr(path, "..")) {
        // The path starts with a slash, but g_build_filename puts just one separator at the join:
        // ui and /index.html give ui/index.html.
        char* file = g_build_filename(ui_folder, path, nullptr);
        if (!g_file_get_contents(file, &bytes, &size, nullptr))
            bytes = nullptr;
        g_free(file);
    }
    // The pointer decides, not the size: an empty file yields a non-null buffer of length 0 and is
    // answered with 200.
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
        // Escaping quotes, backslashes and line breaks keeps the message inside its string and the
        // output on one line.
        char* message = g_strescape(error ? error->message : "script failed", nullptr);
        std::printf("{\"error\":\"%s\"}\n", message);
        g_free(message);
        g_clear_error(&error);
    } else {
        // An indent of 0 keeps the JSON on one line. A value that has no JSON form, such as
        // undefined, gives a null pointer and is printed as null.
        char* json = jsc_value_to_json(value, 0);
        std::printf("%s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    // The program runs until it is killed, so a line left in the buffer of a piped stdout would be
    // lost.
    std::fflush(stdout);
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer unused)
{
    (void)unused;
    // The signal also comes for earlier stages of a load, which are passed over. The script runs
    // as the body of an async function, so a promise it returns is settled before on_first_paint
    // is called. The length -1 means the text ends at its null byte.
    if (event == WEBKIT_LOAD_FINISHED)
        webkit_web_view_call_async_javascript_function(web_view, first_paint_script, -1, nullptr, nullptr, nullptr, nullptr, on_first_paint, nullptr);
}

// The defaults stand for a web view with no levers pulled. Switches left at true make configure do
// nothing, so the engine's own setting stays in force.
struct Engine {
    WebKitCacheModel cache_model { WEBKIT_CACHE_MODEL_WEB_BROWSER };
    bool media { true };
    bool webrtc { true };
    bool webgl { true };
    bool page_cache { true };
    bool smooth_scrolling { true };
    // Zero means no limit was asked for; new_context then passes no memory pressure settings at
    // all.
    unsigned memory_limit_mib { 0 };
    // Counts only together with a limit; zero leaves the engine's own poll interval.
    double memory_poll_seconds { 0 };
    bool load_before_show { false };
    bool data_folders { false };
    // Holds pointers into the argument strings, not copies; they stay valid because argv outlives
    // the engine, and nothing here frees them.
    GPtrArray* features { g_ptr_array_new() }; // "name=0" or "name=1"
};

static bool read_engine_flag(char const* flag, Engine& engine)
{
    // The flags that set one switch of the engine.
    static struct {
        // Each row names a flag, the Engine member it sets and the value to store, so a new on/off
        // flag needs only a member and a row.
        char const* flag;
        bool Engine::*setting;
        bool value;
    } const switches[] = {
        { "--no-media", &Engine::media, false },
        { "--no-webrtc", &Engine::webrtc, false },
        { "--no-webgl", &Engine::webgl, false },
        { "--no-page-cache", &Engine::page_cache, false },
        { "--no-smooth-scrolling", &Engine::smooth_scrolling, false },
        { "--load-before-show", &Engine::load_before_show, true },
        { "--data-folders", &Engine::data_folders, true },
    };
    for (auto const& entry : switches) {
        if (std::strcmp(flag, entry.flag) == 0) {
            engine.*entry.setting = entry.value;
            return true;
        }
    }
    if (std::strcmp(flag, "--cache-model=viewer") == 0)
        engine.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
    else if (std::strcmp(flag, "--cache-model=browser") == 0)
        engine.cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    else if (g_str_has_prefix(flag, "--memory-limit=")) {
        char* end = nullptr;
        // Parsing stops at the first character that is no digit, and end then tells whether a poll
        // time follows: 512:2.5 gives a limit of 512 MiB and a poll interval of 2.5 seconds, plain
        // 512 only the limit.
        engine.memory_limit_mib = static_cast<unsigned>(g_ascii_strtoull(flag + std::strlen("--memory-limit="), &end, 10));
        if (end && *end == ':')
            engine.memory_poll_seconds = g_ascii_strtod(end + 1, nullptr);
    } else if (g_str_has_prefix(flag, "--feature="))
        g_ptr_array_add(engine.features, const_cast<char*>(flag + std::strlen("--feature=")));
    else
        return false;
    return true;
}

// The caller owns the context returned. The data manager and the pressure settings can be given
// only while the context is being constructed, so both are prepared first; a null for either
// leaves the context with its defaults.
static WebKitWebContext* new_context(Engine const& engine)
{
    WebKitMemoryPressureSettings* pressure = nullptr;
    if (engine.memory_limit_mib) {
        pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, engine.memory_limit_mib);
        if (engine.memory_poll_seconds > 0)
            webkit_memory_pressure_settings_set_poll_interval(pressure, engine.memory_poll_seconds);
    }
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (engine.data_folders) {
        char* data_folder = g_build_filename(g_get_user_data_dir(), "bare_webview", nullptr);
        char* cache_folder = g_build_filename(g_get_user_cache_dir(), "bare_webview", nullptr);
        char* cookie_file = g_build_filename(data_folder, "cookies.sqlite", nullptr);
        data_manager = webkit_website_data_manager_new("base-data-directory", data_folder, "base-cache-directory", cache_folder, nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
            cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookie_file);
        g_free(cache_folder);
        g_free(data_folder);
    }
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
        "memory-pressure-settings", pressure, nullptr));
    // The context holds its own reference to the data manager and its own copy of the pressure
    // settings, so the local ones can go.
    if (data_manager)
        g_object_unref(data_manager);
    if (pressure)
        webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, engine.cache_model);
    return context;
}

// Only ever switches the named settings off. Features are applied last, so a --feature flag has
// the final word over a switch that governs the same feature.
static void configure(WebKitSettings* settings, Engine const& engine)
{
    if (!engine.media) {
        webkit_settings_set_enable_media(settings, FALSE);
        webkit_settings_set_enable_webaudio(settings, FALSE);
        webkit_settings_set_enable_mediasource(settings, FALSE);
        webkit_settings_set_enable_encrypted_media(settings, FALSE);
        webkit_settings_set_enable_media_stream(settings, FALSE);
        webkit_settings_set_enable_media_capabilities(settings, FALSE);
    }
    if (!engine.webrtc)
        webkit_settings_set_enable_webrtc(settings, FALSE);
    if (!engine.webgl)
        webkit_settings_set_enable_webgl(settings, FALSE);
    if (!engine.page_cache)
        webkit_settings_set_enable_page_cache(settings, FALSE);
    if (!engine.smooth_scrolling)
        webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    if (!engine.features->len)
        return;
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (guint i = 0; i < engine.features->len; ++i) {
        char const* wanted = static_cast<char const*>(g_ptr_array_index(engine.features, i));
        char const* equals = std::strchr(wanted, '=');
        // The name ends at the equals sign, or at the end of the string if there is none: for
        // Foo=0 the length is 3.
        size_t length = equals ? static_cast<size_t>(equals - wanted) : std::strlen(wanted);
        bool found = false;
        for (gsize j = 0; j < webkit_feature_list_get_length(all); ++j) {
            WebKitFeature* feature = webkit_feature_list_get(all, j);
            char const* name = webkit_feature_get_identifier(feature);
            // The lengths are compared as well, or Foo would also match a feature called FooBar.
            if (std::strlen(name) == length && std::strncmp(name, wanted, length) == 0) {
                // Only a 0 straight after the equals sign disables the feature; Foo, Foo= and
                // Foo=1 all enable it.
                webkit_settings_set_feature_enabled(settings, feature, !(equals && equals[1] == '0'));
                found = true;
            }
        }
        // An unknown name is reported, but the run goes on with the other features.
        if (!found)
            std::fprintf(stderr, "no engine feature %.*s\n", static_cast<int>(length), wanted);
    }
    webkit_feature_list_unref(all);
}

int main(int argc, char** argv)
{
    char const* address = "valdora://localhost/index.html";
    // Recognised only as the first argument; further back, the loop below rejects it as an unknown
    // flag. Each argument used is dropped by moving argv on, so argv[1] is the next one to read.
    if (argc > 1 && g_str_has_prefix(argv[1], "--url=")) {
        address = argv[1] + std::strlen("--url=");
        ++argv;
        --argc;
    }
    Engine engine;
    while (argc > 1 && g_str_has_prefix(argv[1], "--")) {
        if (!read_engine_flag(argv[1], engine)) {
            std::fprintf(stderr, "unknown flag %s\n", argv[1]);
            return 2;
        }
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

    WebKitWebContext* context = new_context(engine);
    // Has to be in place before the view loads an address of this scheme, otherwise nothing would
    // answer the request.
    webkit_web_context_register_uri_scheme(context, "valdora", serve_file, nullptr, nullptr);
    // Lets the engine treat the scheme's pages like those from HTTPS, so features kept for secure
    // contexts are open to them.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "valdora");

    WebKitSettings* settings = webkit_settings_new();
    if (!gdk_screen_is_composited(gdk_screen_get_default()))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    configure(settings, engine);
    GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    // Connected before either load call, so the finished event cannot be missed.
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 660);
    gtk_container_add(GTK_CONTAINER(window), web_view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Exactly one of the two load calls runs, before or after the window is shown, so the flag
    // changes the order and nothing else.
    if (engine.load_before_show)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), address);
    gtk_widget_show_all(window);
    if (!engine.load_before_show)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), address);
    gtk_main();
    return 0;
}
