// The update check and download through WinHTTP against the development
// site, which scripts/test-windows.sh runs natively on 127.0.0.1:
//   VALDORA_DEVSITE             the development site's https origin
//   VALDORA_DEVSITE_UPDATE_KEY  the public key file its test installers are
//                               signed with (its own build's)
#include "update/check.h"
#include "update/download.h"
#include "update/minisign.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace valdora::update {
namespace {

using namespace std::chrono_literals;

// Wine checks a certificate's names against its DNS names only: the site is
// reached by the name its certificate has.
std::string devsite()
{
    char const* given = std::getenv("VALDORA_DEVSITE");
    std::string origin = given ? given : "";
    if (auto at = origin.find("://127.0.0.1:"); at != std::string::npos)
        origin.replace(at + 3, 9, "localhost");
    return origin;
}

CheckSettings settings_for(std::string const& name)
{
    return { .endpoints = { devsite() + "/download/update/" + name + "/latest.json" }, .time_limit = 30s, .current_version = "0.1.3",
        .packaging_type = "nsis", .roots = nullptr, .installation_number = {} };
}

TEST(UpdateOverWinHttp, TheCheckFindsThisSystemsEntry)
{
    ASSERT_FALSE(devsite().empty()) << "VALDORA_DEVSITE is not set";
    auto const newer = check_for_update(settings_for("good"));
    ASSERT_TRUE(newer) << newer.error();
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "0.2.0");
    EXPECT_EQ((*newer)->url, devsite() + "/download/update/good/windows-setup.exe");

    auto const current = check_for_update(settings_for("current"));
    ASSERT_TRUE(current) << current.error();
    EXPECT_FALSE(current->has_value());

    auto unknown = settings_for("good");
    unknown.endpoints = { devsite() + "/download/update/no-such-case/latest.json" };
    EXPECT_FALSE(check_for_update(unknown));
}

TEST(UpdateOverWinHttp, DownloadedInstallersAreVerified)
{
    ASSERT_FALSE(devsite().empty()) << "VALDORA_DEVSITE is not set";
    char const* key_file = std::getenv("VALDORA_DEVSITE_UPDATE_KEY");
    ASSERT_NE(key_file, nullptr) << "VALDORA_DEVSITE_UPDATE_KEY is not set";
    std::ifstream in(key_file, std::ios::binary);
    std::stringstream key;
    key << in.rdbuf();
    std::string const key_base64 = update::testing::base64(key.str());

    struct Case {
        char const* name;
        bool verified;
    } const cases[] = { { "good", true }, { "legacy", true }, { "tampered", false }, { "wrong-version", false }, { "unsigned", false } };
    for (auto const& c : cases) {
        auto const found = check_for_update(settings_for(c.name));
        ASSERT_TRUE(found && found->has_value()) << c.name;
        // The site offers this system's setup program by name only; the
        // signed bytes are its Linux installer's, at the same place.
        std::string address = (*found)->url;
        address.replace(address.rfind('/') + 1, std::string::npos, "installer");
        std::uint64_t reported = 0;
        auto const bytes = download(address, [&](std::uint64_t done, std::optional<std::uint64_t>) { reported = done; });
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error();
        EXPECT_EQ(reported, bytes->view().size()) << c.name;
        auto const verified = verify_update(bytes->view(), (*found)->signature, key_base64, (*found)->version);
        EXPECT_EQ(verified.ok(), c.verified) << c.name << (verified ? "" : ": " + verified.error());
    }

    struct Failing {
        char const* address;
    } const failing[] = { { "/download/update/missing/installer" }, { "/download/update/truncated/installer" },
        { "/download/update/good/windows-setup.exe" } };
    for (auto const& f : failing)
        EXPECT_FALSE(download(devsite() + f.address, {}, { .stall_limit = 30s })) << f.address;
}

}
}
