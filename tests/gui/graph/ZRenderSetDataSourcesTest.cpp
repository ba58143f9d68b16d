#include "gui/graph/ZRenderSet.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace BundleSeries;

namespace {

class Owner : public IPlotAreaOwner {
public:
    void PlotAreaDataSetAdded(const ZDataToken &token) override { mAdded << token; }
    QList<ZDataToken> mAdded;
};

// A plot area that lets its render sets draw new runs (when told to) and notes what they report.
class ReportingPlotArea : public ZPlotArea {
public:
    explicit ReportingPlotArea(IPlotAreaOwner *owner)
        : ZPlotArea(nullptr, owner) {}
    bool ShouldRenderSetAddDataSet(ZRenderSet &, ZData::ZDataSetAddedEventArgs &) override { return mAccept; }
    void RenderSetDataSetNotAdded(ZRenderSet &, ZData::ZDataSetAddedEventArgs &args) override {
        mNotAdded << int(args.GetDataGroup());
    }
    void RenderSetDataSourceDeleted(ZRenderSet &, ZData::IDataSource &, const ZDataToken &) override {
        ++mSourcesDeleted;
    }
    void RenderSetDataSourceUndeleted(ZRenderSet &, ZData::IDataSource &, const ZDataToken &) override {
        ++mSourcesUndeleted;
    }
    void RenderSetPrimaryDataSourceAdded(ZRenderSet &, const ZDataToken &) override { ++mTokensAdded; }
    void RenderSetPrimaryDataSourceRemoved(ZRenderSet &, const ZDataToken &) override { ++mTokensRemoved; }
    void RenderSetRendererRemoved(ZRenderSet &, ZTwoDimensionDataRender &, bool) override { ++mRenderersRemoved; }
    void RenderSetChangingRendererVisibility(ZRenderSet &, bool changing) override { mChanging << changing; }
    bool mAccept = true;
    QList<int> mNotAdded;
    QList<bool> mChanging;
    int mSourcesDeleted = 0, mSourcesUndeleted = 0, mTokensAdded = 0, mTokensRemoved = 0, mRenderersRemoved = 0;
};

// An axis that shows its measurement's name, as the application's axes do.
class SelectorAxis : public ZLinearAxis {
public:
    using ZLinearAxis::ZLinearAxis;
    ZDataSelectorGraphicsItem *CreateMeasurementSelector() override { return new ZDataSelectorGraphicsItem(this); }
};

class DataSourcesTest : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        ZUndoStack::InitInstance(true);
        mPlotArea = std::make_unique<ReportingPlotArea>(&mOwner);
        mPlotArea->resize(800, 500);
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
        mSet = new ZRenderSet(mPlotArea.get());
        mSet->SetDependentAxis(mAxis);
        mPlotArea->AddRenderSet(mSet);
    }
    void TearDown() override {
        mPlotArea.reset(); // its render sets and their renderers with it
        ZUndoStack::ExitInstance();
        BundleSeriesTest::TearDown();
    }
    // A measurement the user may delete, with one run of group 1; its general token.
    ZDataToken AddMeasurement() {
        mColumn = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                      ZData::DataSourceType::UserEnteredData);
        AddSeries({0, 1, 2}, {5, 6, 7}, ZData::RecordingMode::Continuous, mColumn);
        return mColumn->GetDataToken().ToGeneralToken();
    }
    // A new set of the group in the measurement (the measurement announces it); its token.
    ZDataToken AddRun(TestMeasurement *column, int group) {
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager::Instance()->CreateRunParameterSet(run);
        auto *set = new ZDataSet(run, unsigned(++mNumber), ZData::DataParameter::DataGroup::Enum(group), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        Append(set, {0, 1}, {1, 2});
        column->AddDataSetToList(set);
        return set->GetDataToken();
    }
    static QList<ExperimentUID> Sets(const QList<ZTwoDimensionDataRender *> &renderers, bool shownOnly) {
        QList<ExperimentUID> sets;
        for (ZTwoDimensionDataRender *renderer : renderers)
            if (!shownOnly || renderer->GetShowRenderer())
                sets << renderer->GetDataTokenForDisplayedDataSource().GetDataSetID();
        return sets;
    }
    QUndoStack *Stack() const { return ZUndoStack::Instance()->GetMainStack(); }

    Owner mOwner;
    std::unique_ptr<ReportingPlotArea> mPlotArea;
    ZLinearAxis *mAxis = nullptr;
    ZRenderSet *mSet = nullptr; // the plot area's
    TestMeasurement *mColumn = nullptr; // the repository's
    int mNumber = 1;
};

} // namespace

// Adding a measurement draws its existing runs by the plot area's behaviour (a group-4 set is never
// drawn); the same measurement a second time adds nothing; a run of the shown measurement is drawn
// alone with "latest only", the others hidden in one undoable step.
TEST_F(DataSourcesTest, AddingAMeasurementDrawsItsRunsByTheBehaviour) {
    const ZDataToken measurement = AddMeasurement();
    const ExperimentUID first = mSets.back()->GetDataSetID();
    AddRun(mColumn, 4);
    const ExperimentUID last = AddRun(mColumn, 1).GetDataSetID();
    QList<ZData::IDataInfo *> candidates;
    mSet->GetFilteredDataSetListForSpecifiedDataToken(measurement, nullptr, candidates);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0]->GetDataSetID(), first);
    EXPECT_EQ(candidates[1]->GetDataSetID(), last);

    const struct {
        int behaviour;
        QList<ExperimentUID> drawn;
    } cases[] = {{0, {}}, {1, {last}}, {2, {first, last}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.behaviour);
        mSet->RemoveAllPrimaryDataSourceTokens();
        ASSERT_TRUE(mSet->GetCurrentRenderers().isEmpty());
        mPlotArea->SetBehaviorWhenNewDataSetAdded(c.behaviour);
        mSet->AddPrimaryDataSourceToken(measurement, true, false);
        EXPECT_EQ(Sets(mSet->GetCurrentRenderers(), true), c.drawn);
        EXPECT_TRUE(mSet->IsListeningTo(mColumn));
        EXPECT_TRUE(mSet->IsSubscribedTo(mColumn->DataSetAddedEvent));
        EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), 1);
    }
    mSet->AddPrimaryDataSourceToken(measurement);
    EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), 1);
    mSet->AddPrimaryDataSourceToken(measurement, true, false);
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), 2);

    // The first run again, with "latest only": the other run hides, as one undo step each.
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    ZDataToken run = measurement;
    run.SetDataSetID(first);
    mSet->GetAssociatedRenderer(run)->SetShowRenderer(false);
    const int before = Stack()->count();
    mSet->AddPrimaryDataSourceToken(run, true, false, {}, false, true);
    EXPECT_EQ(Sets(mSet->GetCurrentRenderers(), true), QList<ExperimentUID>{first});
    EXPECT_EQ(Stack()->count(), before + 2); // hide the last, show the first
    Stack()->undo();
    Stack()->undo();
    EXPECT_EQ(Sets(mSet->GetCurrentRenderers(), true), QList<ExperimentUID>{last});
    EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), 1);
}

// With "latest only" a new run of groups 1, 2, 3 or 7 hides the measurement's unlocked runs, a
// locked one stays; group 12 hides every unlocked run of the set; other groups are reported and
// not drawn, group 1536 silently; nothing is drawn for a set the owner refuses, while the render
// set is hidden, or for a measurement that is not shown.
TEST_F(DataSourcesTest, NewRunsAreDrawnByTheirGroup) {
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    const ZDataToken measurement = AddMeasurement();
    TestMeasurement *shown = mColumn;
    mSet->AddPrimaryDataSourceToken(measurement, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 1);
    mSet->GetCurrentRenderers().first()->SetLockRenderer(true);
    const ExperimentUID locked = Sets(mSet->GetCurrentRenderers(), false).first();

    for (int group : {1, 2, 3, 7}) {
        SCOPED_TRACE(group);
        const ExperimentUID added = AddRun(shown, group).GetDataSetID();
        EXPECT_EQ(Sets(mSet->GetCurrentRenderers(), true), (QList<ExperimentUID>{locked, added}));
        ASSERT_FALSE(mOwner.mAdded.isEmpty());
        EXPECT_EQ(mOwner.mAdded.last().GetDataSetID(), added);
    }
    EXPECT_EQ(mPlotArea->mChanging, (QList<bool>{true, false, true, false, true, false, true, false}));
    const int renderers = mSet->GetCurrentRenderers().size();
    for (int group : {0, 4, 5, 6, 8, 9, 10, 11, 1536})
        AddRun(shown, group);
    EXPECT_EQ(mPlotArea->mNotAdded, (QList<int>{0, 4, 5, 6, 8, 9, 10, 11}));
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), renderers);

    // Group 12 hides all unlocked runs; the locked one of group 1 stays.
    const ExperimentUID twelve = AddRun(shown, 12).GetDataSetID();
    EXPECT_EQ(Sets(mSet->GetCurrentRenderers(), true), (QList<ExperimentUID>{locked, twelve}));

    mPlotArea->mAccept = false;
    AddRun(shown, 1);
    EXPECT_EQ(mPlotArea->mNotAdded.last(), 1);
    mPlotArea->mAccept = true;
    mSet->HideGuiElements();
    AddRun(shown, 1);
    mSet->ShowGuiElements();
    AddMeasurement();
    TestMeasurement *other = mColumn;
    AddRun(other, 1);
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), renderers + 1);
    EXPECT_FALSE(mSet->IsListeningTo(other));
}

// A token the repository does not know is listed but gets no renderer and no subscription.
TEST_F(DataSourcesTest, UnknownTokenIsSkipped) {
    const int subscriptions = mSet->GetSubscribedEventCount();
    const ZDataToken unknown(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ExperimentUID(),
                             ZData::DataSourceType::UserEnteredData, ZData::UnitType::None);
    mSet->AddPrimaryDataSourceToken(unknown, true, false);
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    EXPECT_EQ(mSet->GetSubscribedEventCount(), subscriptions);
    EXPECT_EQ(mPlotArea->mTokensAdded, 1);
    EXPECT_TRUE(mSet->RemovePrimaryDataSourceTokenAndNotifyPlotArea(unknown));
    EXPECT_EQ(mPlotArea->mTokensRemoved, 1);
    EXPECT_FALSE(mSet->RemovePrimaryDataSourceTokenAndNotifyPlotArea(unknown));
}

// Deleting the shown measurement's source (kept for an undo) takes its token, hides its runs and
// is reported; undeleting brings the token back without new renderers, still subscribed. A
// deletion for good also deletes its renderers.
TEST_F(DataSourcesTest, DeletedSourceLeavesAndComesBack) {
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    const ZDataToken measurement = AddMeasurement();
    AddRun(mColumn, 1);
    mSet->AddPrimaryDataSourceToken(measurement, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 2);

    ASSERT_TRUE(mRepository->RemoveDataSource(measurement.GetDataSourceID(), true));
    EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), 0);
    EXPECT_EQ(mPlotArea->mSourcesDeleted, 1);
    EXPECT_TRUE(Sets(mSet->GetCurrentRenderers(), true).isEmpty());
    EXPECT_EQ(mAxis->GetDataToken(), ZDataToken());

    ASSERT_TRUE(mRepository->RecoverDataSource(measurement.GetDataSourceID()));
    EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), 1);
    EXPECT_EQ(mSet->GetFirstPrimaryDataSourceToken().GetDataSourceID(), measurement.GetDataSourceID());
    EXPECT_EQ(mPlotArea->mSourcesUndeleted, 1);
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), 2);
    EXPECT_TRUE(mSet->IsListeningTo(mColumn));

    ZData::ZDataSourceDeletedEventArgs forGood(mColumn, false);
    mColumn->SourceDeletedEvent.Raise(*mColumn, forGood);
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    EXPECT_EQ(mPlotArea->mRenderersRemoved, 2);
    EXPECT_EQ(mPlotArea->mSourcesDeleted, 2);
    EXPECT_FALSE(mSet->IsListeningTo(mColumn));
    EXPECT_FALSE(mSet->IsSubscribedTo(mColumn->DataSetAddedEvent));
}

// Removing a measurement deletes its renderers; a hide left on the undo stack for one of them then
// does nothing when undone or redone.
TEST_F(DataSourcesTest, RemovedRenderersLeaveStaleCommandsHarmless) {
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    const ZDataToken measurement = AddMeasurement();
    const ZDataToken kept = AddMeasurement();
    mSet->AddPrimaryDataSourceToken(measurement, true, false);
    mSet->AddPrimaryDataSourceToken(kept, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 2);
    ZTwoDimensionDataRender *gone = mSet->GetCurrentRenderers().first();
    Stack()->push(new ZRedoUndoBasicPropertyChange(*gone, ZDataRenderBasicProperties::ShowRenderer, false));

    mSet->RemoveDependentAxisData(measurement);
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), 1);
    EXPECT_EQ(mPlotArea->mRenderersRemoved, 1);
    EXPECT_TRUE(mSet->GetRemovedRenderers().isEmpty());
    Stack()->undo();
    Stack()->redo();
    EXPECT_TRUE(mSet->GetCurrentRenderers().first()->GetShowRenderer());
    // A token naming no source matches no renderer.
    mSet->RemoveDependentAxisData(ZDataToken());
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), 1);
}

// The dependent axis's selector names one measurement by its long name and several by their
// generic name; an axis set to show its custom name keeps convention 5 whatever is shown.
TEST_F(DataSourcesTest, SelectorNamingConventionFollowsTheSourcesAndTheCustomNameSwitch) {
    auto *axis = new SelectorAxis(mPlotArea.get(), mPlotArea.get(), mPlotArea.get(), false, true);
    axis->ConstructionCompleteInitialization();
    mPlotArea->AddVerticalAxis(axis, mPlotArea->DetermineAxisPlacement(0));
    auto *set = new ZRenderSet(mPlotArea.get());
    set->SetDependentAxis(axis);
    mPlotArea->AddRenderSet(set);
    ZDataSelectorGraphicsItem *selector = axis->GetMeasurementSelector();
    ASSERT_NE(selector, nullptr);
    const ZDataToken first = AddMeasurement();
    const ZDataToken second = AddMeasurement();
    struct Step {
        const char *what;
        std::function<void()> act;
        int convention;
    };
    const Step steps[] = {
        {"one source", [&] { set->AddPrimaryDataSourceToken(first, true, false); }, 2},
        {"two sources", [&] { set->AddPrimaryDataSourceToken(second, true, false); }, 0},
        {"custom name on", [&] { axis->SetShowCustomName(true); set->UpdateDataSelectorNameAndConvention(); }, 5},
        {"one source again", [&] { set->RemovePrimaryDataSourceTokenAndNotifyPlotArea(second); }, 5},
        {"custom name off", [&] { axis->SetShowCustomName(false); set->UpdateDataSelectorNameAndConvention(); }, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(int(selector->GetNamingConvention()), step.convention);
    }
}

// The independent measurement's handlers: a new run connects a renderer's independent input that
// has no run and stops listening for runs; losing a run starts listening again, getting it back
// stops; removing any measurement's events stops all three until the independent measurement is
// set again.
TEST_F(DataSourcesTest, IndependentMeasurementHandlersWaitForTheNextRun) {
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    const ZDataToken shown = AddMeasurement();
    TestMeasurement *dependent = mColumn;
    const ZDataToken independentToken = AddMeasurement();
    TestMeasurement *independent = mColumn;
    mSet->AddPrimaryDataSourceToken(shown, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 1);
    ZData::IDataBundle2D *bundle = mSet->GetCurrentRenderers().first()->GetDataBundle();
    ASSERT_NE(bundle, nullptr);

    mSet->SetIndependentAxisMeasurement(independentToken, false);
    EXPECT_EQ(bundle->GetDataTokenForInput(0).GetDataSourceID(), independentToken.GetDataSourceID());
    for (const ZEventBase *event : {static_cast<const ZEventBase *>(&independent->DataSetAddedEvent),
                                    static_cast<const ZEventBase *>(&independent->DataSetRemovedEvent),
                                    static_cast<const ZEventBase *>(&independent->DataSetRecoveredEvent)})
        EXPECT_TRUE(mSet->IsSubscribedTo(*event));

    // The independent input loses its run: nothing is connected, and the next run is awaited.
    bundle->ConnectInputToData(0, independentToken.ToGeneralToken());
    const bool inputHadNoRun = bundle->GetDataTokenForInput(0).GetDataSetID().IsNull();
    ZData::ZDataSetDeletedEventArgs lost(ExperimentUID(), nullptr, true);
    independent->DataSetRemovedEvent.Raise(*independent, lost);
    EXPECT_TRUE(mSet->IsSubscribedTo(independent->DataSetAddedEvent));
    const ZDataToken next = AddRun(independent, 1);
    if (inputHadNoRun) {
        EXPECT_EQ(bundle->GetDataTokenForInput(0).GetDataSetID(), next.GetDataSetID());
    }
    EXPECT_FALSE(mSet->IsSubscribedTo(independent->DataSetAddedEvent));
    EXPECT_TRUE(mSet->IsSubscribedTo(independent->DataSetRemovedEvent));

    // Lost and recovered: listening for runs starts and stops again.
    independent->DataSetRemovedEvent.Raise(*independent, lost);
    EXPECT_TRUE(mSet->IsSubscribedTo(independent->DataSetAddedEvent));
    ZData::ZDataSetUndeletedEventArgs recovered(next.GetDataSetID(), nullptr);
    independent->DataSetRecoveredEvent.Raise(*independent, recovered);
    EXPECT_FALSE(mSet->IsSubscribedTo(independent->DataSetAddedEvent));

    // A run lost by another measurement does not start the wait.
    bundle->ConnectInputToData(0, dependent->GetDataToken().ToGeneralToken());
    independent->DataSetRemovedEvent.Raise(*independent, lost);
    EXPECT_FALSE(mSet->IsSubscribedTo(independent->DataSetAddedEvent));

    mPlotArea->SetIndependentAxisMeasurement(independentToken);
    mSet->SetIndependentAxisMeasurement(independentToken, false);
    ASSERT_TRUE(mSet->IsSubscribedTo(independent->DataSetRemovedEvent));
    mSet->RemoveMeasurementEvents(dependent);
    for (const ZEventBase *event : {static_cast<const ZEventBase *>(&independent->DataSetAddedEvent),
                                    static_cast<const ZEventBase *>(&independent->DataSetRemovedEvent),
                                    static_cast<const ZEventBase *>(&independent->DataSetRecoveredEvent)})
        EXPECT_FALSE(mSet->IsSubscribedTo(*event));
}
