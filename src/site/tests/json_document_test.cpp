/*
 * Checks which texts read_json_document accepts as one JSON value, and how an accepted value is
 * written out again. A parameterised table covers white space, stray bytes, bad strings, numbers
 * and depth, while two single tests cover brackets inside strings and the rewritten form.
 * nested_arrays supplies both sides of the depth limit: 127 levels are read, 128 are refused.
 */
#include "site/json_document.h"

#include <gtest/gtest.h>

#include <string>

using valdora::site::read_json_document;

namespace {

std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

struct Body {
    char const* label;
    std::string text;
    bool readable;
};

class JsonDocumentBody : public ::testing::TestWithParam<Body> { };

TEST_P(JsonDocumentBody, IsReadableExactlyWhenOneJsonValue)
{
    EXPECT_EQ(read_json_document(GetParam().text).has_value(), GetParam().readable) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Bodies, JsonDocumentBody, ::testing::Values(
    Body { "white space around a value", " \t\r\n{\"a\":1}\r\n\t ", true },
    Body { "form feed is not JSON white space", "\f{}", false },
    Body { "byte-order mark", "\xEF\xBB\xBF{}", false },
    Body { "trailing text", "{} x", false },
    Body { "a second value", "{}{}", false },
    Body { "empty body", "", false },
    Body { "HTML", "<!doctype html><html></html>", false },
    Body { "invalid UTF-8 in a string", "[\"\xC3\x28\"]", false },
    Body { "lone surrogate escape", "[\"\\ud800\"]", false },
    Body { "number out of double range", "1e400", false },
    Body { "127 levels", nested_arrays(127), true },
    Body { "128 levels", nested_arrays(128), false }
), [](auto const& test) { return "case" + std::to_string(test.index); });

TEST(JsonDocument, DepthCountsOnlyStructureNotBracketsInStrings)
{
    std::string deep = nested_arrays(127);
    // Position 127 lies between the last opening and the first closing bracket, so the string
    // becomes the innermost element. Its escaped quote must not be taken for the end of the
    // string.
    deep.insert(127, R"("[[[{{{\"[[[")");
    EXPECT_TRUE(read_json_document(deep).has_value());

    std::string objects_and_arrays;
    for (int i = 0; i < 63; ++i)
        objects_and_arrays += "{\"k\":[";
    // Each of the 63 rounds opens an object and an array, 126 levels together; this innermost
    // object makes 127.
    objects_and_arrays += "{}";
    for (int i = 0; i < 63; ++i)
        objects_and_arrays += "]}";
    EXPECT_TRUE(read_json_document(objects_and_arrays).has_value()); // 127 levels
    EXPECT_FALSE(read_json_document("[" + objects_and_arrays + "]").has_value()); // 128 levels
}

TEST(JsonDocument, IsWrittenAnewSortedWithLastDuplicateAndExactIntegers)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; 2^64 fits no 64-bit integer and
    // comes back as a double.
    auto value = read_json_document(
        R"({"zeta":1,"alpha":{"b":1,"a":2},"alpha2":"x","zeta":2,)"
        R"("big":9007199254740993,"max":18446744073709551615,"min":-9223372036854775808,"huge":18446744073709551616})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(),
        R"({"alpha":{"a":2,"b":1},"alpha2":"x","big":9007199254740993,"huge":1.8446744073709552e+19,)"
        R"("max":18446744073709551615,"min":-9223372036854775808,"zeta":2})");
}

}
