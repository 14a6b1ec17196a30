// The packaging type a package records beside the program.
#include "test_support.h"
#include "update/packaging.h"

#include <gtest/gtest.h>

namespace valdora::update {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::write_file;

// The path handed over is that of the program, and the recorded type is looked up from there in
// the neighbouring `share/valdora` folder.
TEST(Packaging, TheRecordedTypeOrNone)
{
    struct Case {
        char const* content; // nullptr: no file
        char const* type;
    };
    // An accepted type here is 1 to 16 lowercase letters with at most one newline after it: the 16
    // letters up to `p` pass, the 17 up to `q` do not. Anything else gives the same empty text as
    // a missing file.
    Case const cases[] = {
        { "deb\n", "deb" },
        { "run", "run" },
        { nullptr, "" },
        { "", "" },
        { "\n", "" },
        { "deb\n\n", "" },
        { "Deb\n", "" },
        { "deb run\n", "" },
        { "../etc\n", "" },
        { "abcdefghijklmnopq\n", "" },
        { "abcdefghijklmnop\n", "abcdefghijklmnop" },
    };
    for (auto const& c : cases) {
        // A new prefix for each case, so that the `nullptr` case cannot find a file an earlier one
        // wrote.
        TemporaryFolder prefix;
        fs::create_directories(prefix.path() / "bin");
        fs::create_directories(prefix.path() / "share/valdora");
        if (c.content)
            write_file(prefix.path() / "share/valdora/packaging-type", c.content);
        EXPECT_EQ(packaging_type_of(prefix.path() / "bin/valdora"), c.type) << (c.content ? c.content : "(no file)");
    }
}

TEST(Packaging, AFolderInPlaceOfTheFileIsNone)
{
    TemporaryFolder prefix;
    fs::create_directories(prefix.path() / "games");
    fs::create_directories(prefix.path() / "share/valdora/packaging-type");
    EXPECT_EQ(packaging_type_of(prefix.path() / "games/valdora"), "");
}

}
}
