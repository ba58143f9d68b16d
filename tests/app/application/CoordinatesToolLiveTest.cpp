// The coordinates tool on the Analyze Light page's graph with the real controller over the
// simulated spectrometer: a wavelength asked for before the run has data is placed by the 500 ms
// retries when the first spectrum arrives, on the point numpy finds nearest; a normal tool follows
// the spectra at its own index and a monitor tool sits on the newest point.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"

#include "app/controller/IDataParameterHelper.h"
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
    ASSERT_TRUE(WaitFor([&] { return tool->IsAssociatedWithData(); }, 15000));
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
