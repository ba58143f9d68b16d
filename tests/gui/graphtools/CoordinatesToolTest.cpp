#include "gui/graphtools/CoordinatesToolSupport.h"
#include "gui/graphtools/GraphToolDataSupport.h"

#include "gui/graphtools/ZSmartToolLine.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"

#include <QDomDocument>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <limits>

namespace {

class CoordinatesToolTest : public GraphToolDataTest {
protected:
    RecordingCoordinatesTool *MakeTool(int sequence = 0) {
        return new RecordingCoordinatesTool(plot->Area(), plot->plotArea, nullptr, sequence);  // the data area's
    }
    static ZSmartToolBox *Target(ZCoordinatesTool *tool) { return tool->GetAnnotation()->GetMainBox(); }
    static ZSmartToolBox *Label(ZCoordinatesTool *tool) { return tool->GetAnnotation()->GetAnchorBox(); }
    static QPointF Centre(QGraphicsWidget *item) { return item->geometry().center(); }

    QPoint View(QPointF scene) const { return plot->view.mapFromScene(scene); }
    void Press(QPointF scene) { QTest::mousePress(plot->view.viewport(), Qt::LeftButton, {}, View(scene)); }
    void Release(QPointF scene) { QTest::mouseRelease(plot->view.viewport(), Qt::LeftButton, {}, View(scene)); }
    void Move(QPointF scene) {
        QWidget *viewport = plot->view.viewport();
        const QPoint at = View(scene);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    // A drag of the target, grabbed at offset from its top-left, each step waiting for its answer.
    // Without release the mouse stays held at the end; the end point is returned.
    QPointF DragTarget(RecordingCoordinatesTool *tool, QPointF offset, QPointF delta, bool release = true,
                       int steps = 3) {
        ZSmartToolBox *target = Target(tool);
        const QPointF from = target->mapToScene(offset);
        Press(from);
        for (int i = 1; i <= steps; ++i) {
            const int asked = tool->GetRequestCount();
            const int answered = tool->answers;
            Move(from + delta * (double(i) / steps));
            if (tool->GetRequestCount() > asked) {
                EXPECT_TRUE(ProcessEventsUntil([&] { return tool->answers > answered; }));
            }
        }
        if (release)
            Release(from + delta);
        return from + delta;
    }
    // An answer naming the point at index of the renderer's bundle.
    // A value the axis maps exactly onto the pixel.
    static double ValueAtPixel(ZLinearAxis *axis, double pixel) {
        double v = axis->PixelToValue(pixel);
        const double inf = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 200 && axis->ValueToPixel(v) != pixel; ++i)
            v = std::nextafter(v, (axis->ValueToPixel(v) < pixel) == axis->IsHorizontal() ? inf : -inf);
        EXPECT_EQ(axis->ValueToPixel(v), pixel);
        return v;
    }
    static ZData::ZFindNearestPointEventArgs Answer(ZTwoDimensionDataRender *renderer, int index) {
        ZDataValue x, y;
        renderer->GetDataBundle()->GetDataPoint(unsigned(index), x, y);
        return ZData::ZFindNearestPointEventArgs(index, x.GetNumber(), y.GetNumber(), true, false, x.GetNumber(),
                                                 y.GetNumber(), 0, 0, false, false);
    }
};

} // namespace

// Seeded random runs: the target dragged by mouse snaps, on release, onto the point numpy finds
// nearest in pixels to the rounded search pixel (the bundle's search is euclidean; its reach is
// the |dx| + |dy| the aggregator reports), centred on its pixel, and takes the renderer's colour.
TEST_F(CoordinatesToolTest, SnapsOntoTheNearestPointAsNumpyFindsIt) {
    QRandomGenerator random(9511);
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    const QVector<double> x = RandomValues(random, 150, 0.2, 9.8), y = RandomValues(random, 150, 0.2, 9.8);
    ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
    ASSERT_NE(renderer, nullptr);
    renderer->SetBaseColor(QColor(200, 30, 40));
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        RecordingCoordinatesTool *tool = MakeTool(trial);
        const QSizeF area = plot->Area()->size();
        const QPointF goal(std::round(Uniform(random, 60, area.width() - 60)),
                           std::round(Uniform(random, 60, area.height() - 60)));
        const QPointF offset(10, 10);
        const QPointF delta = goal - (Target(tool)->pos() + offset);
        const QPointF end = DragTarget(tool, offset, delta, false);
        ASSERT_GT(tool->answers, 0);
        // The last search started from the target's centre where the drag ended.
        const QPointF searched = Target(tool)->mapToScene(Target(tool)->rect().center());
        Release(end);
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import json, math, sys, numpy as np
ax = json.loads(sys.argv[1]); ay = json.loads(sys.argv[2]); sx, sy, ox, oy = json.loads(sys.argv[3])
x = np.fromfile(sys.argv[4], '<f8'); y = np.fromfile(sys.argv[5], '<f8')
px = np.array([xpix(ax, v) for v in x]); py = np.array([ypix(ay, v) for v in y])
qx, qy = math.floor(sx + 0.5) - ox, math.floor(sy + 0.5) - oy
i = int(np.argmin((px - qx) ** 2 + (py - qy) ** 2))
l1 = abs(px[i] - qx) + abs(py[i] - qy)
print(i, repr(float(l1)), repr(float(px[i])), repr(float(py[i])))
)"),
                              &out,
                              {AxisJson(plot->X()), AxisJson(plot->Y()),
                               QStringLiteral("[%1,%2,%3,%4]")
                                   .arg(searched.x(), 0, 'g', 17)
                                   .arg(searched.y(), 0, 'g', 17)
                                   .arg(renderer->scenePos().x(), 0, 'g', 17)
                                   .arg(renderer->scenePos().y(), 0, 'g', 17),
                               WriteDoubles(QStringLiteral("x%1").arg(trial), x),
                               WriteDoubles(QStringLiteral("y%1").arg(trial), y)}))
            << out.constData();
        const QList<QByteArray> e = out.trimmed().split(' ');
        ASSERT_EQ(e.size(), 4);
        if (int(e[1].toDouble()) >= 100) {
            EXPECT_FALSE(tool->IsAssociatedWithData()) << "out of reach";
            delete tool;
            continue;
        }
        ASSERT_TRUE(tool->IsAssociatedWithData());
        EXPECT_EQ(tool->GetDataIndex(), e[0].toInt());
        EXPECT_EQ(tool->GetPoint(), QPointF(x[e[0].toInt()], y[e[0].toInt()]));
        EXPECT_NEAR(Centre(Target(tool)).x(), e[2].toDouble(), 1e-6);
        EXPECT_NEAR(Centre(Target(tool)).y(), e[3].toDouble(), 1e-6);
        EXPECT_EQ(tool->GetCurrentColor(), renderer->GetBaseColor());
        EXPECT_EQ(Target(tool)->mActiveBorderColor, renderer->GetBaseColor());
        EXPECT_EQ(tool->GetAssociatedRendererId(), renderer->GetUniqueID().GetUuid());
        EXPECT_EQ(tool->GetArrow(), nullptr) << "the snap takes the arrow away";
        EXPECT_FALSE(tool->IsTracking());
        delete tool;
    }
}

// The arrow for every distance in reach follows Python's formulas; the snap distance itself is out
// of reach and dissolves the association; pixels round half up; stray answers change nothing.
TEST_F(CoordinatesToolTest, ArrowReachAndIgnoredAnswers) {
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    // Points whose pixels are exactly (40.5, 30.5) and (60.5, 120.5).
    const double x1 = ValueAtPixel(plot->X(), 40.5), y1 = ValueAtPixel(plot->Y(), 30.5);
    const double x2 = ValueAtPixel(plot->X(), 60.5), y2 = ValueAtPixel(plot->Y(), 120.5);
    ZTwoDimensionDataRender *renderer = AddRenderer({x1, x2}, {y1, y2});
    renderer->SetBaseColor(QColor(0, 128, 255));
    RecordingCoordinatesTool *tool = MakeTool();
    QPointF press;
    tool->OnCoordinatesToolPressed(press);
    ASSERT_TRUE(tool->IsTracking());

    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import math
for d in range(100):
    c = 1 - d / 100
    print(int(6 * c + 2), int(40 * c + 80), math.floor(17 * c + 0.5) + 18)
)",
                          &out));
    const QList<QByteArray> rows = out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 100);
    for (int d = 0; d < 100; ++d) {
        SCOPED_TRACE(d);
        tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, d % 2), d);
        ASSERT_NE(tool->GetArrow(), nullptr);
        const QList<QByteArray> e = rows[d].split(' ');
        ZSmartToolLine *line = tool->GetArrow()->GetLine();
        ZSmartToolBox *head = tool->GetArrow()->GetAnchorBox();
        EXPECT_EQ(line->mFocusedLineWidth, e[0].toInt());
        EXPECT_EQ(line->mUnfocusedLineWidth, e[0].toInt());
        EXPECT_EQ(line->mFocusedOpacity, e[1].toInt());
        EXPECT_EQ(head->mNotFocusedOpacity, e[1].toInt());
        EXPECT_EQ(head->size(), QSizeF(e[2].toInt(), e[2].toInt()));
        EXPECT_TRUE(tool->IsAssociatedWithData());
        EXPECT_EQ(tool->GetDataIndex(), d % 2);
        EXPECT_EQ(tool->GetCurrentColor(), QColor(0, 128, 255));
    }
    // Stray answers: a negative distance, an index beyond the data.
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 0), -3);
    EXPECT_EQ(tool->GetDataIndex(), 1);
    ZData::ZFindNearestPointEventArgs beyond(7, 1, 1, true, false, 1, 1, 0, 0, false, false);
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, beyond, 5);
    EXPECT_EQ(tool->GetDataIndex(), 1);
    // The target's top-left on the answer's pixel, halves taken upwards (40.5 to 41, 120.5 to
    // 121): nothing changes, not even the arrow. A pixel short of it is no match.
    struct Standing {
        QPointF topLeft;
        int index;
        bool matches;
    };
    const Standing standings[] = {{{41, 31}, 0, true}, {{61, 121}, 1, true}, {{40, 31}, 0, false},
                                  {{61, 120}, 1, false}};
    for (const Standing &c : standings) {
        SCOPED_TRACE(testing::Message() << c.topLeft.x() << "," << c.topLeft.y());
        Target(tool)->setPos(200, 200);
        tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 1 - c.index), 99);
        Target(tool)->setPos(c.topLeft);
        tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, c.index), 0);
        EXPECT_EQ(tool->GetDataIndex(), c.matches ? 1 - c.index : c.index);
        EXPECT_EQ(tool->GetArrow()->GetLine()->mFocusedLineWidth, c.matches ? 2 : 8);
    }

    // At the snap distance: out of reach.
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 0), 100);
    EXPECT_EQ(tool->GetArrow(), nullptr);
    EXPECT_FALSE(tool->IsAssociatedWithData());
    EXPECT_EQ(Target(tool)->mActiveBorderColor, QColor(Qt::black));
    EXPECT_EQ(Target(tool)->mInactiveBorderColor, QColor(Qt::gray));
    EXPECT_EQ(tool->GetDataToken(), ZDataToken::EMPTY_TOKEN);
    EXPECT_FALSE(tool->IsSubscribedTo(renderer->GetDataBundle()->InputDataSetDeleted));

    // A click (release where pressed) ends tracking too: a late answer does not associate.
    const QPointF at = Target(tool)->mapToScene(Target(tool)->rect().center());
    Press(at);
    EXPECT_TRUE(tool->IsTracking());
    Release(at);
    EXPECT_FALSE(tool->IsTracking());
    EXPECT_EQ(Undo()->count(), 0) << "a click pushes nothing";
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 0), 10);
    EXPECT_FALSE(tool->IsAssociatedWithData());
    EXPECT_EQ(tool->GetArrow(), nullptr);
}

// Undo through the process-wide stack: the snap command snaps once at the push, undo restores
// the press geometry and text, redo replays without a new search; a release without data
// centres the target on the release point; two drags are two commands.
TEST_F(CoordinatesToolTest, UndoAndRedoOfReleases) {
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    RecordingCoordinatesTool *free = MakeTool(0);
    ZSmartToolBox *target = Target(free);
    // No data at all: grabbed off its centre, the target ends centred where the mouse let go.
    const QPointF grab(3, 4);
    const CoordinatesToolWrapper start = free->GetCurrentGeometry();
    const QPointF end = DragTarget(free, grab, QPointF(70, 50));
    // Where the release landed, in the data area, after the view's whole pixels.
    const QPointF release = plot->Area()->mapFromScene(plot->view.mapToScene(View(end)));
    ASSERT_EQ(Undo()->count(), 1);
    EXPECT_EQ(Undo()->text(0), QStringLiteral("ZCoordinatesToolTextProvider Tool moved by mouse"));
    EXPECT_EQ(Centre(target), release);
    Undo()->undo();
    EXPECT_EQ(target->geometry(), start.mBoxRect);
    // The read-out written afterwards may resize the label; it stays where it was.
    EXPECT_EQ(Label(free)->pos(), start.mAnchorRect.topLeft());
    Undo()->redo();
    EXPECT_EQ(Centre(target), release);
    DragTarget(free, grab, QPointF(-20, 15));
    EXPECT_EQ(Undo()->count(), 2) << "each drag its own command";
    EXPECT_EQ(Undo()->text(1), QStringLiteral("ZCoordinatesToolTextProvider Tool moved by mouse"));
    delete free;
    Undo()->clear();

    // With data in reach.
    ASSERT_NE(AddRenderer({2, 5, 8}, {3, 7, 4}), nullptr);
    RecordingCoordinatesTool *tool = MakeTool(1);
    target = Target(tool);
    const QPointF pointPixel(plot->X()->ValueToPixel(5), plot->Y()->ValueToPixel(7));
    Label(tool)->UpdateTextAndResizeBoxToText(QStringLiteral("before"), QFont());
    const CoordinatesToolWrapper pressed = tool->GetCurrentGeometry();
    const QPointF held = DragTarget(tool, QPointF(10, 10), pointPixel + QPointF(12, -9) - Centre(target), false);
    const QString textAtPush = tool->LabelText();
    Release(held);
    ASSERT_TRUE(tool->IsAssociatedWithData());
    ASSERT_EQ(tool->GetDataIndex(), 1);
    ASSERT_EQ(Undo()->count(), 1);
    EXPECT_NEAR(Centre(target).x(), pointPixel.x(), 1e-9);
    EXPECT_NEAR(Centre(target).y(), pointPixel.y(), 1e-9);
    EXPECT_EQ(tool->GetPressText(), QStringLiteral("before"));
    const QRectF snapped = target->geometry();

    Undo()->undo();
    EXPECT_EQ(target->geometry(), pressed.mBoxRect);
    EXPECT_EQ(Label(tool)->geometry(), pressed.mAnchorRect) << "the restored read-out is not rewritten";
    EXPECT_EQ(tool->GetAnnotation()->GetLine()->mAnchorPoint, pressed.mLineAnchorPoint);
    EXPECT_EQ(tool->GetAnnotation()->GetLine()->mBoxPoint, pressed.mLineBoxPoint);
    ASSERT_FALSE(tool->restored.isEmpty());
    EXPECT_EQ(tool->restored.last(), QStringLiteral("before"));

    const int requests = tool->GetRequestCount();
    Undo()->redo();
    EXPECT_EQ(target->geometry(), snapped);
    EXPECT_EQ(tool->GetRequestCount(), requests) << "redo replays, it does not search";
    EXPECT_EQ(tool->restored.last(), textAtPush) << "the read-out the snap replaced";
    EXPECT_TRUE(tool->IsAssociatedWithData()) << "undo and redo move only the parts";
}

// Stepping along the data and following it: without a bundle nothing happens; beyond the data the
// target goes to the last point; a point that reads as NaN is not stepped onto and takes the arrow.
TEST_F(CoordinatesToolTest, StepsAndFollowsTheData) {
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ZTwoDimensionDataRender *renderer = AddRenderer({1, 2, 3, 4}, {2, nan, 6, 8});
    RecordingCoordinatesTool *tool = MakeTool();
    ZSmartToolBox *target = Target(tool);
    const QRectF start = target->geometry();
    tool->StepUpOrDown(2);
    tool->UpdatePrimaryCursorDataChanged();
    EXPECT_EQ(target->geometry(), start) << "no bundle";

    QPointF press;
    tool->OnCoordinatesToolPressed(press);
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 0), 20);
    ASSERT_EQ(tool->GetBundle(), renderer->GetDataBundle());
    tool->StepUpOrDown(99);
    EXPECT_EQ(tool->GetDataIndex(), 3);
    EXPECT_NEAR(Centre(target).x(), plot->X()->ValueToPixel(4), 1e-9);
    EXPECT_NEAR(Centre(target).y(), plot->Y()->ValueToPixel(8), 1e-9);
    const QRectF last = target->geometry();
    tool->StepUpOrDown(1);
    EXPECT_EQ(tool->GetDataIndex(), 3) << "a NaN point is not stepped onto";
    EXPECT_EQ(target->geometry(), last);
    tool->StepUpOrDown(0);
    EXPECT_NEAR(Centre(target).x(), plot->X()->ValueToPixel(1), 1e-9);

    // Standing on the NaN point, as a document may reopen it.
    QDomDocument document;
    QDomElement e = document.createElement(QStringLiteral("Tool"));
    tool->SaveAttributes(e);
    e.setAttribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint"), 1);
    tool->RestoreAttributes(e);
    ASSERT_EQ(tool->GetDataIndex(), 1);
    ASSERT_NE(tool->GetArrow(), nullptr);
    const QRectF before = target->geometry();
    tool->UpdatePrimaryCursorDataChanged();
    EXPECT_EQ(tool->GetArrow(), nullptr) << "an unreadable point takes the arrow";
    EXPECT_EQ(target->geometry(), before);
    tool->StepUpOrDown(2);
    tool->UpdatePrimaryCursorDataChanged();
    EXPECT_EQ(tool->GetPoint(), QPointF(3, 6));
}

// Saved and reopened: a free tool writes none of the association; an associated one names its
// renderer on its own element with an empty marker child and reopens subscribed to the bundle;
// an identifier that is no UUID or names no renderer, or an index beyond the data, opens free.
TEST_F(CoordinatesToolTest, XmlRoundTripAndBadAttributes) {
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    ZTwoDimensionDataRender *renderer = AddRenderer({1, 2, 3}, {4, 5, 6});
    QDomDocument document;
    RecordingCoordinatesTool *tool = MakeTool();
    QDomElement free = document.createElement(QStringLiteral("Free"));
    tool->SaveAttributes(free);
    EXPECT_FALSE(free.hasAttribute(QStringLiteral("ZTDDRUniqueId")));
    EXPECT_FALSE(free.hasAttribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint")));
    EXPECT_TRUE(free.firstChildElement(QStringLiteral("CoordinatesToolBoxAssociatedBundle")).isNull());
    EXPECT_EQ(free.attribute(QStringLiteral("CoordinatesToolAssociatedWithData")), QStringLiteral("FALSE"));

    QPointF press;
    tool->OnCoordinatesToolPressed(press);
    tool->ZRenderSetAggregatorFindNearestPointCompleted(nullptr, renderer, Answer(renderer, 2), 30);
    ASSERT_TRUE(tool->IsAssociatedWithData());
    QDomElement saved = document.createElement(QStringLiteral("Tool"));
    tool->SaveAttributes(saved);
    EXPECT_EQ(saved.attribute(QStringLiteral("ZTDDRUniqueId")), renderer->GetUniqueID().GetUuid().toString());
    EXPECT_EQ(saved.attribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint")), QStringLiteral("2"));
    const QDomElement marker = saved.firstChildElement(QStringLiteral("CoordinatesToolBoxAssociatedBundle"));
    ASSERT_FALSE(marker.isNull());
    EXPECT_FALSE(marker.hasChildNodes());
    EXPECT_EQ(marker.attributes().count(), 0);

    RecordingCoordinatesTool *reopened = MakeTool(1);
    reopened->RestoreAttributes(saved);
    EXPECT_TRUE(reopened->IsAssociatedWithData());
    EXPECT_EQ(reopened->GetDataIndex(), 2);
    EXPECT_EQ(reopened->GetBundle(), renderer->GetDataBundle());
    EXPECT_TRUE(reopened->IsSubscribedTo(renderer->GetDataBundle()->InputDataSetDeleted));

    struct Case {
        const char *name;
        QString id;
        QString index;
        bool associated;
        int dataIndex;
    };
    const QString good = renderer->GetUniqueID().GetUuid().toString();
    const Case cases[] = {{"not a uuid", QStringLiteral("renderer-7"), QStringLiteral("1"), false, 0},
                          {"no such renderer", QUuid::createUuid().toString(), QStringLiteral("1"), false, 0},
                          {"index beyond", good, QStringLiteral("3"), true, 0},
                          {"negative index", good, QStringLiteral("-4"), true, 0},
                          {"index not a number", good, QStringLiteral("two"), true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomElement e = saved.cloneNode(true).toElement();
        e.setAttribute(QStringLiteral("ZTDDRUniqueId"), c.id);
        e.setAttribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint"), c.index);
        RecordingCoordinatesTool *opened = MakeTool(2);
        opened->RestoreAttributes(e);
        EXPECT_EQ(opened->IsAssociatedWithData(), c.associated);
        EXPECT_EQ(opened->GetDataIndex(), c.dataIndex);
        EXPECT_EQ(opened->IsSubscribedTo(renderer->GetDataBundle()->InputDataSetDeleted), c.associated);
        delete opened;
    }
}
