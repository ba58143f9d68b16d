#include "base/numeric/QRectHelper.h"

#include <gtest/gtest.h>

#include <QDebug>

TEST(QRectHelper, PinRectInContainer) {
    const QRectF container(0, 0, 100, 100);
    struct Case {
        QRectF rect, expected;
    };
    const Case cases[] = {
        {{95, 95, 10, 10}, {90, 90, 10, 10}},   {{-10, 10, 200, 50}, {0, 10, 100, 50}},
        {{20, 30, 10, 10}, {20, 30, 10, 10}},   // inside already
        {{-5, -8, 10, 10}, {0, 0, 10, 10}},     // off the top left
        {{50, -20, 10, 300}, {50, 0, 10, 100}}, // taller than the container
        {{90, 10, 30, 10}, {70, 10, 30, 10}},   // over the right edge only
        {{0, 0, 100, 100}, {0, 0, 100, 100}},   // exactly the container
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height());
        const QRectF pinned = QRectHelper::PinRectInContainer(c.rect, container);
        EXPECT_EQ(pinned, c.expected);
        EXPECT_TRUE(container.contains(pinned));
    }
    // A container away from the origin.
    EXPECT_EQ(QRectHelper::PinRectInContainer({0, 0, 10, 10}, {50, 60, 20, 20}), QRectF(50, 60, 10, 10));
    EXPECT_EQ(QRectHelper::PinRectInContainer({75, 85, 10, 10}, {50, 60, 20, 20}), QRectF(60, 70, 10, 10));
}
