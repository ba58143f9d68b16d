#include "gui/graphtools/CoordinatesToolSupport.h"
#include "gui/graphtools/GraphToolDataSupport.h"

#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"

#include "base/support/EventLoopHelpers.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CoordinatesToolThreads : public GraphToolDataTest {
protected:
    void Move(QPointF scene) {
        QWidget *viewport = plot->view.viewport();
        const QPoint at = plot->view.mapFromScene(scene);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    // Until no renderer aggregator waits for a search.
    bool SearchesSettled(ZTwoDimensionDataRender *renderer) {
        ZTwoDimensionDataRenderAggregator *aggregator = renderer->GetDataRenderAggregator();
        return ProcessEventsUntil([&] { return !aggregator || aggregator->GetOutstandingNearestPoints() == 0; }, 30000);
    }
};

} // namespace

// 500 drag steps over 10^5 points with the bundle's search thread answering: answers arrive on
// the GUI thread only; a release while a search runs ends the drag, and what arrives later changes
// nothing; a tool deleted with searches in flight is withdrawn and never called.
TEST_F(CoordinatesToolThreads, DragReleaseAndDeleteWhileSearching) {
    const int n = 100000;
    QVector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 10.0 * i / n;
        y[i] = 5 + 4 * std::sin(i * 0.0007);
    }
    ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));

    auto *tool = new RecordingCoordinatesTool(plot->Area(), plot->plotArea, nullptr, 0);
    ZSmartToolBox *target = tool->GetAnnotation()->GetMainBox();
    const QPointF from = target->mapToScene(target->rect().center());
    QWidget *viewport = plot->view.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(from));
    QPointF at = from;
    for (int step = 1; step <= 500; ++step) {
        at = from + QPointF(0.9 * step, 0.35 * step * std::sin(step * 0.05));
        Move(at);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(tool->GetRequestCount(), 500);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(at));
    EXPECT_FALSE(tool->IsTracking());
    const bool associated = tool->IsAssociatedWithData();
    const int index = tool->GetDataIndex();
    const QRectF placed = target->geometry();
    const int lateBefore = tool->lateAnswers;
    ASSERT_TRUE(SearchesSettled(renderer));
    ProcessPostedEvents(); // no search runs: what the search thread posted is queued here
    EXPECT_GT(tool->answers, 0);
    EXPECT_EQ(tool->foreignAnswers, 0) << "answers come on the GUI thread";
    EXPECT_EQ(tool->IsAssociatedWithData(), associated) << (tool->lateAnswers - lateBefore) << " late answers";
    EXPECT_EQ(tool->GetDataIndex(), index);
    EXPECT_EQ(target->geometry(), placed);
    EXPECT_EQ(tool->GetArrow(), nullptr);

    // A second tool deleted mid-drag, searches in flight.
    auto *doomed = new RecordingCoordinatesTool(plot->Area(), plot->plotArea, nullptr, 1);
    ZSmartToolBox *doomedTarget = doomed->GetAnnotation()->GetMainBox();
    const QPointF start = doomedTarget->mapToScene(doomedTarget->rect().center());
    QTest::mousePress(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(start));
    for (int step = 1; step <= 20; ++step)
        Move(start + QPointF(step, step));
    ZRenderSetAggregator *aggregator = plot->plotArea->GetRenderSetAggregator();
    ASSERT_NE(aggregator, nullptr);
    EXPECT_EQ(aggregator->GetRequester(), doomed);
    delete doomed;
    EXPECT_EQ(aggregator->GetRequester(), nullptr) << "withdrawn";
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(start + QPointF(20, 20)));
    ASSERT_TRUE(SearchesSettled(renderer));
    ProcessPostedEvents(); // no search runs: what the search thread posted is queued here
    EXPECT_EQ(tool->foreignAnswers, 0);
}
