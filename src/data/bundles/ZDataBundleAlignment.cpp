// The bundle's alignment of its inputs into rows, and its interpolation requests.
#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZInterpolationController.h"
#include "data/bundles/ZInterpolationHelper.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZNullTypelist.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZHighResolutionTimer.h"
#include "base/timers/ZTimer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Marks the absence of a row, and as a task's last row it means up to the end. The code relies on
// unsigned wrap-around: NoRow + 1 is 0, so a last row of NoRow gives a size of 0, and a size of 0
// minus 1 gives NoRow again.
constexpr quint32 NoRow = 0xFFFFFFFFu;
// Queued aligned values a timed pass writes out as it goes (the write cache itself holds many more).
constexpr unsigned PassFlushRows = 2048;
// Fewer queued rows than this say more about a write call's own cost than about a row's.
constexpr unsigned PassMeasuredWriteRows = 256;
// Rows a timed pass aligns whatever the clock says: on a busy machine the thread is often
// descheduled inside a pass, and a pass charged for that would align one row at a time.
constexpr quint32 PassMinimumRows = 64;

// A cost estimate follows a larger measure at once and forgets an earlier one by halves.
void UpdateCostEstimate(double &estimate, double measured) {
    // With an estimate of 4, a measure of 5 gives 5 at once, while a measure of 1 gives only 2,
    // and a second one gives 1.
    estimate = std::max(measured, 0.5 * estimate);
}

using InterpolationDoneDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController &,
                                                  ZData::ZInterpolatedValuesResultArgs &>;
using DeletionDelegate = ZOneArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController &>;

// Empty, imaginary and NaN times, and those with a flag value above 0x0FFFFFFF, cannot be looked
// up in the inputs. AlignDataByTime gives such rows an empty value.
bool IsUsableTime(const ZDataValue &t) {
    return !t.IsEmpty() && !t.IsImaginary() && !std::isnan(t.GetNumber()) && t.GetFlags() <= 0x0FFFFFFFu;
}

// Both actions have to match. AddAligningTask puts such tasks at the front, and
// InitializeForAligningPass handles them without aligning a row.
bool IsDeletion(ZData::BundleDataChangeAction::Enum action, ZData::DataValueChangeAction::Enum valueAction) {
    return action == ZData::BundleDataChangeAction::MeasurementDataChanged &&
           valueAction == ZData::DataValueChangeAction::Deleted;
}

// ZDoubleHelper::Compare, inline: a pass asks it for each row an input has no sample at.
inline int CompareWithin(double a, double b, double tolerance) {
    // The difference must be strictly below the tolerance to count as equal; at exactly the
    // tolerance the two are ordered.
    if (std::fabs(b - a) < tolerance)
        return 0;
    return a < b ? -1 : 1;
}

} // namespace

// ---- settings ----

void ZDataBundle::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) {
    // The range test relies on Undefined being the lowest mode and Time_Interpolated the highest.
    if (mode < ZData::ZAlignmentMode::Undefined || mode > ZData::ZAlignmentMode::Time_Interpolated) {
        qWarning() << "ZDataBundle::SetAlignmentMode: no alignment mode" << int(mode);
        return;
    }
    if (mode == mRequestedAlignmentMode)
        return;
    // Only the wish is stored. ResetAlignment works out the mode in force from it, which may be
    // Index in spite of a time-based request.
    mRequestedAlignmentMode = mode;
    // With no input connected there is nothing to realign, and the new mode is picked up by the
    // next reset.
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::AlignmentModeChanged, ZData::DataValueChangeAction::Undefined,
                       false);
}

// Tasks asked for during the pause were dropped by AddAligningTask, so the alignment starts over
// and does not resume where it stopped.
void ZDataBundle::ResumeAlignment(bool) {
    // The flag must be cleared first, because ResetAlignment returns at once while it is set.
    mAlignmentPaused = false;
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined, false);
}

// Inputs added during the batch queued no tasks, so one reset covers them all. As with a pause,
// the flag has to be cleared before the reset.
void ZDataBundle::EndBatchAdd() {
    mBatchAdding = false;
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::InputAddedRemoved, ZData::DataValueChangeAction::Undefined,
                       false);
}

// A start held back by an edit batch counts as active, so callers see that work is waiting even
// though the timer is not running.
bool ZDataBundle::IsAlignmentTimerActive() const {
    return mAlignmentTimerWanted || mAlignmentTimer->IsActive();
}

// During an edit batch the start is only remembered in mAlignmentTimerWanted, so no pass runs from
// the timer on half-edited data.
void ZDataBundle::StartAlignmentTimer() {
    if (mEditBatches > 0)
        mAlignmentTimerWanted = true;
    else
        mAlignmentTimer->Start();
}

// A remembered start is withdrawn as well, or it would still read as active after the stop.
void ZDataBundle::StopAlignmentTimer() {
    mAlignmentTimerWanted = false;
    mAlignmentTimer->Stop();
}

// ---- tasks ----

void ZDataBundle::AddAligningTask(quint32 first, quint32 last, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum valueAction) {
    AddAligningTask(first, last, action, valueAction, NoRow, 0);
}

// Queues rows for alignment, merging them into a waiting task where one report can stand for both.
// Requests are dropped, not postponed, while the bundle is in one of the states tested first; a
// later reset has to cover their rows.
void ZDataBundle::AddAligningTask(quint32 first, quint32 last, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum valueAction, quint32 rewindRow, quint32 flags) {
    if (mBatchAdding || mRemovingInputs || mAlignmentPaused || mInformationOnly || mDestroying || mStopAllRealignment)
        return;
    // Widens a task to cover the new rows: 10 to 20 merged with 15 to 30 becomes 10 to 30. A task
    // end that is NoRow is left alone, so a task that runs to the end keeps doing so.
    auto mergeRows = [first, last](AligningTask &task) {
        if (task.mFirst != NoRow)
            task.mFirst = std::min(task.mFirst, first);
        if (task.mLast != NoRow)
            task.mLast = std::max(task.mLast, last);
    };
    // Rows behind a rewind are aligned again, so the task's last report has to be marked as a
    // realignment.
    if (flags & Rewind)
        flags |= Realigning;
    const AligningTask fresh{first, last, action, valueAction, flags, false, rewindRow};
    if (IsDeletion(action, valueAction)) {
        // Deletions go first: rows queued earlier may no longer exist.
        if (!mAligningTasks.empty()) {
            AligningTask &front = mAligningTasks.front();
            // Tasks that differ in CarriedFlag stay apart, because a report can carry only one
            // value of it.
            if (IsDeletion(front.mAction, front.mValueAction) && (front.mFlags & CarriedFlag) == (flags & CarriedFlag)) {
                mergeRows(front);
                front.mFlags |= flags;
                mAlignmentComplete = false;
                StartAlignmentTimer();
                return;
            }
        }
        mAligningTasks.push_front(fresh);
    } else {
        AligningTask *back = mAligningTasks.empty() ? nullptr : &mAligningTasks.back();
        // Only the newest task is a candidate, so merging cannot move a change ahead of one queued
        // before it. The task's value action must also be undefined, an attribute change or no
        // higher than the new one, which then replaces it.
        const bool mergeable = back && back->mAction == action && (back->mFlags & CarriedFlag) == (flags & CarriedFlag) &&
                               (back->mValueAction == ZData::DataValueChangeAction::Undefined ||
                                ZData::DataValueChangeAction::IsAttributeChange(back->mValueAction) ||
                                valueAction >= back->mValueAction);
        if (mergeable) {
            mergeRows(*back);
            if (flags & Rewind) {
                // A task already under way is prepared only once. Clearing the mark makes
                // InitializeForAligningPass carry out the rewind at the next pass.
                back->mInProgress = false;
                // The rewind that goes back furthest wins, and NoRow, back to the start, beats any
                // row. With 40 waiting, a new 25 gives 25 and a new 60 leaves 40. This has to be
                // decided before the flags are merged below, as it asks whether a rewind was
                // already waiting.
                if (rewindRow == NoRow || !(back->mFlags & Rewind) || (back->mRewindRow != NoRow && rewindRow < back->mRewindRow))
                    back->mRewindRow = rewindRow;
            }
            back->mValueAction = valueAction;
            back->mFlags |= flags;
        } else {
            mAligningTasks.push_back(fresh);
        }
    }
    // Work is waiting: the alignment is not complete until a pass has done it.
    mAlignmentComplete = false;
    StartAlignmentTimer();
}

// Takes the front task off the list, so references to it are invalid afterwards. Callers copy what
// they still need for the report first.
void ZDataBundle::EndAligningData() {
    if (!mAligningTasks.empty())
        mAligningTasks.pop_front();
    // A finished task completes the alignment only if no other is waiting. The timer keeps running
    // until then.
    mAlignmentComplete = mAligningTasks.empty();
    if (mAligningTasks.empty())
        StopAlignmentTimer();
    mPreviewsBeingReset = false;
}

// The row given is the last one to keep, and NoRow keeps none. With row 99 reported and 120
// aligned, a rewind to 49 sets both to 49 and the size to 50.
void ZDataBundle::RewindTo(quint32 row) {
    if (row == NoRow) {
        mLastReportedRow = NoRow;
        mLastAlignedRow = NoRow;
        mAlignedSize = 0;
    } else if (mLastReportedRow != NoRow && row < mLastReportedRow) {
        // The last reported row moves back too, or AlignDataByTime would not report the realigned
        // rows, as it reports only when the last row lies beyond this one.
        mLastReportedRow = row;
        if (mLastAlignedRow == NoRow || row < mLastAlignedRow)
            mLastAlignedRow = row;
        mAlignedSize = mLastAlignedRow + 1;
    }
    // The inputs' stored values must go back with the counters, because AlignDataByTime skips rows
    // that an input already holds.
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->ResetBufferedDataTo(row);
}

// Prepares the front of the list for a pass and returns the task to align, or null when none is
// left. Leading deletions are completed here. The pointer is good until EndAligningData removes
// the task.
ZDataBundle::AligningTask *ZDataBundle::InitializeForAligningPass() {
    while (!mAligningTasks.empty()) {
        AligningTask &task = mAligningTasks.front();
        if (!IsDeletion(task.mAction, task.mValueAction))
            break;
        task.mInProgress = true;
        // A deletion from row 50 keeps rows up to 49. From row 0, or with no first row, nothing is
        // kept.
        RewindTo(task.mFirst == NoRow || task.mFirst == 0 ? NoRow : task.mFirst - 1);
        // EndAligningData destroys the task, and the report comes after it, so the report works on
        // a copy. The loop then takes the front afresh, since handlers may have queued more.
        const AligningTask copy = task;
        task.mInProgress = false;
        EndAligningData();
        RaiseTaskDataChanged(copy, copy.mFirst, copy.mLast, ZData::DataValueChangeAction::Deleted);
    }
    if (mAligningTasks.empty())
        return nullptr;
    AligningTask &task = mAligningTasks.front();
    // Previews and rewinds are dealt with once, before a task's first pass. Later passes of the
    // same task must not undo the rows already aligned.
    if (!task.mInProgress) {
        if (task.mFlags & ResetPreviews) {
            RemoveAllPreviewAdapters();
            mPreviewsBeingReset = true;
            task.mFlags &= ~quint32(ResetPreviews);
        }
        if (task.mFlags & Rewind) {
            RewindTo(task.mRewindRow);
            task.mFlags &= ~quint32(Rewind);
            task.mRewindRow = NoRow;
        }
    }
    return &task;
}

// The task's flags are held in members only while the event is raised, so that handlers can ask
// the bundle about the report they are in. Call it after EndAligningData when the task is done,
// because the realignment mark depends on the list being empty.
void ZDataBundle::RaiseTaskDataChanged(const AligningTask &task, quint32 first, quint32 last, qint32 rowChange) {
    mReportingFlaggedChange = (task.mFlags & ReportFlagged) != 0;
    // The task is off the list once it is done: an empty list means this is the last report.
    mReportingRealignment = (task.mFlags & Realigning) != 0 && mAligningTasks.empty();
    RaiseBundleDataChanged(first, last, rowChange, task.mAction, task.mValueAction, (task.mFlags & CarriedFlag) != 0);
    mReportingFlaggedChange = false;
    mReportingRealignment = false;
}

// ---- reset and mode ----

void ZDataBundle::ResetAlignment(ZData::BundleDataChangeAction::Enum action,
                                 ZData::DataValueChangeAction::Enum valueAction, bool report) {
    // Discards all aligned rows and starts over: the old rows may be reported as deleted, the
    // mode, the storage and the aligning input are worked out again, and a task for all rows is
    // queued.
    if (mBatchAdding || mRemovingInputs || mAlignmentPaused || mDestroying)
        return;
    // Taken before the size is cleared, since the deletion report below needs it.
    const unsigned previousSize = mAlignedSize;
    quint32 lastToReport = NoRow;
    if (report && previousSize != 0) {
        // With a common length, only the aligned rows had been shown. Otherwise rows may reach to
        // the end of the longest input: 100 aligned rows and a longest input of 120 report up to
        // row 119, not 99.
        if (mAlignedLengthMode == 1) {
            lastToReport = previousSize - 1;
        } else {
            const unsigned largest = GetMaxDataSizeOfAllInputs(false);
            lastToReport = std::max(largest ? largest - 1 : 0u, previousSize - 1);
        }
    }
    mAlignedSize = 0;
    mLastReportedRow = NoRow;
    mLastAlignedRow = NoRow;
    mAlignmentComplete = false;

    // The order matters here: the mode decides which inputs need storage, storage is created from
    // that decision, and the aligning input is chosen by the mode.
    CheckCurrentAlignmentMode();
    PrepareTimeAlignedInputs();
    if (ZData::ZAlignmentMode::IsTimeBased(mAlignmentMode))
        CreateOrClearAllAlignedStorage();
    else
        RemoveAllAlignedStorage();
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->SetNextReferenceIndex(-1);
    CheckCurrentAligningInput();

    // Raised after the aligning input is chosen, as the interval in the arguments comes from it.
    if (AlignmentReset.GetDelegateCount() > 0) {
        ZData::ZAlignmentResetEventArgs args(_GetCurrentAligningInterval());
        AlignmentReset.Raise(*this, args);
    }
    // The deletion is reported after the counters are cleared, so a handler that asks for the last
    // aligned row finds none.
    if (lastToReport != NoRow) {
        ZData::IDataBundle &bundle = GetBundleInterface();
        if (!mEventsSuppressed && bundle.BundleDataChanged.GetDelegateCount() > 0) {
            ZData::ZBundleDataChangedEventArgs args(0, lastToReport, previousSize, ZData::DataValueChangeAction::Deleted,
                                                    ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                    ZData::DataValueChangeAction::Deleted, false);
            bundle.BundleDataChanged.Raise(bundle, args);
        }
    }
    // Passes begin again with a budget of 10 ms and without the costs learned from earlier rows.
    mPassBudgetMs = 10.0;
    mPassWriteMsPerRow = FreshWriteMsPerRow;
    mPassReadMs = 0.0;
    // No rewind is asked for, since everything has been cleared above. An undefined action queues
    // nothing, and with an empty list the alignment then counts as complete.
    if (action != ZData::BundleDataChangeAction::Undefined)
        AddAligningTask(0, NoRow, action, valueAction, NoRow, Realigning);
    else if (mAligningTasks.empty())
        mAlignmentComplete = true;
}

// Starts from the requested mode and falls back to Index when aligning by time has no use or is
// not possible. It changes only the mode and the count of time-aligned inputs, so storage has to
// be brought into line by the caller.
void ZDataBundle::CheckCurrentAlignmentMode() {
    mAlignmentMode = mRequestedAlignmentMode;
    if (mFrameMode != ZData::FrameMode::CompleteFrame) {
        unsigned count = 0;
        bool timeInputSkipped = false;
        for (const std::unique_ptr<ZDataInput> &input : mInputs) {
            if (!input->PrefersToBeAlignedByTime())
                continue;
            const ZData::IDataSource *source = input->GetDataSource();
            // Only the first input on a time measurement is left out of the count; a second one is
            // counted like other inputs.
            if (!timeInputSkipped && source && source->GetDataSourceType() == ZData::DataSourceType::Time) {
                timeInputSkipped = true;
                continue;
            }
            ++count;
        }
        mTimeAlignedInputCount = count;
        // Aligning by time takes at least two inputs to match. A time input with one sensor counts
        // 1 and gives Index, while a time input with two sensors counts 2 and keeps the request.
        if (count < 2 || mRequestedAlignmentMode == ZData::ZAlignmentMode::Index) {
            mAlignmentMode = ZData::ZAlignmentMode::Index;
            return;
        }
    }
    if (mAlignmentMode == ZData::ZAlignmentMode::Index)
        return;
    // A single manually recorded data set forces Index for all inputs, in complete-frame mode too.
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const ZData::IDataInfo *info = input->GetDataSetInfo();
        if (info && info->GetRecordingMode() == ZData::RecordingMode::Manual) {
            mAlignmentMode = ZData::ZAlignmentMode::Index;
            return;
        }
    }
}

void ZDataBundle::PrepareTimeAlignedInputs() {
    const bool byTime = ZData::ZAlignmentMode::IsTimeBased(mAlignmentMode) || mFrameMode == ZData::FrameMode::CompleteFrame;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const ZData::IDataSource *source = input->GetDataSource();
        // An input without a source is treated as a measurement, so it can still be given storage.
        const bool measurement = !source || ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType());
        input->SetNeedsAlignedStorage(byTime && measurement && input->PrefersToBeAlignedByTime());
    }
}

void ZDataBundle::CreateOrClearAllAlignedStorage() {
    ZData::IRepository *repository = ZData::Repository();
    // The second buffer is used only for complete frames during collection. AlignDataByTime swaps
    // the buffers when a frame is ready.
    const bool doubleBuffer =
        mFrameMode == ZData::FrameMode::CompleteFrame && repository && repository->IsCollectingData();
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        // A pending interpolation on this input has to end before its storage is cleared or
        // deleted.
        CancelInterpolationForInput(input.get());
        if (input->NeedsAlignedStorage())
            input->CreateOrClearBufferedStorage(doubleBuffer);
        else
            input->DeleteBufferedStorage();
    }
}

void ZDataBundle::RemoveAllAlignedStorage() {
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        CancelInterpolationForInput(input.get());
        input->DeleteBufferedStorage();
    }
}

// ---- the aligning input ----

void ZDataBundle::CheckCurrentAligningInput() {
    // Index alignment needs no input to supply row times. The null pointer also makes
    // AlignDataByTime drop its task and makes the interval come from the independent input.
    switch (mAlignmentMode) {
    case ZData::ZAlignmentMode::Index:
    case ZData::ZAlignmentMode::Undefined:
        mAligningInput = nullptr;
        return;
    case ZData::ZAlignmentMode::Time_Interleaved:
        // Without an input on its own time measurement (fewer than two inputs prefer time), the
        // rows follow the input time interpolation would choose.
        mAligningInput = GetIndependentInput();
        if (!mAligningInput)
            mAligningInput = GetAligningInputForInterpolation();
        return;
    case ZData::ZAlignmentMode::Time_Interpolated:
        mAligningInput = GetAligningInputForInterpolation();
        return;
    }
}

// Chooses the input whose times become the rows. The first timer-based input, or the first
// unsampled one without a regular step that prefers time, is returned as soon as it is reached.
// Otherwise the candidates gathered on the way are weighed at the end, and null means that no
// input can supply times.
ZDataInput *ZDataBundle::GetAligningInputForInterpolation() const {
    ZDataInput *intervalCandidate = nullptr;
    double largestInterval = 0.0;
    ZDataInput *sampledCandidate = nullptr;
    double largestRate = 0.0;
    // An input on a time measurement after an input that can align carries that input's x: it
    // aligns only when nothing else can, or the regular step of the run would be lost behind it.
    ZDataInput *timeInput = nullptr;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const ZData::IDataSource *source = input->GetDataSource();
        bool flag = false;
        if (source && source->IsTimerBased(flag))
            return input.get();
        if (!input->PrefersTimeIndependentVariable())
            continue;
        if (source && source->GetDataSourceType() == ZData::DataSourceType::Time &&
            (intervalCandidate || sampledCandidate)) {
            if (!timeInput)
                timeInput = input.get();
            continue;
        }
        ZData::IDataInfo *info = input->GetDataSetInfo();
        if (!input->IsInfoOnly() && info && info->IndependentDataHasRegularInterval()) {
            const double interval = info->GetIndependentDataInterval();
            // The comparison is strict, so the earlier of two equal intervals stays, and an
            // interval of 0 is no candidate.
            if (interval > largestInterval) {
                largestInterval = interval;
                intervalCandidate = input.get();
            }
            continue;
        }
        if (!info || !info->IsSampled())
            return input.get();
        const ZData::IDataMeasurement *measurement = input->GetDataMeasurement();
        const double rate = measurement ? measurement->GetSampleRate(info->GetDataSetID()) : 0.0;
        // Here too, a rate of 0, which also stands for a missing measurement, makes no candidate.
        if (rate > largestRate) {
            largestRate = rate;
            sampledCandidate = input.get();
        }
    }
    if (!sampledCandidate && !intervalCandidate)
        return timeInput;
    if (!sampledCandidate)
        return intervalCandidate;
    if (!intervalCandidate)
        return sampledCandidate;
    return largestRate >= largestInterval ? sampledCandidate : intervalCandidate;
}

// Answers from the current aligning input or, without one, from the independent input, and changes
// nothing. With neither, the interval is 1.0.
double ZDataBundle::_GetCurrentAligningInterval() const {
    const ZDataInput *input = mAligningInput ? mAligningInput : GetIndependentInput();
    if (!input)
        return 1.0;
    const double interval = input->GetIndependentDataInterval();
    // A time measurement's input holds the x of the run it follows without its step: the step
    // is that of the input the rows come from.
    const ZData::IDataSource *source = input->GetDataSource();
    if (interval == 0.0 && source && source->GetDataSourceType() == ZData::DataSourceType::Time) {
        const ZDataInput *rows = GetAligningInputForInterpolation();
        if (rows && rows != input)
            return rows->GetIndependentDataInterval();
    }
    return interval;
}

// Unlike the const version, this works out the mode and the aligning input again first and stores
// both, without touching aligned storage or queued tasks.
double ZDataBundle::GetCurrentAligningInterval() {
    CheckCurrentAlignmentMode();
    CheckCurrentAligningInput();
    return _GetCurrentAligningInterval();
}

// Returns 0 when the input that supplies the rows is not sampled or has no measurement.
double ZDataBundle::GetAligningSampleRate() {
    const ZDataInput *input = mAligningInput ? mAligningInput : GetAligningInputForInterpolation();
    ZData::IDataInfo *info = input ? input->GetDataSetInfo() : nullptr;
    if (!info || !info->IsSampled() || !input->GetDataMeasurement())
        return 0.0;
    return input->GetDataMeasurement()->GetSampleRate(info->GetDataSetID());
}

// ---- read-access modes ----

ZDataSetAdapterAccessMode::Enum ZDataBundle::GetCurrentDataAccessMode() const {
    // Replay takes precedence over the frame mode.
    if (mDataAccessDuringReplay)
        return ZDataSetAdapterAccessMode::FullReplay;
    // Complete frames are read from the finished buffer whatever the preference for new data; the
    // preference matters only when data is shown as it arrives.
    switch (mFrameMode) {
    case ZData::FrameMode::AsDataIsAvailable:
        return mNewDataPreference ? ZDataSetAdapterAccessMode::Normal : ZDataSetAdapterAccessMode::CompletedBuffer;
    case ZData::FrameMode::CompleteFrame:
        return ZDataSetAdapterAccessMode::CompletedBuffer;
    case ZData::FrameMode::Off:
        break;
    }
    return ZDataSetAdapterAccessMode::Normal;
}

void ZDataBundle::SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::Enum mode) {
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->SetDataAccessMode(mode);
    // The independent input is set on its own as well, so that it reads in the same mode whether
    // or not the loop reached it.
    if (ZDataInput *independent = GetIndependentInput())
        independent->SetDataAccessMode(mode);
}

void ZDataBundle::SetAllInputsToCurrentDataAccessMode() {
    SetAllInputsDataAccessMode(GetCurrentDataAccessMode());
}

// Sets the mode for the aligning pass itself, which leaves the frame mode out: with complete
// frames and a preference for new data, a pass reads the live data while readers outside it get
// the completed buffer. Each pass must therefore switch back with
// SetAllInputsToCurrentDataAccessMode before it raises its report.
void ZDataBundle::SetPassDataAccessMode() {
    if (mDataAccessDuringReplay)
        SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::FullReplay);
    else
        SetAllInputsDataAccessMode(mNewDataPreference ? ZDataSetAdapterAccessMode::Normal
                                                      : ZDataSetAdapterAccessMode::CompletedBuffer);
}

// ---- passes ----

bool ZDataBundle::CanAlign() const {
    // mAligning keeps passes from nesting: a handler that asks for alignment during a pass's
    // report gets nothing done until that pass has returned.
    return !mInformationOnly && !mBatchAdding && !mRemovingInputs && !mAlignmentPaused && !mAligning &&
           !mDestroying && !mStopAllRealignment;
}

void ZDataBundle::OnAlignmentTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    AlignData();
}

// Runs one pass in the mode in force. A time-based pass may stop when its budget is used up and
// leave the rest of its task for the next call.
void ZDataBundle::AlignData() {
    if (!CanAlign())
        return;
    mAligning = true;
    // In length mode 1 the bundle ends at the last row that all inputs have. Otherwise each input
    // may be longer than that.
    const bool common = mAlignedLengthMode == 1;
    switch (mAlignmentMode) {
    case ZData::ZAlignmentMode::Time_Interpolated:
        AlignDataByTime(false, common);
        break;
    case ZData::ZAlignmentMode::Time_Interleaved:
        AlignDataByTime(true, common);
        break;
    case ZData::ZAlignmentMode::Index:
        AlignDataByIndex(common);
        break;
    case ZData::ZAlignmentMode::Undefined:
        break;
    }
    mAligning = false;
}

void ZDataBundle::CompleteAlignment() {
    StopAlignmentTimer();
    if (!CanAlign() || mAlignmentMode == ZData::ZAlignmentMode::Undefined)
        return;
    // A budget of 1e9 is also what AlignDataByTime tests to tell an untimed pass, so the two
    // values must stay the same. The old budget is put back at the end.
    const double budget = mPassBudgetMs;
    mPassBudgetMs = 1e9;
    mAlignmentComplete = false;
    // Every pass either ends a task or advances the rows; a pass that can do neither ends the work.
    while (!mAlignmentComplete && !mAligningTasks.empty()) {
        // Both values are noted before the pass, so that one which ends no task and advances no
        // row is recognised and does not repeat for ever.
        const size_t tasks = mAligningTasks.size();
        const quint32 lastAligned = mLastAlignedRow;
        AlignData();
        if (mAligningTasks.size() == tasks && mLastAlignedRow == lastAligned && !mAlignmentComplete)
            break;
    }
    mAlignmentComplete = mAligningTasks.empty() || mAlignmentComplete;
    mPassBudgetMs = budget;
}

void ZDataBundle::QueueAndCompleteAlignment(unsigned largestSize) {
    if (largestSize != 0) {
        // With no row yet, NoRow + 1 wraps to 0 and the task starts at the first row; after row 99
        // it starts at 100.
        const quint32 from = mAlignedLengthMode == 1 ? mLastAlignedRow + 1 : mLastReportedRow + 1;
        AddAligningTask(from, largestSize - 1, ZData::BundleDataChangeAction::UserRequested,
                        ZData::DataValueChangeAction::Undefined);
    }
    // The qualified call runs this class's own version even if a derived class overrides it. With
    // a size of 0 only tasks already queued are worked off.
    ZDataBundle::CompleteAlignment();
}

// Rows are the inputs' own indexes here, so no values are copied: one pass compares the sizes,
// sets the last rows and ends the task.
void ZDataBundle::AlignDataByIndex(bool common) {
    AligningTask *task = InitializeForAligningPass();
    if (!task)
        return;
    task->mInProgress = true;
    SetPassDataAccessMode();
    bool incomplete = false;
    quint32 smallest = NoRow, largest = NoRow;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const unsigned size = input->IsConnectedToData() ? input->GetAlignedDataSize() : 0;
        // An input that is empty or not connected means that no row is complete, though the others
        // still count towards the largest row.
        if (size == 0) {
            incomplete = true;
            continue;
        }
        const quint32 last = size - 1;
        smallest = smallest == NoRow ? last : std::min(smallest, last);
        largest = largest == NoRow ? last : std::max(largest, last);
    }
    SetAllInputsToCurrentDataAccessMode();
    // Sizes of 100 and 80 give a largest last row of 99 and a smallest of 79, so the aligned size
    // is 80. An incomplete set gives NoRow and a size of 0.
    mLastAlignedRow = incomplete ? NoRow : smallest;
    mAlignedSize = mLastAlignedRow + 1;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const unsigned size = input->GetAlignedDataSize();
        input->SetLastAlignedIndex(common ? mLastAlignedRow : size - 1);
    }
    mAlignmentComplete = true;
    if (task->mFlags & UpdateSelectionsAfter)
        UpdateSelections();
    const quint32 last = common ? mLastAlignedRow : largest;
    // Rows that were reported while some input was still short are reported again. With row 99
    // reported, a smallest last row of 79 and a largest of 120, the report covers 79 to 120.
    const quint32 first = mLastReportedRow == NoRow ? 0 : std::min(mLastReportedRow + 1, smallest);
    // In complete-frame mode nothing is reported until a frame is ready, and new measurement data
    // must also come with the FrameComplete action.
    const bool frameAllows = mFrameMode != ZData::FrameMode::CompleteFrame ||
                             (mFrameReady && (task->mAction != ZData::BundleDataChangeAction::MeasurementDataChanged ||
                                              task->mValueAction == ZData::DataValueChangeAction::FrameComplete));
    // The task is copied and ended before the report, because RaiseTaskDataChanged looks for an
    // empty list to recognise the last one.
    const AligningTask done = *task;
    EndAligningData();
    // If the frame holds the report back, mLastReportedRow stays where it is, so the rows are
    // included in a later report.
    if (last != NoRow && first <= last && frameAllows) {
        mLastReportedRow = last;
        RaiseTaskDataChanged(done, first, last, ZData::DataValueChangeAction::Appended);
    }
}

// Takes the aligning input's times row by row and stores in each input that needs it the value at
// that time. A missing sample becomes an empty value when interleaved and an interpolated one
// otherwise, and a row whose time lies beyond an input's data waits. The pass ends at the last
// row, at a row that cannot be completed in common length, or when its time is used up; the task
// then keeps the row to resume at.
void ZDataBundle::AlignDataByTime(bool interleaved, bool common) {
    if (!mAligningInput || mAligningTasks.empty()) {
        if (!mAligningTasks.empty())
            EndAligningData();
        return;
    }
    AligningTask *task = InitializeForAligningPass();
    if (!task)
        return;
    SetPassDataAccessMode();
    ZDataInput &aligning = *mAligningInput;
    const unsigned streamSize = aligning.IsConnectedToData() ? aligning.GetDataStreamSize() : 0;
    if (streamSize == 0)
        mAlignmentComplete = true;
    const quint32 end = streamSize - 1;
    // In common length a pass cannot start behind a gap: with row 39 the last complete one, a task
    // from row 50 starts at 40.
    const quint32 start = common ? std::min(task->mFirst, mLastAlignedRow + 1) : task->mFirst;
    if (end < start || mAlignmentComplete) {
        // The flag is read before EndAligningData, which destroys the task.
        const bool update = task->mFlags & UpdateSelectionsAfter;
        EndAligningData();
        if (update)
            UpdateSelections();
        SetAllInputsToCurrentDataAccessMode();
        return;
    }

    task->mInProgress = true;
    // Rows already written into each input's storage (stored and queued).
    std::vector<ZDataInput *> aligned;
    // Storage is appended to, so rows[k] is also the next row input k will take. An input has row
    // i exactly when i is below it, and each added value must raise it by one to keep stored rows
    // and times in step.
    std::vector<unsigned> rows;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        if (input->IsConnectedToData() && input->NeedsAlignedStorage()) {
            aligned.push_back(input.get());
            rows.push_back(input->GetAlignedDataSize() + unsigned(input->GetWriteCacheSize()));
        }
    }
    mPassClock->StartTimer();
    quint32 i = start;
    // Rows every input already holds were aligned by an earlier task and stay as they are: on.
    if (!aligned.empty()) {
        // Inputs holding 60 and 45 rows have 45 in common: row 44 becomes the last aligned one and
        // the pass goes on at 45. The limit of end + 1 covers inputs that hold more rows than the
        // aligning input has times.
        const quint32 held = std::min(*std::min_element(rows.cbegin(), rows.cend()), end + 1);
        if (i < held) {
            mLastAlignedRow = held - 1;
            i = held;
            if (i > end)
                mAlignmentComplete = true;
        }
    }
    // The clock is read every few rows: a row takes well under a microsecond. A timed pass writes
    // the inputs' queued values out as often, once there are enough of them: writing them costs
    // about as much as aligning them, and a pass that left them all for its end would run over its
    // budget by that much. Without a budget they are left to the write cache, in fewer calls.
    // A timed pass ends its rows early by what it may still have to do past its last look at the
    // clock: write out the rows it queued and read one more block. Its first rows are always
    // aligned, so that every pass makes progress, however long the thread waited to run.
    unsigned rowsSinceClock = 0;
    const bool timed = mPassBudgetMs < 1e9;
    // Taken after the skip, so the guaranteed minimum counts rows that are really worked on.
    const quint32 firstRow = i;
    double lastClock = 0.0;
    bool readSinceClock = false;
    auto clock = [&] {
        const double now = mPassClock->GetElapsedTimeInMs();
        // A block read seen since the last look is charged all the time since then: a few rows more.
        if (readSinceClock)
            UpdateCostEstimate(mPassReadMs, now - lastClock);
        readSinceClock = false;
        lastClock = now;
        return now;
    };
    // The pass's writes of a measurable size, summed: the estimate per row follows their mean once a
    // pass, so that the quickest of many writes does not set it for the pass's last ones.
    double writeMs = 0.0;
    unsigned writeRows = 0;
    auto writeOut = [&](ZDataInput &input) {
        const unsigned count = unsigned(input.GetWriteCacheSize());
        const double before = mPassClock->GetElapsedTimeInMs();
        // The values are flushed whatever their number; only the measuring is limited to larger
        // writes.
        input.FlushCache();
        if (count >= PassMeasuredWriteRows) {
            writeMs += mPassClock->GetElapsedTimeInMs() - before;
            writeRows += count;
        }
    };
    // Looks at the clock and tells whether the pass may go on. The first row needs only time left
    // on the budget, while later ones must also leave the reserve for the final writes and one
    // more block read.
    auto enoughTimeFor = [&](quint32 row) {
        const double now = clock();
        if (row == firstRow)
            return now < mPassBudgetMs;
        unsigned queued = 0;
        for (const ZDataInput *input : aligned)
            queued += unsigned(input->GetWriteCacheSize());
        // With 1 ms for a read and 1500 queued values at 0.002 ms each, the reserve is 4 ms, so a
        // pass of 10 ms stops at 6. The cap at half the budget keeps a high estimate from using up
        // the whole pass.
        const double reserve = std::min(mPassReadMs + queued * mPassWriteMsPerRow, 0.5 * mPassBudgetMs);
        return now + reserve < mPassBudgetMs;
    };
    auto withinBudget = [&] {
        // The mask lets the 1st, 17th, 33rd row and so on through to the clock. The counter rises
        // on each call, so in a timed pass the first look after the 64 guaranteed rows falls on
        // the 65th.
        if ((++rowsSinceClock & 15u) != 1u || (timed && i - firstRow < PassMinimumRows))
            return true;
        if (!timed)
            return mPassClock->GetElapsedTimeInMs() < mPassBudgetMs;
        // Out of time, the queued values are left to the pass's end, which is kept for them: written
        // here, they would run the pass past its budget by whatever they cost beyond that. A block
        // read at the end of the last row is measured by this look, before the writes.
        if (!enoughTimeFor(i))
            return false;
        bool wrote = false;
        for (ZDataInput *input : aligned) {
            if (unsigned(input->GetWriteCacheSize()) >= PassFlushRows) {
                writeOut(*input);
                wrote = true;
            }
        }
        // Writing takes time, so the earlier answer is out of date once something was written.
        return !wrote || enoughTimeFor(i);
    };
    while (!mAlignmentComplete && withinBudget()) {
        ZDataValue t;
        // A changed block start after a read shows that the read had to load another block. The
        // same test is used for each input further down.
        const unsigned aligningBlock = aligning.GetBlockStart();
        const ZData::DataError::Enum read = aligning.GetIndependentVarAtIndexFromDataStream(i, t);
        if (aligning.GetBlockStart() != aligningBlock)
            readSinceClock = timed;
        if (read != ZData::DataError::NoError) {
            // An invalid index is the ordinary end of the data and is not logged. Other errors
            // are, and both end the task.
            if (read != ZData::DataError::InvalidIndex)
                qDebug().noquote() << QStringLiteral("Error getting data from Time Measurement: %1").arg(int(read));
            mAlignmentComplete = true;
            break;
        }
        // A row without a usable time has no value in any input: empty everywhere, and on.
        const bool usableTime = IsUsableTime(t);
        bool complete = true;
        bool outOfTime = false;
        unsigned blockBefore = 0;
        for (size_t k = 0; k < aligned.size(); ++k) {
            // A block read costs as much as many rows, and the inputs of a run need their first
            // ones in the same row: after one, the budget is looked at before the next input, and
            // a pass out of time leaves the rest of the row (the inputs that have no value for it
            // yet) to the next pass, which resumes at this row.
            if (k > 0 && aligned[k - 1]->GetBlockStart() != blockBefore) {
                readSinceClock = timed;
                // NoRow is not the pass's first row, so this look applies the full reserve.
                if (timed ? i - firstRow >= PassMinimumRows && !enoughTimeFor(NoRow)
                          : mPassClock->GetElapsedTimeInMs() >= mPassBudgetMs) {
                    outOfTime = true;
                    break;
                }
            }
            ZDataInput &input = *aligned[k];
            blockBefore = input.GetBlockStart();
            const bool stored = i < rows[k];
            if (!usableTime) {
                // The empty value takes up the row, so that the input's later values do not slip
                // forward by one.
                if (!stored) {
                    input.AddBufferedData(ZDataValue(), NoRow);
                    ++rows[k];
                }
                continue;
            }
            if (stored)
                continue; // aligned before: its input had the data for it
            ZDataValue value;
            unsigned sourceRow = NoRow;
            const ZData::DataError::Enum found = input.GetDataByIndependentVarFromDataStream(t, sourceRow, value);
            if (found == ZData::DataError::NoError) {
                input.AddBufferedData(value, sourceRow);
                ++rows[k];
                continue;
            }
            ZDataValue last;
            // The row waits if the lookup failed for another reason, if the input has no last time
            // yet, or if the row lies beyond that time. For a row at 2.0, an input that ends at
            // 1.5 may still deliver the value; one that has reached 3.0 has no sample there and is
            // filled in below. A difference within the tolerance counts as reached.
            if (found != ZData::DataError::ValueNotFound || input.GetLastIndependentValueFromDataStream(last) != ZData::DataError::NoError ||
                CompareWithin(t.GetNumber(), ZData::RealNumber(last), ZData::MaxMeasurementResolution) > 0) {
                complete = false; // the row waits for this input's data
                continue;
            }
            if (interleaved) {
                input.AddBufferedData(ZDataValue(), NoRow);
                ++rows[k];
                continue;
            }
            ZDataValue interpolated;
            if (ZInterpolationHelper::CalculateInterpolatedValueForAlignment(interpolated, &input, t) !=
                ZData::DataError::NoError) {
                complete = false;
                if (common)
                    mAlignmentComplete = true;
                break;
            }
            input.AddBufferedData(interpolated, unsigned(input.GetNextReferenceIndex()));
            ++rows[k];
        }
        // The loop is left before i is raised, so the next pass comes back to this row, and the
        // inputs already served are skipped as stored.
        if (outOfTime)
            break;
        // The last input's block read is looked at before the next row, too.
        if (!aligned.empty() && aligned.back()->GetBlockStart() != blockBefore) {
            // Clearing the counter makes the next call of withinBudget look at the clock instead
            // of waiting for up to 15 more rows.
            rowsSinceClock = 0;
            readSinceClock = timed;
        }
        // Only a row that all storage inputs have moves the last aligned row. In common length the
        // first incomplete row ends the pass; otherwise the loop goes on for the inputs that do
        // have data.
        if (complete)
            mLastAlignedRow = i;
        else if (common)
            mAlignmentComplete = true;
        ++i;
        if (i > end)
            mAlignmentComplete = true;
    }
    quint32 largest = NoRow;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        // Queued values have to be written out before the size is read, because GetAlignedDataSize
        // does not include the write cache.
        if (timed)
            writeOut(*input);
        else
            input->FlushCache();
        const unsigned own = input->GetAlignedDataSize();
        // An input without rows has a size of 0, which wraps to NoRow and is left out of the
        // largest row.
        const quint32 last = common ? mLastAlignedRow : own - 1;
        input->SetLastAlignedIndex(last);
        if (last != NoRow)
            largest = largest == NoRow ? last : std::max(largest, last);
    }
    // Writes of 1000 rows in 2 ms and 3000 rows in 4 ms give 6 / 4000 = 0.0015 ms per row.
    if (writeRows > 0)
        UpdateCostEstimate(mPassWriteMsPerRow, writeMs / writeRows);
    mPassClock->StopTimer();
    mAlignedSize = mLastAlignedRow + 1;
    if (mAlignmentComplete) {
        // The buffers are swapped before the selections are updated and the report goes out, so
        // both find the finished frame.
        if (mFrameMode == ZData::FrameMode::CompleteFrame && mFrameReady)
            for (const std::unique_ptr<ZDataInput> &input : mInputs)
                input->SwapDataBuffers();
        if (task->mFlags & UpdateSelectionsAfter)
            UpdateSelections();
    } else {
        // The next pass resumes here. In common length that is the first row still lacking a
        // value, even if the loop had gone further.
        task->mFirst = common ? mLastAlignedRow + 1 : i;
    }
    const quint32 last = common ? mLastAlignedRow : largest;
    const bool frameAllows = mFrameMode != ZData::FrameMode::CompleteFrame ||
                             (mFrameReady && (task->mAction != ZData::BundleDataChangeAction::MeasurementDataChanged ||
                                              task->mValueAction == ZData::DataValueChangeAction::FrameComplete));
    const AligningTask done = *task;
    // Kept in a local variable because EndAligningData sets mAlignmentComplete anew, from whether
    // other tasks are waiting.
    const bool finished = mAlignmentComplete;
    if (finished)
        EndAligningData();
    // The pass's read mode must be undone before the report, or handlers would read the data in
    // it.
    SetAllInputsToCurrentDataAccessMode();
    // A pass that did not get beyond the last reported row stays silent, and its rows remain for a
    // later report.
    if (last != NoRow && (mLastReportedRow == NoRow || last > mLastReportedRow) && frameAllows) {
        mLastReportedRow = last;
        RaiseTaskDataChanged(done, start, last,
                             mFrameMode == ZData::FrameMode::CompleteFrame ? ZData::DataValueChangeAction::FrameComplete
                                                                           : ZData::DataValueChangeAction::Appended);
    }
}

unsigned ZDataBundle::GetAlignedDataSize() const {
    // In complete-frame mode the size is the first input's own and not the running count, which
    // changes while the next frame is being aligned.
    if (mFrameMode == ZData::FrameMode::CompleteFrame && !mInputs.empty())
        return mInputs.front()->GetDataSize();
    return mAlignedSize;
}

unsigned ZDataBundle::GetMaxDataSizeOfAllInputs(bool nonPreview) const {
    unsigned largest = 0;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        largest = std::max(largest, nonPreview ? input->GetNonPreviewDataStreamSize() : input->GetDataStreamSize());
    return largest;
}

// This is the furthest row of any input, so without a common length it can lie beyond the last
// complete row. NoRow means that no input has one.
unsigned ZDataBundle::GetLastBundleAlignedIndex() const {
    quint32 largest = NoRow;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const quint32 last = input->GetLastAlignedIndex();
        if (last != NoRow)
            largest = largest == NoRow ? last : std::max(largest, last);
    }
    return largest;
}

// ---- interpolation requests ----

void ZDataBundle::RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, ZDataInput *y,
                                                      ZDataInput *x, const ZDataValue &value) {
    if (mDestroying)
        return;
    // The controller is created at the first request and used again for later ones, so its two
    // delegates are added only once.
    if (!mInterpolationController) {
        mInterpolationController = std::make_unique<ZInterpolationController>();
        mInterpolationController->InterpolationCompleted.AddDelegate(
            InterpolationDoneDelegate(this, &ZDataBundle::OnInterpolationCompleted));
        mInterpolationController->RequestDeletion.AddDelegate(
            DeletionDelegate(this, &ZDataBundle::OnInterpolationControllerRequestDeletion));
    }
    mInterpolationController->RequestListOfInterpolatedValues(method, y, x, value);
}

void ZDataBundle::CancelInterpolatedValuesRequest() {
    if (mInterpolationController)
        mInterpolationController->CancelInterpolation();
}

// Stops a running interpolation only if this input is its x or its y, so clearing one input's
// storage leaves requests on others alone.
void ZDataBundle::CancelInterpolationForInput(ZDataInput *input) {
    InterpolationParameters pending;
    if (mInterpolationController && mInterpolationController->GetInterpolationParameters(pending) &&
        (pending.mX == input || pending.mY == input))
        mInterpolationController->CancelInterpolation();
}

void ZDataBundle::OnInterpolationCompleted(ZInterpolationController &, ZData::ZInterpolatedValuesResultArgs &args) {
    // A result that arrives while the bundle is being destroyed is dropped; otherwise it is passed
    // on as the bundle's own event.
    if (mDestroying)
        return;
    ZData::IDataBundle &bundle = GetBundleInterface();
    if (bundle.InterpolationCompleted.GetDelegateCount() > 0)
        bundle.InterpolationCompleted.Raise(bundle, args);
}

void ZDataBundle::OnInterpolationControllerRequestDeletion(ZInterpolationController &controller) {
    controller.InterpolationCompleted.RemoveDelegate(InterpolationDoneDelegate(this, &ZDataBundle::OnInterpolationCompleted));
    controller.RequestDeletion.RemoveDelegate(
        DeletionDelegate(this, &ZDataBundle::OnInterpolationControllerRequestDeletion));
    // The controller is in the middle of raising this event, so destroying it here would pull it
    // away under its own call. The deletion is queued as a bundle task instead, after the
    // delegates are removed.
    AddBundleTask(BundleTask::DeleteInterpolationController, nullptr);
}
