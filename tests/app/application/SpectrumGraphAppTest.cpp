// The spectrum graph where it asks the application: the Time page's warning about a
// calculation whose solution run still has the default slope and intercept, and axis edits by mouse
// marking the experiment modified.
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/pages/ISpectrometerPageInfo.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "app/shell/SpectrometerApp.h"

#include "base/MessageCapture.h"
#include "support/SpectrumGraphDoubles.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/AppServiceSteps.h"
#include "support/FakeSpectrometerPages.h"
#include "support/TestPaths.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class BundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("test"); }
};

class SpectrumGraphAppTest : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        mController = std::make_unique<SpectrometerController>();
        App()->SetController(mController.get());
        mOwner.mCurrent = &mPage;
        App()->SetPageOwner(&mOwner);
        SpectrometerWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return 1;
        };
    }
    void TearDown() override {
        MessageCapture quiet;
        SpectrometerWarningBox::sShow = nullptr;
        App()->SetPageOwner(nullptr);
        App()->SetController(nullptr);
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    ZDataToken Column(const QString &name) {
        ZData::IRepository *repository = ZData::Repository();
        auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                       ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Index, false);
        column->SetLongName(name);
        dynamic_cast<ZDataRepository *>(repository)->_AddDataSource(column);
        ExperimentUID run;
        column->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        return ZDataToken(column->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                          ZData::UnitType::None);
    }

    QString mCommonResources;
    std::unique_ptr<SpectrometerController> mController;
    FakeSpectrometerPage mPage;
    FakeSpectrometerPageOwner mOwner;
    QStringList mWarnings;
};

} // namespace

TEST_F(SpectrumGraphAppTest, TimePageWarnsOfDefaultSlopeAndStillSwitches) {
    const ZDataToken absorbance = Column(QStringLiteral("Absorbance")), concentration = Column(QStringLiteral("Conc"));
    BundleOwner bundleOwner;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(ZData::Repository()->CreateDataBundle2D(&bundleOwner));
    ASSERT_NE(bundle, nullptr);
    bundle->ConnectInputToData(1, absorbance);
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *selector = new SpectrometerDataSelector(nullptr, ZDataSelectorGraphicsItem::NoCategory);
    scene.addItem(selector);
    selector->SetDataBundle(1, bundle);
    selector->RefreshText();
    view.resize(400, 200);
    view.show();
    int switches = 0;
    QObject::connect(selector, &ZDataSelectorGraphicsItem::UserRequestMeasurementChange, selector,
                     [&](IDataSelector *, ZDataToken &) { ++switches; });
    const QString warning = ZResourceManager::sInstance.LoadStringResource(11128);
    ASSERT_TRUE(warning.startsWith(QStringLiteral("The calculation used to derive the Concentration measurement")));

    struct Case {
        const char *what;
        int pageType;
        unsigned solutionRun;
        int recordSource; // -2: no record
        bool warns;
    } cases[] = {
        {"Time page, new record", 3, 5, -1, true},
        {"Time page, no record", 3, 6, -2, true},
        {"Time page, slope from the curve fit", 3, 7, 0, false},
        {"Time page without a solution run", 3, 0, -2, false},
        {"Analyze Solution page", 1, 5, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mWarnings.clear();
        mController->SolutionRunInfoMap().clear();
        if (c.recordSource != -2) {
            SolutionRunInfo info;
            info.mSource = c.recordSource;
            mController->SolutionRunInfoMap().insert(c.solutionRun, info);
        }
        mPage.mPageType = c.pageType;
        mPage.mSolutionRun = c.solutionRun;
        bundle->ConnectInputToData(1, absorbance);
        selector->SetTokenPair(absorbance, concentration);
        const int before = switches;
        const QPoint at = view.mapFromScene(selector->mapToScene(selector->boundingRect().center()));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(switches, before + 1) << "the switch goes on";
        EXPECT_EQ(mWarnings, c.warns ? QStringList{warning} : QStringList());
    }
    delete selector;
    ZData::Repository()->ReleaseBundleInterface(bundle);
}

// Axis drags and wheel steps mark the experiment modified, unless the axis' scaling is locked or a
// move comes without the left button.
TEST_F(SpectrumGraphAppTest, AxisMouseEditsMarkTheExperimentModified) {
    QGraphicsScene scene;
    auto *plotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
    scene.addItem(plotArea);
    plotArea->resize(600, 400);
    ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(0));
    struct Case {
        const char *what;
        QEvent::Type type;
        Qt::MouseButtons buttons;
        bool locked;
        bool modified;
    } cases[] = {
        {"wheel", QEvent::GraphicsSceneWheel, Qt::NoButton, false, true},
        {"wheel, scaling locked", QEvent::GraphicsSceneWheel, Qt::NoButton, true, false},
        {"drag", QEvent::GraphicsSceneMouseMove, Qt::LeftButton, false, true},
        {"drag, scaling locked", QEvent::GraphicsSceneMouseMove, Qt::LeftButton, true, false},
        {"move without the left button", QEvent::GraphicsSceneMouseMove, Qt::RightButton, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mController->ClearExperimentChanged();
        axis->SetScalingLocked(c.locked);
        if (c.type == QEvent::GraphicsSceneWheel) {
            QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
            wheel.setDelta(120);
            scene.sendEvent(axis, &wheel);
        } else {
            QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
            move.setButtons(c.buttons);
            scene.sendEvent(axis, &move);
        }
        EXPECT_EQ(mController->IsExperimentChanged(), c.modified);
    }
    delete plotArea;
}

// A wheel step over the plot area zooms and marks the experiment modified, unless the scaling of
// both axes is locked: then nothing changes and nothing is marked.
TEST_F(SpectrumGraphAppTest, PlotAreaWheelOverLockedAxesChangesNothing) {
    QGraphicsScene scene;
    auto *plotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
    scene.addItem(plotArea);
    plotArea->resize(600, 400);
    ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
    plotArea->LayoutAxesAndDataArea();
    ZLinearAxis *horizontal = plotArea->GetIndependentAxis();
    ASSERT_TRUE(horizontal->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(vertical->SetUnitMinimumAndMaximumValues(0, 10));
    struct Case {
        const char *what;
        bool lockHorizontal, lockVertical;
        bool changed;
    } cases[] = {
        {"both locked", true, true, false},
        {"free", false, false, true},
        {"only the horizontal locked", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(horizontal->SetUnitMinimumAndMaximumValues(0, 10));
        ASSERT_TRUE(vertical->SetUnitMinimumAndMaximumValues(0, 10));
        horizontal->SetScalingLocked(c.lockHorizontal);
        vertical->SetScalingLocked(c.lockVertical);
        mController->ClearExperimentChanged();
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setDelta(120);
        wheel.setPos(QPointF(plotArea->GetDataArea()->geometry().center()));
        scene.sendEvent(plotArea, &wheel);
        const bool zoomed = horizontal->GetUnitMaximum() - horizontal->GetUnitMinimum() != 10 ||
                            vertical->GetUnitMaximum() - vertical->GetUnitMinimum() != 10;
        EXPECT_EQ(zoomed, c.changed);
        EXPECT_EQ(mController->IsExperimentChanged(), c.changed);
    }
    delete plotArea;
}

// On the Concentration page, as the application's controller reports it, the wanted runs of a
// measurement each get a shown curve and the graph shows every run from then on; on another page
// the same request leaves the graph's action as it was.
TEST_F(SpectrumGraphAppTest, ConcentrationPageDrawsTheWantedRunsAndShowsAll) {
    struct Case {
        const char *what;
        int page;
        QVector<int> wanted; // indexes of the wanted runs
        int curves;
        int action;
    } cases[] = {
        {"Concentration page, two wanted runs", 2, {0, 2}, 2, 2},
        {"Concentration page, no wanted run matches: one curve for the measurement", 2, {-1}, 1, 0},
        {"Analyze Solution page: the wanted runs, the action kept", 1, {0, 2}, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mController->ApplyPage(c.page, false);
        ASSERT_EQ(mController->IsConcentrationPage(), c.page == 2);
        const ZDataToken measurement = Column(QStringLiteral("Absorbance"));
        auto *column = dynamic_cast<ZUserEnteredDataMeasurement *>(
            ZData::Repository()->GetDataMeasurement(measurement.GetDataSourceID()));
        ASSERT_NE(column, nullptr);
        for (int n = 2; n <= 3; ++n) {
            ExperimentUID run;
            column->CreateUEDDataSet(run, QStringLiteral("Run %1").arg(n));
        }
        QList<ExperimentUID> runs;
        column->GetDataSetIDList(runs, ZData::DataSetFilter::Ordinary);
        ASSERT_EQ(runs.size(), 3);

        QGraphicsScene scene;
        auto *plotArea = new SpectrometerPlotArea(nullptr, nullptr, true);
        scene.addItem(plotArea);
        plotArea->resize(600, 400);
        ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(0));
        auto *set = dynamic_cast<SpectrometerRenderSet *>(plotArea->CreateRenderSet());
        ASSERT_NE(set, nullptr);
        set->SetDependentAxis(axis);
        plotArea->AddRenderSet(set);
        plotArea->SetBehaviorWhenNewDataSetAdded(0);
        QVector<ZAvailableDataSetListItem> wanted;
        for (int index : c.wanted)
            wanted << ZAvailableDataSetListItem(
                1, index + 1, index < 0 ? ExperimentUID(QUuid::createUuid()) : runs[index], QString());
        set->AddPrimaryDataSourceToken(measurement, true, true, wanted);
        const QList<ZTwoDimensionDataRender *> curves = set->GetCurrentRenderers();
        ASSERT_EQ(curves.size(), c.curves);
        if (c.wanted.first() >= 0)
            for (int i = 0; i < curves.size(); ++i) {
                EXPECT_TRUE(curves[i]->GetShowRenderer());
                EXPECT_EQ(curves[i]->GetDataTokenForDisplayedDataSource().GetDataSetID(), runs[c.wanted[i]]);
            }
        EXPECT_EQ(int(plotArea->GetBehaviorWhenNewDataSetAdded()), c.action);
        delete plotArea;
    }
}

// After an open the run's linear fit takes the controller's choice; a fit the controller keeps
// hidden is user-hidden, so the curve's own show requests leave it hidden.
TEST_F(SpectrumGraphAppTest, ReopenedFitsFollowTheControllersChoice) {
    QuietLegend legend;
    FixedPageInfo info(3, 3);
    QGraphicsScene scene;
    auto *graph = new SpectrometerLineGraph(nullptr, &legend, &info, true, false, -0.1, 4.2, false, 0);
    scene.addItem(graph);
    graph->resize(800, 500);
    const ZDataToken xs = Column(QStringLiteral("Time")), ys = Column(QStringLiteral("Absorbance"));
    ZData::IRepository *repository = ZData::Repository();
    QList<ExperimentUID> sets;
    repository->GetDataMeasurement(ys.GetDataSourceID())->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
    ASSERT_EQ(sets.size(), 1);
    const ZDataToken run = repository->GetDataToken(ys.GetDataSourceID(), sets.first());
    QList<ExperimentUID> xSets;
    repository->GetDataMeasurement(xs.GetDataSourceID())->GetDataSetIDList(xSets, ZData::DataSetFilter::Ordinary);
    BundleOwner owner;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(repository->CreateDataBundle2D(&owner));
    ASSERT_NE(bundle, nullptr);
    bundle->ConnectInputToData(0, repository->GetDataToken(xs.GetDataSourceID(), xSets.first()));
    bundle->ConnectInputToData(1, run);
    SpectrometerPlotArea *plot = graph->GetPlotArea();
    ASSERT_NE(plot->GetRenderSetAt(0)->CreateDataRenderer(plot->GetDataArea(), bundle, plot->GetIndependentAxis(),
                                                          plot->GetDependentAxis(ZAxisUsage::NearSide, 0), plot,
                                                          false, true),
              nullptr);
    ASSERT_TRUE(graph->AddLinearFitToDataSet(run.GetDataSetID(), true));
    auto *fit = dynamic_cast<SpecLinearCurveFit *>(graph->GetCurveFitForDataSet(run.GetDataSetID()));
    ASSERT_NE(fit, nullptr);
    ZData::DataParameter::DataGroup::Enum group;
    unsigned number = 0;
    repository->GetDataGroupAndNumber(run, group, number);
    for (const bool shown : {false, true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        mController->SetLinearFitShown(number, shown);
        graph->ApplyLinearFitVisibility();
        EXPECT_EQ(fit->GetVisibility(), shown);
        EXPECT_EQ(fit->GetUserHidden(), !shown);
        fit->SetVisibility(true);
        EXPECT_EQ(fit->GetVisibility(), shown) << "only a fit the controller keeps hidden refuses";
    }
    delete graph;
}
