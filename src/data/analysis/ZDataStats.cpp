/*
 * Keeps one input's statistics list current by turning reader and bundle events into requests to a
 * worker. A change goes through CalculateStatistics, which either recounts from the first point
 * (mode 0 or 1) or extends the existing count (mode 3). The answer returns to OnStatsComplete,
 * which drops stale passes, and DoStatsComplete stores the list and raises the reader's event. The
 * Examined entry's validity separates a list that finished a pass from a reset one, and
 * mPreviousComplete holds the last finished one for data sets still being filled. SetInputs and
 * SetBundle must come before a request, since the worker takes its pointers from here.
 */
#include "data/analysis/ZDataStats.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// A reader whose data group equals this gets a mode 3 request on every append, not just on the
// first one after a full pass.
constexpr int sUserEnteredGroup = 2;

// The stems of the saved statistics, by index; each is written with its "Valid" flag first.
const char *const sStems[] = {"StatMin", "StatMax", "StatMean", "StatStdDev", "StatCount", "StatMode", "StatArea"};

// The same aliases build the delegates for joining and for leaving an event, so a removal names
// the same object, method and argument types as its subscription.
template <class A> using BundleDelegate = ZTwoArgDelegate<ZDataStats, ZDataStats, ZData::IDataBundle &, A &>;
using ChangedDelegate = ZTwoArgDelegate<ZDataStats, ZDataStats, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>;
using FrameDelegate = ZOneArgDelegate<ZDataStats, ZDataStats, ZData::IDataRead &>;

// The minimum starts at the largest double and the maximum at its negative, so the first real
// number compared replaces both. The other entries start at 0, and the list always has
// Statistic::Number entries, which lets callers index it after a size check.
QList<ZPhysicalQuantity> FreshList() {
    QList<ZPhysicalQuantity> list;
    list.append(ZPhysicalQuantity(ZDoubleHelper::Max, ZData::UnitType::Unitless));
    list.append(ZPhysicalQuantity(-ZDoubleHelper::Max, ZData::UnitType::Unitless));
    while (list.size() < ZData::Statistic::Number)
        list.append(ZPhysicalQuantity(0.0, ZData::UnitType::Unitless));
    // The starting extremes are not data: a reader that ignored the flag would see a minimum far
    // above the maximum.
    for (ZPhysicalQuantity &statistic : list)
        statistic.SetValid(false);
    return list;
}

} // namespace

// Members are initialised in declaration order, so mStatistics must stay declared before
// mPreviousComplete, which copies it.
ZDataStats::ZDataStats()
    : mStatistics(FreshList())
    , mPreviousComplete(mStatistics) {}

// The events are left before the worker ends, because a handler that still ran afterwards could
// request a pass and create a new worker.
ZDataStats::~ZDataStats() {
    UnsubscribeReader();
    UnsubscribeBundle();
    StopStatisticsThread();
}

// Leaves mReader set; a caller that goes on living has to clear it itself, as OnBundleDeleted
// does.
void ZDataStats::UnsubscribeReader() {
    if (!mReader)
        return;
    mReader->DataChanged.RemoveDelegate(ChangedDelegate(this, &ZDataStats::OnDataValuesHaveChanged));
    mReader->FrameBegin.RemoveDelegate(FrameDelegate(this, &ZDataStats::OnBeginFrame));
    mReader->FrameEnd.RemoveDelegate(FrameDelegate(this, &ZDataStats::OnEndFrame));
}

// Mirrors SetBundle event for event: a subscription added there needs its removal here, or the
// bundle keeps a delegate to a destroyed object.
void ZDataStats::UnsubscribeBundle() {
    if (!mBundle)
        return;
    ZData::IDataBundle &b = *mBundle;
    using namespace ZData;
    b.BundleDeleted.RemoveDelegate(BundleDelegate<ZDataBundleDeletedEventArgs>(this, &ZDataStats::OnBundleDeleted));
    b.SelectionActivated.RemoveDelegate(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionActivated));
    b.SelectionDeactivated.RemoveDelegate(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeactivated));
    b.SelectionUpdated.RemoveDelegate(
        BundleDelegate<ZSelectionUpdatedEventArgs>(this, &ZDataStats::OnSelectionUpdated));
    b.SelectionAdded.RemoveDelegate(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionAdded));
    b.SelectionDeleted.RemoveDelegate(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeleted));
    b.BundleDataChanged.RemoveDelegate(
        BundleDelegate<ZBundleDataChangedEventArgs>(this, &ZDataStats::OnBundleDataChanged));
    b.DefaultUnitChanged.RemoveDelegate(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputDefaultUnitChanged));
    b.BaseUnitChanged.RemoveDelegate(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputBaseUnitChanged));
    b.InputAdapterChanged.RemoveDelegate(
        BundleDelegate<ZInputAdapterChangedEventArgs>(this, &ZDataStats::OnInputAdapterChanged));
}

// Stores the first seven entries under their stems, so the order of sStems must match the indexes
// in Statistic. Spare and Examined are not saved, and neither is any unit. A short list or a null
// element writes nothing.
void ZDataStats::Save(QDomElement &element) {
    if (mStatistics.size() < ZData::Statistic::Number || element.isNull())
        return;
    for (int i = 0; i < 7; ++i) {
        const QString stem = QString::fromLatin1(sStems[i]);
        const ZPhysicalQuantity &statistic = mStatistics[i];
        DomUtils::WriteBool(element, stem + QStringLiteral("Valid"), statistic.IsValid());
        element.setAttribute(stem, statistic.IsImaginary() ? ZDoubleHelper::Nan : statistic.GetNumber());
    }
}

// Rebuilds the list without a worker or a reader. An attribute that is absent or unreadable gives
// 0: "12.5" loads as 12.5, "abc" as 0. The unit is not in the file, so each entry comes back
// unitless.
void ZDataStats::Open(QDomElement &element) {
    if (mStatistics.size() < ZData::Statistic::Number)
        mStatistics = FreshList();
    for (int i = 0; i < 7; ++i) {
        const QString stem = QString::fromLatin1(sStems[i]);
        bool valid = false;
        DomUtils::ReadBool(element, stem + QStringLiteral("Valid"), valid);
        const QString text = element.attribute(stem);
        bool ok = false;
        double value = text.toDouble(&ok);
        // A word or a number beyond the doubles reads as 0; NaN is what a non-numeric result saves.
        if (!ok || std::isinf(value))
            value = 0.0;
        ZPhysicalQuantity statistic(value, ZData::UnitType::Unitless);
        statistic.SetValid(valid);
        mStatistics[i] = statistic;
    }
    // With Examined invalid, a later BuildStats will not keep the opened list as the previous
    // complete one.
    mStatistics[ZData::Statistic::Spare].SetValid(false);
    mStatistics[ZData::Statistic::Examined].SetValid(false);
    // Saved numbers count as a finished result, so ReportStatistics can hand them out although no
    // pass has run here.
    mComplete = true;
    mProgress = 100;
}

// The worker does not see new inputs until the next mode 0 or 1 request passes them on; a mode 3
// request goes on with those it has. Just the first reader's events are joined, not the second's.
void ZDataStats::SetInputs(ZData::IDataRead *reader, unsigned int inputIndex, ZData::IDataRead *secondReader) {
    mReader = reader;
    mInputIndex = inputIndex;
    mSecondReader = secondReader;
    if (!reader)
        return;
    reader->DataChanged.AddDelegate(ChangedDelegate(this, &ZDataStats::OnDataValuesHaveChanged));
    reader->FrameBegin.AddDelegate(FrameDelegate(this, &ZDataStats::OnBeginFrame));
    reader->FrameEnd.AddDelegate(FrameDelegate(this, &ZDataStats::OnEndFrame));
}

// As with the inputs, the worker learns of the bundle at the next mode 0 or 1 request.
void ZDataStats::SetBundle(ZData::IDataBundle *bundle) {
    mBundle = bundle;
    if (!bundle)
        return;
    using namespace ZData;
    bundle->BundleDeleted.AddDelegate(BundleDelegate<ZDataBundleDeletedEventArgs>(this, &ZDataStats::OnBundleDeleted));
    bundle->SelectionActivated.AddDelegate(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionActivated));
    bundle->SelectionDeactivated.AddDelegate(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeactivated));
    bundle->SelectionUpdated.AddDelegate(
        BundleDelegate<ZSelectionUpdatedEventArgs>(this, &ZDataStats::OnSelectionUpdated));
    bundle->SelectionAdded.AddDelegate(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionAdded));
    bundle->SelectionDeleted.AddDelegate(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeleted));
    bundle->BundleDataChanged.AddDelegate(
        BundleDelegate<ZBundleDataChangedEventArgs>(this, &ZDataStats::OnBundleDataChanged));
    bundle->DefaultUnitChanged.AddDelegate(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputDefaultUnitChanged));
    bundle->BaseUnitChanged.AddDelegate(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputBaseUnitChanged));
    bundle->InputAdapterChanged.AddDelegate(
        BundleDelegate<ZInputAdapterChangedEventArgs>(this, &ZDataStats::OnInputAdapterChanged));
}

// The flag is kept for a worker created later and passed at once to an existing one. No recount is
// requested here.
void ZDataStats::SetUsePreviewDataForStats(bool use) {
    mUsePreview = use;
    if (mWorker)
        mWorker->SetUsePreviewData(use);
}

// The copy must come before the reset. A second call in a row finds Examined invalid and leaves
// mPreviousComplete alone, so repeated requests cannot replace the last finished list with an
// empty one.
void ZDataStats::BuildStats() {
    if (mStatistics.size() >= ZData::Statistic::Number && mStatistics[ZData::Statistic::Examined].IsValid())
        mPreviousComplete = mStatistics;
    mStatistics = FreshList();
}

void ZDataStats::HoldRequests() { ++mHeld; }

// With two open batches the first release lowers the count to 1 and returns, and the second
// reaches 0 and sends the request. A release without a hold stops at the first test, so the count
// never goes negative.
void ZDataStats::ReleaseRequests() {
    if (mHeld == 0 || --mHeld > 0 || mHeldMode < 0)
        return;
    const int mode = mHeldMode;
    // Cleared before the call, so the batch's debt is paid once; mHeld is 0 by now, and the
    // request goes straight to the worker.
    mHeldMode = -1;
    CalculateStatistics(mode, mHeldName);
}

// Inside a batch the request is just noted and the list marked stale; outside it the worker is
// asked at once.
void ZDataStats::CalculateStatistics(int mode, const QString &name) {
    if (mHeld > 0 && (mode == 0 || mode == 1 || mode == 3)) {
        mHeldName = name;
        if (mode == 3) {
            // Adding points is noted only if nothing else is owed, because a full pass covers them
            // too. The requests 3, 1, 3 leave mode 1.
            if (mHeldMode < 0)
                mHeldMode = 3;
            return;
        }
        // Stale from now on, as an immediate request would have marked it; once is enough until
        // a result comes in.
        const bool marked = (mHeldMode == 0 || mHeldMode == 1) && !mComplete;
        // Assigned after marked was worked out, since that test reads the mode noted before.
        mHeldMode = mode;
        // Without a worker nothing is reset here. The reader test is the one the immediate path
        // uses to turn a request away, so a batch does not mark stale a list that no pass would
        // fill.
        if (!marked && mWorker && !(mReader && !mReader->GetDataInfo() && mReader->GetDataSize() == 0)) {
            BuildStats();
            mComplete = false;
            mProgress = 0;
            mFullPass = true;
            mRunning = true;
        }
        return;
    }
    if (mode == 0 || mode == 1) {
        // An empty reader without data info gets no pass, and the current list with its flags
        // stays as it is.
        if (mReader && !mReader->GetDataInfo() && mReader->GetDataSize() == 0)
            return;
        StartStatisticsThread(name);
        // No worker exists when statistics are suppressed or this thread has no message queue; the
        // old list then stands.
        if (!mWorker)
            return;
        // Everything the pass reads is set before RunStatFunction starts it, and the stop flag is
        // cleared so that an earlier stop does not end the new pass.
        mWorker->SetInputs(mReader, mInputIndex, mSecondReader);
        mWorker->SetCalculationBundle(mBundle);
        ZData::IDataInfo *info = mReader ? mReader->GetDataInfo() : nullptr;
        mUserEntered = info && info->GetDataGroup() == sUserEnteredGroup;
        mWorker->ClearStopFlag();
        mWorker->SetMode(mode);
        mWorker->RunStatFunction();
        // Resetting after the start loses no answer, because results reach this thread through its
        // message queue and cannot be handled before this method returns.
        BuildStats();
        // The list starts over empty: until the worker answers it is no finished result, or a
        // caller would take the empty entries for the range of the data.
        mComplete = false;
        mProgress = 0;
        mFullPass = true;
        mRunning = true;
    } else if (mode == 3) {
        const bool fresh = !mWorker;
        StartStatisticsThread(name);
        if (!mWorker)
            return;
        // The nested call finds the worker just created, so it takes the full branch and goes no
        // deeper. Batches do not interfere, since a held mode 3 has already returned above.
        if (fresh) {
            // A new worker has no sums to extend: it counts everything once.
            CalculateStatistics(1, name);
            return;
        }
        // The list, its progress and its complete flag are not reset: the last result stays
        // readable while the points are added.
        mWorker->ClearStopFlag();
        mWorker->SetMode(3);
        mWorker->RunStatFunction();
    }
}

// An existing worker is reused whatever the name; then the call merely clears the stop request.
void ZDataStats::StartStatisticsThread(const QString &name) {
    if (!mWorker && !mSuppressed) {
        if (!_ThreadWithMessageQueueQT::GetCurrentThread()) {
            // Without a message queue the results would be handled on the worker itself, racing
            // this thread: no worker, and the statistics stay incomplete.
            qDebug() << "ZDataStats::StartStatisticsThread: no message queue on this thread for" << name;
            mStopRequested = false;
            return;
        }
        // Kept for the requests that the event handlers make later, which have no name of their
        // own.
        mThreadName = name;
        mThread = QThread::currentThread();
        mWorker = std::make_unique<ZDataStatsCalculation>(name);
        mWorker->SetCallback(new ZThreadCompletionCallback<ZDataStatsCompleteArgs>(
            new ZCallbackWithOutput1<ZDataStats, ZDataStats, ZDataStatsCompleteArgs>(this, &ZDataStats::OnStatsComplete),
            new ZThreadMessenger(), false));
        mWorker->BuildStats(mStatistics);
        mWorker->SetUsePreviewData(mUsePreview);
    }
    mStopRequested = false;
}

// The worker stays alive and can be used again, because the next request clears its stop flag;
// StopStatisticsThread is the one that ends it.
void ZDataStats::StopCalculatingStatistics() {
    mHeldMode = -1; // a stop is the later word on what a batch asked
    mStopRequested = true;
    if (mReader && mWorker && !mWorker->IsExitRequested()) {
        std::unique_lock lock(mGuard);
        mWorker->SetStopRecordingStats(true);
    }
    mRunning = false;
}

// The list and its flags are left alone, so numbers already finished can still be reported. A
// later request creates a new worker unless statistics are suppressed.
void ZDataStats::StopStatisticsThread() {
    mHeldMode = -1;
    if (!mWorker)
        return;
    mWorker->SetCallback(nullptr); // results still on their way are dropped
    mWorker.reset();
}

// Lifting the suppression starts nothing; the next request does.
void ZDataStats::DoNotCalculateStats(bool suppress) {
    mSuppressed = suppress;
    if (suppress)
        StopStatisticsThread();
}

// Without a reader or data info the set counts as not growing.
bool ZDataStats::IsReaderGrowing() const {
    ZData::IDataInfo *info = mReader ? mReader->GetDataInfo() : nullptr;
    return info && (info->GetFirstCollectionFlag() || info->GetSecondCollectionFlag());
}

bool ZDataStats::CountedBeforeFillingEnded() {
    if (!mCountedWhileGrowing || IsReaderGrowing())
        return false;
    // Rows written since were not counted: the worker's next pass gives the final numbers, and
    // nothing else may ask for it once the set stopped changing.
    if (!mFinalPassAsked && QThread::currentThread() == mThread) {
        // Set before the request so that repeated reports do not ask again; the next accepted
        // result clears it. On another thread no request is made, but the answer is still true, so
        // the caller shows the result as unfinished.
        mFinalPassAsked = true;
        CalculateStatistics(3, mThreadName);
    }
    return true;
}

// Not a plain getter: it can ask the worker for the final pass. Before any finished pass, the
// previous complete list is the constructor's, with all entries invalid.
int ZDataStats::ReportStatistics(ZStatisticsInfo &info) {
    if (mRunning && mReader && mReader->GetDataInfo() && IsReaderGrowing() &&
        mStatistics.size() >= ZData::Statistic::Number && !mStatistics[ZData::Statistic::Examined].IsValid()) {
        // While a growing data set is recomputed, the last finished list stands.
        info.mStatistics = mPreviousComplete;
        info.mComplete = true;
        info.mProgress = 100;
        return 100;
    }
    info.mStatistics = mStatistics;
    info.mComplete = mComplete;
    info.mProgress = mProgress;
    if (mComplete && CountedBeforeFillingEnded()) {
        // A finished list at 100 is reported as incomplete at 99 until the final pass answers.
        // Just the report is lowered here, not the stored flags.
        info.mComplete = false;
        info.mProgress = std::min(mProgress, 99);
    }
    return info.mProgress;
}

// Reads all values on the calling thread and replaces just the two extremes. When the read is
// skipped, fails or gives no values, both become invalid instead of keeping older numbers.
void ZDataStats::CalculateMinAndMaxInline() {
    if (mStatistics.size() < ZData::Statistic::Number)
        mStatistics = FreshList();
    ZPhysicalQuantity minimum(ZDoubleHelper::Max, ZData::UnitType::Unitless);
    ZPhysicalQuantity maximum(-ZDoubleHelper::Max, ZData::UnitType::Unitless);
    bool any = false;
    if (mReader) {
        unsigned count = mReader->GetDataSize();
        QVector<ZDataValue> values;
        if (count != 0xFFFFFFFFu && mReader->GetDataRangeAtIndex(0, count, values) == ZData::DataError::NoError) {
            double low = ZDoubleHelper::Max, high = -ZDoubleHelper::Max;
            for (const ZDataValue &v : std::as_const(values)) {
                // Both comparisons with NaN are false, so a non-numeric value is passed over: 3,
                // NaN, -1 gives -1 and 3.
                const double number = v.IsImaginary() ? ZDoubleHelper::Nan : v.GetNumber();
                if (number < low)
                    low = number;
                // A separate test, not an else: the first value has to set both ends, so a single
                // 5 gives 5 and 5.
                if (number > high)
                    high = number;
            }
            any = !values.isEmpty();
            if (any) {
                minimum = ZPhysicalQuantity(low, ZData::UnitType::Unitless);
                maximum = ZPhysicalQuantity(high, ZData::UnitType::Unitless);
            }
        }
    }
    minimum.SetValid(any);
    maximum.SetValid(any);
    mStatistics[ZData::Statistic::Minimum] = minimum;
    mStatistics[ZData::Statistic::Maximum] = maximum;
}

// Raises no event and leaves the progress and the complete flag alone.
void ZDataStats::CalculateStatsInline(QList<ZPhysicalQuantity> &out) {
    CalculateMinAndMaxInline();
    out = mStatistics;
}

void ZDataStats::OnDataValuesHaveChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    switch (args.GetAction()) {
    case ZData::DataValueChangeAction::Attribute_Preview:
        return;
    case ZData::DataValueChangeAction::Deleted:
        if (!mReader)
            return;
        // The empty list is announced right here, since for a reader without data info the full
        // request below returns without a pass. mEmptied has to be set first, or DoStatsComplete
        // would stay silent about a list with invalid extremes.
        if (mReader->GetDataSize() == 0) {
            mEmptied = true;
            BuildStats();
            DoStatsComplete(mStatistics, true, 100);
        }
        FullRequest();
        return;
    case ZData::DataValueChangeAction::Appended:
        // After a full pass the first append asks for an extension and later ones do not, except
        // for user-entered data.
        if (mFullPass || mUserEntered) {
            CalculateStatistics(3, mThreadName);
            // Cleared after the call, because a request that had to create the worker turns into a
            // full pass and sets the flag again.
            mFullPass = false;
        }
        return;
    default:
        FullRequest();
        return;
    }
}

void ZDataStats::OnBeginFrame(ZData::IDataRead &) {}

// Frames get their extremes at once, without the worker. The copy keeps the list steady in
// DoStatsComplete even if a listener's request resets mStatistics.
void ZDataStats::OnEndFrame(ZData::IDataRead &) {
    CalculateMinAndMaxInline();
    const QList<ZPhysicalQuantity> list = mStatistics;
    DoStatsComplete(list, true, 100);
}

// The worker goes first because it was given these pointers. The events must be left before the
// pointers are cleared, since both unsubscribe methods do nothing on null.
void ZDataStats::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    StopStatisticsThread();
    UnsubscribeReader();
    UnsubscribeBundle();
    mBundle = nullptr;
    mReader = nullptr;
    mSecondReader = nullptr;
}

// A selection change matters only while some input of the bundle has selections, not necessarily
// this one.
void ZDataStats::OnSelectionActivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    if (mBundle && mBundle->AnyInputHasSelections())
        FullRequest();
}

void ZDataStats::OnSelectionUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &) {
    if (mBundle && mBundle->AnyInputHasSelections())
        FullRequest();
}

void ZDataStats::OnSelectionAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    if (mBundle && mBundle->AnyInputHasSelections())
        FullRequest();
}

// No selection test here: when the last selection goes, none is left to find, yet the numbers must
// return to the whole data.
void ZDataStats::OnSelectionDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { FullRequest(); }

void ZDataStats::OnSelectionDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { FullRequest(); }

// A full pass, because adding points would keep sums counted before the change.
void ZDataStats::OnInputDefaultUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &) {
    FullRequest();
}

void ZDataStats::OnInputBaseUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &) { FullRequest(); }

void ZDataStats::OnInputAdapterChanged(ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &) {
    FullRequest();
}

// Chooses between a recount, an extension and nothing. With selections any change recounts;
// otherwise structural changes and edits do, and appended rows merely extend.
void ZDataStats::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
    using Action = ZData::BundleDataChangeAction::Enum;
    using ValueAction = ZData::DataValueChangeAction::Enum;
    const Action action = args.GetBundleAction();
    const ValueAction cause = args.GetValueAction();
    if (mBundle && mBundle->AnyInputHasSelections()) {
        FullRequest();
        return;
    }
    if (action == ZData::BundleDataChangeAction::InputAddedRemoved ||
        action == ZData::BundleDataChangeAction::AdapterChanged ||
        action == ZData::BundleDataChangeAction::AlignmentModeChanged ||
        action == ZData::BundleDataChangeAction::UnitChanged || cause == ZData::DataValueChangeAction::Modified ||
        cause == ZData::DataValueChangeAction::Inserted || cause == ZData::DataValueChangeAction::Deleted) {
        FullRequest();
        return;
    }
    if (action != ZData::BundleDataChangeAction::MeasurementDataChanged)
        return;
    // The arguments carry one action: the cause of a measurement-data change is that same action.
    if (args.GetFirstRow() == 0) {
        FullRequest();
        return;
    }
    if (mStatistics.size() >= ZData::Statistic::Number) {
        const ZPhysicalQuantity &count = mStatistics[ZData::Statistic::Count];
        const double counted = count.IsImaginary() ? ZDoubleHelper::Nan : count.GetNumber();
        // With 100 points counted, a last row of 99 asks for nothing and 100 asks for an
        // extension. A NaN count fails the comparison and asks for nothing.
        if (static_cast<double>(args.GetLastRow()) >= counted)
            CalculateStatistics(3, mThreadName);
    }
}

void ZDataStats::OnStatsComplete(ZDataStatsCompleteArgs args) {
    // A pass that a later full request has reset: its numbers describe data that changed since.
    if (mWorker && args.mGeneration < mWorker->GetRequestedGeneration())
        return;
    // Both fields are set before CountedBeforeFillingEnded reads them, and after the stale test,
    // so a dropped result leaves them alone.
    mCountedWhileGrowing = args.mGrowing;
    mFinalPassAsked = false;
    // Counted while the set was filled, which has ended since: not the set's final numbers.
    if (args.mComplete && CountedBeforeFillingEnded()) {
        // A result at 100 is announced as incomplete at 99; the pass just requested brings the
        // complete one.
        DoStatsComplete(args.mStatistics, false, std::min(args.mProgress, 99));
        return;
    }
    DoStatsComplete(args.mStatistics, args.mComplete, args.mProgress);
}

// The members are stored before the event, so a listener that asks this object gets the new
// result.
void ZDataStats::DoStatsComplete(const QList<ZPhysicalQuantity> &list, bool complete, int progress) {
    mStatistics = list;
    mComplete = complete;
    mProgress = progress;
    ZStatisticsInfo info;
    info.mComplete = complete;
    info.mProgress = progress;
    info.mStatistics = list;
    // Looks at this input alone, unlike the handlers, which ask about every input of the bundle.
    info.mHasSelections = mBundle && mBundle->GetNumberOfSelections(mInputIndex) != 0;
    if (mReader) {
        const bool extremesValid = list.size() >= ZData::Statistic::Number &&
                                   list[ZData::Statistic::Minimum].IsValid() &&
                                   list[ZData::Statistic::Maximum].IsValid();
        ZData::ZDataStatsEventArgs args(info);
        // Without selections, a list lacking a valid extreme is stored silently.
        if (info.mHasSelections || extremesValid)
            mReader->StatsCalculationComplete.Raise(*mReader, args);
        if (mEmptied) {
            // Cleared before the event, so a result that a listener sets off does not announce the
            // emptying again. The reader is tested anew because a listener may have led to
            // OnBundleDeleted, which clears it.
            mEmptied = false;
            if (mReader)
                mReader->StatsCalculationComplete.Raise(*mReader, args);
        }
    }
    if (mStopRequested && mReader && list.size() >= ZData::Statistic::Number) {
        const ZPhysicalQuantity &count = list[ZData::Statistic::Count];
        // After a stop request, the run counts as over once each value is counted: 500 counted of
        // 500 ends it, 300 of 500 does not.
        if (count.IsValid() && count.GetNumber() == static_cast<double>(mReader->GetDataSize()))
            mRunning = false;
    }
}
