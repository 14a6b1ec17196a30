#include "assets/asset_store.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace valdora::assets::tests {

// Packed from tests/fixture by the same build step as the launcher store.
Store const& fixture_store();

namespace {

namespace fs = std::filesystem;

using valdora::test_support::read_file;

// Key -> bytes of every regular file below `root`, read now from disk.
std::map<std::string, std::string> files_below(fs::path const& root)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files["/" + entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
    }
    return files;
}

std::string fixture_file(std::string const& relative_path)
{
    return read_file(fs::path(VALDORA_ASSETS_FIXTURE_DIR) / relative_path);
}

TEST(AssetStore, FixtureHoldsEveryFileWithItsExactBytes)
{
    auto const& store = fixture_store();
    auto const files = files_below(VALDORA_ASSETS_FIXTURE_DIR);
    ASSERT_EQ(store.size(), files.size());
    for (auto const& [key, bytes] : files) {
        auto const stored = store.lookup(key);
        ASSERT_TRUE(stored.has_value()) << key;
        // Compared as a flag: a byte dump of a differing picture helps no one.
        EXPECT_TRUE(*stored == bytes) << key << ": stored " << stored->size() << " bytes, file " << bytes.size();
    }
}

TEST(AssetStore, KeysAreSortedAndLookupIsExact)
{
    auto const& store = fixture_store();
    auto const assets = store.assets();
    EXPECT_TRUE(std::is_sorted(assets.begin(), assets.end(), [](auto const& a, auto const& b) { return a.key < b.key; }));
    for (auto const& asset : assets)
        EXPECT_EQ(store.find(asset.key), &asset) << asset.key;

    // Only the exact key: no fallbacks, no missing or doubled slash, no case folding.
    for (char const* near_miss : { "", "/", "index.html", "//index.html", "/INDEX.HTML", "/about", "/help", "/help/",
             "/index.html/" }) {
        EXPECT_FALSE(store.lookup(near_miss).has_value()) << near_miss;
    }
    EXPECT_FALSE(store.lookup(std::string_view("/index.html\0", 12)).has_value());
}

TEST(AssetStore, ServeFollowsTheFallbackOrder)
{
    struct Case {
        char const* path;
        char const* served_file;
    };
    Case const cases[] = {
        { "", "index.html" },
        { "/", "index.html" },
        { "/index.html", "index.html" },
        { "index.html", "index.html" },
        { "/launcher.css", "launcher.css" },
        { "/assets/dot.png", "assets/dot.png" },
        { "/about", "about.html" },
        { "/help", "help/index.html" },
        { "/help/index", "help/index.html" },
        { "/guide", "guide.html" },  // ".html" before the folder's index
        { "/guide/", "index.html" },  // "/guide/" + "/index.html" is no key
        { "/notes", "notes" },        // the path itself before ".html"
        { "/notes.html", "notes.html" },
        { "/assets/missing.webp", "index.html" },
        { "/nowhere/at/all", "index.html" },
        { "//launcher.css", "index.html" },
    };
    for (auto const& [path, served_file] : cases) {
        auto const served = fixture_store().serve(path);
        EXPECT_EQ(served.bytes, fixture_file(served_file)) << path;
    }
}

TEST(AssetStore, ServedMediaTypeFitsTheFileServed)
{
    auto const& store = fixture_store();
    EXPECT_EQ(store.serve("").media_type, "text/html; charset=utf-8");
    EXPECT_EQ(store.serve("/launcher.css").media_type, "text/css; charset=utf-8");
    EXPECT_EQ(store.serve("/assets/dot.png").media_type, "image/png");
    EXPECT_EQ(store.serve("/assets/all-bytes.bin").media_type, "application/octet-stream");
    // A missing picture is answered with the page, labelled as the page.
    EXPECT_EQ(store.serve("/assets/missing.png").media_type, "text/html; charset=utf-8");
}

TEST(AssetStore, DataThatDoesNotDecompressToItsRecordedSizeIsNotServed)
{
    auto const& original = *fixture_store().find("/index.html");
    auto const size = original.original_size;

    // A single-slot table sends every key to the one asset.
    static constexpr std::uint32_t one_slot[] = { 1 };
    struct Case {
        char const* label;
        std::string_view compressed;
        std::size_t recorded_size;
    };
    std::string const garbage(64, '\xa5');
    Case const cases[] = {
        { "stream longer than recorded", original.compressed, size - 1 },
        { "stream shorter than recorded", original.compressed, size + 1 },
        { "truncated stream", original.compressed.substr(0, original.compressed.size() / 2), size },
        { "not brotli", garbage, size },
        { "empty data", {}, size },
    };
    for (auto const& [label, compressed, recorded_size] : cases) {
        Asset const damaged[] = { { "/index.html", original.media_type, compressed, recorded_size } };
        Store const store { damaged, one_slot, 0 };
        EXPECT_FALSE(store.lookup("/index.html").has_value()) << label;
        auto const served = store.serve("/");
        EXPECT_TRUE(served.bytes.empty()) << label;
        EXPECT_TRUE(served.media_type.empty()) << label;
    }
}

TEST(AssetStore, EmptyStoreFindsNothing)
{
    Store const empty { {}, {}, 0 };
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.lookup("/index.html").has_value());
    auto const served = empty.serve("");
    EXPECT_TRUE(served.bytes.empty());
    EXPECT_TRUE(served.media_type.empty());
}

// The program's own store against the page folder as it is now: a stale
// build or a file the packer skipped shows up here.
TEST(LauncherStore, HoldsEveryFileOfThePageFolder)
{
    auto const files = files_below(VALDORA_UI_DIR);
    ASSERT_EQ(launcher_store().size(), files.size());
    for (auto const& [key, bytes] : files) {
        auto const stored = lookup(key);
        ASSERT_TRUE(stored.has_value()) << key;
        // Compared as a flag: a byte dump of a differing picture helps no one.
        EXPECT_TRUE(*stored == bytes) << key << ": stored " << stored->size() << " bytes, file " << bytes.size();
    }
    if (files.contains("/index.html")) {
        EXPECT_EQ(serve("/assets/no-such-picture.webp").bytes, files.at("/index.html"));
    }
}

}

}
