// The graph's boxes placed where they cover nothing: a read-out copied for another run beside the
// first is moved off it and off the curve; one the user dropped is never moved, and the
// program's own box gives way to it.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolOwner.h"

using namespace CoordinatesToolTesting;

namespace {

class BoxPlacementOnGraph : public CoordinatesToolFixture {
protected:
    SpecCoordinatesTool *AddReadout() {
        mGraph->AddTool(SmartTool::Coordinates, mGraph->GetPlotArea(), nullptr);
        auto *tool = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
        EXPECT_NE(tool, nullptr);
        return tool;
    }
    static QRectF SceneRect(QGraphicsWidget *item) { return item->mapRectToScene(item->rect()); }
    // Whether the rectangle covers a point of the curve, as the axes put the points.
    bool CoversCurve(const QRectF &scene, const QVector<double> &x, const QVector<double> &y) const {
        ZDataArea *area = Area();
        for (int i = 0; i < x.size(); ++i) {
            const QPointF at = area->mapToScene(QPointF(mGraph->GetXAxis()->ValueToPixel(x[i]),
                                                        mGraph->GetYAxis()->ValueToPixel(y[i])));
            if (scene.adjusted(-2, -2, 2, 2).contains(at))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(BoxPlacementOnGraph, CopiedReadoutGoesClearAndDroppedOneStays) {
    QVector<double> x, y;
    for (int i = 0; i <= 60; ++i) {
        x << 400 + 5 * i;
        y << 1.5 + std::sin(i * 0.2);
    }
    ASSERT_NE(MakeGraph(1, 0, x, y), nullptr);
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(390, 710));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(0, 3));
    SpecCoordinatesTool *first = AddReadout();
    ASSERT_TRUE(first->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 520));
    ProcessPostedEvents();
    // A new run's tool starts from the first one's wavelength, beside it, as comparison shows them.
    mGraph->CreateCoordinatesTool(mRun.GetDataSetID(), mRun.GetDataSetID(), 1, nullptr, nullptr);
    auto *copy = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
    ASSERT_TRUE(copy && copy != first);
    const auto clear = [&] {
        const QRectF a = SceneRect(first->GetReadoutBox()), b = SceneRect(copy->GetReadoutBox());
        return !a.intersects(b) && !CoversCurve(a, x, y) && !CoversCurve(b, x, y);
    };
    EXPECT_TRUE(ProcessEventsUntil(clear)) << "the copied read-out stays on the first or on the curve";

    // Dropped by the user onto the first read-out: it stays there, whatever asks for placement.
    ZSmartToolBox *box = copy->GetReadoutBox();
    const QPointF from = box->mapToScene(box->rect().center());
    const QPointF to = first->GetReadoutBox()->mapToScene(first->GetReadoutBox()->rect().center());
    QTest::mousePress(mView->viewport(), Qt::LeftButton, Qt::NoModifier, View(from));
    QMouseEvent move(QEvent::MouseMove, View(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mView->viewport(), &move);
    QTest::mouseRelease(mView->viewport(), Qt::LeftButton, Qt::NoModifier, View(to));
    ProcessPostedEvents();
    const QPointF dropped = box->scenePos();
    ASSERT_TRUE(box->mPlacedByUser);
    mGraph->PlaceFitBoxesClear();
    ProcessPostedEvents();
    EXPECT_EQ(box->scenePos(), dropped);
    // The program's box gives way to the user's.
    EXPECT_FALSE(SceneRect(box).intersects(SceneRect(first->GetReadoutBox())));
}
