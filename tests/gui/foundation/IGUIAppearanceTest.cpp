#include "gui/foundation/IGUIAppearance.h"

#include "gui/foundation/FakeAppearance.h"

#include <gtest/gtest.h>

#include <memory>

TEST(IGUIAppearance, RegisteredWhileTheAppearanceExists) {
    EXPECT_EQ(IGUIAppearance::Instance(), nullptr);
    {
        FakeAppearance appearance(1.5);
        EXPECT_EQ(IGUIAppearance::Instance(), &appearance);
        EXPECT_DOUBLE_EQ(IGUIAppearance::Instance()->GetFontScaleFactor(), 1.5);
        EXPECT_STREQ(IGUIAppearance::staticMetaObject.className(), "IGUIAppearance");
        {
            // A second, short-lived object takes over; its end does not leave a dangling pointer.
            FakeAppearance other;
            EXPECT_EQ(IGUIAppearance::Instance(), &other);
        }
        EXPECT_EQ(IGUIAppearance::Instance(), nullptr);
    }
    auto first = std::make_unique<FakeAppearance>();
    auto second = std::make_unique<FakeAppearance>();
    first.reset();  // not the registered one: the registration stays
    EXPECT_EQ(IGUIAppearance::Instance(), second.get());
    second.reset();
    EXPECT_EQ(IGUIAppearance::Instance(), nullptr);
}
