// The Concentration page's display: its tables, buttons and standards fit following the solution
// run, the unknowns rows the controller keeps, and what goes with the display.
#include "app/pages/PageDisplayTestSupport.h"
#include "app/pages/SpectrometerCurveFitObserver.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTableButtons.h"
#include "base/support/EventLoopHelpers.h"

#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/graph/ZRenderSet.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/InputTestSupport.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/ZNewDataEventArgs.h"

#include <QDomDocument>
#include <QGraphicsTextItem>

#include <gtest/gtest.h>

namespace {

// A Concentration display with its concentration measurements in the repository: known and
// unknown concentrations and the measured absorbance, each with a data set of group 0 and of the
// analysed run's group, and a fit maker the test counts.
class ConcentrationDisplay : public PageDisplayFixture {
protected:
    void SetUp() override {
        PageDisplayFixture::SetUp();
        SpectrometerView::sUnattachedFitMaker = [this](const ZDataToken &independent, const ZDataToken &dependent,
                                                       SpectrometerCurveFitObserver *) -> ICurveFitControls * {
            ++mFitsMade;
            mFitTokens = {independent, dependent};
            return mRefuseFits ? nullptr : new FakeFit(&mFitsDeleted);
        };
    }
    void TearDown() override {
        SpectrometerView::sUnattachedFitMaker = nullptr;
        PageDisplayFixture::TearDown();
    }
    // A measurement in the repository with one data set per value list, all at times 1, 2, ...;
    // the runs named as given (the graph tells shown runs apart by their names).
    QVector<ZDataToken> Measurement(const QVector<QVector<double>> &sets, const QStringList &names = {}) {
        auto *column = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
        mRepository->_AddDataSource(column);
        QVector<ZDataToken> tokens;
        unsigned number = 0;
        for (const QVector<double> &values : sets) {
            const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            ZDataParameterManager::Instance()->CreateRunParameterSet(run);
            if (number < unsigned(names.size())) {
                QVariant name(names[int(number)]);
                ZDataParameterManager::Instance()->_SetRunParameterValue(run, ZData::DataParameter::RunName, name,
                                                                         true);
            }
            auto *set = new ZDataSet(run, ++number, ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Cache(), Cache(), column);
            column->AddDataSetToList(set);
            QVector<double> times;
            for (int i = 0; i < values.size(); ++i)
                times << i + 1;
            Append(set, times, values);
            mSets.push_back(set);
            tokens << ZDataToken(column->GetDataSourceID(), run, ZData::DataSourceType::SensorMeasurement,
                                 ZData::UnitType::None);
        }
        return tokens;
    }
    // Solution run 4 with concentration run 9 in group 2; the controller's tokens for groups 0 and 2.
    SpectrometerView *Analysed(const QVector<double> &known, const QVector<double> &measured) {
        mKnown = Measurement({{}, known});
        mUnknown = Measurement({{}, {}});
        mMeasured = Measurement({{}, measured});
        mDisplayController.mKnownTokens[0] = mKnown[0];
        mDisplayController.mKnownTokens[2] = mKnown[1];
        mDisplayController.mUnknownTokens[0] = mUnknown[0];
        mDisplayController.mUnknownTokens[2] = mUnknown[1];
        using namespace SpectrometerTypes;
        mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 0u)] = mMeasured[0];
        mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 9u)] = mMeasured[1];
        mDisplayParameters.mConcentrationRuns[4] = qMakePair(9, int(TimeAbsorbanceMeasurement));
        mDisplayParameters.mGroups[4] = 2;
        // The run's group id as the run parameters know it.
        const ExperimentUID group = mMeasured[1].GetDataSetID();
        QVariant number(9u);
        ZDataParameterManager::Instance()->_SetRunParameterValue(group, ZData::DataParameter::RunNumber, number, true);
        SpectrometerView *view = MakeView(2, 0);
        view->SetContentDataTokens(1, mKnown[0], mMeasured[0]);
        view->SetContentDataTokens(2, mUnknown[0], mMeasured[0]);
        view->SetSolutionRun(4, 0, true, false);
        return view;
    }
    static ExperimentUID InputSet(SpectrometerTable *table, int input) {
        ZDataToken a, b;
        table->GetDataTokens(a, b);
        return (input == 0 ? a : b).GetDataSetID();
    }

    int mFitsMade = 0, mFitsDeleted = 0;
    bool mRefuseFits = false;
    QVector<ZDataToken> mFitTokens, mKnown, mUnknown, mMeasured;
};

}  // namespace

// The Concentration page's contents: both tables with their captions, buttons, the inset.
TEST_F(ConcentrationDisplay, Contents) {
    SpectrometerView *view = MakeView(2, 0);
    ASSERT_NE(view->GetStandardsTable(), nullptr);
    ASSERT_NE(view->GetUnknownsTable(), nullptr);
    ASSERT_NE(view->GetTableButtons(), nullptr);
    EXPECT_EQ(view->GetRunLegend(), nullptr);
    EXPECT_NE(view->GetLiveScanGraph(), nullptr);
    EXPECT_FALSE(view->GetStandardsTable()->IsUnknownsTable());
    EXPECT_TRUE(view->GetUnknownsTable()->IsUnknownsTable());
    EXPECT_EQ(view->GetStandardsLabel()->toPlainText(), QStringLiteral("Enter Concentration Values"));
    EXPECT_EQ(view->GetUnknownsLabel()->toPlainText(), QStringLiteral("Determine Unknown Concentration"));
    EXPECT_EQ(view->GetUnknownsLabel()->objectName(), QStringLiteral("DisplayLabel"));
    EXPECT_EQ(view->GetUnknownsLabel()->defaultTextColor(), QColor(0, 102, 176));
    int rows = 0;
    view->GetStandardsTable()->GetRowCount(rows);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(view->GetUnknownsTable()->GetUnknownRowCount(), 1);
    // Unknowns' concentrations are not typed until the standards allow it.
    EXPECT_FALSE(view->GetUnknownsTable()->GetSpectrometerContent()->IsColumnZeroEditable());
    EXPECT_TRUE(view->GetStandardsTable()->GetSpectrometerContent()->IsColumnZeroEditable());
    EXPECT_FALSE(view->GetTableButtons()->GetKeepButton()->isVisible());
}

// A fit that cannot be made leaves no observer behind.
TEST_F(ConcentrationDisplay, RefusedFitLeavesNoObserver) {
    mRefuseFits = true;
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    view->EnsureLinearFit(false);
    EXPECT_EQ(mFitsMade, 1);
    EXPECT_EQ(view->GetObserverCount(), 0);
}

// The unknowns table follows the controller's count of unknowns; a row added asks the controller
// for samples up to the new count.
TEST_F(ConcentrationDisplay, UnknownRows) {
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    mDisplayController.mUnknownCounts[2] = 3;
    mDisplayController.mLog.clear();
    view->SyncUnknownRows(2);
    EXPECT_EQ(view->GetUnknownsTable()->GetUnknownRowCount(), 3);
    EXPECT_EQ(mDisplayController.mLog, QStringList{QStringLiteral("append unknowns 3")});
    mDisplayController.mUnknownCounts[2] = 0;  // at least one row
    view->SyncUnknownRows(2);
    EXPECT_EQ(view->GetUnknownsTable()->GetUnknownRowCount(), 1);
    mDisplayController.mLog.clear();
    EXPECT_TRUE(view->GetUnknownsTable()->AddRow());
    EXPECT_EQ(mDisplayController.mLog, QStringList{QStringLiteral("append unknowns 2")});
    EXPECT_FALSE(view->GetStandardsTable()->AddRow());
    // A row removed is the whole unknown, in every set the controller kept it in, as the table's
    // inputs name them.
    mDisplayController.mLog.clear();
    EXPECT_TRUE(view->GetUnknownsTable()->RemoveRow(1));
    EXPECT_EQ(mDisplayController.mLog,
              QStringList{QStringLiteral("remove unknown %1 %2 1")
                              .arg(InputSet(view->GetUnknownsTable(), 0).ToString(),
                                   InputSet(view->GetUnknownsTable(), 1).ToString())});
    EXPECT_FALSE(view->GetUnknownsTable()->RemoveRow(0));  // never below one row
    EXPECT_FALSE(view->GetUnknownsTable()->RemoveRow(5));
}

// ClearDisplay and the destructor delete every observer and the buttons once (ASan watches);
// reports after ClearDisplay touch nothing.
TEST_F(ConcentrationDisplay, ClearAndDestroy) {
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    view->EnsureLinearFit(false);
    ASSERT_EQ(view->GetObserverCount(), 1);
    SpectrometerTable *standards = view->GetStandardsTable();
    view->ClearDisplay();
    EXPECT_EQ(view->GetObserverCount(), 0);
    EXPECT_EQ(view->GetTableButtons(), nullptr);
    EXPECT_EQ(mFitsDeleted, 1);
    EXPECT_EQ(view->GetStandardsTable(), nullptr);
    view->OnTableCellValueChanged(standards, 0, 1, QRectF());  // a stale report: ignored
    view->OnKeepValue(standards, 0);
    view->SyncUnknownRows(2);
    view->EnsureLinearFit(true);
    EXPECT_EQ(mFitsMade, 1);

    view = Analysed({0.5, 1.0}, {0.1, 0.2});
    view->EnsureLinearFit(false);
    mView.reset();
    EXPECT_EQ(mFitsDeleted, 2);
}
// An observer without a graph refreshes the main graph's highlight only while the display shows
// the observer's solution run.
TEST_F(ConcentrationDisplay, ViewOnlyObserverHighlightsOnlyItsRun) {
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});  // shows solution run 4
    ASSERT_NE(view->GetMainGraph(), nullptr);
    view->GetMainGraph()->ShowUnknownConcentrationPoints(4, mUnknown[1], mMeasured[1]);
    auto *overlay = dynamic_cast<SpecColorCodedPointsRenderer *>(view->GetMainGraph()->GetPlotArea()->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    // A refresh of the highlight starts by switching the colour coding off.
    struct Case { unsigned run; bool refreshed; };
    for (const Case &c : {Case{4, true}, Case{7, false}}) {
        SCOPED_TRACE(c.run);
        int deleted = 0;
        auto *fit = new FakeFit(&deleted);
        {
            SpectrometerCurveFitObserver observer(c.run, view);
            observer.TakeFit(fit);  // owned: deleted with the observer
            overlay->SetColorCodingEnabled(true);
            fit->Update({2, 1});
            EXPECT_EQ(!overlay->GetColorCodingEnabled(), c.refreshed);
        }
        EXPECT_EQ(deleted, 1);
    }
}

// The standards' rows decide the unknowns' concentration column and the one fit per solution run,
// however often the tables report.
TEST_F(ConcentrationDisplay, CompleteStandardsMakeOneFit) {
    struct Case { const char *name; QVector<double> known, measured; bool editable; int fits; };
    const Case cases[] = {{"one complete row", {0.5}, {0.1}, false, 0},
                          {"two complete rows", {0.5, 1.0}, {0.1, 0.2}, true, 1},
                          {"a third row without its value", {0.5, 1.0, 2.0}, {0.1, 0.2}, true, 1},
                          {"no rows", {}, {}, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mFitsMade = 0;
        SpectrometerView *view = Analysed(c.known, c.measured);
        SpectrometerTable *standards = view->GetStandardsTable();
        ASSERT_EQ(InputSet(standards, 0), mKnown[1].GetDataSetID());
        QCoreApplication::processEvents();
        // The table's bundle takes the rows as their notices arrive, however late on a busy machine.
        int complete = -1;
        EXPECT_TRUE(ProcessEventsUntil([&] {
            standards->CountCompleteRows(complete);
            return complete == std::min(c.known.size(), c.measured.size());
        })) << complete;
        view->OnTableCellValueChanged(standards, 0, 1, QRectF());
        view->OnTableCellValueChanged(standards, 1, 1, QRectF());
        view->OnKeepValue(standards, 1);
        EXPECT_EQ(view->GetUnknownsTable()->GetSpectrometerContent()->IsColumnZeroEditable(), c.editable);
        EXPECT_EQ(view->GetObserverCount(), c.fits);
        EXPECT_EQ(mFitsMade, c.fits);
        if (c.fits) {
            view->EnsureLinearFit(true);
            view->EnsureLinearFit(false);
            EXPECT_EQ(view->GetObserverCount(), 1);
            EXPECT_EQ(mFitsMade, 1);
            EXPECT_EQ(view->GetObserver(0)->GetSolutionRun(), 4u);
            EXPECT_TRUE(view->GetObserver(0)->OwnsFit());
            // The fit relates the known concentrations to the run's measured values.
            EXPECT_EQ(mFitTokens[0], mKnown[1]);
            EXPECT_EQ(mFitTokens[1], mMeasured[1]);
        }
    }
}

// On the absorbance tab the controller's line comes from the standards' own fit, which follows
// their values whatever the graph shows: the graph's fit, watched once "Show Linear Fit" made it,
// does not stand in for it (while the graph shows transmittance it is not made again).
TEST_F(ConcentrationDisplay, StandardsLineComesFromTheirOwnFit) {
    using namespace SpectrometerTypes;
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    mDisplayController.mStandardSources[int(TimeAbsorbanceMeasurement)] = mMeasured[1].GetDataSourceID();
    ASSERT_TRUE(view->SetContentDataTokens(0, mKnown[1], mMeasured[1]));
    SpectrometerLineGraph *graph = view->GetMainGraph();
    if (!graph->GetRendererForDataSet(mMeasured[1].GetDataSetID())) {
        ASSERT_NE(graph->GetPlotArea()->GetRenderSetAt(0)->CreateAndInsertRendererForNewDataSet(mMeasured[1], true),
                  nullptr);
    }
    view->TriggerDisplayTool(0, LinearFitDisplayTool);
    ASSERT_EQ(view->GetObserverCount(), 1);
    EXPECT_FALSE(view->GetObserver(0)->OwnsFit());
    mFitsMade = 0;
    view->EnsureLinearFit(false);
    view->EnsureLinearFit(false);
    EXPECT_EQ(mFitsMade, 1);
    ASSERT_EQ(view->GetObserverCount(), 2);
    EXPECT_TRUE(view->GetObserver(1)->OwnsFit());
    EXPECT_EQ(mFitTokens, (QVector<ZDataToken>{mKnown[1], mMeasured[1]}));
}

// A concentration run whose measured set does not exist yet (its first kept value makes it): the
// standards table waits for that set and shows its values once it comes, also while the tables do
// not follow new data sets, as they do not once the solution run has its concentration run.
TEST_F(ConcentrationDisplay, StandardsTakeTheRunSetThatComesLater) {
    using namespace SpectrometerTypes;
    mKnown = Measurement({{}, {0.2, 0.4}});
    mUnknown = Measurement({{}, {}});
    mMeasured = Measurement({{}});
    mDisplayController.mKnownTokens[2] = mKnown[1];
    mDisplayController.mUnknownTokens[2] = mUnknown[1];
    const ExperimentUID runGroup = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZDataParameterManager::Instance()->CreateRunParameterSet(runGroup);
    QVariant number(9u);
    ZDataParameterManager::Instance()->_SetRunParameterValue(runGroup, ZData::DataParameter::RunNumber, number, true);
    // Run 9 has no set of the measurement yet: its token names the set by the run's group id, as
    // the controller names a run's set before its first kept value.
    const ZDataToken column(mMeasured[0].GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::SensorMeasurement,
                            ZData::UnitType::None);
    mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 0u)] = column;
    mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 9u)] =
        ZDataToken(column.GetDataSourceID(), runGroup, column.GetDataSourceType(), column.GetUnit());
    mDisplayParameters.mConcentrationRuns[4] = qMakePair(9, int(TimeAbsorbanceMeasurement));
    mDisplayParameters.mGroups[4] = 2;

    SpectrometerView *view = MakeView(2, 0);
    view->SetContentDataTokens(1, mKnown[0], column);
    view->SetSolutionRun(4, 1, true, false);
    view->SetTablesRespondToNewData(false);
    SpectrometerTable *standards = view->GetStandardsTable();
    EXPECT_EQ(InputSet(standards, 0), mKnown[1].GetDataSetID());

    // The first kept values: the run's set appears in the measurement.
    auto *source = dynamic_cast<TestMeasurement *>(mRepository->GetDataSource(column.GetDataSourceID()));
    ASSERT_NE(source, nullptr);
    auto *set = new ZDataSet(runGroup, 9, ZData::DataParameter::DataGroup::Enum(1), false,
                             ZData::IndependentVariableType::Time, Cache(), Cache(), source);
    source->AddDataSetToList(set);
    Append(set, {1, 2}, {0.31, 0.64});
    EXPECT_EQ(InputSet(standards, 1), runGroup);
    int complete = -1;
    EXPECT_TRUE(ProcessEventsUntil([&] {
        standards->CountCompleteRows(complete);
        return complete == 2;
    })) << complete;
    EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(1, 1).toDouble(), 0.64);
}

// The solution run again, with each reason: only reason 1 (or a new run) shows the concentration
// run again, which points both tables back at its data sets.
TEST_F(ConcentrationDisplay, SameSolutionRunShownAgainOnlyForReasonOne) {
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    for (int reason : {0, 1, 2}) {
        SCOPED_TRACE(reason);
        view->GetStandardsTable()->SetDataSetIDs(mKnown[0].GetDataSetID(), mMeasured[0].GetDataSetID());
        view->GetUnknownsTable()->SetDataSetIDs(mUnknown[0].GetDataSetID(), mMeasured[0].GetDataSetID());
        mDisplayController.mLog.clear();
        view->SetSolutionRun(4, reason, true, false);
        const bool shown = reason == 1;
        EXPECT_EQ(InputSet(view->GetStandardsTable(), 0), (shown ? mKnown[1] : mKnown[0]).GetDataSetID());
        EXPECT_EQ(InputSet(view->GetStandardsTable(), 1), (shown ? mMeasured[1] : mMeasured[0]).GetDataSetID());
        EXPECT_EQ(InputSet(view->GetUnknownsTable(), 0), (shown ? mUnknown[1] : mUnknown[0]).GetDataSetID());
        // The controller hears of the analysed run in every case.
        EXPECT_TRUE(mDisplayController.mLog.contains(QStringLiteral("analysed 1 9")));
        EXPECT_EQ(view->GetConcentrationRun(), 9u);
    }
}

// Deleting the display's solution run: with the concentration update both tables fall back to
// run 0's data sets and the run's observer goes with its fit; without it only the run is dropped.
TEST_F(ConcentrationDisplay, DeletedSolutionRunFallsBackToRunZero) {
    struct Case { bool update; unsigned deleted; bool fallsBack; };
    const Case cases[] = {{true, 4, true}, {false, 4, false}, {true, 7, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.update << " run " << c.deleted);
        SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
        view->EnsureLinearFit(false);
        ASSERT_EQ(view->GetObserverCount(), 1);
        mFitsDeleted = 0;  // the last case's view has gone with its fit
        view->OnSolutionRunDeleted(c.deleted, false, c.update);
        EXPECT_EQ(view->GetSolutionRun(), c.deleted == 4 ? 0u : 4u);
        EXPECT_EQ(view->GetConcentrationRun(), c.fallsBack ? 0u : 9u);
        EXPECT_EQ(InputSet(view->GetStandardsTable(), 0), (c.fallsBack ? mKnown[0] : mKnown[1]).GetDataSetID());
        EXPECT_EQ(InputSet(view->GetStandardsTable(), 1), (c.fallsBack ? mMeasured[0] : mMeasured[1]).GetDataSetID());
        EXPECT_EQ(InputSet(view->GetUnknownsTable(), 0), (c.fallsBack ? mUnknown[0] : mUnknown[1]).GetDataSetID());
        EXPECT_EQ(view->GetObserverCount(), c.fallsBack ? 0 : 1);
        EXPECT_EQ(mFitsDeleted, c.fallsBack ? 1 : 0);
    }
}

// An opened Concentration page watches the fit of each solution run whose concentration run's
// curve carries one: one observer per run, however often the page opens, each on its own run's
// fit; a run whose curve gets a fit later has its observer at the next open.
TEST_F(ConcentrationDisplay, OpenedPageWatchesEachFittedRunOnce) {
    using namespace SpectrometerTypes;
    // The known concentrations and the measured values of concentration runs 11, 12 and 13.
    const QVector<ZDataToken> known = Measurement({{0.5, 1.0, 2.0}});
    const QVector<ZDataToken> measured =
        Measurement({{0.1, 0.2, 0.4}, {0.2, 0.3, 0.5}, {0.3, 0.5, 0.9}}, {"Run 11", "Run 12", "Run 13"});
    const unsigned concentrationRuns[] = {11, 12, 13};
    for (int i = 0; i < 3; ++i) {
        const unsigned solution = unsigned(i + 1);
        FakeRunParameters::Run &run = mDisplayParameters.mRuns[solution];
        run.type = Fluorescence405Measurement;
        run.runType = 2;
        run.name = QStringLiteral("Solution %1").arg(solution);
        mDisplayParameters.mConcentrationRuns[solution] =
            qMakePair(int(concentrationRuns[i]), int(Fluorescence405Measurement));
        mDisplayController.mRunTokens[qMakePair(int(TimeFluorescence405Measurement), concentrationRuns[i])] =
            measured[i];
    }
    // A run of another tab is not this page's to watch.
    FakeRunParameters::Run &other = mDisplayParameters.mRuns[4];
    other.type = AbsorbanceMeasurement;
    other.runType = 2;
    mDisplayParameters.mConcentrationRuns[4] = qMakePair(11, int(Fluorescence405Measurement));

    // The page as it was saved: every concentration run's curve shown, runs 11 and 12 fitted.
    const auto build = [&](bool fitLast) {
        SpectrometerView *view = MakeView(PageType::ConcentrationPage, TabType::Fluorescence405Tab);
        EXPECT_TRUE(view->SetContentDataTokens(0, known[0], measured[0]));
        SpectrometerLineGraph *graph = view->GetMainGraph();
        // The curves of the concentration runs, as an opened graph has them.
        ZRenderSet *curves = graph->GetPlotArea()->GetRenderSetAt(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(curves->CreateAndInsertRendererForNewDataSet(measured[i], i == 0), nullptr) << "curve " << i;
            EXPECT_NE(graph->GetRendererForDataSet(measured[i].GetDataSetID()), nullptr) << "curve " << i;
            if (i < 2 || fitLast) {
                EXPECT_TRUE(graph->AddLinearFitToDataSet(measured[i].GetDataSetID(), true)) << "curve " << i;
            }
        }
        return view;
    };
    const auto watched = [&](SpectrometerView *view) {
        QMap<unsigned, int> runs;
        for (int i = 0; i < view->GetObserverCount(); ++i) {
            SpectrometerCurveFitObserver *observer = view->GetObserver(i);
            const unsigned run = observer->GetSolutionRun();
            ++runs[run];
            // Each observer watches its own run's fit on the main graph, not one of its own.
            EXPECT_FALSE(observer->OwnsFit());
            ZCurveFitDisplayItem *fit = run >= 1 && run <= 3 ? view->GetMainGraph()->GetCurveFitForDataSet(
                                                                   measured[int(run) - 1].GetDataSetID())
                                                             : nullptr;
            EXPECT_NE(fit, nullptr) << "run " << run;
            EXPECT_EQ(observer->GetFit(), static_cast<ICurveFitControls *>(fit)) << "run " << run;
        }
        return runs;
    };
    const QMap<unsigned, int> firstTwo{{1, 1}, {2, 1}};
    SpectrometerView *view = build(false);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(view->GetObserverCount(), 0) << "observers come with an opened page";
    QDomDocument document;
    QDomElement page = document.createElement(QStringLiteral("Page"));
    document.appendChild(page);
    view->SaveContents(page);

    view->OpenContents(page);
    EXPECT_EQ(watched(view), firstTwo);
    view->OpenContents(page);  // opened again without a clear: still one observer a run
    EXPECT_EQ(watched(view), firstTwo);
    ASSERT_TRUE(view->GetMainGraph()->AddLinearFitToDataSet(measured[2].GetDataSetID(), true));
    view->OpenContents(page);
    EXPECT_EQ(watched(view), (QMap<unsigned, int>{{1, 1}, {2, 1}, {3, 1}}));
    // A fresh view over the same runs, opened twice, holds the same observers.
    view = build(true);
    view->OpenContents(page);
    view->OpenContents(page);
    EXPECT_EQ(watched(view), (QMap<unsigned, int>{{1, 1}, {2, 1}, {3, 1}}));
}

// Values the device shows before they are kept (previews) are not rows yet: with two typed
// concentrations and two measured values followed by two previews, the standards table has two
// complete rows and its last complete row is row 1.
TEST_F(ConcentrationDisplay, PreviewValuesAreNotCounted) {
    SpectrometerView *view = Analysed({0.5, 1.0}, {0.1, 0.2});
    ZDataSet *measured = mSets.back();  // concentration run 9's measured values
    ASSERT_EQ(measured->GetDataSetID(), mMeasured[1].GetDataSetID());
    measured->SetPreviewFlag(true);
    ZPointEx<double> previews[] = {ZPointEx<double>(3, 0.3), ZPointEx<double>(4, 0.4)};
    Quorv::ZNewDataEventArgs args(previews, 2);
    Quorv::IDataStreamProvider provider;
    measured->OnNewData(provider, args);
    QCoreApplication::processEvents();
    SpectrometerTable *standards = view->GetStandardsTable();
    ZData::IDataBundlenD *bundle = standards->GetDataBundle();
    ASSERT_EQ(InputSet(standards, 1), mMeasured[1].GetDataSetID());
    // The table's bundle does see the previews, so counting them would tell; its rows are read
    // once the aligning pass is through.
    ASSERT_TRUE(ProcessEventsUntil([bundle] {
        return bundle->GetMaxDataSizeOfAllInputs(false) == 4u && bundle->IsAlignmentComplete();
    })) << bundle->GetMaxDataSizeOfAllInputs(false);
    EXPECT_EQ(bundle->GetMaxDataSizeOfAllInputs(true), 2u);
    int complete = -1;
    EXPECT_TRUE(standards->CountCompleteRows(complete));
    EXPECT_EQ(complete, 2);
    QRectF last, row1;
    ASSERT_TRUE(standards->GetLastCompleteRowRect(last));
    ASSERT_TRUE(standards->GetRowRect(1, row1));
    EXPECT_EQ(last, row1);
}

// The standards' curve on the graph: each kept absorbance at its typed concentration, whether the
// curve was there when the solution run was shown (an opened document) or came later (the run's
// first kept value). The known concentrations are typed values, a set per solution run and the
// page's own first set with other values; the graph's X axis shows the known concentrations as
// the page first names them, the first set.
TEST_F(ConcentrationDisplay, StandardsCurveReadsTheRunsKnownConcentrations) {
    ZData::IUserEnteredDataMeasurement *typed =
        mRepository->AddUserEnteredData(QStringLiteral("Known"), ZData::DataType::Number, false);
    ASSERT_NE(typed, nullptr);
    const auto typedSet = [&](unsigned number, const QVector<double> &values) {
        ExperimentUID id;
        typed->CreateUEDDataSet(id, QStringLiteral("ConcSet%1"), number);
        ZData::IDataEdit *edit = typed->GetDataEdit(id);
        for (int i = 0; edit && i < values.size(); ++i)
            edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i + 1)), ZDataValue(values[i]));
        ZData::IDataInfo *info = typed->GetDataInfo(id);
        return info ? info->GetDataToken() : ZDataToken();
    };
    const ZDataToken pageSet = typedSet(10000, {0.7, 0.9, 1.1});
    const ZDataToken runSet = typedSet(2, {0.2, 0.4, 0.5});
    ASSERT_FALSE(runSet.GetDataSetID().IsNull());
    for (bool curveFirst : {true, false}) {
        SCOPED_TRACE(curveFirst ? "curve before the run is shown" : "curve after the run is shown");
        mUnknown = Measurement({{}, {}});
        mMeasured = Measurement({{}, {0.11, 0.23, 0.29}});
        mDisplayController.mKnownTokens[0] = pageSet;
        mDisplayController.mKnownTokens[2] = runSet;
        mDisplayController.mUnknownTokens[0] = mUnknown[0];
        mDisplayController.mUnknownTokens[2] = mUnknown[1];
        using namespace SpectrometerTypes;
        mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 0u)] = mMeasured[0];
        mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 9u)] = mMeasured[1];
        mDisplayParameters.mConcentrationRuns[4] = qMakePair(9, int(TimeAbsorbanceMeasurement));
        mDisplayParameters.mGroups[4] = 2;
        QVariant number(9u);
        ZDataParameterManager::Instance()->_SetRunParameterValue(mMeasured[1].GetDataSetID(),
                                                                 ZData::DataParameter::RunNumber, number, true);
        SpectrometerView *view = MakeView(2, 0);
        // As the page first hears of the measurements.
        view->SetContentDataTokens(0, pageSet, mMeasured[0]);
        view->SetContentDataTokens(1, pageSet, mMeasured[0]);
        view->SetContentDataTokens(2, mUnknown[0], mMeasured[0]);
        ZRenderSet *curves = view->GetMainGraph()->GetPlotArea()->GetRenderSetAt(0);
        ASSERT_NE(curves, nullptr);
        if (curveFirst)
            ASSERT_NE(curves->CreateAndInsertRendererForNewDataSet(mMeasured[1], true), nullptr);
        view->SetSolutionRun(4, 0, true, false);
        if (!curveFirst)
            ASSERT_NE(curves->CreateAndInsertRendererForNewDataSet(mMeasured[1], true), nullptr);

        ZTwoDimensionDataRender *curve = view->GetMainGraph()->GetRendererForDataSet(mMeasured[1].GetDataSetID());
        ASSERT_NE(curve, nullptr);
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        ASSERT_NE(bundle, nullptr);
        const auto points = [bundle] {
            QVector<QPointF> read;
            for (unsigned i = 0; i < 3; ++i) {
                ZDataValue x, y;
                if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError)
                    read << QPointF(x.GetNumber(), y.GetNumber());
            }
            return read;
        };
        const QVector<QPointF> expected = {{0.2, 0.11}, {0.4, 0.23}, {0.5, 0.29}};
        EXPECT_TRUE(ProcessEventsUntil([&] { return points() == expected; })) << [&] {
            std::string text;
            for (const QPointF &p : points())
                text += " (" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
            return text;
        }();
        // The X axis still names the page's concentrations.
        EXPECT_EQ(view->GetMainGraph()->GetAxisDataToken(false).GetDataSetID(), pageSet.GetDataSetID());
    }
}
