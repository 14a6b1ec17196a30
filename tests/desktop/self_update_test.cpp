// Self-update end to end: the launcher (the real startup, with the probe's
// driver) against the development site over https, with the update address
// pointing at one of the site's test updates.

#include "harness.h"

namespace desktop {
namespace {

std::string const launcher_page_loaded = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!window.__VALDORA__;";

// The launcher of one player, pointed at one of the site's test updates; the
// installer, if one runs, records its arguments in `record()`.
class UpdatingLauncher {
public:
    UpdatingLauncher(DevSite const& site, std::string const& update, bool game_launched = false)
        : m_launcher(m_home, options(site, update, game_launched))
    {
    }

    Launcher& operator*() { return m_launcher; }
    Launcher* operator->() { return &m_launcher; }
    fs::path record() const { return m_home.path() / "installer-arguments"; }
    fs::path temporary_folder() const { return m_home.temporary(); }
    std::string update_line()
    {
        json line = m_launcher.eval("launcher", "return document.querySelector('#upd-tx').textContent;");
        return line.is_string() ? line.get<std::string>() : "";
    }

private:
    Launcher::Options options(DevSite const& site, std::string const& update, bool game_launched) const
    {
        // The site origin stays the dead one: the site commands fail quietly,
        // which the update does not care about.
        Launcher::Options options { .update_url = site.manifest(update) };
        options.environment.emplace_back("VALDORA_TEST_INSTALLER_RECORD", record().string());
        if (game_launched)
            options.environment.emplace_back("VALDORA_PROBE_GAME_LAUNCHED", "1");
        return options;
    }

    Home m_home;
    Launcher m_launcher;
};

class SelfUpdate : public testing::Test {
protected:
    DevSite m_site { { .https = true, .update_pause_ms = 1500 } };
};

TEST_F(SelfUpdate, SignedUpdateIsShownDownloadedAndHandedOver)
{
    UpdatingLauncher launcher(m_site, "good");

    // The site holds the second half of the installer back for a moment:
    // meanwhile the page shows the version it downloads and the progress.
    std::string progress_line;
    eventually([&] {
        std::string line = launcher.update_line();
        if (line.find('%') != std::string::npos)
            progress_line = line;
        return !progress_line.empty();
    },
        10s, 25ms);
    EXPECT_NE(progress_line.find("0.2.0"), std::string::npos) << progress_line;
    EXPECT_NE(progress_line.find("%"), std::string::npos) << "no progress was shown";

    EXPECT_EQ(launcher->wait_exit(30s), 0) << "the launcher did not hand over and exit 0";

    // The installer runs detached; it got its switches and the launcher's own arguments.
    EXPECT_TRUE(eventually([&] { return fs::exists(launcher.record()); }));
    std::vector<std::string> expected { "/P", "/UPDATE", "/R", "/ARGS" };
    expected.insert(expected.end(), launcher->arguments().begin(), launcher->arguments().end());
    std::string recorded;
    for (auto const& argument : expected)
        recorded += argument + "\n";
    EXPECT_EQ(read_file(launcher.record()), recorded);
    EXPECT_NE(m_site.log().find("200 GET /download/update/good/installer"), std::string::npos);
    EXPECT_EQ(m_site.log().find("windows-setup"), std::string::npos) << "the Windows installer was asked for";
}

TEST_F(SelfUpdate, RefusedInstallersNeverRun)
{
    struct Case {
        char const* update;
        char const* error_start;
    };
    Case const cases[] = {
        { "tampered", "signature verification failed" },
        { "wrong-version", "The update was signed for version 0.1.9 but the update endpoint announced version 0.2.0." },
        { "unsigned", "the signature was made with key " },
        { "missing", "Download request failed with status: 404 Not Found" },
        { "truncated", "error sending request for url (" },
    };
    for (auto const& c : cases) {
        UpdatingLauncher launcher(m_site, c.update);
        // The page's own call fails: it shows the plain version line.
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = launcher.update_line()) == "Launcher v0.1.3"; }, 15s)) << c.update << ": " << line;
        // The same call again says why.
        auto outcome = launcher->eval("launcher", "try { await window.__VALDORA__.invoke('start_update', {}); return 'resolved'; } catch (e) { return String(e); }");
        ASSERT_TRUE(outcome.is_string()) << c.update << ": " << outcome.dump();
        EXPECT_TRUE(outcome.get<std::string>().starts_with(c.error_start)) << c.update << ": " << outcome.dump();
        EXPECT_TRUE(launcher->running()) << c.update << ": the launcher ended";
        EXPECT_FALSE(fs::exists(launcher.record())) << c.update << ": the installer ran";
        // Nothing was written: verification comes first.
        EXPECT_TRUE(fs::is_empty(launcher.temporary_folder())) << c.update;
    }
}

TEST_F(SelfUpdate, AfterPlayTheUpdateWaitsForTheNextStart)
{
    UpdatingLauncher launcher(m_site, "good", true);
    ASSERT_TRUE(launcher->wait_for("launcher", launcher_page_loaded));
    auto outcome = launcher->eval("launcher", "try { return await window.__VALDORA__.invoke('start_update', {}); } catch (e) { return String(e); }");
    EXPECT_EQ(outcome, (json { { "status", "later" }, { "version", "0.2.0" } }));
    EXPECT_TRUE(launcher->running());
    EXPECT_FALSE(fs::exists(launcher.record()));
    std::string const log = m_site.log();
    EXPECT_NE(log.find("GET /download/update/good/latest.json"), std::string::npos) << log;
    EXPECT_EQ(log.find("/download/update/good/installer"), std::string::npos) << "the installer was downloaded";

    // The running version announced: nothing to do.
    UpdatingLauncher current(m_site, "current");
    ASSERT_TRUE(current->wait_for("launcher", launcher_page_loaded));
    outcome = current->eval("launcher", "try { return await window.__VALDORA__.invoke('start_update', {}); } catch (e) { return String(e); }");
    EXPECT_EQ(outcome, (json { { "status", "latest" } }));
}

}
}
