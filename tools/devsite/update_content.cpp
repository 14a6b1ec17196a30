/*
 * Offers downloads in two ways: a built-in set of update cases, each with a manifest and usually
 * an installer, and folders named on the command line. The built-in cases exist only when the
 * build defines a directory of update files; these are read once at registration and shared by the
 * handlers. Folder files are read anew for every request. Both ways can send a body in two parts
 * with a pause between them, so that a client sees a download in progress.
 */
#include "update_content.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace valdora::devsite {

namespace {

// A download in two pieces `pause` apart, so the launcher's progress line
// can be seen; sent whole when there is no pause.
void send_in_two_halves(httplib::Response& response, std::shared_ptr<std::string const> body, std::string const& type, std::chrono::milliseconds pause)
{
    if (pause <= std::chrono::milliseconds(0)) {
        response.set_content(*body, type);
        return;
    }
    std::size_t const half = body->size() / 2;
    // httplib calls the provider again, with a higher offset, until the announced size has been
    // written. For 1001 bytes the first call sends 500 at once and the next one waits, then sends
    // the remaining 501. Capturing the shared pointer keeps the bytes alive after the route
    // handler has returned.
    response.set_content_provider(body->size(), type, [body, pause, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0)
            return sink.write(body->data(), half);
        std::this_thread::sleep_for(pause);
        return sink.write(body->data() + offset, body->size() - offset);
    });
}

#ifdef VALDORA_UPDATE_FILES_DIR
// Binary mode keeps the bytes exact, which a signature check depends on. A file that cannot be
// opened yields an empty string, not an error.
std::string read_file(std::string const& name)
{
    std::ifstream file(std::string(VALDORA_UPDATE_FILES_DIR) + "/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Turns each three bytes into four characters and pads the rest: "Man" gives "TWFu", "M" gives
// "TQ==". The casts to unsigned char keep bytes above 127 from being sign-extended into the other
// bits.
std::string base64(std::string const& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63] };
    }
    if (i + 1 == bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '=' };
    }
    return out;
}

// One update scenario, reachable under /download/update/<name>/. `version` and `signature_file`
// shape the manifest; the three flags change only how the installer is served.
struct Case {
    char const* name;
    char const* version;
    char const* signature_file;
    bool tampered;
    bool missing;
    bool truncated = false;
};

// The cases start from the same installer file and differ in the announced version, the signature
// or the delivery. The "v" in the first version is part of the data, so that form is covered as
// well as the bare number.
constexpr Case cases[] = {
    { "good", "v0.2.0", "installer.minisig", false, false },
    { "legacy", "0.2.0", "installer.legacy.minisig", false, false },
    { "tampered", "0.2.0", "installer.minisig", true, false },
    { "wrong-version", "0.2.0", "installer.wrong.minisig", false, false },
    { "unsigned", "0.2.0", "installer.foreign.minisig", false, false },
    { "missing", "0.2.0", "installer.minisig", false, true },
    { "current", "0.1.3", "installer.minisig", false, false },
    { "truncated", "0.2.0", "installer.minisig", false, false, true },
};
#endif

}

bool add_updates([[maybe_unused]] httplib::Server& server, [[maybe_unused]] UpdateOptions const& options)
{
#ifdef VALDORA_UPDATE_FILES_DIR
    // Read once and shared; later changes to the file are not seen until a restart.
    auto installer = std::make_shared<std::string const>(read_file("installer"));
    for (auto const& c : cases) {
        std::string const base = std::string("/download/update/") + c.name;
        std::string const signature = base64(read_file(c.signature_file));
        // Captures copies because `base` and `signature` end with this loop pass, while the
        // handler runs for as long as the server does.
        server.Get(base + "/latest.json", [c, base, signature](httplib::Request const& request, httplib::Response& response) {
            // The installer is on the host the manifest was asked from. The
            // site also publishes a Windows installer, which a Linux launcher
            // must never ask for (the address does not exist).
            std::string const origin = "https://" + request.get_header_value("Host");
            nlohmann::json manifest {
                { "version", c.version },
                { "notes", "Test release of the development site" },
                { "pub_date", "2026-12-01T10:00:00Z" },
                { "platforms", {
                                   { "linux-x86_64", { { "url", origin + base + "/installer" }, { "signature", signature } } },
                                   { "windows-x86_64", { { "url", origin + base + "/windows-setup.exe" }, { "signature", signature } } },
                               } },
            };
            response.set_content(manifest.dump(), "application/json");
        });
        // The manifest route already exists at this point, so this case announces an installer
        // whose address then answers 404.
        if (c.missing)
            continue;
        std::string bytes = *installer;
        // Replaces the last byte with one sure to differ: a newline becomes a space, anything else
        // a newline. The length stays the same, so only a check of the content can notice.
        if (c.tampered)
            bytes.back() = '\n' == bytes.back() ? ' ' : '\n';
        auto body = std::make_shared<std::string const>(std::move(bytes));
        // Copied out of `options`, so the handler does not hold a reference to the caller's
        // object.
        auto pause = options.pause;
        bool const truncated = c.truncated;
        server.Get(base + "/installer", [body, pause, truncated](httplib::Request const&, httplib::Response& response) {
            if (!truncated)
                return send_in_two_halves(response, body, "application/octet-stream", pause);
            // The whole length announced, 99 % sent, then the connection closes.
            response.set_content_provider(body->size(), "application/octet-stream", [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // For 1000 bytes the first call sends 990. The next call arrives with offset 990
                // and returns false, which makes httplib give up on the response short of its
                // announced length.
                return offset == 0 && sink.write(body->data(), body->size() * 99 / 100);
            });
        });
    }
    return true;
#else
    // Tells the caller that this build has no update files and no route was added.
    return false;
#endif
}

bool add_release_folder(httplib::Server& server, std::string const& name, std::string const& folder, UpdateOptions const& options)
{
    std::error_code error;
    // The overload with an error code reports an unreadable or absent path as false instead of
    // throwing.
    if (!std::filesystem::is_directory(folder, error))
        return false;
    auto const pause = options.pause;
    // The name is a plain word (main.cpp checks it); a file is any name in the
    // folder itself that does not start with a dot.
    server.Get("/download/releases/" + name + "/([^/.][^/]*)", [folder, pause](httplib::Request const& request, httplib::Response& response) {
        std::string const file = request.matches[1];
        // Opened per request, so files added or replaced while the site runs are served without a
        // restart.
        std::ifstream stream(folder + "/" + file, std::ios::binary);
        // The directory check is needed because on Linux a directory can be opened as a stream,
        // although it cannot be read.
        if (!stream || std::filesystem::is_directory(folder + "/" + file)) {
            response.status = 404;
            return;
        }
        std::stringstream content;
        content << stream.rdbuf();
        auto body = std::make_shared<std::string const>(content.str());
        // Only the end of the name counts: "a.deb" is sent as a package with the pause, while
        // "a.deb.minisig" goes out whole as plain text.
        auto const ends_with = [&](char const* suffix) { return file.ends_with(suffix); };
        if (ends_with(".deb"))
            send_in_two_halves(response, body, "application/vnd.debian.binary-package", pause);
        else if (ends_with(".run"))
            send_in_two_halves(response, body, "application/octet-stream", pause);
        else
            response.set_content(*body, ends_with(".json") ? "application/json" : "text/plain");
    });
    return true;
}

}
