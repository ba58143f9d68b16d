// The graph's undo commands through the real undo stack: what each leaves behind after push,
// undo and redo, which renderers it holds and deletes, and their texts.
#include "gui/graph/ZPlotAreaUndoCommands.h"
#include "gui/graph/ZRenderSetUndoCommands.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/BundleSeriesSupport.h"

#include <QPointer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

using namespace BundleSeries;

namespace {

// Counts the owner's notifications, so a test can check that redoing or undoing a render set's
// deletion is reported once.
class CountingOwner : public IPlotAreaOwner {
public:
    void RenderSetDeletionRedone(ZPlotArea *) override { ++mDeletionRedone; }
    void RenderSetDeletionUndone(ZPlotArea *) override { ++mDeletionUndone; }
    int mDeletionRedone = 0, mDeletionUndone = 0;
};

// A plot area whose render sets draw new runs, with one dependent axis and its render set.
class GraphUndoCommands : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        // The stack has to exist before the first request, since Stack() dereferences the instance
        // without a check.
        ZUndoStack::InitInstance(true);
        mPlotArea = std::make_unique<ZPlotArea>(nullptr, &mOwner);
        mPlotArea->resize(800, 500);
        mPlotArea->AddHorizontalAxis(mPlotArea->CreateLinearAxis(true));
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
        mSet = new ZRenderSet(mPlotArea.get());
        // Set and axis are linked in both directions: the set knows the axis it draws against, and
        // the axis has the set as its owner.
        mSet->SetDependentAxis(mAxis);
        mAxis->SetILinearAxisOwner(mSet);
        mPlotArea->AddRenderSet(mSet);
        mPlotArea->SetBehaviorWhenNewDataSetAdded(2); // every run drawn
    }
    void TearDown() override {
        ZUndoStack::ExitInstance(); // commands first: they may hold renderers of the plot area's sets
        mPlotArea.reset();
        BundleSeriesTest::TearDown();
    }
    // A sensor measurement with `runs` runs of group 1; its general token.
    ZDataToken AddMeasurement(int runs) {
        // The first run comes with the measurement from AddSeries; the loop adds the others to the
        // same column. With runs = 3 it passes i = 1 and 2, naming "Run 2" and "Run 3".
        const ZDataToken first = AddSeries({0, 1, 2}, {5, 6, 7});
        // The cast is unchecked: it relies on the fixture's repository holding TestMeasurement
        // objects.
        auto *column = static_cast<TestMeasurement *>(mRepository->GetDataMeasurement(first.GetDataSourceID()));
        // The counter gives each measurement of a test its own name, "Measurement 1", "Measurement
        // 2" and so on, so texts that contain the names can be told apart.
        column->SetLongName(QStringLiteral("Measurement %1").arg(++mMeasurements));
        NameRun(first.GetDataSetID(), 1);
        for (int i = 1; i < runs; ++i) {
            // Each further run gets a new id, and its parameter set is created before NameRun
            // stores a name under that id.
            const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            ZDataParameterManager::Instance()->CreateRunParameterSet(run);
            auto *set = new ZDataSet(run, unsigned(i + 1), ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Cache(), Cache(), column);
            Append(set, {0, 1}, {1, 2});
            NameRun(run, i + 1);
            // The run joins the measurement last, when its points and its name are already in
            // place.
            column->AddDataSetToList(set);
        }
        // The general token stands for the measurement with all its runs, so adding it to a render
        // set gives one renderer for each run.
        return first.ToGeneralToken();
    }
    static void NameRun(const ExperimentUID &run, int number) {
        QVariant name(QStringLiteral("Run %1").arg(number));
        ZDataParameterManager::Instance()->_SetRunParameterValue(run, ZData::DataParameter::RunName, name, true);
    }
    QUndoStack *Stack() const { return ZUndoStack::Instance()->GetMainStack(); }
    // What a request may alter, in a form that can be compared. Renderers are compared as
    // pointers, so equal states mean the same objects in the same order, not merely similar ones.
    struct State {
        QList<ZTwoDimensionDataRender *> current, removed;
        int tokens;
        ZLinearScaleValuesStateControls dependent, independent;
        QList<bool> shown, locked;
        friend bool operator==(const State &a, const State &b) {
            return a.current == b.current && a.removed == b.removed && a.tokens == b.tokens &&
                   a.dependent == b.dependent && a.independent == b.independent && a.shown == b.shown &&
                   a.locked == b.locked;
        }
    };
    State Snapshot() const {
        // The two empty lists at the end are filled below, one entry for each current renderer in
        // the same order.
        State state{mSet->GetCurrentRenderers(), mSet->GetRemovedRenderers(), mSet->GetPrimaryDataSourceCount(),
                    mAxis->GetScaleValues().GetState(),
                    mPlotArea->GetIndependentAxis()->GetScaleValues().GetState(), {}, {}};
        for (ZTwoDimensionDataRender *renderer : state.current) {
            state.shown << renderer->GetShowRenderer();
            state.locked << renderer->GetLockRenderer();
        }
        return state;
    }

    // Declared before the plot area, which is given its address, so it is destroyed after it.
    CountingOwner mOwner;
    std::unique_ptr<ZPlotArea> mPlotArea;
    ZLinearAxis *mAxis = nullptr;
    ZRenderSet *mSet = nullptr; // the plot area's
    int mMeasurements = 0;
};

} // namespace

// Each request is one step; undo gives back the same renderer objects, tokens and both scales,
// redo the state after the push, with no renderer made again.
TEST_F(GraphUndoCommands, PushUndoRedoRestoreTheSameObjects) {
    const ZDataToken first = AddMeasurement(2);
    // Two runs against three let the renderer count show what is drawn: 2 for the first
    // measurement, 3 for the second, 5 for both.
    const ZDataToken second = AddMeasurement(3);
    mSet->AddPrimaryDataSourceToken(first, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 2);

    // One user request and the number of current renderers expected right after it, counted from
    // the two that every case starts with.
    struct Case {
        const char *name;
        std::function<void()> request;
        int renderersAfter;
    };
    // The lambdas capture by reference, which holds because they run within this test. The cases
    // do not build on each other: the loop undoes each one and clears the stack before the next.
    const Case cases[] = {
        {"dependent measurement change",
         [&] { mSet->UserRequestedChangeOfDisplayedMeasurement(mAxis, second, first); }, 3},
        {"add data", [&] { mSet->UserRequestedAddDependentAxisData(second); }, 5},
        {"remove data", [&] { mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, first); }, 0},
        {"independent measurement change", [&] { mSet->UserRequestedChangeOfIndependentMeasurement(second, first); },
         2},
        {"unit", [&] { mSet->UserRequestedChangeOfUnitOfMeasure(mAxis, ZData::UnitType::Enum(0)); }, 2},
        {"adapter", [&] { mSet->UserRequestedAdapterChange(mAxis, ZAdapterToken::CreateEditOffsetAdapterToken(1)); },
         2},
        {"plot-area unit",
         [&] { mPlotArea->UserRequestedChangeOfUnitOfMeasure(mPlotArea->GetIndependentAxis(), ZData::UnitType::Enum(0)); },
         2},
        {"plot-area adapter",
         [&] {
             mPlotArea->UserRequestedAdapterChange(mPlotArea->GetIndependentAxis(),
                                                   ZAdapterToken::CreateEditOffsetAdapterToken(2));
         },
         2},
        {"hide a run",
         [&] {
             // A hidden run keeps its renderer, so the count stays at 2; the change shows in the
             // `shown` list of the snapshot.
             mPlotArea->UserRequestedChangeVisibilityOfMatchingRenderers(
                 ZAvailableDataSetListItem(1, 1, ExperimentUID(), QStringLiteral("Run 2")), false);
         },
         2},
        {"lock a run",
         [&] {
             mPlotArea->UserRequestedChangeLockOfMatchingRenderers(
                 ZAvailableDataSetListItem(1, 1, ExperimentUID(), QStringLiteral("Run 1")), true);
         },
         2},
        {"smoothing", [&] { mPlotArea->UserRequestedChangeOfSmoothingToActiveRenderers(5); }, 2},
        {"area", [&] { mPlotArea->UserRequestedChangeOfShowAreaUnderCurve(true); }, 2},
        {"offsets",
         [&] { mPlotArea->UserRequestedChangeOfOffsetToActiveRenderers(IPlotAreaBehaviorControl::Both, 1, 2.5); }, 2},
        {"curve fit", [&] { mPlotArea->UserRequestedChangeOfCurveFitToActiveRenderers(1, true, {}); }, 2},
        {"curve-fit visibility",
         [&] {
             ZCheckListWithStateType list;
             // The list is enabled, with its states left as constructed.
             list.mEnabled = true;
             mPlotArea->UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(list);
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The requests for active renderers need some to work on.
        for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
            renderer->SetActive(true);
        // The data lie between 1 and 7, so a range of -3 to 30 differs from one fitted to them. An
        // undo that recomputed the scale instead of restoring it would fail the comparison.
        mAxis->SetUnitMinimumAndMaximumValues(-3, 30);
        // Taken after the range is set, since this is the state the undo has to bring back.
        const State before = Snapshot();
        const int entries = Stack()->count();
        c.request();
        // Stops the test here if the request pushed no step or several, because the undo below
        // would then take back something else.
        ASSERT_EQ(Stack()->count(), entries + 1);
        EXPECT_EQ(mSet->GetCurrentRenderers().size(), c.renderersAfter);
        const State after = Snapshot();
        Stack()->undo();
        EXPECT_TRUE(Snapshot() == before);
        // An undo moves the index and leaves the step on the stack, so it can still be redone.
        EXPECT_EQ(Stack()->index(), entries);
        Stack()->redo();
        // Compares pointers: a redo that made new renderers would fail even if they drew the same
        // data.
        EXPECT_EQ(mSet->GetCurrentRenderers(), after.current);
        EXPECT_EQ(mSet->GetPrimaryDataSourceCount(), after.tokens);
        // Undone once more, so that the next case starts from the first measurement's two
        // renderers.
        Stack()->undo();
        EXPECT_EQ(mSet->GetCurrentRenderers(), before.current);
        // Dropping the undone step deletes the renderers it holds (the sanitizer sees any other).
        Stack()->clear();
    }
}

// Destroyed after its undo, a measurement change deletes the new measurement's renderers; after
// its redo, the old one's.
TEST_F(GraphUndoCommands, DestroyingACommandDeletesExactlyWhatItHolds) {
    const ZDataToken first = AddMeasurement(2);
    // A single run here against two in the first measurement makes the new renderers easy to tell
    // from the old.
    const ZDataToken second = AddMeasurement(1);
    mSet->AddPrimaryDataSourceToken(first, true, false);
    // A QPointer becomes null when its object is destroyed, so the test can see a deletion without
    // touching freed memory.
    QList<QPointer<ZTwoDimensionDataRender>> old;
    for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
        old << renderer;
    mSet->UserRequestedChangeOfDisplayedMeasurement(mAxis, second, first);
    QList<QPointer<ZTwoDimensionDataRender>> changed;
    for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
        changed << renderer;
    ASSERT_EQ(changed.size(), 1);
    Stack()->undo();
    Stack()->clear(); // held: the changed renderers
    EXPECT_TRUE(changed[0].isNull());
    // The undo gave these back to the render set, so they are no longer the command's to delete.
    for (const auto &renderer : old)
        EXPECT_FALSE(renderer.isNull());

    // The same request again, but now the step stays done when the stack is cleared.
    mSet->UserRequestedChangeOfDisplayedMeasurement(mAxis, second, first);
    Stack()->clear(); // held: the old renderers
    for (const auto &renderer : old)
        EXPECT_TRUE(renderer.isNull());
    // The renderer of the new measurement's one run belongs to the set and survives the command.
    EXPECT_EQ(mSet->GetCurrentRenderers().size(), 1);

    // Removed data: held after redo, deleted with the command; given back after undo, kept.
    const ZDataToken shown = mSet->GetFirstPrimaryDataSourceToken();
    // On an empty list value(0) gives a null pointer instead of failing an assertion, and the
    // check after the undo would report it.
    QPointer<ZTwoDimensionDataRender> run = mSet->GetCurrentRenderers().value(0);
    mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, shown);
    Stack()->undo();
    Stack()->clear();
    EXPECT_FALSE(run.isNull());
    // Not undone this time, so the command still holds the run's renderer when it is destroyed.
    mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, shown);
    Stack()->clear();
    EXPECT_TRUE(run.isNull());
}

// A held renderer destroyed while the command holds it leaves the command's lists; the curve-fit
// commands skip renderers deleted since they were made.
TEST_F(GraphUndoCommands, DeletedRenderersAreForgotten) {
    const ZDataToken first = AddMeasurement(2);
    mSet->AddPrimaryDataSourceToken(first, true, false);
    // Made by hand and kept off the stack, so the test owns the command and can look into its
    // lists.
    auto command = std::make_unique<ZRedoUndoRenderSetRemoveData>(*mSet, first, QStringLiteral("m"));
    // QUndoStack::push would make this first call; without a stack the test makes it itself. It
    // moves the set's two renderers into the command.
    command->redo();
    ASSERT_EQ(command->GetRenderers().size(), 2);
    ZTwoDimensionDataRender *held = command->GetRenderers()[0];
    // A deleted data set moves its renderer to the removed list while the command goes on holding
    // it; the recovery below moves it back.
    command->TwoDimensionDataRenderDataSetDeleted(*held);
    EXPECT_EQ(command->GetRemovedRenderers(), QList<ZTwoDimensionDataRender *>{held});
    command->TwoDimensionDataRenderDataSetRecovered(*held);
    // A recovered renderer is appended, so it is now last although it was first before.
    EXPECT_EQ(command->GetRenderers().back(), held);
    delete held; // reports its destruction to the command, its owner
    // Had the command kept the pointer, its own destruction below would delete the renderer a
    // second time.
    EXPECT_EQ(command->GetRenderers().size(), 1);
    command.reset(); // deletes the other one only

    // The first command took the set's renderers and deleted what was left of them, so new ones
    // are needed for the second half.
    mSet->AddPrimaryDataSourceToken(first, true, false);
    for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
        renderer->SetActive(true);
    // Both commands are made while the active renderers exist and run after these are gone.
    ZRedoUndoRenderSetCurveFitVisibility visibility(*mSet, true, QStringLiteral("v"));
    ZRedoUndoRenderSetAddRemoveCurveFit fit(*mSet, 1, true, true, QStringLiteral("f"));
    // One renderer is deleted by itself and the rest together, so both ways of losing one are
    // covered.
    ASSERT_TRUE(mSet->DeleteDataRenderer(mSet->GetCurrentRenderers()[0]));
    mSet->DeleteAllRenderers();
    // Neither command has a living renderer to work on; the calls must pass without reaching for
    // the deleted ones.
    visibility.redo();
    visibility.undo();
    fit.redo();
    fit.undo();
    // No renderer is left that could carry a fit, so the plot area reports none.
    EXPECT_FALSE(mPlotArea->GetCurveFitState());
}

// Creating a dependent axis is one step; undone and cleared, the render set goes with the
// command; removing it and undoing gives it back to the plot area.
TEST_F(GraphUndoCommands, DependentAxesAndTheirRenderSets) {
    // The request is refused with false and pushes nothing, because a plot area keeps at least one
    // dependent axis.
    EXPECT_FALSE(mPlotArea->RequestRemoveDependentAxis(mAxis)); // the only one
    EXPECT_EQ(Stack()->count(), 0);
    // Filled in by the request; the assertion below checks both before they are used.
    ZLinearAxis *axis = nullptr;
    ZRenderSet *renderSet = nullptr;
    // An empty token is enough to create an axis. Placement 1 lands on the far side, while the
    // fixture's own axis was placed with 0.
    mPlotArea->RequestCreateDependentAxis(ZDataToken(), mPlotArea->DetermineAxisPlacement(1), &axis, &renderSet);
    ASSERT_TRUE(axis && renderSet);
    ASSERT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->text(0), QStringLiteral("ZPA Create Dependent Axis with Data"));
    EXPECT_EQ(mPlotArea->GetFarSideDependentAxes(), QList<ZLinearAxis *>{axis});
    EXPECT_TRUE(mPlotArea->GetRenderSets().contains(renderSet));
    Stack()->undo();
    EXPECT_TRUE(mPlotArea->GetFarSideDependentAxes().isEmpty());
    EXPECT_FALSE(mPlotArea->GetRenderSets().contains(renderSet));
    Stack()->redo();
    // The same pointer as before the undo: redo puts back the axis that was created first and does
    // not make another.
    EXPECT_EQ(mPlotArea->GetFarSideDependentAxes(), QList<ZLinearAxis *>{axis});
    EXPECT_TRUE(mPlotArea->GetRenderSets().contains(renderSet));

    EXPECT_TRUE(mPlotArea->RequestRemoveDependentAxis(axis));
    // Entry 0 is the creation and entry 1 the deletion.
    ASSERT_EQ(Stack()->count(), 2);
    EXPECT_EQ(Stack()->text(1), QStringLiteral("ZRS Render Set Deletion"));
    EXPECT_FALSE(mPlotArea->GetRenderSets().contains(renderSet));
    // Already 1 without an explicit redo, because pushing a command onto a QUndoStack calls its
    // redo().
    EXPECT_EQ(mOwner.mDeletionRedone, 1);
    Stack()->undo();
    EXPECT_TRUE(mPlotArea->GetRenderSets().contains(renderSet));
    EXPECT_EQ(mPlotArea->GetFarSideDependentAxes(), QList<ZLinearAxis *>{axis});
    EXPECT_EQ(mOwner.mDeletionUndone, 1);
    // Undo the creation too, then drop both steps: the creation command deletes the set.
    Stack()->undo();
    // Both steps are now undone, so the set belongs to the creation command and `renderSet` must
    // not be dereferenced after the clear below.
    EXPECT_FALSE(mPlotArea->GetRenderSets().contains(renderSet));
    Stack()->clear();
    // A null render set is refused with false.
    EXPECT_FALSE(mPlotArea->RequestRemoveAssociatedRenderSet(nullptr));

    // The new-data-set behaviour, one step in its macro.
    mPlotArea->UndoableSetBehaviorWhenNewDataSetAdded(1);
    EXPECT_EQ(mPlotArea->GetBehaviorWhenNewDataSetAdded(), 1);
    // Entry 0 again, since the stack was cleared above.
    EXPECT_EQ(Stack()->text(0), QStringLiteral("UndoableSetBehaviorWhenNewDataSetAdded"));
    Stack()->undo();
    // Back to the 2 that the fixture sets.
    EXPECT_EQ(mPlotArea->GetBehaviorWhenNewDataSetAdded(), 2);
}

// The texts the commands take from both providers, by the examples of their users.
TEST_F(GraphUndoCommands, Texts) {
    // The run counts return in the expected texts: "Showing 3 Data Sets" for this measurement, "4
    // Data Sets" for `other`.
    const ZDataToken three = AddMeasurement(3);
    // Read before the next AddMeasurement, which would put another data set at the back of the
    // list.
    const ZDataToken oneRun = mSets.back()->GetDataToken(); // the first run of `three`
    const ZDataToken four = AddMeasurement(4);
    const ZDataToken other = AddMeasurement(4);
    const QString otherName = ZRenderSet::GetMeasurementNameFromToken(other);
    const QString threeName = ZRenderSet::GetMeasurementNameFromToken(three);
    const QString fourName = ZRenderSet::GetMeasurementNameFromToken(four);
    QString runName;
    mRepository->GetDataSetName(runName, oneRun);
    // The first independent change names the plot area's starting name.
    mPlotArea->UserRequestedChangeOfDisplayedMeasurement(mPlotArea->GetIndependentAxis(), three, ZDataToken());
    // Dependent axes reach the plot area only through their render sets.
    mPlotArea->UserRequestedChangeOfDisplayedMeasurement(mAxis, four, three);
    // A direct call, not a user request: it leaves no entry, which is why `expected` has none for
    // it.
    mSet->AddPrimaryDataSourceToken(three, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 3);
    // Read before the change, because the step's text names the axis as it was until then.
    const QString axisName = mSet->GetDependentAxisName();

    // From here on the order of the requests must match the order of `expected`, which is compared
    // entry by entry.
    mSet->UserRequestedChangeOfDisplayedMeasurement(mAxis, four, three);
    mSet->UserRequestedAddDependentAxisData(other);
    mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, other);
    // This token names one run instead of the whole measurement, which gives the texts ending in
    // "ONLY".
    mSet->UserRequestedAddDependentAxisData(oneRun);
    mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, oneRun);
    ASSERT_FALSE(mSet->GetCurrentRenderers().isEmpty());
    for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
        renderer->SetActive(true);
    ZTwoDimensionDataRender *first = mSet->GetCurrentRenderers()[0];
    // Kept so that the offset can be checked at the end as a difference, whatever it starts from.
    const double before = first->GetDependentOffset();
    // Operation 2 raises the offset by the given number of minor divisions and 3 lowers it.
    mPlotArea->UserRequestedChangeOfOffsetToActiveRenderers(IPlotAreaBehaviorControl::Dependent, 2, 3);
    mPlotArea->UserRequestedChangeOfOffsetToActiveRenderers(IPlotAreaBehaviorControl::Both, 3, 1);
    // Operation 7 is neither of these: it still pushes a step, but with an empty text and without
    // moving the offset.
    mPlotArea->UserRequestedChangeOfOffsetToActiveRenderers(IPlotAreaBehaviorControl::Both, 7, 1);
    // Removing a single run names it by its id, while adding it uses the run's name.
    const QString uuid = oneRun.GetDataSetID().GetUuid().toString();
    const QString expected[] = {
        QStringLiteral("ZPA Change Independent Axis from 'Uninitialized Independent Source' to '%1'").arg(threeName),
        QStringLiteral("ZRS Change Dependent Axis from '%1' (Showing 3 Data Sets) to '%2'").arg(axisName, fourName),
        QStringLiteral("ZRS Render Set Adding Data For %1, 4 Data Sets").arg(otherName),
        QStringLiteral("ZRS Render Set Removing Data For %1, 4 Data Sets")
            .arg(ZRenderSet::GetQualifiedLongName(other)),
        QStringLiteral("ZRS Render Set Adding %1, Data Set %2 ONLY").arg(threeName, runName),
        QStringLiteral("ZRS Render Set Removing %1, Data Set %2 ONLY")
            .arg(ZRenderSet::GetQualifiedLongName(oneRun), uuid),
        QStringLiteral("ZPA Increment Dependent Offset"),
        QStringLiteral("ZPA Decrement Both Offsets"),
        QString(),
    };
    // Must hold before the loop, which uses the stack's count to index `expected`.
    ASSERT_EQ(Stack()->count(), int(std::size(expected)));
    for (int i = 0; i < Stack()->count(); ++i)
        EXPECT_EQ(Stack()->text(i), expected[i]) << i;
    // Pins the form of the id inside the removal text: QUuid writes it in braces.
    EXPECT_TRUE(uuid.startsWith(QLatin1Char('{')));
    // If the repository had given no name, an equally empty one in the step's text would still
    // match.
    EXPECT_FALSE(runName.isEmpty());
    // Three minor divisions of the dependent axis added, one taken off.
    const ZLinearScaleValues &scale = mAxis->GetScaleValues();
    // One minor division in axis units. With a major size of 2 and four minor divisions it is 0.5,
    // so three up and one down would leave the offset 1 higher.
    const double step = scale.GetMajorDivisionSize() / scale.GetNumberOfMinorDivisions();
    EXPECT_NEAR(first->GetDependentOffset(), before + 3 * step - step, 1e-12);

    ZPlotAreaUITextProvider texts;
    EXPECT_EQ(texts.GetRemoveOffsetText(5), QStringLiteral("ZPA Unexpected Axis for Offset"));
    EXPECT_EQ(texts.GetCurveFitName(22), QStringLiteral("ZPA CurveFitCosineSquared"));
    EXPECT_EQ(texts.GetDecrementOffsetText(2), QStringLiteral("ZPA Decrement Independent Offset"));
    EXPECT_EQ(texts.GetDecrementOffsetText(1), QStringLiteral("ZPA Decrement Dependent Offset"));
    // An axis number outside the known ones gives an empty text here, whereas the remove text
    // above answers with a message.
    EXPECT_TRUE(texts.GetDecrementOffsetText(4).isEmpty());
}

// Requests naming tokens the repository does not know change nothing they cannot, and keep the
// stack consistent.
TEST_F(GraphUndoCommands, UnknownTokens) {
    // The id is freshly drawn and no measurement is registered under it, so each lookup in the
    // repository has to fail.
    const ZDataToken unknown(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ExperimentUID(),
                             ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    EXPECT_EQ(ZRenderSet::GetMeasurementNameFromToken(unknown), QStringLiteral("Unknown Data Source"));
    mSet->UserRequestedAddDependentAxisData(unknown);
    mSet->UserRequestedRemoveDisplayedMeasurement(mAxis, unknown);
    // Pushes entry 2, whose text is not compared; the visibility request after it therefore lands
    // at 3.
    mSet->UserRequestedChangeOfDisplayedMeasurement(mAxis, unknown, ZDataToken());
    mPlotArea->UserRequestedChangeVisibilityOfMatchingRenderers(
        ZAvailableDataSetListItem(1, 1, ExperimentUID(), QStringLiteral("Run 9")), true);
    // The request still pushes a step, with the fallback name in place of a measurement's.
    EXPECT_EQ(Stack()->text(0), QStringLiteral("ZRS Render Set Adding %1").arg(QStringLiteral("Unknown Data Source")));
    EXPECT_EQ(Stack()->text(1), QStringLiteral("ZRS Render Set Removing Unknown Data Source"));
    EXPECT_EQ(Stack()->text(3), QStringLiteral("ZPA Show this run of data: Run 9"));
    // Walks the whole stack down and up again, so each command runs its undo and redo without
    // finding any data.
    while (Stack()->canUndo())
        Stack()->undo();
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    while (Stack()->canRedo())
        Stack()->redo();
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
}

// Undoing an independent measurement change gives back the measurement and the axis' scale; an
// adapter change on a plot area without independent axis does nothing either way.
TEST_F(GraphUndoCommands, IndependentMeasurementAndAdapterEdges) {
    const ZDataToken first = AddMeasurement(1);
    ZLinearAxis *independent = mPlotArea->GetIndependentAxis();
    // A range set by hand, which the undo has to bring back exactly.
    independent->SetUnitMinimumAndMaximumValues(-4, 44);
    const ZLinearScaleValuesStateControls scale = independent->GetScaleValues().GetState();
    const ZDataToken shown = independent->GetDataToken();
    mPlotArea->UserRequestedChangeOfDisplayedMeasurement(independent, first, ZDataToken());
    ASSERT_EQ(Stack()->count(), 1);
    EXPECT_EQ(mPlotArea->GetIndependentMeasurementName(), ZRenderSet::GetMeasurementNameFromToken(first));
    // Changes the range once more after the push, so the undo passes when it restores the scale
    // from before the request, not the one it finds.
    independent->SetUnitMinimumAndMaximumValues(1, 2);
    Stack()->undo();
    EXPECT_TRUE(independent->GetScaleValues().GetState() == scale);
    // The tokens are compared by their data source, not as a whole.
    EXPECT_EQ(independent->GetDataToken().GetDataSourceID(), shown.GetDataSourceID());
    Stack()->redo();
    EXPECT_EQ(independent->GetDataToken().GetDataSourceID(), first.GetDataSourceID());

    ZPlotArea bare;
    // A new plot area comes with an independent axis, so the case without one has to be made by
    // deleting it.
    bare.DeleteHorizontalAxis();
    ASSERT_EQ(bare.GetIndependentAxis(), nullptr);
    ZRedoUndoPlotAreaAdapterChange change(bare, ZAdapterToken::CreateEditOffsetAdapterToken(1));
    // With no axis to ask, the command falls back to this text and to a default adapter as its
    // undo value.
    EXPECT_EQ(change.text(), QStringLiteral("!Adapter Change!"));
    EXPECT_EQ(change.GetUndoAdapter().GetAdapterType(), ZAdapterToken().GetAdapterType());
    // Both calls have to return without dereferencing the missing axis.
    change.redo();
    change.undo();
    // Once the plot area is gone its commands touch nothing.
    auto *lost = new ZPlotArea;
    // Lives on the test's own stack and so outlasts the plot area deleted below.
    ZUndoRedoBehaviorWhenNewDataSetAdded behaviour(lost, 0, 1);
    delete lost;
    behaviour.redo();
    behaviour.undo();
}

// Hiding a locked run unlocks it first in the same step; showing a run with "latest only" hides the
// other unlocked runs in that step, locked ones stay.
TEST_F(GraphUndoCommands, RunsShownAndLocked) {
    const ZDataToken first = AddMeasurement(3);
    mSet->AddPrimaryDataSourceToken(first, true, false);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 3);
    // A copy of the list. Hiding and locking change flags and leave the renderers in the set, so
    // these pointers hold throughout; runs[0] is "Run 1".
    const QList<ZTwoDimensionDataRender *> runs = mSet->GetCurrentRenderers();
    // Describes a run as the list of available data sets would: group 1, the run's number and the
    // name NameRun gave it.
    auto item = [](int number) {
        return ZAvailableDataSetListItem(1, number, ExperimentUID(), QStringLiteral("Run %1").arg(number));
    };
    mPlotArea->UserRequestedChangeLockOfMatchingRenderers(item(1), true);
    ASSERT_TRUE(runs[0]->GetLockRenderer());
    // Counted after the lock, which is a step of its own.
    const int entries = Stack()->count();
    mPlotArea->UserRequestedChangeVisibilityOfMatchingRenderers(item(1), false);
    // One entry, although both the lock and the visibility change.
    EXPECT_EQ(Stack()->count(), entries + 1);
    EXPECT_FALSE(runs[0]->GetLockRenderer());
    EXPECT_FALSE(runs[0]->GetShowRenderer());
    Stack()->undo();
    // A single undo brings back both flags.
    EXPECT_TRUE(runs[0]->GetLockRenderer());
    EXPECT_TRUE(runs[0]->GetShowRenderer());

    // Value 1 is "latest only"; the fixture starts with 2, where all runs are drawn.
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    // All three runs are visible at this point, so what the request changes is the others: run 2
    // is hidden and run 1 stays because of its lock.
    mPlotArea->UserRequestedChangeVisibilityOfMatchingRenderers(item(3), true);
    EXPECT_TRUE(runs[0]->GetShowRenderer()); // locked
    EXPECT_FALSE(runs[1]->GetShowRenderer());
    EXPECT_TRUE(runs[2]->GetShowRenderer());
    Stack()->undo();
    // The hiding of the other run was part of the same step, so the one undo shows it again.
    EXPECT_TRUE(runs[1]->GetShowRenderer());
}
