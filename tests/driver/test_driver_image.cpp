#include "driver/DriverImage.h"

#include <gtest/gtest.h>

#include <string>

TEST(DriverImage, FixedFields)
{
    EXPECT_EQ(kDriverImage[0], 0x4C);  // JMP init
    EXPECT_EQ(kDriverImage[3], 0x4C);  // JMP play
    for (int i = 6; i < 24; ++i)
        EXPECT_EQ(kDriverImage[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDriverImage) + 24, 12), "ORBLIK v1.0 ");
    // Both entry points lie inside the image.
    for (int at : {1, 4}) {
        const int target = kDriverImage[at] | kDriverImage[at + 1] << 8;
        EXPECT_GE(target, 0x8024);
        EXPECT_LT(target, 0x8000 + int(kDriverImageSize));
    }
}

TEST(DriverImage, EmptyPatternIsSixtyFourEmptyRows)
{
    const int at = kDriverEmptyPatternPosition - tablesblock::kPosition;
    ASSERT_GE(at, 0);
    ASSERT_LE(at + 129, int(kDriverTablesSize));
    EXPECT_EQ(kDriverTables[at], 64);
    for (int i = 1; i <= 128; ++i)
        EXPECT_EQ(kDriverTables[at + i], 0) << i;
}
