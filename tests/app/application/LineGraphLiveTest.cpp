// The spectrum line graph with the real application around it: a simulated type-27 spectrometer
// behind the hardware layer, the controller, experiment control and the repository. The graph's
// default wavelength range follows the connected model, an inset is dragged inside its main graph
// by the mouse, and the spectra recorded on the Analyze Light page and, after a dark and a
// reference, on the Analyze Solution page appear on screen as they arrive, and so does a time
// run on the Time page's graph with the quick-calculation button.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZCoordinatesTool.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "base/core/IExperimentControl.h"
#include "data/core/ZDataParameterManager.h"

#include <QAction>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace LineGraphLive;

namespace {

class LineGraphLiveTest : public LineGraphLiveFixture {};

} // namespace

// The X axis of a new graph spans 350-1000 nm without a spectrometer and 175-1040 nm once the
// type-27 spectrometer is connected; the Y axis the tab's range the display passes.
TEST_F(LineGraphLiveTest, DefaultRangesFollowTheConnectedSpectrometer) {
    struct Case {
        bool connected;
        double yMinimum, yMaximum;
        double xMinimum, xMaximum;
    } cases[] = {{false, -0.1, 4.2, 350, 1000}, {false, -1.0, 101.0, 350, 1000},
                 {true, -0.1, 4.2, 175, 1040}, {true, -1.0, 101.0, 175, 1040}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.connected ? "connected" : "no spectrometer") << " y " << c.yMaximum);
        if (c.connected && !mController->GetConnectedInterface()) {
            ASSERT_TRUE(Connect());
        }
        double low = 0, high = 0;
        // With a controller the range is known, spectrometer or not.
        EXPECT_TRUE(App()->GetWavelengthRange(false, low, high));
        SpectrometerLineGraph *graph = MainGraph(c.yMinimum, c.yMaximum);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMinimum(), c.xMinimum);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMaximum(), c.xMaximum);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMinimum(), c.yMinimum);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMaximum(), c.yMaximum);
    }
}

// An inset dragged by the mouse inside the main graph's data area: past the left edge its left
// edge stays at 0 while the vertical move follows; past the bottom it stays at the bottom; each
// drag marks the experiment modified. A graph that is no inset does not move.
TEST_F(LineGraphLiveTest, InsetDragsStayInsideTheParent) {
    SpectrometerLineGraph *main = MainGraph(-0.1, 4.2);
    ZDataArea *area = main->GetPlotArea()->GetDataArea();
    const QSizeF parent = area->size();
    ASSERT_GT(parent.width(), 400);
    auto *inset = new SpectrometerLineGraph(area, &mDisplay, &mDisplay, false, false, -1.0, 101.0, false, 29);
    inset->resize(200, 150);
    inset->SetSpectrumGraphMode(true);
    ProcessPostedEvents(); // its layout

    struct Case {
        const char *what;
        QPointF start;  // the inset's position before the drag
        QPoint move;    // mouse movement in view pixels
        QPointF end;
    } cases[] = {
        {"inside: follows", {100, 100}, {40, 30}, {140, 130}},
        {"past the left edge: pinned at 0, vertical follows", {30, 100}, {-80, 25}, {0, 125}},
        {"past the top: pinned at 0, horizontal follows", {100, 20}, {35, -60}, {135, 0}},
        {"past the bottom right", {100, 100}, {5000, 5000}, {parent.width() - 200, parent.height() - 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inset->setPos(c.start);
        mController->ClearExperimentChanged();
        const QPoint press = mView->mapFromScene(inset->mapToScene(QPointF(100, 75)));
        QTest::mousePress(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        QMouseEvent move(QEvent::MouseMove, press + c.move, mView->viewport()->mapToGlobal(press + c.move),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mView->viewport(), &move);
        QTest::mouseRelease(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press + c.move);
        EXPECT_NEAR(inset->pos().x(), c.end.x(), 1e-9);
        EXPECT_NEAR(inset->pos().y(), c.end.y(), 1e-9);
        EXPECT_TRUE(mController->IsExperimentChanged());
    }

    // The same drag on a graph that is no inset moves nothing and changes nothing.
    auto *plain = new SpectrometerLineGraph(area, &mDisplay, &mDisplay, false, false, -1.0, 101.0, false, 29);
    plain->resize(200, 150);
    plain->setPos(300, 200);
    plain->setZValue(10);
    mController->ClearExperimentChanged();
    const QPoint press = mView->mapFromScene(plain->mapToScene(QPointF(100, 75)));
    QTest::mousePress(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(-50, 40), mView->viewport()->mapToGlobal(press + QPoint(-50, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mView->viewport(), &move);
    QTest::mouseRelease(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press + QPoint(-50, 40));
    EXPECT_EQ(plain->pos(), QPointF(300, 200));
    EXPECT_FALSE(mController->IsExperimentChanged());
}

// The main road on the Analyze Light page: Record, and after every spectrum the sample thread
// delivers and one turn of the event loop the curve on screen follows Python's mapping of the
// run's data; Stop.
TEST_F(LineGraphLiveTest, RecordedSpectrumAppearsAsItArrives) {
    ASSERT_TRUE(Connect());
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID intensityID = mController->GetStandardMeasurementID(SM::SpectrumIntensity);
    auto *intensity = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(intensityID));
    ASSERT_NE(intensity, nullptr);
    // As the page display puts the page's measurement on its graph: newest run only.
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ASSERT_EQ(graph->GetAxisDataToken(true).GetDataSourceID(), intensityID);
    // The wavelength page's default ranges (the measurement change leaves the axes to the page).
    ZLinearAxis *x = graph->GetXAxis();
    ZLinearAxis *y = graph->GetYAxis();
    double low = 0, high = 0;
    ASSERT_TRUE(App()->GetWavelengthRange(false, low, high));
    x->SetUnitMinimumAndMaximumValues(low, high);
    y->SetUnitMinimumAndMaximumValues(-1.0, 101.0);
    ASSERT_DOUBLE_EQ(x->GetUnitMinimum(), 175.0);
    ASSERT_DOUBLE_EQ(x->GetUnitMaximum(), 1040.0);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    ASSERT_TRUE(record->isEnabled());
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    ASSERT_NE(set, nullptr);
    mDisplay.mSelected = set->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    EXPECT_NE(dynamic_cast<SpectrometerTwoDimensionDataRender *>(curve), nullptr);
    EXPECT_EQ(graph->GetCurrentRunRenderer(), curve);
    curve->SetBaseColor(QColor(0, 0, 255));

    CheckFramesFollowTheData(graph, curve, QStringLiteral("line_graph_live_%1.png"), 3);
    record->setChecked(false);
    EXPECT_FALSE(record->isChecked());
}

// The Analyze Solution page, tab 0: a dark and a reference taken, the absorbance spectrum
// recorded appears on its page's graph (tab 0's range, span 29) as each spectrum arrives. The run
// is a solution run, so its ranges are kept: an inset takes them, and a run that stored none
// stores the defaults of absorbance with the connected model's wavelengths.
TEST_F(LineGraphLiveTest, AbsorbanceAfterDarkAndReferenceAppearsAsItArrives) {
    ASSERT_TRUE(Connect());
    mDisplay.mPage = 1;
    mDisplay.mTab = 0;
    mController->SlotPageTabSelected(1, 0);
    mController->CalibrateCurrentTab(false);
    mController->CalibrateCurrentTab(true);
    ASSERT_TRUE(mController->GetCalibrationFlag(2)) << "reference taken";
    // The sample: an absorption band in the reference's light, a little further along each read.
    mBus->Change(0, [](SpectrometerSimulator::Device &d) {
        d.counts = [fullScale = d.fullScale, pixels = d.pixels](int pixel, int us, int read) {
            const double x = (pixel - 0.45 * pixels) / (0.2 * pixels);
            const double band = (pixel - 0.5 * pixels - 15 * (read % 7)) / (0.04 * pixels);
            const double level = (0.05 + 0.9 * std::exp(-x * x)) * std::pow(10.0, -0.8 * std::exp(-band * band));
            const double value = fullScale * level * std::min(1.5, us / 100000.0) + (read % 5);
            return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(fullScale)));
        };
    });
    SpectrometerLineGraph *graph = MainGraph(-0.1, 4.2);
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID absorbanceID = mController->GetStandardMeasurementID(SM::SpectrumAbsorbance);
    auto *absorbance = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(absorbanceID));
    ASSERT_NE(absorbance, nullptr);
    EXPECT_EQ(mController->GetPageDataToken(1, 0, false).GetDataSourceID(), absorbanceID);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), absorbance->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ASSERT_EQ(graph->GetAxisDataToken(true).GetDataSourceID(), absorbanceID);
    double low = 0, high = 0;
    ASSERT_TRUE(App()->GetWavelengthRange(false, low, high));
    graph->GetXAxis()->SetUnitMinimumAndMaximumValues(low, high);
    graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2);

    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_NE(run, 0u);
    ASSERT_TRUE(WaitFor([&] { return absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    mDisplay.mSelected = set->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    EXPECT_NE(dynamic_cast<SpectrometerTwoDimensionDataRender *>(curve), nullptr);
    EXPECT_EQ(curve->GetDataSmoothingSpan(), 29) << "the solution page smooths";
    curve->SetBaseColor(QColor(0, 0, 255));
    CheckFramesFollowTheData(graph, curve, QStringLiteral("line_graph_live_absorbance_%1.png"), 3);
    if (HasFatalFailure())
        return;
    record->setChecked(false);
    EXPECT_FALSE(record->isChecked());

    // The solution run's ranges through the controller, as the page's inset takes them.
    graph->SetSpectrumGraphMode(true);
    ASSERT_TRUE(mController->SetGraphAxisScales(run, absorbanceID, 400, 700, 0.5, 1.5));
    graph->ApplyStoredAxisScales(run, absorbanceID, 0, 1, 0, 1);
    EXPECT_EQ(graph->GetXAxis()->GetUnitMinimum(), 400);
    EXPECT_EQ(graph->GetXAxis()->GetUnitMaximum(), 700);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMinimum(), 0.5);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMaximum(), 1.5);
    // A solution run that stored nothing takes absorbance's defaults and the model's wavelengths.
    const unsigned second = ExperimentControls::ExperimentControl()->CreateEmptyRun();
    QVariant solution(int(Controller::SolutionRun));
    ASSERT_EQ(ZDataParameterManager::Instance()->SetRunParameterValue(
                  second, mController->GetRunParameterID(Controller::SpecRunType), solution),
              0);
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_FALSE(mController->GetGraphAxisScales(second, absorbanceID, a, b, c, d));
    graph->ApplyStoredAxisScales(second, absorbanceID, 0, 1, 0, 1);
    EXPECT_TRUE(mController->GetGraphAxisScales(second, absorbanceID, a, b, c, d));
    EXPECT_EQ(QVector<double>({a, b, c, d}), QVector<double>({175, 1040, -0.1, 4.2}));
    EXPECT_EQ(graph->GetXAxis()->GetUnitMinimum(), 175);
    EXPECT_EQ(graph->GetXAxis()->GetUnitMaximum(), 1040);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMinimum(), -0.1);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMaximum(), 4.2);
}

// The Time page, tab 1: a time run's single-wavelength intensity appears against time on a
// graph whose Y axis carries the quick-calculation button, point by point as the samples arrive.
// A click on the button puts ln on the axis: the curve then shows numpy's log of the run's own
// values, again as they arrive.
TEST_F(LineGraphLiveTest, TimeRunOnTheQuickCalculationGraphAppearsAsItArrives) {
    ASSERT_TRUE(Connect());
    mDisplay.mPage = 3;
    mDisplay.mTab = 1;
    mController->SlotPageTabSelected(3, 1);
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    auto *yAxis = dynamic_cast<SpectrometerLinearAxis *>(graph->GetYAxis());
    ASSERT_NE(yAxis, nullptr);
    SpectrometerQuickCalcButtonWidget *button = yAxis->GetQuickCalcButton();
    ASSERT_NE(button, nullptr) << "the Time page's graph has the button";
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID valueID = mController->GetStandardMeasurementID(SM::WavelengthIntensity);
    auto *values = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(valueID));
    ASSERT_NE(values, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetTimeDataToken(), values->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ASSERT_EQ(graph->GetAxisDataToken(true).GetDataSourceID(), valueID);
    // Time is no wavelength: the pair gives the X axis 0 to 10.
    EXPECT_EQ(graph->GetXAxis()->GetUnitMinimum(), 0.0);
    EXPECT_EQ(graph->GetXAxis()->GetUnitMaximum(), 10.0);

    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_NE(run, 0u);
    ASSERT_TRUE(WaitFor([&] { return values->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = values->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    mDisplay.mSelected = set->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    EXPECT_NE(dynamic_cast<SpectrometerTwoDimensionDataRender *>(curve), nullptr);
    curve->SetBaseColor(QColor(0, 0, 255));
    // A sample a point: three points are a line of two segments.
    CheckFramesFollowTheData(graph, curve, QStringLiteral("line_graph_live_time_%1.png"), 3, 3, 20);
    if (HasFatalFailure())
        return;

    // The button, clicked as the user clicks it: ln on the Y axis, the axis ranged for it.
    const QPoint centre = mView->mapFromScene(button->mapToScene(button->boundingRect().center()));
    QTest::mouseClick(mView->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(int(yAxis->GetQuickCalcType()), int(ZData::QuickCalcType::NaturalLog));
    unsigned type = 0;
    EXPECT_TRUE(graph->GetYAxisQuickCalcType(type));
    EXPECT_EQ(type, unsigned(ZData::QuickCalcType::NaturalLog));
    // The range that holds the logarithms shown so far, a unit either side.
    // The bundle takes the calculation in anew: wait for its first values.
    double low = 1e300, high = -1e300;
    ASSERT_TRUE(WaitFor([&] {
        low = 1e300, high = -1e300;
        int finite = 0;
        ZData::IDataBundle2D *shown = curve->GetDataBundle();
        for (unsigned i = 0; shown && i < shown->GetAlignedDataSize(); ++i) {
            ZDataValue x, y;
            if (shown->GetDataPoint(i, x, y) == ZData::DataError::NoError && std::isfinite(y.GetNumber())) {
                low = std::min(low, y.GetNumber());
                high = std::max(high, y.GetNumber());
                ++finite;
            }
        }
        return finite >= 3;
    }));
    yAxis->SetUnitMinimumAndMaximumValues(std::floor(low) - 1, std::ceil(high) + 1);
    CheckFramesFollowTheData(graph, curve, QStringLiteral("line_graph_live_time_ln_%1.png"), 2, 3, 20);
    if (HasFatalFailure())
        return;
    record->setChecked(false);
    ASSERT_TRUE(WaitFor([] { return ExperimentControls::ExperimentControl()->GetState() == ExperimentControls::State::Idle; }));

    // What the curve shows is numpy's log of what the run recorded, row by row.
    ZData::IDataRead *raw = values->GetData(set->GetDataSetID());
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([&] { return bundle->GetAlignedDataSize() == raw->GetDataSize(); }));
    QStringList recorded, shown;
    for (unsigned i = 0; i < raw->GetDataSize(); ++i) {
        ZDataValue value, x, y;
        ASSERT_EQ(raw->GetDataAtIndex(i, value), ZData::DataError::NoError);
        ASSERT_EQ(bundle->GetDataPoint(i, x, y), ZData::DataError::NoError);
        recorded << QString::number(value.GetNumber(), 'g', 17);
        shown << QString::number(y.GetNumber(), 'g', 17);
    }
    ASSERT_GE(recorded.size(), 5);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "raw = np.array(sys.argv[1].split(','), dtype=float)\n"
                                         "shown = np.array(sys.argv[2].split(','), dtype=float)\n"
                                         "print('ok' if np.allclose(np.log(raw), shown, rtol=1e-12, atol=1e-12) "
                                         "else 'bad %s %s' % (np.log(raw)[:4], shown[:4]))"),
                          &out, {recorded.join(','), shown.join(',')}));
    EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
}

// A coordinates tool standing on a point of the run being recorded: while the run records, a new
// spectrum leaves the target where it is and points the arrow at the point's new place, which
// Python maps from the axes' ranges and rulers (halves rounded up); once the recording stops, the
// target goes onto the point and the arrow goes.
TEST_F(LineGraphLiveTest, CoordinatesToolFollowsTheRecordedPointByArrow) {
    ASSERT_TRUE(Connect());
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    auto *intensity =
        dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(mController->GetStandardMeasurementID(SM::SpectrumIntensity)));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ZLinearAxis *x = graph->GetXAxis();
    ZLinearAxis *y = graph->GetYAxis();
    x->SetUnitMinimumAndMaximumValues(175, 1040);
    y->SetUnitMinimumAndMaximumValues(-1.0, 101.0);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    mDisplay.mSelected = set->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([&] { return bundle->GetAlignedDataSize() > 1000; }));
    ASSERT_EQ(ExperimentControls::ExperimentControl()->GetState(), ExperimentControls::State::Recording);

    // Associated with the middle point as a snapped answer leaves it, then stepped onto it.
    ZDataArea *area = graph->GetPlotArea()->GetDataArea();
    auto *tool = new ZCoordinatesTool(area, graph->GetPlotArea(), nullptr, 0);  // the data area's
    const unsigned index = bundle->GetAlignedDataSize() / 2;
    ZDataValue wx, wy;
    // Between two spectra the bundle may be refilling.
    const auto read = [&](ZDataValue &vx, ZDataValue &vy) {
        return WaitFor([&] { return bundle->GetDataPoint(index, vx, vy) == ZData::DataError::NoError; });
    };
    ASSERT_TRUE(read(wx, wy));
    QPointF press;
    tool->OnCoordinatesToolPressed(press);
    tool->ZRenderSetAggregatorFindNearestPointCompleted(
        nullptr, curve,
        ZData::ZFindNearestPointEventArgs(int(index), wx.GetNumber(), wy.GetNumber(), true, false, wx.GetNumber(),
                                          wy.GetNumber(), 0, 0, false, false),
        10);
    ASSERT_EQ(tool->GetBundle(), bundle);
    tool->StepUpOrDown(index);
    ASSERT_EQ(tool->GetDataIndex(), int(index));
    // The user moved the target off the point since.
    ZSmartToolBox *target = tool->GetAnnotation()->GetMainBox();
    target->setPos(target->pos() + QPointF(-60, 45));
    const QRectF placed = target->geometry();

    // Tells the tool, as the bundle's change does, at a moment the point reads the same before and
    // after (the sample thread keeps filling the run); false when no such moment came.
    const auto tell = [&](ZDataValue &px, ZDataValue &py) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            ZDataValue ax, ay;
            if (!read(px, py))
                return false;
            tool->UpdatePrimaryCursorDataChanged();
            if (bundle->GetDataPoint(index, ax, ay) == ZData::DataError::NoError && ax.GetNumber() == px.GetNumber() &&
                ay.GetNumber() == py.GetNumber())
                return true;
        }
        return false;
    };
    // Python's pixel of the point the tool was told of.
    const auto expectedPixel = [&](const ZDataValue &px, const ZDataValue &py, QPointF &pixel) {
        const QRectF rx = x->GetRulerRect(), ry = y->GetRulerRect();
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, math
v, lo, hi, r0, rw, w, ylo, yhi, r1, rh = map(float, sys.argv[1:])
print(math.floor(r0 + (v - lo) * rw / (hi - lo) + 0.5), math.floor(r1 + rh - (w - ylo) * rh / (yhi - ylo) + 0.5))
)"),
                              &out,
                              {QString::number(px.GetNumber(), 'g', 17), QString::number(x->GetUnitMinimum(), 'g', 17),
                               QString::number(x->GetUnitMaximum(), 'g', 17), QString::number(rx.x(), 'g', 17),
                               QString::number(rx.width(), 'g', 17), QString::number(py.GetNumber(), 'g', 17),
                               QString::number(y->GetUnitMinimum(), 'g', 17), QString::number(y->GetUnitMaximum(), 'g', 17),
                               QString::number(ry.y(), 'g', 17), QString::number(ry.height(), 'g', 17)}))
            << out.constData();
        const QList<QByteArray> e = out.trimmed().split(' ');
        ASSERT_EQ(e.size(), 2) << out.constData();
        pixel = QPointF(e[0].toDouble(), e[1].toDouble());
    };

    for (int spectrum = 0; spectrum < 3; ++spectrum) {
        SCOPED_TRACE(spectrum);
        ZDataValue before, beforeY, now, nowY;
        ASSERT_TRUE(read(before, beforeY));
        // The next spectrum the sample thread delivers, read whole.
        ASSERT_TRUE(WaitFor([&] {
            return bundle->GetDataPoint(index, now, nowY) == ZData::DataError::NoError &&
                   nowY.GetNumber() != beforeY.GetNumber();
        }));
        ZDataValue px, py;
        ASSERT_TRUE(tell(px, py));
        QPointF pixel;
        expectedPixel(px, py, pixel);
        EXPECT_EQ(target->geometry(), placed) << "the target stays while recording";
        ASSERT_NE(tool->GetArrow(), nullptr);
        // The head is placed by its centre before it takes its size: within a pixel.
        const QPointF head = tool->GetArrow()->GetAnchorBox()->geometry().center();
        EXPECT_NEAR(head.x(), pixel.x(), 1.0);
        EXPECT_NEAR(head.y(), pixel.y(), 1.0);
        EXPECT_GT(QLineF(head, placed.center()).length(), 40.0);
        EXPECT_EQ(tool->GetArrow()->GetLine()->mFocusedLineWidth, ZCoordinatesTool::ArrowLineWidth(0.8));
    }

    record->setChecked(false);
    ASSERT_TRUE(WaitFor([] { return ExperimentControls::ExperimentControl()->GetState() == ExperimentControls::State::Idle; }));
    ZDataValue px, py;
    ASSERT_TRUE(tell(px, py));
    QPointF pixel;
    expectedPixel(px, py, pixel);
    EXPECT_EQ(tool->GetArrow(), nullptr);
    EXPECT_NEAR(target->geometry().center().x(), pixel.x(), 1.0);
    EXPECT_NEAR(target->geometry().center().y(), pixel.y(), 1.0);
    EXPECT_EQ(tool->GetPoint(), QPointF(px.GetNumber(), py.GetNumber()));
    delete tool;
}
