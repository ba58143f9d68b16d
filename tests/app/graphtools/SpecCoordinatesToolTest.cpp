// The spectrum graph's coordinates tool on a line graph: the nearest-wavelength search against a
// numpy model, the editor's validator against Python's re, the editor's keys, snapping by mouse
// drags, the arrow steps and the placement of new tools.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "app/graph/SpecSingleValueRenderer.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QRegExpValidator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace CoordinatesToolTesting;

namespace {

class SpecCoordinatesToolTest : public CoordinatesToolFixture {
protected:
    void Press(QPointF scene) { QTest::mousePress(mView->viewport(), Qt::LeftButton, {}, View(scene)); }
    void Release(QPointF scene) { QTest::mouseRelease(mView->viewport(), Qt::LeftButton, {}, View(scene)); }
    void Move(QPointF scene) {
        QWidget *viewport = mView->viewport();
        const QPoint at = View(scene);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    // Drags the cursor box's centre to a data-area pixel, each step waiting for its search's answer.
    void DragCursorTo(CountingTool *tool, QPointF areaPixel) {
        ZSmartToolBox *cursor = tool->GetCursorBox();
        const QPointF from = cursor->mapToScene(cursor->rect().center());
        const QPointF to = Area()->mapToScene(areaPixel);
        Press(from);
        for (int i = 1; i <= 3; ++i) {
            const int asked = tool->GetRequestCount(), answered = tool->answers;
            Move(from + (to - from) * (i / 3.0));
            if (tool->GetRequestCount() > asked)
                EXPECT_TRUE(ProcessEventsUntil([&] { return tool->answers > answered; }));
        }
        Release(to);
    }
};

} // namespace

// 10,000 seeded rising runs of 1 to 5,000 points with repeated x values, some rising unevenly, and
// wavelengths below, inside and above them: the search answers what numpy.searchsorted gives with
// equal distances going to the higher index; through a real bundle the four points 499-502 with
// 500.5 give 501.
TEST_F(SpecCoordinatesToolTest, NearestIndexMatchesNumpyModel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("runs"));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy as np
rng = np.random.default_rng(9600)
lengths, xs, ws, expected = [], [], [], []
for run in range(10000):
    n = int(np.exp(rng.uniform(0, np.log(5000)))) if run % 10 else int(rng.integers(1, 5001))
    n = max(1, min(n, 5000))
    steps = rng.integers(0, 4, n)                                        # steps of 0 make repeats
    if run % 3 == 0: steps[int(n * 0.9):] *= 1000                        # uneven: guesses from the ends miss
    x = np.cumsum(steps) + int(rng.integers(-50, 50))
    kind = run % 4
    if kind == 0: w = x[0] - rng.integers(1, 20) / 2.0
    elif kind == 1: w = x[-1] + rng.integers(1, 20) / 2.0
    else: w = rng.integers(2 * x[0], 2 * x[-1] + 1) / 2.0               # integers and halves: ties
    i = int(np.searchsorted(x, w, 'left'))
    if i == 0: e = 0
    elif i == n: e = n - 1
    else: e = i if x[i] - w <= w - x[i - 1] else i - 1
    lengths.append(n); xs.append(x.astype('<i4')); ws.append(w); expected.append(e)
with open(sys.argv[1], 'wb') as f:
    np.array([len(lengths)], '<i4').tofile(f)
    np.array(lengths, '<i4').tofile(f); np.array(ws, '<f8').tofile(f); np.array(expected, '<i4').tofile(f)
    np.concatenate(xs).astype('<i4').tofile(f)
print('ok')
)"),
                          &out, {path}))
        << out.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const char *p = bytes.constData();
    qint32 runs = 0;
    std::memcpy(&runs, p, 4);
    ASSERT_EQ(runs, 10000);
    std::vector<qint32> lengths(static_cast<size_t>(runs)), expected(static_cast<size_t>(runs));
    std::vector<double> ws(static_cast<size_t>(runs));
    const char *q = p + 4;
    std::memcpy(lengths.data(), q, 4 * size_t(runs));
    q += 4 * runs;
    std::memcpy(ws.data(), q, 8 * size_t(runs));
    q += 8 * runs;
    std::memcpy(expected.data(), q, 4 * size_t(runs));
    q += 4 * runs;
    int wrong = 0;
    for (int r = 0; r < runs; ++r) {
        std::vector<qint32> x(size_t(lengths[size_t(r)]));
        std::memcpy(x.data(), q, 4 * x.size());
        q += 4 * x.size();
        const int found = SpecCoordinatesTool::FindIndexNearest(
            [&x](int from, int count, double *out) {
                std::copy_n(x.begin() + from, count, out);
                return true;
            },
            0, int(x.size()) - 1, ws[size_t(r)]);
        if (found != expected[size_t(r)] && ++wrong <= 5)
            ADD_FAILURE() << "run " << r << " of " << x.size() << " points, w " << ws[size_t(r)] << ": " << found
                          << " for " << expected[size_t(r)];
    }
    EXPECT_EQ(q, p + bytes.size());
    EXPECT_EQ(wrong, 0);

    // Through a real bundle, and the runs of one and two points.
    struct Case {
        QVector<double> x;
        double w;
        int index;
    };
    QVector<double> even(200);  // long enough to be read a window at a time
    for (int i = 0; i < even.size(); ++i)
        even[i] = 400 + 2 * i;
    const Case cases[] = {{{499, 500, 501, 502}, 500.5, 2}, {{499, 500, 501, 502}, 100, 0},
                          {{499, 500, 501, 502}, 900, 3},   {{600}, 10, 0},
                          {{600}, 900, 0},                  {{400, 500}, 449, 0},
                          {{400, 500}, 450, 1},             {{400, 500}, 451, 1},
                          {even, 700.9, 150},               {even, 701, 151},
                          {even, 401, 1},                   {even, 1000, 199}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x.size() << " points, w " << c.w);
        ZTwoDimensionDataRender *curve = MakeGraph(0, 3, c.x, QVector<double>(c.x.size(), 1.0));
        ASSERT_NE(curve, nullptr);
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        ASSERT_EQ(bundle->GetAlignedDataSize(), quint32(c.x.size()));
        EXPECT_EQ(SpecCoordinatesTool::FindIndexNearestWavelength(bundle, 0, c.x.size() - 1, c.w), c.index);
    }
    EXPECT_EQ(SpecCoordinatesTool::FindIndexNearestWavelength(nullptr, 0, 3, 1.0), -1);
}

// 2,000 seeded texts under "." and under ",": the validator takes a whole text exactly when
// Python's re.fullmatch of digits, one optional escaped point and digits does; a point that means
// something in patterns stays literal.
TEST_F(SpecCoordinatesToolTest, ValidatorMatchesPythonRe) {
    for (const QString sep : {QStringLiteral("."), QStringLiteral(",")}) {
        SCOPED_TRACE(sep.toStdString());
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, re, json, random
sep = sys.argv[1]
random.seed(96)
alphabet = '0123456789' * 3 + '.,-e+ ' + 'x'
texts = [''.join(random.choice(alphabet) for _ in range(random.randint(0, 8))) for _ in range(2000)]
texts += ['500' + sep + '5', '500.5', '500,5', '-5', '1e3', sep + '5', '5' + sep, '']
print(json.dumps([[t, bool(re.fullmatch(r'\d*' + re.escape(sep) + r'?\d+', t))] for t in texts]))
)"),
                              &out, {sep}))
            << out.constData();
        const QJsonArray cases = QJsonDocument::fromJson(out).array();
        ASSERT_EQ(cases.size(), 2008);
        QRegExpValidator validator(QRegExp(SpecIndependentEdit::ValidatorPattern(sep)));
        int wrong = 0;
        for (const QJsonValue &c : cases) {
            QString text = c.toArray().at(0).toString();
            int pos = 0;
            const bool accepted = validator.validate(text, pos) == QValidator::Acceptable;
            if (accepted != c.toArray().at(1).toBool() && ++wrong <= 5)
                ADD_FAILURE() << "\"" << text.toStdString() << "\": " << accepted;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The editor's keys by QTest events: Enter on an empty editor showing its prompt only clears the
// prompt; typed digits and Enter hand on the number; Escape after unconfirmed digits and Enter on
// an emptied editor restore the committed text; letters and signs are refused. Each editor keeps
// the prompt of its own page.
TEST_F(SpecCoordinatesToolTest, EditorKeysAndPrompt) {
    MakeGraph(1, 0, {400, 500, 600}, {0.1, 0.2, 0.3});
    CountingTool *tool = MakeTool();
    SpecCoordinatesToolWavelengthLineRenderer *line = tool->GetWavelengthEditor();
    ASSERT_NE(line, nullptr);
    SpecIndependentEdit *editor = line->GetEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Enter Wavelength"));
    EXPECT_EQ(editor->objectName(), QStringLiteral("EditDigits"));
    EXPECT_EQ(line->GetUnitLabel()->objectName(), QStringLiteral("MonitorUnits"));
    ASSERT_NE(line->GetAcceptButton(), nullptr) << "the Analyze Solution page accepts wavelengths";

    // A Time page editor made afterwards prompts "---"; the first keeps its own prompt.
    auto *other = new SpecCoordinatesToolWavelengthLineRenderer(tool->GetReadoutBox(), 3);
    EXPECT_EQ(other->GetEditor()->GetPromptText(), QStringLiteral("---"));
    EXPECT_EQ(other->GetAcceptButton(), nullptr);
    EXPECT_FALSE(other->IsActive()) << "no editor line on the Time page";
    delete other;
    editor->ShowPrompt();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Enter Wavelength"));

    QSignalSpy finished(line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingFinished);
    QSignalSpy canceled(line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingCanceled);
    editor->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([editor] { return editor->hasFocus(); }));
    editor->setPlainText(QString());
    QTest::keyClick(mView->viewport(), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(canceled.count(), 0);
    EXPECT_TRUE(editor->toPlainText().isEmpty());

    QTest::keyClicks(mView->viewport(), QStringLiteral("5x0-0e.5"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("500.5")) << "letters and signs are refused";
    QTest::keyClick(mView->viewport(), Qt::Key_Enter);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_DOUBLE_EQ(finished.at(0).at(0).toDouble(), 500.5);
    EXPECT_EQ(line->GetCommittedText(), QStringLiteral("500.5"));

    QTest::keyClicks(mView->viewport(), QStringLiteral("12"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("500.512"));
    QTest::keyClick(mView->viewport(), Qt::Key_Escape);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("500.5"));
    EXPECT_EQ(canceled.count(), 1);

    editor->setPlainText(QString());
    QTest::keyClick(mView->viewport(), Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("500.5"));
    EXPECT_EQ(canceled.count(), 2);
    EXPECT_EQ(finished.count(), 1);
    delete tool;
}

// Dragging the cursor box by the mouse onto a curve point: within the snap distance it attaches
// with the point's values, at the distance or beyond it stays free.
TEST_F(SpecCoordinatesToolTest, DragSnapsWithinSnapDistance) {
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, {400, 550, 700, 850}, {1.0, 3.0, 2.0, 0.5});
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
    ProcessPostedEvents(); // the axes' new ranges lay out the graph
    const QPointF point(std::floor(mGraph->GetXAxis()->ValueToPixel(700) + 0.5),
                        std::floor(mGraph->GetYAxis()->ValueToPixel(2.0) + 0.5));
    // Offsets around the snap distance of 10 px as the aggregator measures it from the box centre.
    const QPointF offsets[] = {{3, 2}, {5, 4}, {6, 4}, {6, 5}, {7, 5}, {0, 9}, {0, 10}, {0, 11}, {30, 30}};
    QSet<int> distances;
    for (const QPointF &offset : offsets) {
        SCOPED_TRACE(testing::Message() << "offset " << offset.x() << "," << offset.y());
        CountingTool *tool = MakeTool();
        DragCursorTo(tool, point + offset);
        ASSERT_GT(tool->answers, 0);
        distances << std::min(tool->lastDistance, 11);
        const bool attached = tool->lastDistance < 10;
        EXPECT_EQ(tool->IsAssociatedWithData(), attached) << "distance " << tool->lastDistance;
        if (attached) {
            EXPECT_EQ(tool->GetDataIndex(), 2);
            EXPECT_EQ(tool->GetPoint(), QPointF(700, 2.0));
            EXPECT_EQ(tool->GetDataToken(), curve->GetDataTokenForDisplayedDataSource());
            EXPECT_FALSE(tool->IsUninitialized());
        } else {
            EXPECT_EQ(tool->GetDataToken(), ZDataToken::EMPTY_TOKEN);
        }
        delete tool;
    }
    // Both sides of the snap distance were reached.
    EXPECT_TRUE(distances.contains(9) && distances.contains(10)) << distances.size();
}

// An unknown-concentration point nearer to the cursor than the curve's point, and within the snap
// distance, takes the tool; otherwise the curve's rule stands.
TEST_F(SpecCoordinatesToolTest, DragSnapsToANearerUnknownConcentrationPoint) {
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, {400, 550, 700, 850}, {1.0, 3.0, 2.0, 0.5});
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
    SpectrometerPlotArea *plot = mGraph->GetPlotArea();
    plot->ShowUnknownConcentrationPoints(0, mRun, mRun);
    ASSERT_NE(plot->GetOverlay(), nullptr);
    ProcessPostedEvents(); // the axes' new ranges lay out the graph
    ZLinearAxis *x = mGraph->GetXAxis();
    ZLinearAxis *y = mGraph->GetYAxis();
    const QPointF point(std::floor(x->ValueToPixel(700) + 0.5), std::floor(y->ValueToPixel(2.0) + 0.5));
    struct Case {
        const char *what;
        QPointF drag;     // from the curve's point
        QPointF overlay;  // from where the cursor is dragged
        bool toOverlay, attached;
    };
    const Case cases[] = {{"overlay nearer than the curve", {5, 2}, {2, 1}, true, true},
                          {"overlay in reach, curve beyond", {30, 30}, {-4, 3}, true, true},
                          {"curve nearer than the overlay", {2, 1}, {6, 2}, false, true},
                          {"both beyond reach", {30, 30}, {8, 6}, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QPointF target = point + c.drag;
        const QPointF overlay(x->PixelToValue(target.x() + c.overlay.x()), y->PixelToValue(target.y() + c.overlay.y()));
        ASSERT_TRUE(plot->GetOverlay()->SetValues({ZDataValue(overlay.x())}, {ZDataValue(overlay.y())}));
        CountingTool *tool = MakeTool();
        DragCursorTo(tool, target);
        ASSERT_GT(tool->answers, 0);
        EXPECT_EQ(tool->IsAssociatedWithData(), c.attached);
        if (c.attached) {
            const QPointF taken = c.toOverlay ? overlay : QPointF(700, 2.0);
            EXPECT_NEAR(tool->GetPoint().x(), taken.x(), 1e-9);
            EXPECT_NEAR(tool->GetPoint().y(), taken.y(), 1e-9);
            EXPECT_EQ(tool->GetDataToken(), curve->GetDataTokenForDisplayedDataSource());
        }
        delete tool;
    }
}

// A tool snapped onto a curve of the second axis belongs to that axis: when the axis shows another
// measurement the tool moves to the same run and row there (not to the first axis's curve of the
// run), turning the axis off hides it and turning it on again shows it on that run.
TEST_F(SpecCoordinatesToolTest, SecondAxisToolFollowsItsAxisMeasurement) {
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, {400, 550, 700, 850}, {1.0, 3.0, 2.0, 0.5});
    ASSERT_NE(curve, nullptr);
    const ZDataToken second = AddMeasurementOfRun({40, 10, 80, 20});
    const ZDataToken third = AddMeasurementOfRun({7.5, 6.25, 5.125, 4.0});
    const auto enableSecondAxis = [&](const ZDataToken &shown) -> ZLinearAxis * {
        mGraph->SetSecondAxisEnabled(true);
        ZLinearAxis *axis = mGraph->GetSecondAxis();
        QCoreApplication::processEvents();
        EXPECT_TRUE(axis && axis->GetDataToken().GetDataSourceID() == shown.GetDataSourceID());
        if (axis)
            EXPECT_TRUE(axis->SetUnitMinimumAndMaximumValues(0, 100));
        return axis;
    };
    mGraph->SetSecondAxisMeasurement(second.ToGeneralToken());
    ZLinearAxis *axis2 = enableSecondAxis(second);
    ASSERT_NE(axis2, nullptr);
    ASSERT_NE(AddCurve(second, axis2), nullptr);
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
    ProcessPostedEvents(); // the axes' new ranges lay out the graph

    // Row 2 is (700, 2.0) on the first axis and (700, 80) on the second, far apart on screen.
    ZLinearAxis *x = mGraph->GetXAxis();
    mGraph->AddCoordinatesTool(Area(), mGraph->GetPlotArea());
    auto *tool = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
    ASSERT_NE(tool, nullptr);
    tool->UseDefaultSnapDistance();
    {
        ZSmartToolBox *cursor = tool->GetCursorBox();
        const QPointF from = cursor->mapToScene(cursor->rect().center());
        const QPointF to = Area()->mapToScene(
            QPointF(std::floor(x->ValueToPixel(700) + 0.5) + 2, std::floor(axis2->ValueToPixel(80) + 0.5) + 1));
        Press(from);
        Move(to);
        EXPECT_TRUE(ProcessEventsUntil([&] { return tool->IsAssociatedWithData(); }));
        Release(to);
    }
    ASSERT_TRUE(tool->IsAssociatedWithData());
    ASSERT_EQ(tool->GetDataIndex(), 2);
    EXPECT_EQ(tool->GetPoint(), QPointF(700, 80));
    EXPECT_TRUE(tool->IsAssociatedWithSecondAxis());
    EXPECT_EQ(tool->GetDataToken().GetDataSourceID(), second.GetDataSourceID());

    // The tool is where its point is: on the given axis, centred on the point's pixel.
    const auto expectShownAt = [&](ZLinearAxis *axis, const ZDataToken &measurement, double y) {
        EXPECT_TRUE(tool->GetCursorBox()->isVisible());
        EXPECT_EQ(tool->GetDataIndex(), 2);
        EXPECT_EQ(tool->GetPoint(), QPointF(700, y));
        EXPECT_EQ(tool->GetDataToken().GetDataSourceID(), measurement.GetDataSourceID());
        EXPECT_EQ(tool->GetDataToken().GetDataSetID(), mRun.GetDataSetID());
        EXPECT_TRUE(tool->IsAssociatedWithSecondAxis());
        EXPECT_EQ(tool->GetAnnotation()->GetBoxAxis(), axis);
        ZSmartToolBox *cursor = tool->GetCursorBox();
        const QPointF centre = Area()->mapFromItem(cursor, cursor->rect().center());
        EXPECT_NEAR(centre.x(), x->ValueToPixel(700), 1.0);
        EXPECT_NEAR(centre.y(), axis->ValueToPixel(y), 1.0);
    };

    // The second axis shows the third measurement: the same run's row there, not the first axis's.
    mGraph->SetSecondAxisMeasurement(third.ToGeneralToken());
    QCoreApplication::processEvents();
    ASSERT_EQ(axis2->GetDataToken().GetDataSourceID(), third.GetDataSourceID());
    ASSERT_NE(AddCurve(third, axis2), nullptr);
    mGraph->RefreshToolVisibility();
    expectShownAt(axis2, third, 5.125);

    mGraph->SetSecondAxisEnabled(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tool->GetCursorBox()->isVisible());
    EXPECT_FALSE(tool->GetReadoutBox()->isVisible());
    mGraph->RefreshToolVisibility();
    EXPECT_FALSE(tool->GetCursorBox()->isVisible());

    // On again: a new axis showing the same measurement, the run's curve drawn on it again.
    axis2 = enableSecondAxis(third);
    ASSERT_NE(axis2, nullptr);
    ASSERT_EQ(mGraph->GetPlotArea()->GetRendererForDataToken(third), nullptr);  // went with the old axis
    ASSERT_NE(AddCurve(third, axis2), nullptr);
    mGraph->RefreshToolVisibility();
    expectShownAt(axis2, third, 5.125);
}

// The arrow icons, clicked by the mouse: right steps to the next point and stays on the last, left
// steps back and does nothing on point 0.
TEST_F(SpecCoordinatesToolTest, ArrowsStepAndStopAtTheEnds) {
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, {400, 500, 600}, {1.0, 2.0, 3.0});
    ASSERT_NE(curve, nullptr);
    CountingTool *tool = MakeTool();
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 590));
    ASSERT_EQ(tool->GetDataIndex(), 2);
    // The read-out well inside the view, its icons above it.
    tool->GetAnnotation()->SetAnchorPosition(QPointF(40, 150));
    tool->UpdateMoveControlPosition();
    const auto click = [&](ZVisualControlElement *icon) {
        ASSERT_NE(icon, nullptr);
        tool->ShowTool(icon, true);
        const QPoint at = View(icon->mapToScene(icon->rect().center()));
        ASSERT_TRUE(mView->viewport()->rect().contains(at))
            << at.x() << "," << at.y() << " read-out " << tool->GetReadoutBox()->geometry().width() << " unit "
            << tool->GetWavelengthEditor()->GetUnitLabel()->geometry().width() << " editor "
            << tool->GetWavelengthEditor()->GetEditor()->geometry().width() << " lines "
            << tool->GetReadoutLines().join('|').toStdString();
        QTest::mouseClick(mView->viewport(), Qt::LeftButton, {}, at);
        ProcessPostedEvents();
    };
    struct Step {
        bool right;
        int index;
        double x;
    } steps[] = {{true, 2, 600}, {false, 1, 500}, {false, 0, 400}, {false, 0, 400}, {true, 1, 500}};
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << (s.right ? "right" : "left") << " to " << s.index);
        click(s.right ? tool->GetRightArrow() : tool->GetLeftArrow());
        EXPECT_EQ(tool->GetDataIndex(), s.index);
        EXPECT_DOUBLE_EQ(tool->GetPoint().x(), s.x);
        EXPECT_DOUBLE_EQ(tool->GetLastSearchResult().GetX(), s.x);
        EXPECT_EQ(tool->GetWavelengthEditor()->GetEditorText(), QString::number(s.x, 'f', 1));
    }
    delete tool;
}

// New tools step down and right from the top right of the usable area; a copied tool's read-out
// sits 6 px right of and below the other's.
TEST_F(SpecCoordinatesToolTest, PlacementOfNewAndCopiedTools) {
    const QRectF area(0, 0, 700, 420);
    EXPECT_EQ(SpecCoordinatesTool::GetInitialCursorBoxPosition(3, 5, 80, {}, area), QPointF(700 - 355, 250));
    EXPECT_EQ(SpecCoordinatesTool::GetInitialCursorBoxPosition(1, 5, 80, {}, QRectF(0, 0, 4, 300)),
              QPointF(4 - 370, 10));
    // 10 + 6 * 80 = 490 wraps inside 80..419: (490 - 80) - 1 * 339 + 80 = 151.
    EXPECT_EQ(SpecCoordinatesTool::GetInitialCursorBoxPosition(6, 5, 80, {}, area), QPointF(700 - 340, 151));

    MakeGraph(0, 3, {400, 500, 600}, {1.0, 2.0, 3.0});
    CountingTool *first = MakeTool(0);
    CountingTool *second = MakeTool(1);
    EXPECT_FALSE(second->PlaceNextTo(nullptr));
    ASSERT_TRUE(second->PlaceNextTo(first));
    EXPECT_EQ(second->GetReadoutBox()->pos(), first->GetReadoutBox()->pos() + QPointF(6, 6));
    EXPECT_EQ(first->GetSnapDistance(), 10);
    delete second;
    delete first;
}
