/*
 * Checks data embedded through HQZ_EMBEDDED: exact bytes and size, 64-byte alignment and a zero
 * byte after the end, also for an empty file.
 */
#include "common/utils/Embedded.h"

#include <gtest/gtest.h>

#include <cstdint>

HQZ_DECLARE_EMBEDDED(testAllBytes);
HQZ_DECLARE_EMBEDDED(testEmpty);

TEST(Embed, BytesArriveUnchangedWithTheirSize)
{
    auto bytes = HQZ_EMBEDDED(testAllBytes);
    ASSERT_EQ(bytes.size(), 1000u);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>((i * 7 + 3) % 256)) << "at " << i;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
    EXPECT_EQ(bytes.data()[bytes.size()], 0) << "a zero byte follows the data";
}

TEST(Embed, EmptyFileHasSizeZero)
{
    auto bytes = HQZ_EMBEDDED(testEmpty);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(bytes.data()[0], 0);
}
