/*
 * Checks how a ZSmartToolLine clips its segment to its parent's area, which defaults it starts
 * with, and that its owner hears of its deletion. The clipping test sets both end points directly
 * and then calls UpdateLinePoints, which works out the visibility and the drawn ends.
 */
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graphtools/GraphToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

class Owner : public ZSmartToolBaseObjectOwner {
public:
    void ObjectIsBeingDeleted(QGraphicsWidget *object) override { gone.append(object); }
    QList<QGraphicsWidget *> gone;
};

} // namespace

// The drawn segment is clipped to the parent's area (400 x 300).
TEST(SmartToolLine, ClippedToTheParentsArea) {
    struct Case {
        const char *name;
        QPointF anchor, box;
        bool shown;
        QPointF start, end;
    };
    // An end outside is pulled to the border where the segment crosses it, so x = -100 becomes 0
    // and y = 500 becomes 300. With both ends outside, the line is hidden even though it crosses
    // the area, and the empty end points go unchecked.
    const Case cases[] = {
        {"both inside", {10, 20}, {300, 250}, true, {10, 20}, {300, 250}},
        {"anchor scrolled out left", {-100, 100}, {100, 100}, true, {0, 100}, {100, 100}},
        {"box out at the bottom", {200, 100}, {200, 500}, true, {200, 100}, {200, 300}},
        {"both out, crossing the area", {-50, 150}, {500, 150}, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolScene scene;
        auto *line = new ZSmartToolLine(scene.container, nullptr);
        line->mAnchorPoint = c.anchor;
        line->mBoxPoint = c.box;
        line->UpdateLinePoints();
        EXPECT_EQ(line->mShow, c.shown);
        EXPECT_EQ(line->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_NEAR(line->GetDrawStart().x(), c.start.x(), 1e-4);
            EXPECT_NEAR(line->GetDrawStart().y(), c.start.y(), 1e-4);
            EXPECT_NEAR(line->GetDrawEnd().x(), c.end.x(), 1e-4);
            EXPECT_NEAR(line->GetDrawEnd().y(), c.end.y(), 1e-4);
        }
    }
}

TEST(SmartToolLine, DefaultsAndOwner) {
    Owner owner;
    auto *line = new ZSmartToolLine(nullptr, &owner);
    EXPECT_EQ(line->mFocusedFillColor, QColor(Qt::black));
    EXPECT_EQ(line->mNotFocusedFillColor, QColor(Qt::darkGray));
    EXPECT_EQ(line->mFocusedOpacity, 255);
    EXPECT_EQ(line->mNotFocusedOpacity, 255);
    EXPECT_EQ(line->mLineStyle, int(Qt::SolidLine));
    EXPECT_EQ(line->acceptedMouseButtons(), Qt::NoButton);
    delete line;
    ASSERT_EQ(owner.gone.size(), 1);
    // The line is already destroyed, so only its address is compared.
    EXPECT_EQ(owner.gone[0], line);
}
