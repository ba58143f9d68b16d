#pragma once

#include "data/analysis/ZDataStatsCalculation.h"
#include "data/core/ZPhysicalQuantity.h"

#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

struct ZStatisticsInfo;

namespace ZData {
class IDataBundle;
class IDataRead;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataChangedEventArgs;
class ZInputAdapterChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// The statistics of the values one bundle input reads: minimum, maximum, mean, sample standard
// deviation, count, mode and area, each with its own validity (indexes in ZData::Statistic). It
// follows the reader's and the bundle's changes, has its worker thread recompute or extend the
// list, and announces each result through the reader's statistics event. Owned by the input (or by
// a data set that opened a saved list); GUI thread, which must have a message queue for the
// worker's results.
class ZDataStats : public ISavable, public ZEventHandlerHost {
public:
    ZDataStats();
    // Leaves every event it joined, drops undelivered results and ends the worker.
    ~ZDataStats() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    void SetInputs(ZData::IDataRead *reader, unsigned int inputIndex, ZData::IDataRead *secondReader);
    void SetBundle(ZData::IDataBundle *bundle);
    void SetUsePreviewDataForStats(bool use);

    // Mode 0 or 1 recomputes from the first point, 3 adds appended points; others do nothing.
    void CalculateStatistics(int mode, const QString &name);
    // Between these (nested), a batch of edits: the list is marked stale at once, but the worker is
    // asked only once, when the outermost batch ends, for the fullest pass any change wanted.
    void HoldRequests();
    void ReleaseRequests();
    void StartStatisticsThread(const QString &name);
    void StopCalculatingStatistics();
    void StopStatisticsThread();
    // With suppress no worker is made and requests change nothing but the stop flag.
    void DoNotCalculateStats(bool suppress);
    // The result for the input's owner; answers the progress.
    int ReportStatistics(ZStatisticsInfo &info);
    // Minimum and maximum at once, on this thread, with the rest of the list as it stands.
    void CalculateStatsInline(QList<ZPhysicalQuantity> &out);

    void OnDataValuesHaveChanged(ZData::IDataRead &reader, ZData::ZDataChangedEventArgs &args);
    void OnBeginFrame(ZData::IDataRead &reader);
    void OnEndFrame(ZData::IDataRead &reader);
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void OnSelectionActivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void OnSelectionDeactivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void OnSelectionUpdated(ZData::IDataBundle &bundle, ZData::ZSelectionUpdatedEventArgs &args);
    void OnSelectionAdded(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void OnSelectionDeleted(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    void OnInputDefaultUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args);
    void OnInputBaseUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args);
    void OnInputAdapterChanged(ZData::IDataBundle &bundle, ZData::ZInputAdapterChangedEventArgs &args);
    void OnStatsComplete(ZDataStatsCompleteArgs args);
    // Takes a result and announces it.
    void DoStatsComplete(const QList<ZPhysicalQuantity> &list, bool complete, int progress);

    QList<ZPhysicalQuantity> GetStatistics() const { return mStatistics; }
    bool IsComplete() const { return mComplete; }
    int GetProgress() const { return mProgress; }
    bool HasWorker() const { return mWorker != nullptr; }
    bool IsRunning() const { return mRunning; }
    bool IsStopRequested() const { return mStopRequested; }

private:
    // Nine fresh entries; a list that had finished a pass is kept as the previous complete one.
    void BuildStats();
    void CalculateMinAndMaxInline();
    void FullRequest() { CalculateStatistics(1, mThreadName); }
    void UnsubscribeReader();
    void UnsubscribeBundle();
    bool IsReaderGrowing() const;
    // Whether the last result was counted while the set was filled and the filling has ended
    // since; asks the worker for the pass that counts the final rows (once per result).
    bool CountedBeforeFillingEnded();

    QList<ZPhysicalQuantity> mStatistics;
    QList<ZPhysicalQuantity> mPreviousComplete;
    std::unique_ptr<ZDataStatsCalculation> mWorker;
    int mProgress = 0;
    bool mFullPass = true;
    bool mComplete = false;
    ZData::IDataRead *mReader = nullptr;       // not owned
    ZData::IDataRead *mSecondReader = nullptr; // not owned
    unsigned int mInputIndex = 0xFFFFFFFFu;
    ZData::IDataBundle *mBundle = nullptr; // not owned
    bool mStopRequested = false;
    bool mRunning = false;
    bool mSuppressed = false;
    bool mUserEntered = false;
    bool mEmptied = false;
    bool mCountedWhileGrowing = false; // the last worker result's
    bool mFinalPassAsked = false;
    QThread *mThread = nullptr; // the worker's results come to it
    bool mUsePreview = false;
    QString mThreadName;
    int mHeld = 0;        // open batches
    int mHeldMode = -1;   // the request the batch owes the worker, -1 none
    QString mHeldName;
    std::mutex mGuard; // held while the worker is told to stop
};
