// Self-update end to end: the launcher (the real startup, with the probe's
// driver) against the development site over https, with the update address
// pointing at one of the site's test updates.

#include "harness.h"

namespace desktop {
namespace {

// Where the launcher makes its download folders, and its record and log.
fs::path downloads_of(Home const& home) { return home.cache() / std::string(valdora::config::application_identifier) / "updates"; }
fs::path record_of_failure(Home const& home) { return home.state_home() / "valdora" / "update-failed"; }

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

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
    fs::path downloads() const { return downloads_of(m_home); }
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
    // It unpacked into a private folder inside the download folder.
    fs::path const installer_temporary = trimmed(read_file(launcher.record().string() + ".tmpdir"));
    EXPECT_EQ(installer_temporary.parent_path().parent_path(), launcher.downloads());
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
        // The page's own call fails: it names the version it did not get.
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = launcher.update_line()) == "A atualização para a versão 0.2.0 falhou."; }, 15s)) << c.update << ": " << line;
        // The same call again says why.
        auto outcome = launcher->eval("launcher", "try { await window.__VALDORA__.invoke('start_update', {}); return 'resolved'; } catch (e) { return String(e); }");
        ASSERT_TRUE(outcome.is_string()) << c.update << ": " << outcome.dump();
        EXPECT_TRUE(outcome.get<std::string>().starts_with(c.error_start)) << c.update << ": " << outcome.dump();
        EXPECT_TRUE(launcher->running()) << c.update << ": the launcher ended";
        EXPECT_FALSE(fs::exists(launcher.record())) << c.update << ": the installer ran";
        // Nothing was written: verification comes first.
        EXPECT_TRUE(fs::is_empty(launcher.temporary_folder())) << c.update;
        EXPECT_TRUE(fs::is_empty(launcher.downloads())) << c.update;
    }
}

// The installer gives up before the launcher ends: the launcher stays, still
// the only one, says what happened, gives Play back, and does not fetch the
// same version again at its next start.
TEST_F(SelfUpdate, AnInstallerThatFailsLeavesThePlayerALauncher)
{
    struct Case {
        char const* says;
        char const* line;
    };
    Case const cases[] = {
        { "failed not enough space in the data folder", "A atualização para a versão 0.2.0 falhou: not enough space in the data folder" },
        { "nothing", "A atualização para a versão 0.2.0 falhou: the installer ended without a word" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.says);
        Home home;
        PlayerProcesses ends(home);
        std::size_t const downloads_before = occurrences(m_site.log(), "GET /download/update/good/installer");
        fs::path const installer_record = home.path() / "installer-arguments";
        Launcher::Options options { .update_url = m_site.manifest("good") };
        options.environment.emplace_back("VALDORA_TEST_INSTALLER_RECORD", installer_record.string());
        options.environment.emplace_back("VALDORA_TEST_INSTALLER_SAYS", c.says);
        {
            Launcher launcher(home, options);
            auto line = [&] { return launcher.eval("launcher", "return document.querySelector('#upd-tx').textContent;"); };
            EXPECT_TRUE(eventually([&] { return line() == c.line; }, 30s)) << line().dump();
            EXPECT_TRUE(fs::exists(installer_record)) << "the installer did not run";
            EXPECT_TRUE(launcher.running());
            EXPECT_TRUE(fs::is_empty(downloads_of(home))) << "the download folder was left";
            EXPECT_TRUE(read_file(record_of_failure(home)).starts_with("version=0.2.0\ntime=")) << read_file(record_of_failure(home));
            EXPECT_NE(read_file(home.support_log()).find("update: the installation of 0.2.0 failed: "), std::string::npos) << read_file(home.support_log());

            // Still the only launcher: a second start hands over and ends.
            {
                Launcher second(home, { .update_url = m_site.manifest("good"), .wait_ready = false });
                EXPECT_EQ(second.wait_exit(20s), 0);
            }
            // Play is back, and works.
            ASSERT_EQ(launcher.eval("launcher", "return document.getElementById('play').disabled;"), false);
            ASSERT_EQ(launcher.eval("launcher", "document.getElementById('play').click(); return true;"), true);
            EXPECT_TRUE(eventually([&] {
                launcher.emit("sync", nullptr);
                for (auto const& printed : launcher.lines()) {
                    if (printed.value("body", std::string()) == "play")
                        return true;
                }
                return false;
            })) << "Play ran nothing";
        }
        EXPECT_EQ(occurrences(m_site.log(), "GET /download/update/good/installer"), downloads_before + 1);

        // The next start finds the same version: not fetched again, the
        // failure shown again, Play usable.
        fs::remove(installer_record);
        Launcher again(home, options);
        auto line = [&] { return again.eval("launcher", "return document.querySelector('#upd-tx').textContent;"); };
        EXPECT_TRUE(eventually([&] { return line() == c.line; }, 30s)) << line().dump();
        EXPECT_EQ(again.eval("launcher", "return document.getElementById('play').disabled;"), false);
        EXPECT_EQ(occurrences(m_site.log(), "GET /download/update/good/installer"), downloads_before + 1) << "downloaded again";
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
