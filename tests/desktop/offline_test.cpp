// Without a network (the test scripts run the desktop tests in a network
// namespace with only loopback, and say so in VALDORA_TEST_OFFLINE), a
// launcher left with its built-in site origin and update endpoint fails to
// reach them at once, with a reason, instead of waiting for a time limit.

#include "harness.h"

namespace desktop {
namespace {

TEST(Offline, TheBuiltInOriginsFailAtOnceAndSayWhy)
{
    char const* offline = std::getenv("VALDORA_TEST_OFFLINE");
    if (!offline || std::string_view(offline) != "1")
        GTEST_SKIP() << "not in a network namespace of its own (scripts/offline.sh): the built-in origins might be reached";
    Home home;
    Launcher launcher(home, { .server = "", .update_url = "", .real_bodies = true });
    ASSERT_TRUE(launcher.wait_for("launcher", "return document.readyState === 'complete' && !!window.__VALDORA__;"));
    json outcome = launcher.eval("launcher", R"(
        const timed = async (command) => {
          const start = performance.now();
          let outcome;
          try { outcome = await window.__VALDORA__.invoke(command, {}); } catch (e) { outcome = String(e); }
          return { outcome, ms: Math.round(performance.now() - start) };
        };
        return { status: await timed('server_status'), update: await timed('start_update') };)");
    std::cout << "built-in origins offline: " << outcome.dump() << "\n";
    EXPECT_EQ(outcome["status"]["outcome"], (json { { "online", false } })) << outcome.dump();
    EXPECT_LT(outcome["status"].value("ms", 99999), 5000) << outcome.dump();
    ASSERT_TRUE(outcome["update"]["outcome"].is_string()) << outcome.dump();
    EXPECT_NE(outcome["update"]["outcome"].get<std::string>().find(std::string(valdora::config::update_endpoint)), std::string::npos)
        << "the error names the address it could not reach: " << outcome.dump();
    EXPECT_LT(outcome["update"].value("ms", 99999), 5000) << outcome.dump();
}

}
}
