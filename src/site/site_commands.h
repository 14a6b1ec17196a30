// The commands through which the launcher page learns about the game site.
// Each is a blocking function, safe to call from any thread at once, that
// returns the command's JSON result and never fails because of the site.
#pragma once

#include "config/startup_settings.h"
#include "site/fetch.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace valdora::site {

inline constexpr std::string_view showcase_path = "/api/public/showcase";
inline constexpr std::string_view news_feed_path = "/download/launcher.json";
inline constexpr std::string_view mobile_app_path = "/download/android.json";

// {"platform":"windows","prod":..,"server":..,"version":..}; `prod` is true
// exactly when the origin in effect is the built-in origin, byte for byte.
nlohmann::json launcher_info(StartupSettings const& cfg);

// The overloads with FetchOptions take another exchange bound or root set.

// {"online":false}, {"code":S,"online":false}, or
// {"fusions":..,"ms":..,"online":true,"players":..} from the showcase.
nlohmann::json server_status(StartupSettings const& cfg);
nlohmann::json server_status(StartupSettings const& cfg, FetchOptions const& options);

// The news feed document as the site sent it (rewritten), or null.
nlohmann::json news(StartupSettings const& cfg);
nlohmann::json news(StartupSettings const& cfg, FetchOptions const& options);

// The mobile app document as the site sent it (rewritten), or null.
nlohmann::json app_update(StartupSettings const& cfg);
nlohmann::json app_update(StartupSettings const& cfg, FetchOptions const& options);

}
