// A spectrum line graph in a shown offscreen view over a repository measurement with one run, the
// page and tab as a page display would answer them, and coordinates tools built on its plot area
// as the graph's tool factory builds them.
#pragma once

#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/graphtools/SpecIndependentEdit.h"
#include "app/pages/ISpectrometerPageInfo.h"
#include "app/pages/ISpectrometerRunLegendListener.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZUnitManager.h"
#include "gui/graph/ZRenderSet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/SpectrumGraphDoubles.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace CoordinatesToolTesting {

// The page's run legend: no run selected, unless a test names the runs it shows.
class RunLegend : public QuietLegend {
public:
    bool GetSelectedRuns(QList<ExperimentUID> &sourceIds, QList<ExperimentUID> &setIds) override {
        sourceIds = mSources;
        setIds = mSets;
        return !mSets.isEmpty();
    }
    QList<ExperimentUID> mSources, mSets;
};

class PageInfo : public ISpectrometerPageInfo {
public:
    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }
    int mPage = 0, mTab = 3;
};

// Counts the nearest-point answers, so a drag step can wait for its own.
class CountingTool : public SpecCoordinatesTool {
public:
    using SpecCoordinatesTool::SpecCoordinatesTool;
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override {
        lastDistance = distance;
        SpecCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(aggregator, renderer, answer,
                                                                           distance);
        ++answers;
    }
    int answers = 0;
    int lastDistance = -1;
};

class CoordinatesToolFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        ZUndoStack::InitInstance(true);
        ASSERT_TRUE(LoadProgramStrings());
        // The datasheet strings too, as the application loads them: the read-out names the
        // measurement and its unit from there.
        mSavedCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        ZHWResourceInfo::Instance()->Initialize();
        // The tools read symbols and unit names through the datasheet manager, which makes itself
        // the unit catalogue when first made: made now with the shipped index, as the application
        // loads it, and the fixture's catalogue put back, so that one catalogue names every unit of
        // a test, not only those read before the first tool.
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(
            PrismTest::SourcePath(QStringLiteral("/resources/Sensors/"))));
        ZUnitManager::SetUnitCatalogue(&mUnits);
    }
    void TearDown() override {
        mView.reset();
        mScene.reset(); // graph, renderers and tools go while the repository runs
        ZUndoStack::ExitInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
        DatasheetManager::ReleaseInstance(); // later tests find no index they did not load
        ZModuleInstance::SetCommonResourcePath(mSavedCommonResources);
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // The page's graph, 800 x 500, in a shown view; the run's points (x, y) as its one curve.
    ZTwoDimensionDataRender *MakeGraph(int page, int tab, const QVector<double> &x,
                                       const QVector<double> &y) {
        mInfo.mPage = page;
        mInfo.mTab = tab;
        mView.reset();
        mScene = std::make_unique<QGraphicsScene>(0, 0, 800, 500);
        mGraph =
            new SpectrometerLineGraph(nullptr, &mLegend, &mInfo, true, page == 2, -0.1, 4.2, page == 3, 0);
        mScene->addItem(mGraph);
        mGraph->resize(800, 500);
        mGraph->SetHidden(false);
        mView = std::make_unique<QGraphicsView>(mScene.get());
        mView->setFrameShape(QFrame::NoFrame);
        mView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        mView->setFixedSize(800, 500);
        mView->show();
        QApplication::setActiveWindow(mView.get());
        (void)QTest::qWaitForWindowExposed(mView.get(), 30000);
        // x and y as two measurements aligned row by row, as the render set draws a run.
        QVector<double> rows(x.size());
        for (int i = 0; i < rows.size(); ++i)
            rows[i] = i;
        mXs = AddSeries(rows, x);
        mRun = AddSeries(rows, y);
        mGraph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(0);
        mGraph->SetChangingMeasurements(true);
        mGraph->SetMeasurementPair(mXs.ToGeneralToken(), mRun.ToGeneralToken());
        mGraph->SetChangingMeasurements(false);
        return AddCurve(mRun, mGraph->GetPlotArea()->GetDependentAxis(ZAxisUsage::NearSide, 0));
    }
    // Another measurement holding the graph's run (the same data set), its values row by row.
    ZDataToken AddMeasurementOfRun(const QVector<double> &ys) {
        auto *column = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true,
                                          false);
        mRepository->_AddDataSource(column);
        auto *set = new ZDataSet(mRun.GetDataSetID(), 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        QVector<double> rows(ys.size());
        for (int i = 0; i < rows.size(); ++i)
            rows[i] = i;
        Append(set, rows, ys);
        mSets.push_back(set);
        return ZDataToken(column->GetDataSourceID(), mRun.GetDataSetID(),
                          ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    }
    // The curve of y against the graph's x measurement, aligned row by row, on a dependent axis.
    ZTwoDimensionDataRender *AddCurve(const ZDataToken &y, ZLinearAxis *axis) {
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        EXPECT_NE(pair, nullptr);
        if (!pair)
            return nullptr;
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, mXs);
        pair->ConnectInputToData(1, y);
        pair->CompleteAlignment();
        mBundles.pop_back(); // the renderer hands it back
        SpectrometerPlotArea *plot = mGraph->GetPlotArea();
        ZRenderSet *set = plot->FindAssociatedRenderSet(axis);
        EXPECT_NE(set, nullptr);
        ZTwoDimensionDataRender *curve =
            set ? set->CreateDataRenderer(plot->GetDataArea(), pair, plot->GetIndependentAxis(), axis, plot,
                                          false, true)
                : nullptr;
        EXPECT_NE(curve, nullptr);
        return curve;
    }
    // A tool as the graph's factory makes it: the owner's tool count, the default snap distance and
    // the expanded read-out with its editor.
    CountingTool *MakeTool(int toolCount = 0, bool expanded = true) {
        auto *tool =
            new CountingTool(Area(), mGraph->GetPlotArea(), mGraph->GetPlotArea()->GetLayerer(), toolCount);
        tool->UseDefaultSnapDistance();
        tool->SetWavelengthEditorShown(expanded, mInfo.mPage);
        return tool;
    }
    ZDataArea *Area() const { return mGraph->GetPlotArea()->GetDataArea(); }
    QPoint View(QPointF scene) const { return mView->mapFromScene(scene); }

    RunLegend mLegend;
    PageInfo mInfo;
    std::unique_ptr<QGraphicsScene> mScene;
    std::unique_ptr<QGraphicsView> mView;
    SpectrometerLineGraph *mGraph = nullptr; // owned by the scene
    ZDataToken mXs, mRun;
    QString mSavedCommonResources;
};

} // namespace CoordinatesToolTesting
