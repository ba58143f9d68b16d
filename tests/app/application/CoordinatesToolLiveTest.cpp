// The coordinates tool on the Analyze Light page's graph with the real controller over the
// simulated spectrometer: a wavelength asked for before the run has data is placed by the 500 ms
// retries when the first spectrum arrives, on the point numpy finds nearest; a normal tool follows
// the spectra at its own index and a monitor tool sits on the newest point.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"

#include "app/controller/IDataParameterHelper.h"
#include "base/core/IExperimentControl.h"
#include "data/core/ZDataParameterManager.h"
#include "data/storage/IDataRead.h"
#include "support/FakeSpectrometerPages.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace LineGraphLive;

namespace {

class CoordinatesToolLiveTest : public LineGraphLiveFixture {};

} // namespace

TEST_F(CoordinatesToolLiveTest, PendingWavelengthMonitorAndFollowingTools) {
    ASSERT_TRUE(Connect());
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID intensityID = mController->GetStandardMeasurementID(SM::SpectrumIntensity);
    auto *intensity = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(intensityID));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ZPlotArea *plotArea = graph->GetPlotArea();
    ZDataArea *area = plotArea->GetDataArea();
    auto *tool = new SpecCoordinatesTool(area, plotArea, nullptr, 0);
    tool->UseDefaultSnapDistance();
    tool->SetWavelengthEditorShown(true, 0);
    auto *monitor = new SpecCoordinatesTool(area, plotArea, nullptr, 1);
    monitor->SetWavelengthEditorShown(true, 0);
    monitor->MakeMonitorTool();
    monitor->SetMonitorToolVisible(true);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    const ExperimentUID set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataSetID();
    // Asked before the first spectrum: pending, retried every 500 ms.
    const bool placedAtOnce = tool->SetWavelength(ExperimentUID(), set, false, QString(), 532.1);
    if (!placedAtOnce) {
        EXPECT_TRUE(tool->IsWavelengthPending());
        EXPECT_FALSE(tool->ApplyPendingWavelength(set));
        EXPECT_TRUE(tool->IsRetryTimerRunning());
    }
    ASSERT_TRUE(WaitFor([&] { return tool->IsAssociatedWithData(); }));
    EXPECT_FALSE(tool->IsRetryTimerRunning());
    EXPECT_FALSE(tool->IsWavelengthPending());
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
    ASSERT_NE(curve, nullptr);
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(monitor->SetWavelength(ExperimentUID(), set, false, QString(), 532.1));

    // numpy's nearest point to 532.1 among the run's wavelengths (ties to the higher index).
    QStringList xs;
    for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
        ZDataValue x, y;
        bundle->GetDataPoint(i, x, y);
        xs << QString::number(x.GetNumber(), 'g', 17);
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy as np
x = np.array([float(v) for v in sys.argv[1].split(',')]); w = 532.1
i = int(np.searchsorted(x, w, 'left'))
print(0 if i == 0 else len(x) - 1 if i == len(x) else (i if x[i] - w <= w - x[i - 1] else i - 1))
)"),
                          &out, {xs.join(',')}))
        << out.constData();
    EXPECT_EQ(tool->GetDataIndex(), out.trimmed().toInt());

    // The next spectra: the tool keeps its index and shows the newest value there; the monitor
    // sits on the newest point.
    const int index = tool->GetDataIndex();
    for (int spectrum = 0; spectrum < 3; ++spectrum) {
        SCOPED_TRACE(spectrum);
        ZDataValue before, dummy;
        bundle->GetDataPoint(unsigned(index), dummy, before);
        ASSERT_TRUE(WaitFor([&] {
            ZDataValue x, y;
            bundle->GetDataPoint(unsigned(index), x, y);
            return y.GetNumber() != before.GetNumber();
        }));
        QCoreApplication::processEvents();
        ZDataValue x, y;
        bundle->GetDataPoint(unsigned(index), x, y);
        EXPECT_EQ(tool->GetDataIndex(), index);
        EXPECT_DOUBLE_EQ(tool->GetPoint().y(), y.GetNumber());
        EXPECT_EQ(monitor->GetDataIndex(), int(bundle->GetAlignedDataSize()) - 1);
    }
    record->setChecked(false);
    delete monitor;
    delete tool;
}

// On the Analyze Solution page's graph: the accept button shows while the cursor's wavelength
// differs from the run's "Wavelength" in the controller; accepting emits the editor's text and hides
// it; once the controller holds the accepted wavelength a step of the cursor by the arrow brings the
// button back, and a wavelength within 0.001 of the cursor's keeps it hidden.
TEST_F(CoordinatesToolLiveTest, AcceptButtonFollowsTheRunWavelength) {
    ASSERT_TRUE(Connect());
    mDisplay.mPage = 1;
    mDisplay.mTab = 0;
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    auto *intensity = dynamic_cast<ZDataMeasurement *>(
        repository->GetDataSource(mController->GetStandardMeasurementID(SM::SpectrumIntensity)));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    auto *tool = new SpecCoordinatesTool(graph->GetPlotArea()->GetDataArea(), graph->GetPlotArea(), nullptr, 0);
    tool->SetWavelengthEditorShown(true, 1);
    QSignalSpy changed(tool, &SpecCoordinatesTool::SignalWavelengthChanged);
    QSignalSpy specified(tool, &SpecCoordinatesTool::SignalWavelengthSpecified);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    const ExperimentUID set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] {
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
        return curve && curve->GetDataBundle() && curve->GetDataBundle()->GetAlignedDataSize() > 100;
    }));
    record->setChecked(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), set, false, QString(), 600));
    SpecCoordinatesToolWavelengthLineRenderer *editor = tool->GetWavelengthEditor();
    ASSERT_NE(editor->GetAcceptButton(), nullptr);

    IDataParameterHelper *helper = App()->GetDataParameterHelper();
    ASSERT_NE(helper, nullptr);
    tool->UpdateAcceptButton(true);
    EXPECT_TRUE(editor->IsAcceptWanted()) << "the run has no wavelength yet";
    emit editor->GetAcceptButton()->SignalVisualControlElementClicked();
    EXPECT_EQ(changed.count() + specified.count(), 1);
    EXPECT_FALSE(editor->IsAcceptWanted());
    EXPECT_FALSE(editor->GetAcceptButton()->isVisible());
    // What the page does with the accepted wavelength: the run keeps it.
    ASSERT_TRUE(helper->SetRunWavelength(run, tool->GetPoint().x()));
    tool->UpdateAcceptButton(true);
    EXPECT_FALSE(editor->IsAcceptWanted()) << "the cursor is on the run's wavelength";
    ASSERT_TRUE(helper->SetRunWavelength(run, tool->GetPoint().x() + 0.0004));
    tool->UpdateAcceptButton(true);
    EXPECT_FALSE(editor->IsAcceptWanted()) << "within 0.001";
    ASSERT_TRUE(helper->SetRunWavelength(run, tool->GetPoint().x()));
    const int before = tool->GetDataIndex();
    emit tool->GetRightArrow()->SignalVisualControlElementClicked();
    EXPECT_EQ(tool->GetDataIndex(), before + 1);
    EXPECT_TRUE(editor->IsAcceptWanted()) << "the step moved the cursor off the run's wavelength";
    EXPECT_TRUE(editor->GetAcceptButton()->isVisible());
    delete tool;
}

// A time run recorded on the Time page with a solution run selected: a monitor tool sits on every
// newest point as the run grows while a tool placed on an early point keeps its point and read-out.
// Once the run stopped the graph shows the run's concentration calculation in place of the
// intensity; the tool follows the same row onto the calculation's curve, through the controller's
// record of which time run the calculation belongs to, with the value numpy computes from the
// intensity and the solution run's line, and back again.
TEST_F(CoordinatesToolLiveTest, TimeRunMonitorAndConcentrationCounterpart) {
    ASSERT_TRUE(Connect());
    FakeSpectrometerPage timePage;
    FakeSpectrometerPageOwner pages;
    for (int tab = 0; tab < 3; ++tab)
        pages.mTabPages.insert(qMakePair(3, tab), &timePage);
    App()->SetPageOwner(&pages);
    const unsigned solution = ExperimentControls::ExperimentControl()->CreateEmptyRun();
    QVariant fluorescence(int(SpectrometerTypes::Fluorescence405Measurement));
    ASSERT_EQ(ZDataParameterManager::Instance()->SetRunParameterValue(
                  solution, mController->GetRunParameterID(Controller::SpecMeasType), fluorescence),
              0);
    const double slope = 2.5, intercept = 0.75;
    mController->SetSolutionRunSlopeAndIntercept(solution, slope, intercept, SpectrometerTypes::SlopeInterceptSource(0));
    timePage.mSolutionRun = solution;

    mDisplay.mPage = 3;
    mDisplay.mTab = 1;
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    auto *intensity = dynamic_cast<ZDataMeasurement *>(
        repository->GetDataSource(mController->GetStandardMeasurementID(SM::WavelengthIntensity)));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetTimeDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ZPlotArea *plotArea = graph->GetPlotArea();
    auto *tool = new SpecCoordinatesTool(plotArea->GetDataArea(), plotArea, nullptr, 0);
    tool->UseDefaultSnapDistance();
    tool->SetWavelengthEditorShown(true, 3);
    auto *monitor = new SpecCoordinatesTool(plotArea->GetDataArea(), plotArea, nullptr, 1);
    monitor->SetWavelengthEditorShown(true, 3);
    monitor->MakeMonitorTool();
    monitor->SetMonitorToolVisible(true);

    mController->SlotPageTabSelected(3, 1);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    const ExperimentUID set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataSetID();
    const ExperimentUID calculation = mController->GetSolutionRunInfo(solution).mEntries.value(run);
    ASSERT_FALSE(calculation.IsNull()) << "no concentration calculation for the time run";
    ZData::IDataBundle2D *bundle = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
        bundle = curve ? curve->GetDataBundle() : nullptr;
        return bundle && bundle->GetAlignedDataSize() >= 3;
    }));
    // The normal tool on the run's second point, the monitor on its newest.
    ZDataValue x1, y1;
    ASSERT_EQ(bundle->GetDataPoint(1, x1, y1), ZData::DataError::NoError);
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), set, false, QString(), x1.GetNumber()));
    ASSERT_EQ(tool->GetDataIndex(), 1);
    ASSERT_TRUE(monitor->SetWavelength(ExperimentUID(), set, false, QString(), 0));
    const QStringList toolLines = tool->GetReadoutLines();
    const QPointF toolPoint = tool->GetPoint();

    for (int grown = 0; grown < 6; ++grown) {
        SCOPED_TRACE(grown);
        const unsigned before = bundle->GetAlignedDataSize();
        ASSERT_TRUE(WaitFor([&] { return bundle->GetAlignedDataSize() > before; }));
        QCoreApplication::processEvents();
        const unsigned size = bundle->GetAlignedDataSize();
        ZDataValue x, y;
        ASSERT_EQ(bundle->GetDataPoint(size - 1, x, y), ZData::DataError::NoError);
        EXPECT_EQ(monitor->GetDataIndex(), int(size) - 1);
        EXPECT_EQ(monitor->GetPoint(), QPointF(x.GetNumber(), y.GetNumber()));
        EXPECT_EQ(tool->GetDataIndex(), 1);
        EXPECT_EQ(tool->GetPoint(), toolPoint);
        EXPECT_EQ(tool->GetReadoutLines(), toolLines);
    }
    record->setChecked(false);
    ASSERT_TRUE(WaitFor([] {
        return ExperimentControls::ExperimentControl()->GetState() == ExperimentControls::State::Idle;
    }));
    QCoreApplication::processEvents();

    // The calculation's one set and its rows, filled by the calculation thread after the run.
    auto *calculated = dynamic_cast<ZData::IDataMeasurement *>(repository->GetDataSource(calculation));
    ASSERT_NE(calculated, nullptr);
    const unsigned rows = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataRead()->GetDataSize();
    ASSERT_TRUE(WaitFor([&] {
        QList<ExperimentUID> sets;
        calculated->GetDataSetIDList(sets, ZData::DataSetFilter::All);
        ZData::IDataRead *read = sets.size() == 1 ? calculated->GetData(sets.front()) : nullptr;
        return read && read->GetDataSize() == rows;
    }));
    ZDataValue reading;
    ASSERT_EQ(intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataRead()->GetDataAtIndex(1, reading),
              ZData::DataError::NoError);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "print(repr(float((np.float64(sys.argv[1]) - %1) / %2)))")
                              .arg(intercept)
                              .arg(slope),
                          &out, {QString::number(reading.GetNumber(), 'g', 17)}));
    const double concentration = out.trimmed().toDouble();

    // The calculation on the Y axis: the tool moves to its row there.
    const ZDataToken calculationToken = repository->GetDataToken(calculation, ZData::NullSetID);
    const auto showOnY = [&](const ZDataToken &token) {
        graph->SetChangingMeasurements(true);
        graph->SetMeasurementPair(repository->GetTimeDataToken(), token);
        graph->SetChangingMeasurements(false);
        QCoreApplication::processEvents();
        return plotArea->GetDependentAxis(ZAxisUsage::NearSide, 0)->GetDataToken().GetDataSourceID() ==
               token.GetDataSourceID();
    };
    ASSERT_TRUE(showOnY(calculationToken));
    // The calculation's set is no recorded run: the run legend shows it.
    QList<ExperimentUID> calculatedSets;
    calculated->GetDataSetIDList(calculatedSets, ZData::DataSetFilter::All);
    ASSERT_EQ(calculatedSets.size(), 1);
    graph->SetDataSetVisible(calculation, calculatedSets.front(), true);
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(calculatedSets.front()) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] {
        tool->SetGraphToolVisible();
        return tool->GetDataToken().GetDataSourceID() == calculation;
    })) << "the tool did not find the calculation's row";
    EXPECT_EQ(tool->GetDataIndex(), 1);
    EXPECT_DOUBLE_EQ(tool->GetPoint().x(), x1.GetNumber());
    EXPECT_NEAR(tool->GetPoint().y(), concentration, 1e-12 * std::max(1.0, std::fabs(concentration)));

    // And back onto the intensity of the same time run.
    ASSERT_TRUE(showOnY(intensity->GetDataToken().ToGeneralToken()));
    graph->SetDataSetVisible(intensity->GetDataSourceID(), set, true);
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] {
        tool->SetGraphToolVisible();
        return tool->GetDataToken().GetDataSourceID() == intensity->GetDataSourceID();
    })) << "the tool did not find the time run's row";
    EXPECT_EQ(tool->GetDataToken().GetDataSetID(), set);
    EXPECT_EQ(tool->GetDataIndex(), 1);
    EXPECT_DOUBLE_EQ(tool->GetPoint().y(), reading.GetNumber());
    delete monitor;
    delete tool;
    App()->SetPageOwner(nullptr);
}
