// Releases end to end, as a player gets them: the release tool's 0.1.3,
// 0.1.4 and 0.1.5 (test builds of this commit that differ only in their
// version and update key, made by the release_test_builds fixture: 0.1.4
// moves its launchers to a new key, 0.1.5 is signed with it and phased)
// installed with the per-user installer, updated from one to the next
// through the launcher against the development site over https, refused
// when damaged, handed to the software installer as a .deb, and removed
// again, in a throw-away home folder. The programs are the installed ones,
// so the tests read their pages as a screen reader does.

#include "harness.h"

namespace desktop {
namespace {

fs::path const releases = VALDORA_TEST_RELEASES;
fs::path const release_build = VALDORA_RELEASE_BUILD;
std::string const identifier { valdora::config::application_identifier };

// The names the releases are published under, each a copy of one of the
// fixture's releases.
std::vector<std::string> const published_names { "v013", "v014", "v015", "foreign", "short", "damaged", "old-key" };

fs::path run_file(std::string const& release, std::string const& version)
{
    return releases / release / ("Valdora-" + version + "-linux-x86_64.run");
}

// The launcher's update line, as a screen reader reads it ("" while there is none).
std::string update_line(pid_t launcher) { return accessible_text(launcher, "upd-say").value_or(""); }

// Every name under a folder but those left out, with its kind, link target
// or file size.
std::vector<std::string> listing(fs::path const& folder, std::vector<fs::path> const& left_out)
{
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        fs::path const& path = it->path();
        if (std::find(left_out.begin(), left_out.end(), path) != left_out.end()) {
            it.disable_recursion_pending();
            continue;
        }
        std::string name = fs::relative(path, folder).string();
        if (it->is_symlink())
            name = "link " + name + " -> " + fs::read_symlink(path).string();
        else if (it->is_directory())
            name = "folder " + name;
        else if (it->is_regular_file())
            name = "file " + name + " " + std::to_string(it->file_size());
        else
            name = "other " + name;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string differences(std::vector<std::string> const& before, std::vector<std::string> const& after)
{
    std::string text;
    std::vector<std::string> gone;
    std::vector<std::string> added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    for (auto const& name : gone)
        text += "\n  gone:  " + name;
    for (auto const& name : added)
        text += "\n  added: " + name;
    return text;
}

// The folders the site publishes, each empty until a test copies a release
// into it; removed with the test.
class PublishedFolders {
public:
    explicit PublishedFolders(fs::path path)
        : m_path(std::move(path))
    {
        for (auto const& name : published_names)
            fs::create_directories(m_path / name);
    }
    ~PublishedFolders() { fs::remove_all(m_path); }
    PublishedFolders(PublishedFolders const&) = delete;
    PublishedFolders& operator=(PublishedFolders const&) = delete;

    fs::path const& path() const { return m_path; }
    std::vector<std::pair<std::string, fs::path>> folders() const
    {
        std::vector<std::pair<std::string, fs::path>> folders;
        for (auto const& name : published_names)
            folders.emplace_back(name, m_path / name);
        return folders;
    }

private:
    fs::path m_path;
};

class Release : public testing::Test {
protected:
    // The player's environment: the Home's folders, and HOME itself, which
    // the installer puts ~/.local/bin under.
    Environment player() const
    {
        Environment environment = m_home.environment();
        environment.emplace_back("HOME", m_home.path().string());
        return environment;
    }

    // Runs a program as the player, to its end; its exit code.
    int run_as_player(std::string const& program, std::vector<std::string> const& arguments)
    {
        Process process(program, arguments, player(), Process::Io::Captured, m_home.logs());
        auto code = process.wait_exit(120s);
        EXPECT_TRUE(code.has_value()) << program << " did not end";
        EXPECT_EQ(code, 0) << program << ":\n" << process.output() << process.errors();
        return code.value_or(-1);
    }

    fs::path root() const { return m_home.data() / "valdora"; }
    // The installation's number for phased releases, as the launcher keeps it.
    void set_installation_number(int number)
    {
        fs::path const folder = m_home.data() / identifier;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        std::ofstream(folder / "update-rollout") << number << "\n";
    }
    fs::path downloads() const { return m_home.cache() / identifier / "updates"; }
    fs::path desktop_entry() const { return m_home.data() / "applications" / (identifier + ".desktop"); }

    // Copies release `release` to the published folder `name`, its
    // manifest's addresses pointing at where the site serves that folder.
    fs::path publish(std::string const& release, std::string const& name)
    {
        fs::path const folder = m_published.path() / name;
        fs::copy(releases / release, folder, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        json manifest = json::parse(read_file(folder / "latest.json"));
        for (auto& [key, platform] : manifest["platforms"].items())
            platform["url"] = m_site.release(name) + fs::path(platform["url"].get<std::string>()).filename().string();
        std::ofstream(folder / "latest.json") << manifest.dump(2);
        return folder;
    }

    // A release's program against the game site, with its update address at
    // a published release's manifest.
    Launcher::Options options_for(fs::path const& program, std::string const& name) const
    {
        Launcher::Options options { .program = Launcher::Program::Valdora, .executable = program.string(), .server = m_game_site.origin(), .update_url = m_site.release_manifest(name) };
        options.environment.emplace_back("HOME", m_home.path().string());
        return options;
    }
    // The installed launcher, as the menu's entry starts it.
    Launcher::Options installed(std::string const& name) const
    {
        auto command = desktop_entry_command(desktop_entry());
        EXPECT_EQ(command.size(), 1u) << "the menu entry's command";
        return options_for(command.empty() ? "" : command.front(), name);
    }

    // The program of an installed version, where the menu entry's program
    // (through `current`) is in that version's folder.
    fs::path program_of(std::string const& version) const
    {
        auto const command = desktop_entry_command(desktop_entry());
        return command.empty() ? fs::path() : root() / version / fs::relative(command.front(), root() / "current");
    }

    // Starts the installed launcher against a published release that is newer
    // and waits until the launcher it updated to runs; that one's pid.
    pid_t update_to(std::string const& name, std::string const& version)
    {
        Launcher old(m_home, installed(name));
        EXPECT_EQ(old.wait_exit(60s), 0) << "the launcher did not update to " << version;
        std::vector<pid_t> launchers;
        EXPECT_TRUE(eventually([&] { return !(launchers = installed_launchers()).empty(); }, 60s)) << "no launcher came back";
        if (launchers.empty())
            return 0;
        EXPECT_EQ(executable_of(launchers.front()), program_of(version));
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = update_line(launchers.front())).ends_with("\u00b7 v" + version); }, 30s)) << line;
        return launchers.front();
    }
    // Closes an installed launcher that a test did not start itself.
    void close_installed(pid_t launcher)
    {
        display().close(display().find(launcher, "Valdora"));
        EXPECT_TRUE(eventually([&] { return installed_launchers().empty(); }, 20s)) << "the launcher did not end";
    }
    // Starts the installed launcher against a published release it must not
    // take, and checks that it keeps running the version it is.
    void stays_at(std::string const& name, std::string const& version, bool downloads)
    {
        Launcher launcher(m_home, installed(name));
        std::string line;
        EXPECT_TRUE(eventually([&] { return m_site.log().find("GET /download/releases/" + name + "/latest.json") != std::string::npos; }, 30s)) << m_site.log();
        if (downloads) {
            std::string const download = "200 GET /download/releases/" + name + "/Valdora-";
            EXPECT_TRUE(eventually([&] { return m_site.log().find(download) != std::string::npos; }, 30s)) << m_site.log();
        }
        // Refused after the download (the page says the update failed), or
        // up to date for this installation.
        auto const settled = [&] {
            line = update_line(launcher.pid());
            return downloads ? line.starts_with("A atualização para a versão ") && line.ends_with(" falhou.") : line.ends_with("\u00b7 v" + version);
        };
        EXPECT_TRUE(eventually(settled, 30s)) << line;
        EXPECT_TRUE(launcher.running());
        if (!downloads) {
            EXPECT_EQ(m_site.log().find("GET /download/releases/" + name + "/Valdora-"), std::string::npos) << "a phased release was downloaded";
        }
        EXPECT_EQ(fs::read_symlink(root() / "current"), version);
        display().close(launcher.window());
        EXPECT_EQ(launcher.wait_exit(20s), 0);
    }

    // The processes of the player that run the installed program.
    std::vector<pid_t> installed_launchers() const
    {
        std::vector<pid_t> found;
        for (pid_t pid : m_home.processes()) {
            if (executable_of(pid).string().starts_with(root().string() + "/"))
                found.push_back(pid);
        }
        return found;
    }

    // Play in a launcher, through its page: the game window opens at the
    // game site (whose first visit sets the login cookie), then is closed
    // as a player closes it; the launcher ends.
    void play_and_close(pid_t launcher, size_t visits)
    {
        ASSERT_TRUE(activate(launcher, "play"));
        ASSERT_TRUE(eventually([&] { return m_game_site.get("/game/visits").size() == visits; }, 30s)) << m_game_site.get("/game/visits").dump();
        // The launcher window goes once the game window is shown.
        ASSERT_TRUE(eventually([&] { return display().windows({ .pid = launcher }).size() == 1; }, 20s));
        display().close(display().find(launcher, "Valdora"));
    }

    Home m_home;
    PlayerProcesses m_ends { m_home };
    PublishedFolders m_published { m_home.path().string() + "-published" };
    // The update site over https, with the certificate the releases' build trusts.
    DevSite m_site { {
        .https = true,
        .update_pause_ms = 1500,
        .releases = m_published.folders(),
        .certificate = release_build / "test-pki/localhost.pem",
        .key = release_build / "test-pki/localhost.key",
    } };
    // The game site (http on the loopback address, as the launcher accepts it).
    DevSite m_game_site;
};

TEST_F(Release, InstallsFromTheRunFileAndUpdatesToTheNextRelease)
{
    publish("v013", "v013");
    publish("v014", "v014");
    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);
    EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.3");
    EXPECT_EQ(run("desktop-file-validate '" + desktop_entry().string() + "' 2>&1 && echo valid"), "valid\n");

    // Started from the menu entry: the installed 0.1.3, up to date. Play
    // once: the game site sets its login cookie.
    {
        Launcher launcher(m_home, installed("v013"));
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = update_line(launcher.pid())).ends_with("\u00b7 v0.1.3"); }, 30s)) << line;
        EXPECT_EQ(executable_of(launcher.pid()), program_of("0.1.3"));
        ASSERT_NO_FATAL_FAILURE(play_and_close(launcher.pid(), 1));
        EXPECT_EQ(launcher.wait_exit(20s), 0);
    }

    // 0.1.4 is published: the next start shows the download, ends, and the
    // installer it started brings back the launcher, now 0.1.4.
    Launcher old(m_home, installed("v014"));
    std::string line;
    EXPECT_TRUE(eventually([&] {
        line = update_line(old.pid());
        return line.find("0.1.4") != std::string::npos && line.find('%') != std::string::npos;
    },
        30s, 100ms))
        << "the page did not show the download: " << line;
    EXPECT_EQ(old.wait_exit(60s), 0);
    std::vector<pid_t> launchers;
    ASSERT_TRUE(eventually([&] { return !(launchers = installed_launchers()).empty(); }, 60s)) << "no launcher came back";
    pid_t const updated = launchers.front();
    EXPECT_EQ(executable_of(updated), program_of("0.1.4"));
    std::vector<std::string> const arguments = arguments_of(updated);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(std::vector(arguments.begin() + 1, arguments.end()), old.arguments()) << "not the same --server and update address";
    EXPECT_TRUE(eventually([&] { return (line = update_line(updated)).ends_with("\u00b7 v0.1.4"); }, 30s)) << line;
    EXPECT_NE(m_site.log().find("GET /download/releases/v014/latest.json valdora-updater/0.1.4"), std::string::npos) << m_site.log();

    // The single instance: a second start hands over to it and ends.
    {
        Launcher second(m_home, installed("v014"));
        EXPECT_EQ(second.wait_exit(20s), 0);
    }
    EXPECT_EQ(installed_launchers(), std::vector { updated });

    // Nothing of 0.1.3 or of the download is left.
    EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.4");
    EXPECT_FALSE(fs::exists(root() / "0.1.3"));
    EXPECT_TRUE(eventually([&] { return fs::is_empty(m_home.temporary()); }, 10s)) << "the temporary folder is not empty";
    // The updated launcher removed the folder the installer ran from.
    EXPECT_TRUE(eventually([&] { return fs::is_empty(downloads()); }, 10s)) << "the download folder is left";

    // The login from before the update is still sent.
    ASSERT_NO_FATAL_FAILURE(play_and_close(updated, 2));
    json const visits = m_game_site.get("/game/visits");
    EXPECT_EQ(visits[0]["cookie"], "");
    EXPECT_TRUE(visits[1]["cookie"].get<std::string>().starts_with("vd_login=jogador-")) << visits.dump();
}

// The installer says it is ready, the launcher ends, and only then does the
// switch fail (a `mv` that cannot put the new `current` in place): the
// previous launcher comes back with the same arguments, says the update
// failed, stays, and does not fetch the same release again by itself.
TEST_F(Release, AnUpdateWhoseSwitchFailsBringsThePreviousLauncherBack)
{
    publish("v013", "v013");
    publish("v014", "v014");
    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);

    fs::path const failing = m_home.path() / "failing-bin";
    fs::create_directories(failing);
    std::ofstream(failing / "mv") << "#!/bin/bash\n"
                                     "case \"$*\" in *.current-new*) echo \"mv: cannot move: Read-only file system\" >&2; exit 1 ;; esac\n"
                                     "exec /bin/mv \"$@\"\n";
    fs::permissions(failing / "mv", fs::perms::owner_all);
    Launcher::Options options = installed("v014");
    char const* path = std::getenv("PATH");
    options.environment.emplace_back("PATH", failing.string() + ":" + (path ? path : "/usr/bin:/bin"));

    Launcher old(m_home, options);
    EXPECT_EQ(old.wait_exit(60s), 0) << "the launcher did not hand over";
    std::vector<pid_t> launchers;
    ASSERT_TRUE(eventually([&] { return !(launchers = installed_launchers()).empty(); }, 60s)) << "no launcher came back";
    pid_t const back = launchers.front();
    EXPECT_EQ(executable_of(back), program_of("0.1.3"));
    std::vector<std::string> const arguments = arguments_of(back);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(std::vector(arguments.begin() + 1, arguments.end()), old.arguments()) << "not the same --server and update address";
    EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.3");
    EXPECT_FALSE(fs::exists(root() / "0.1.4"));

    std::string line;
    EXPECT_TRUE(eventually([&] { return (line = update_line(back)).starts_with("A atualização para a versão 0.1.4 falhou"); }, 30s)) << line;
    EXPECT_TRUE(throughout([&] { return process_alive(back); }, 3s)) << "the launcher did not stay";
    std::string const log = m_site.log();
    std::string const download = "GET /download/releases/v014/Valdora-0.1.4-linux-x86_64.run";
    size_t downloads_seen = 0;
    for (size_t at = log.find(download); at != std::string::npos; at = log.find(download, at + 1))
        ++downloads_seen;
    EXPECT_EQ(downloads_seen, 1u) << log;
    close_installed(back);
    EXPECT_TRUE(eventually([&] { return !fs::exists(downloads()) || fs::is_empty(downloads()); }, 10s)) << "the download folder is left";
}

TEST_F(Release, ReleasesThatFailTheirChecksNeverSwitchAnything)
{
    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);
    std::string const package = "Valdora-0.1.4-linux-x86_64.run";
    struct Case {
        char const* name;
        std::function<void(fs::path const& folder)> damage;
    };
    Case const cases[] = {
        { "foreign", [&](fs::path const& folder) {
             // Signed by a key the launcher does not trust; the manifest
             // carries that signature.
             fs::path const signature = folder / "foreign.minisig";
             ASSERT_EQ(run("minisign -S -s '" + (release_build / "test-update-key/foreign.key").string() + "' -t version:0.1.4 -m '"
                           + (folder / package).string() + "' -x '" + signature.string() + "' >/dev/null 2>&1 && echo signed"),
                 "signed\n");
             json manifest = json::parse(read_file(folder / "latest.json"));
             manifest["platforms"]["linux-x86_64-run"]["signature"] = trimmed(run("base64 -w0 '" + signature.string() + "'"));
             std::ofstream(folder / "latest.json") << manifest.dump(2);
         } },
        { "short", [&](fs::path const& folder) { fs::resize_file(folder / package, fs::file_size(folder / package) / 2); } },
        { "damaged", [&](fs::path const& folder) {
             // One byte in the middle of the archive, after it was signed.
             auto const middle = static_cast<std::streamoff>(fs::file_size(folder / package) / 2);
             std::fstream file(folder / package, std::ios::in | std::ios::out | std::ios::binary);
             file.seekg(middle);
             char const byte = static_cast<char>(file.get());
             file.seekp(middle);
             file.put(static_cast<char>(byte ^ 0x20));
         } },
    };
    std::vector<std::string> const installed_files = listing(root(), {});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.damage(publish("v014", c.name)));
        Launcher launcher(m_home, installed(c.name));
        // Downloaded, refused: the page says the update did not happen.
        std::string const download = "200 GET /download/releases/" + std::string(c.name) + "/" + package;
        EXPECT_TRUE(eventually([&] { return m_site.log().find(download) != std::string::npos; }, 30s)) << m_site.log();
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = update_line(launcher.pid())) == "A atualização para a versão 0.1.4 falhou."; }, 30s)) << line;
        EXPECT_TRUE(launcher.running());
        EXPECT_EQ(listing(root(), {}), installed_files) << differences(installed_files, listing(root(), {}));
        EXPECT_TRUE(fs::is_empty(m_home.temporary())) << "the refused download was written";
        EXPECT_FALSE(fs::exists(downloads()) && !fs::is_empty(downloads())) << "the refused download was written";
        display().close(launcher.window());
        EXPECT_EQ(launcher.wait_exit(20s), 0);
    }
    EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.3");
}

TEST_F(Release, ADebianPackageGoesToTheSoftwareInstaller)
{
    publish("v014", "v014");
    // The 0.1.3 package's files, as dpkg would unpack them: its program reads
    // the "deb" entries.
    fs::path const unpacked = m_home.path() / "package";
    EXPECT_EQ(run("dpkg-deb -x '" + (releases / "v013/valdora_0.1.3_amd64.deb").string() + "' '" + unpacked.string() + "' && echo unpacked"), "unpacked\n");
    EXPECT_EQ(read_file(unpacked / "usr/share/valdora/packaging-type"), "deb\n");
    m_home.record_files_of_type("application/vnd.debian.binary-package");

    Launcher launcher(m_home, options_for(unpacked / "usr/games/valdora", "v014"));
    EXPECT_EQ(launcher.wait_exit(60s), 0) << "the launcher did not hand over and end";
    ASSERT_TRUE(eventually([&] { return !m_home.opened().empty(); })) << "the software installer was not started";
    fs::path const handed = m_home.opened().front();
    EXPECT_EQ(handed.extension(), ".deb");
    EXPECT_TRUE(read_file(handed) == read_file(releases / "v014/valdora_0.1.4_amd64.deb")) << "not the release's package";
    EXPECT_EQ(m_site.log().find(".run"), std::string::npos) << "the per-user installer was asked for";
}

TEST_F(Release, InstallAndUninstallLeaveNothingBehind)
{
    publish("v013", "v013");
    // Not the home folder's: the harness's logs, and the runtime folder (which
    // a desktop has elsewhere and empties at the end of the session).
    std::vector<fs::path> const not_the_players { m_home.logs(), m_home.runtime() };
    auto const clean = listing(m_home.path(), not_the_players);
    fs::path const uninstall = m_home.path() / ".local/bin/valdora-uninstall";

    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);
    EXPECT_NE(listing(m_home.path(), not_the_players), clean);
    ASSERT_EQ(run_as_player(uninstall, { "--yes" }), 0);
    EXPECT_EQ(listing(m_home.path(), not_the_players), clean) << differences(clean, listing(m_home.path(), not_the_players));

    // Run once, the launcher keeps the player's data (window state, cookies,
    // the web view's caches): --remove-data takes it too.
    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);
    {
        Launcher launcher(m_home, installed("v013"));
        std::string line;
        EXPECT_TRUE(eventually([&] { return (line = update_line(launcher.pid())).ends_with("v0.1.3"); }, 30s)) << line;
        display().close(launcher.window());
        EXPECT_EQ(launcher.wait_exit(20s), 0);
    }
    ASSERT_EQ(run_as_player(uninstall, { "--yes", "--remove-data" }), 0);
    EXPECT_EQ(listing(m_home.path(), not_the_players), clean) << differences(clean, listing(m_home.path(), not_the_players));
}

}
}

namespace desktop {
namespace {

TEST_F(Release, AKeyChangeReachesLaunchersThroughAReleaseSignedWithTheOldKey)
{
    // Just below the figure of the phased 0.1.5.
    set_installation_number(49);
    publish("v014", "v014");
    publish("v015", "v015");
    ASSERT_EQ(run_as_player(run_file("v013", "0.1.3"), { "/P" }), 0);

    // 0.1.4 is signed with the key 0.1.3 trusts, and trusts the new key.
    pid_t const updated = update_to("v014", "0.1.4");
    ASSERT_NE(updated, 0);
    close_installed(updated);

    // From then on a release signed with the old key is refused...
    fs::path const old_key = release_build / "test-update-key/update.key";
    fs::path const folder = publish("v015", "old-key");
    for (auto const& [key, package] : { std::pair { "linux-x86_64-run", "Valdora-0.1.5-linux-x86_64.run" }, std::pair { "linux-x86_64-deb", "valdora_0.1.5_amd64.deb" } }) {
        fs::path const signature = folder / (std::string(package) + ".minisig");
        ASSERT_EQ(run("minisign -S -s '" + old_key.string() + "' -t version:0.1.5 -m '" + (folder / package).string() + "' -x '" + signature.string()
                      + "' >/dev/null 2>&1 && echo signed"),
            "signed\n");
        json manifest = json::parse(read_file(folder / "latest.json"));
        manifest["platforms"][key]["signature"] = trimmed(run("base64 -w0 '" + signature.string() + "'"));
        std::ofstream(folder / "latest.json") << manifest.dump(2);
    }
    ASSERT_NO_FATAL_FAILURE(stays_at("old-key", "0.1.4", true));

    // ...and the release signed with the new key is taken.
    pid_t const rotated = update_to("v015", "0.1.5");
    ASSERT_NE(rotated, 0);
    close_installed(rotated);
    EXPECT_FALSE(fs::exists(root() / "0.1.4"));
}

TEST_F(Release, APhasedReleaseWaitsForInstallationsAtOrAboveItsFigure)
{
    // At the figure of the phased 0.1.5 (50): not below it. (The key change
    // test's installation, at 49, takes it.)
    set_installation_number(50);
    publish("v015", "v015");
    ASSERT_EQ(run_as_player(run_file("v014", "0.1.4"), { "/P" }), 0);
    ASSERT_NO_FATAL_FAILURE(stays_at("v015", "0.1.4", false));

    // Raising the figure is publishing the manifest again: now it is taken.
    fs::path const manifest_file = m_published.path() / "v015" / "latest.json";
    json manifest = json::parse(read_file(manifest_file));
    manifest["rollout"] = 51;
    std::ofstream(manifest_file) << manifest.dump(2);
    pid_t const updated = update_to("v015", "0.1.5");
    ASSERT_NE(updated, 0);
    close_installed(updated);
}

}
}
