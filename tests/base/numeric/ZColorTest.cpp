/*
 * Checks that a default color reads back as opaque white and that equality covers the whole 32-bit
 * value, alpha included.
 */
#include "base/numeric/ZColor.h"

#include <gtest/gtest.h>

TEST(ZColor, DefaultIsOpaqueWhiteAndValuesCompare) {
    EXPECT_EQ(ZColor().GetValue(), 0xFFFFFFFFu);
    const ZColor translucentRed(0x80FF0000u);
    EXPECT_EQ(translucentRed.GetValue(), 0x80FF0000u);
    EXPECT_EQ(translucentRed, ZColor(0x80FF0000u));
    EXPECT_NE(translucentRed, ZColor(0xFFFF0000u)); // alpha counts
    EXPECT_NE(ZColor(), ZColor(0u));
}
