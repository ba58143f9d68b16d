/*
 * Checks that ZEventArgs::Empty names the same object at each use.
 */
#include "base/events/ZEventArgs.h"

#include <gtest/gtest.h>

TEST(ZEventArgs, EmptyIsOneSharedObject) {
    const ZEventArgs *first = &ZEventArgs::Empty;
    const ZEventArgs *second = &ZEventArgs::Empty;
    EXPECT_EQ(first, second);
}
