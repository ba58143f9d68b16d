// What a render set does with a user's request: the undo commands it pushes, and their texts.
#include "gui/graph/ZRenderSet.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSetUndoCommands.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"
#include "gui/renderers/ZRedoUndoRendererVisibilityChange.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "gui/foundation/ZUndoStack.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"

#include <QDebug>

#include <memory>
#include <vector>

namespace {

// Compared with the plot area's behavior for a new run. At this value, showing a run also hides
// the other shown renderers that are not locked.
constexpr int ShowLatestDataSetOnly = 1;

// Stops at the first match and passes over null items. Both the add and the remove of curve fits
// ask this first, so that a renderer is told only when its list of fits would really change.
bool HasCurveFitOfType(const ZTwoDimensionDataRender &renderer, ZPlotAreaSupportedCurveFits type) {
    for (const ZCurveFitDisplayItem *item : renderer.GetCurveFits())
        if (item && item->GetCurveFitType() == type)
            return true;
    return false;
}

// Gives an empty string when there is no unit catalogue, so the unit command is still made, only
// without a name in its text.
QString LocalizedUnitName(ZData::UnitType::Enum unit) {
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedUnitName(unit) : QString();
}

// Pushes, or without undo runs once; the stack and the caller never both own a command.
void PushOrRun(QUndoCommand *command, bool undoable) {
    // A missing stack counts as "not undoable": the request still takes effect through redo(), it
    // just leaves nothing to undo. The command must be on the heap, since it is either handed to
    // the stack or deleted here.
    ZUndoStack *stack = ZUndoStack::Instance();
    if (undoable && stack) {
        stack->Push(command);
    } else {
        command->redo();
        delete command;
    }
}

// For requests that have no undoable argument of their own.
void Push(QUndoCommand *command) {
    PushOrRun(command, true);
}

// One undo step of several commands, the macro closed whatever happens inside.
class Macro {
public:
    // The stack is looked up once and kept, so the end goes to the same stack as the begin.
    // Without a stack both are skipped, and commands pushed meanwhile run directly through
    // PushOrRun.
    explicit Macro(const QString &text) : mStack(ZUndoStack::Instance()) {
        if (mStack)
            mStack->BeginMacro(text);
    }
    ~Macro() {
        if (mStack)
            mStack->EndMacro();
    }
    // A copy would end the same macro a second time from its own destructor, so copying is ruled
    // out.
    Macro(const Macro &) = delete;
    Macro &operator=(const Macro &) = delete;

private:
    ZUndoStack *mStack;
};

// Stays empty when there is no repository. The result of GetDataSetName is not looked at, so
// callers work with whatever the name holds afterwards.
QString RunName(const ZDataToken &token) {
    QString name;
    if (ZData::IRepository *repository = ZData::Repository())
        repository->GetDataSetName(name, token);
    return name;
}

} // namespace

// Falls back to sUnknownDataSourceName when the repository or the source is missing, so the
// command texts below have a name to show in either case.
QString ZRenderSet::GetMeasurementNameFromToken(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    return source ? source->GetGenericName() : sUnknownDataSourceName;
}

// Same lookup and fallback as GetMeasurementNameFromToken, but with the source's qualified name.
// The remove request uses this one, the add request the generic one.
QString ZRenderSet::GetQualifiedLongName(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    return source ? source->GetQualifiedLongName() : sUnknownDataSourceName;
}

// ---- measurements of the dependent axis ----

void ZRenderSet::UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *, const ZDataToken &newToken,
                                                           const ZDataToken &oldToken) {
    // Differs from the replace request below only in the last argument, false here and true there.
    // The axis is not needed, because the command works on the render set.
    Push(new ZRedoUndoRenderSetDependentMeasurementChange(*this, newToken, oldToken,
                                                          GetMeasurementNameFromToken(newToken), false));
}

void ZRenderSet::ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(ZLinearAxis *, const ZDataToken &newToken,
                                                                         const ZDataToken &oldToken) {
    Push(new ZRedoUndoRenderSetDependentMeasurementChange(*this, newToken, oldToken,
                                                          GetMeasurementNameFromToken(newToken), true));
}

// The two checks are independent: a new token that is already primary is not added twice, and an
// old one that is not primary is not removed. The add is asked for before the remove. Each call
// opens its own macro, so a change that does both makes two undo steps unless the caller has a
// macro open.
void ZRenderSet::ReplaceMeasurementRequestedChangeOfSimilarMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                       const ZDataToken &oldToken, bool) {
    if (!IsInPrimaryDataSourceTokens(newToken))
        UserRequestedAddDisplayedMeasurement(axis, newToken);
    if (IsInPrimaryDataSourceTokens(oldToken))
        UserRequestedRemoveDisplayedMeasurement(axis, oldToken);
}

void ZRenderSet::UserRequestedAddDisplayedMeasurement(ZLinearAxis *, const ZDataToken &token) {
    UserRequestedAddDependentAxisData(token);
}

// Chooses the undo text from what the token names, then pushes a single command whatever the text.
// The token is taken by value, so the caller's own token may change while the command runs.
void ZRenderSet::UserRequestedAddDependentAxisData(ZDataToken token) {
    const QString name = GetMeasurementNameFromToken(token);
    ZData::IRepository *repository = ZData::Repository();
    QString text;
    // A source without a data set stands for the whole measurement. Any other token, one with both
    // identifiers null included, takes the text for a single run.
    if (token.GetDataSetID().IsNull() && !token.GetDataSourceID().IsNull()) {
        ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
        // The text with a count needs a known source, of a measurement type, whose measurement can
        // be fetched. If one of these fails, the plain adding text is used and the data is still
        // added. With three ordinary runs, the text receives the name and then 3.
        if (!source || !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()) || !measurement)
            text = GetAddingText().arg(name);
        else
            text = GetAddingDataSetsText().arg(name).arg(measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary));
    } else {
        text = GetAddingDataSetOnlyText().arg(name, RunName(token));
    }
    // Must stay in scope until the push is done, since its destructor closes the step. The text
    // chosen above becomes the name of that step.
    Macro macro(text);
    Push(new ZRedoUndoRenderSetAddData(*this, token, name));
}

// Mirrors the add request: whole measurement or single run decides the text, and one command does
// the work inside a macro.
void ZRenderSet::UserRequestedRemoveDisplayedMeasurement(ZLinearAxis *, const ZDataToken &token) {
    const QString name = GetQualifiedLongName(token);
    ZData::IRepository *repository = ZData::Repository();
    QString text;
    if (token.GetDataSetID().IsNull() && !token.GetDataSourceID().IsNull()) {
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
        // Here the measurement alone decides between the two texts; the type of the source is not
        // asked for as it is when adding.
        text = measurement
                   ? GetRemovingDataSetsText().arg(name).arg(measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary))
                   : GetRemovingText().arg(name);
    } else {
        text = GetRemovingDataSetOnlyText().arg(name, token.GetDataSetID().GetUuid().toString());
    }
    Macro macro(text);
    Push(new ZRedoUndoRenderSetRemoveData(*this, token, name));
}

// The unit's name is resolved now and stored with the command, so the command does not have to
// look it up itself.
void ZRenderSet::UserRequestedChangeOfUnitOfMeasure(ZLinearAxis *, ZData::UnitType::Enum unit) {
    Push(new ZRedoUndoRenderSetUnitOfMeasureChange(*this, unit, LocalizedUnitName(unit)));
}

// Builds an "old to new" text before pushing the change. The old name has to be read first, while
// the axis's bundle still holds the adapter that is about to be replaced.
void ZRenderSet::UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
    QString oldName;
    ZAdapterToken current;
    ZData::IDataBundle2D *bundle = axis ? axis->GetDataBundle() : nullptr;
    // The query fills current only when the bundle has a quick calculation adapter, whose first
    // parameter holds the calculation type as a number. Without an axis, a bundle or such an
    // adapter, the old name is the bare measurement name.
    if (bundle && bundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, current))
        oldName = ZQuickCalcAdapter::FormatQuickCalcName(
            static_cast<ZData::QuickCalcType::Enum>(current.GetParameter1().toInt()),
            GetMeasurementNameFromToken(GetFirstPrimaryDataSourceToken()), false);
    else
        oldName = GetMeasurementNameFromToken(GetFirstPrimaryDataSourceToken());
    // Both names are built on the first primary token, so the text differs in the calculation and
    // not in the measurement.
    const QString newName = ZQuickCalcAdapter::FormatQuickCalcName(
        static_cast<ZData::QuickCalcType::Enum>(adapter.GetParameter1().toInt()),
        GetMeasurementNameFromToken(GetFirstPrimaryDataSourceToken()), false);
    Macro macro(GetChangeDependentQuickCalcText().arg(oldName, newName));
    Push(new ZRedoUndoRenderSetAdapterChange(*this, adapter));
}

void ZRenderSet::UserRequestedChangeOfIndependentMeasurement(const ZDataToken &newToken, const ZDataToken &oldToken) {
    Push(new ZRedoUndoRenderSetIndependentMeasurementChange(*this, newToken, oldToken,
                                                            GetMeasurementNameFromToken(newToken)));
}

// ---- visibility and lock of runs ----

void ZRenderSet::UserRequestedChangeVisibilityOfMatchingRenderers(const ZDataToken &token, bool show,
                                                                  bool undoable) {
    // The commands are collected before the first one runs, so a redo that alters
    // mCurrentRenderers or a renderer's state cannot disturb the loop that picks them.
    std::vector<QUndoCommand *> commands;
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (renderer->GetShowRenderer() && !renderer->GetLockRenderer() &&
            TokensMatch(token, renderer->GetDataTokenForDisplayedDataSource()))
            commands.push_back(new ZRedoUndoRendererVisibilityChange(*renderer, show));
    for (QUndoCommand *command : commands)
        PushOrRun(command, undoable);
}

// Finds the renderer that already draws the named run of the token's source. The list item is
// matched by name, so the shown token is turned into a run name first. The first match wins; null
// tells the show and lock requests that they may have to create a renderer.
ZTwoDimensionDataRender *ZRenderSet::GetAssociatedRenderer(const ZDataToken &token,
                                                          const ZAvailableDataSetListItem &item) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        const ZDataToken shown = renderer->GetDataTokenForDisplayedDataSource();
        if (shown.GetDataSourceID() == token.GetDataSourceID() && RunName(shown) == item.GetName())
            return renderer;
    }
    return nullptr;
}

// Hiding works on the renderers that exist. Showing goes through the primary tokens instead,
// because a measurement may hold the run without having a renderer for it yet.
void ZRenderSet::UserRequestedShowSelectedDataSet(const ZAvailableDataSetListItem &item, bool show, bool undoable) {
    if (!show) {
        // Loops over a copy, since each push runs its command at once and may change
        // mCurrentRenderers.
        const QList<ZTwoDimensionDataRender *> renderers = mCurrentRenderers;
        for (ZTwoDimensionDataRender *renderer : renderers) {
            if (!renderer->GetShowRenderer() || RunName(renderer->GetDataTokenForDisplayedDataSource()) != item.GetName())
                continue;
            // Two commands are needed for a locked renderer, so a macro joins them and one undo
            // brings back both the lock and the visibility.
            if (renderer->GetLockRenderer()) {
                // A locked run is unlocked first, in the same step.
                Macro macro(renderer->GetUndoRedoName(ZDataRenderBasicProperties::ShowRenderer));
                Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::LockRenderer, false));
                Push(new ZRedoUndoRendererVisibilityChange(*renderer, false));
            } else {
                Push(new ZRedoUndoRendererVisibilityChange(*renderer, false));
            }
        }
        return;
    }
    // Commands wait here until all renderers are settled, so the check for other shown renderers
    // further down sees their state from before the request.
    std::vector<QUndoCommand *> commands;
    QList<ZTwoDimensionDataRender *> ofTheRun;
    ZData::IRepository *repository = ZData::Repository();
    // One pass for each primary measurement: reuse its renderer for the run, or else create one. A
    // run that exists in two of three measurements therefore ends with up to two renderers in
    // ofTheRun.
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens) {
        if (ZTwoDimensionDataRender *renderer = GetAssociatedRenderer(*token, item)) {
            commands.push_back(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::ShowRenderer, true));
            // Remembered so that the hiding step below leaves the renderers of the requested run
            // alone.
            ofTheRun.append(renderer);
            continue;
        }
        // The lookup needs the repository, and the unit it asks for belongs to the dependent axis.
        if (!repository || !mDependentAxis)
            continue;
        const ZDataToken run =
            repository->GetDataToken(token->GetDataSourceID(), item.GetName(), GetDependentAxisUnitOfMeasureID());
        // A null data set identifier means this measurement has no run of that name; the other
        // measurements are still tried.
        if (run.GetDataSetID().IsNull())
            continue;
        // The renderer is created right here, not by a command; the command collected for it
        // covers its visibility only. A null result is skipped.
        if (ZTwoDimensionDataRender *renderer = CreateAndInsertRendererForNewDataSet(run, false)) {
            commands.push_back(new ZRedoUndoRendererVisibilityChange(*renderer, true));
            ofTheRun.append(renderer);
        }
    }
    // Example: run A is shown, run B is shown and locked, and C is requested. A gets a hide
    // command, B stays because of its lock, and C stays because it is in ofTheRun.
    if (mPlotArea && mPlotArea->GetBehaviorWhenNewDataSetAdded() == ShowLatestDataSetOnly)
        for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
            if (!ofTheRun.contains(renderer) && renderer->GetShowRenderer() && !renderer->GetLockRenderer())
                commands.push_back(new ZRedoUndoRendererVisibilityChange(*renderer, false));
    for (QUndoCommand *command : commands)
        PushOrRun(command, undoable);
    Push(new ZRenderSetRedoUndoAddOrRemoveRenderer(*this, ZDataToken::EMPTY_TOKEN,
                                                   QStringLiteral("Scale Value Restoration")));
    // Comes last, when the commands above have run and the renderers have their new visibility.
    RequestDataRangesForNewData();
}

// Unlocking touches only shown renderers of the named run. Locking follows the primary tokens as
// the show request does, and creates a renderer where a measurement has the run but does not draw
// it.
void ZRenderSet::UserRequestedLockSelectedDataSet(const ZAvailableDataSetListItem &item, bool lock, bool undoable) {
    if (!lock) {
        // A copy again, because the pushes below run while the loop is under way.
        const QList<ZTwoDimensionDataRender *> renderers = mCurrentRenderers;
        for (ZTwoDimensionDataRender *renderer : renderers)
            if (renderer->GetShowRenderer() && RunName(renderer->GetDataTokenForDisplayedDataSource()) == item.GetName())
                Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::LockRenderer, false));
        return;
    }
    std::vector<QUndoCommand *> commands;
    ZData::IRepository *repository = ZData::Repository();
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens) {
        ZTwoDimensionDataRender *renderer = GetAssociatedRenderer(*token, item);
        // A renderer is created only if none was found and the run exists in this measurement;
        // otherwise the pointer stays null and the token adds no command.
        if (!renderer && repository && mDependentAxis) {
            const ZDataToken run =
                repository->GetDataToken(token->GetDataSourceID(), item.GetName(), GetDependentAxisUnitOfMeasureID());
            if (!run.GetDataSetID().IsNull())
                renderer = CreateAndInsertRendererForNewDataSet(run, false);
        }
        if (renderer)
            commands.push_back(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::LockRenderer, true));
    }
    for (QUndoCommand *command : commands)
        PushOrRun(command, undoable);
    Push(new ZRenderSetRedoUndoAddOrRemoveRenderer(*this, ZDataToken::EMPTY_TOKEN,
                                                   QStringLiteral("Scale Value Restoration")));
    RequestDataRangesForNewData();
}

// ---- the active renderers ----

void ZRenderSet::UserRequestedChangeOfOffsetToActiveRenderers(int choice, int change, double value) {
    // Both axes are required up front, even when choice names just one of them, because the pushes
    // below dereference them without a further check.
    ZLinearAxis *independent = GetIndependentAxis();
    if (!mDependentAxis || !independent)
        return;
    // The size of one minor division: a major division of 10 with 5 minors gives 2. With no minors
    // the whole major division is the step, which also avoids dividing by zero. The count is held
    // as a double, so the division keeps its fraction.
    auto minorStep = [](const ZLinearAxis &axis) {
        const double minors = axis.GetScaleValues().GetNumberOfMinorDivisions();
        return minors > 0 ? axis.GetScaleValues().GetMajorDivisionSize() / minors
                          : axis.GetScaleValues().GetMajorDivisionSize();
    };
    // Change 0 clears the offset, 1 sets it, 2 and 3 move it up or down by value minor steps. With
    // a current offset of 1, a value of 3 and a step of 2, change 2 gives 7 and change 3 gives -5.
    // Another number keeps the current offset.
    auto offset = [&](double current, const ZLinearAxis &axis) {
        switch (change) {
        case 0: return 0.0;
        case 1: return value;
        case 2: return current + value * minorStep(axis);
        case 3: return current - value * minorStep(axis);
        default: return current;
        }
    };
    QList<ZTwoDimensionDataRender *> active;
    GetActiveDataRenderers(active);
    for (ZTwoDimensionDataRender *renderer : std::as_const(active)) {
        // Choice 0 moves along both axes, 1 along the dependent and 2 along the independent one;
        // another number pushes nothing. Each offset is measured in the steps of its own axis. Two
        // active renderers with choice 0 make four commands.
        if (choice == 0 || choice == 1)
            Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::DependentOffset,
                                                  offset(renderer->GetDependentOffset(), *mDependentAxis)));
        if (choice == 0 || choice == 2)
            Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::IndependentOffset,
                                                  offset(renderer->GetIndependentOffset(), *independent)));
    }
}

// The active renderers are gathered into a local list first, so the pushes cannot change what is
// being looped over. Each renderer gets its own command.
void ZRenderSet::UserRequestedChangeOfSmoothingToActiveRenderers(int span) {
    QList<ZTwoDimensionDataRender *> active;
    GetActiveDataRenderers(active);
    for (ZTwoDimensionDataRender *renderer : std::as_const(active))
        Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::DataSmoothingSpan, span));
}

void ZRenderSet::UserRequestedChangeOfShowAreaUnderCurve(bool show) {
    QList<ZTwoDimensionDataRender *> active;
    GetActiveDataRenderers(active);
    for (ZTwoDimensionDataRender *renderer : std::as_const(active))
        Push(new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::ShowAreaUnderCurve, show));
}

// One command for the whole set, unlike the requests above that push one for each renderer. The
// list of renderers it acts on is handed to the add and remove methods below.
void ZRenderSet::UserRequestedChangeOfCurveFitToActiveRenderers(int fit, bool add, bool flag) {
    Push(new ZRedoUndoRenderSetAddRemoveCurveFit(*this, fit, add, flag, QStringLiteral("Internal:Z-Change Curve Fit")));
}

void ZRenderSet::UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(bool show) {
    Push(new ZRedoUndoRenderSetCurveFitVisibility(
        *this, show, QStringLiteral("UserRequestedChangeOfCurveFitVisibilityToActiveRenderers")));
}

// The undo command hands over the renderers that were active when it was made; the renderers
// make (or drop) their own fit items. A renderer that already has a fit of the kind keeps it as it
// is: adding again would make a second line, or toggle the first away on renderers that toggle.
void ZRenderSet::AddCurveFitToDataRenderers(QList<ZTwoDimensionDataRender *> &renderers, int fit, bool flag) {
    // Checked before the cast, so that only a number within the range of known kinds becomes an
    // enumerator. NoFit is refused by name, as there is nothing to add for it.
    if (fit < ProportionalFit || fit > InverseSquareFitNoXOffset || fit == NoFit) {
        qWarning() << "ZRenderSet::AddCurveFitToDataRenderers: no curve fit of kind" << fit;
        return;
    }
    const auto type = static_cast<ZPlotAreaSupportedCurveFits>(fit);
    for (ZTwoDimensionDataRender *renderer : std::as_const(renderers)) {
        if (!renderer || HasCurveFitOfType(*renderer, type))
            continue;
        renderer->AddCurveFit(type, false, flag);
    }
}

// Undoes the add (and is the remove request's own step): only renderers holding such a fit are told.
void ZRenderSet::RemoveCurveFitFromDataRenderers(QList<ZTwoDimensionDataRender *> &renderers, int fit, bool flag) {
    // Returns without a warning, unlike the add.
    if (fit < ProportionalFit || fit > InverseSquareFitNoXOffset)
        return;
    const auto type = static_cast<ZPlotAreaSupportedCurveFits>(fit);
    for (ZTwoDimensionDataRender *renderer : std::as_const(renderers))
        if (renderer && HasCurveFitOfType(*renderer, type))
            renderer->RemoveCurveFit(type, flag);
}

// Visibility of fits is held by the plot area as one state, so the renderers passed in play no
// part. Without a plot area nothing happens.
void ZRenderSet::SetDataRenderersCurveFitVisibility(QList<ZTwoDimensionDataRender *> &, bool show) {
    if (mPlotArea)
        mPlotArea->SetCurveFitState(show);
}
