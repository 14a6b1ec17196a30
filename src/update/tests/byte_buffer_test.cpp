// The installer buffer keeps every byte in order while it grows, with or
// without room reserved ahead.
#include "update/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace valdora::update {
namespace {

TEST(ByteBuffer, GrowsAndKeepsEveryByte)
{
    std::string expected;
    for (std::size_t i = 0; i < 5 * 1024 * 1024 + 123; ++i)
        expected += static_cast<char>((i * 31) ^ (i >> 9));
    for (std::size_t reserved : { std::size_t(0), std::size_t(1000), expected.size() }) {
        ByteBuffer buffer;
        ASSERT_TRUE(buffer.reserve(reserved));
        // Uneven pieces, across every growth.
        for (std::size_t at = 0, piece = 1; at < expected.size(); at += piece, piece = piece * 3 % 200'003 + 1)
            ASSERT_TRUE(buffer.append(std::string_view(expected).substr(at, piece)));
        EXPECT_EQ(buffer.size(), expected.size());
        EXPECT_TRUE(buffer.view() == expected) << "reserved " << reserved;

        ByteBuffer moved = std::move(buffer);
        EXPECT_TRUE(moved.view() == expected);
        EXPECT_EQ(buffer.size(), 0u);
    }
    ByteBuffer empty;
    EXPECT_TRUE(empty.view().empty());
}

}
}
