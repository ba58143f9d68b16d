/*
 * Owns the data sources and bundles, builds the clock, index and wavelength sources of its own,
 * and tears them down in order of dependency. Initialize publishes the single instance, starts the
 * helper managers and then calls Startup; Reset empties and rebuilds a running repository,
 * Shutdown stops it, and Destroy also deletes it. Timers and events belong to the thread that
 * constructed it, so notices from other threads are posted there. Beside this, it makes value
 * storages of several kinds and holds the pointer to the calculation services, which work without
 * the repository's own state.
 */
#include "data/core/ZDataRepository.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "base/timers/ZTimerElapsedEventArgs.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/core/SurrogateTimeSync.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZFrequencyMeasurement.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZModelRangeMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/measurements/ZWavelengthMeasurement.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZModelRangeCache.h"
#include "data/storage/ZStringCache.h"
#include "hardware/core/IQuorv.h"

#include <QDebug>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <utility>

// The release store in Initialize pairs with the acquire load in Instance(): a thread that sees
// the pointer also sees the fully constructed object.
std::atomic<ZDataRepository *> ZDataRepository::sInstance{nullptr};

namespace {

using TimerDelegate = ZTwoArgDelegate<ZDataRepository, ZDataRepository, ZTimer &, ZTimerElapsedEventArgs &>;

// Read by fits and calculations on their worker threads.
std::atomic<ZCalculationSupport::ICalculationServices *> sCalculationServices{nullptr};

// The run that experiment control keeps while it monitors: the unsigned form of -4.
constexpr unsigned MonitorRunNumber = 0xFFFFFFFCu;

// The repository's one error code: a data storage overflowed during collection.
constexpr int StorageOverflowError = 1;

// Makes an empty cache with the settings and size of another; the values are not copied. If room
// cannot be made, the cache is still returned and the failure is just logged.
template <typename Cache> std::unique_ptr<IDataStorage> CreateLikeCache(const ZStorageCacheBase &from) {
    auto cache = std::make_unique<Cache>(from.GetKeepTrailingEmptyValues());
    cache->SetDeleteFileOnDestroy(from.GetDeleteFileOnDestroy());
    if (!cache->Initialize(from.GetDataSize()))
        qWarning() << "ZDataRepository::CreateDataStorageFromStorage: cannot make room for"
                   << from.GetDataSize() << "values";
    cache->SetEpsilon(from.GetEpsilon());
    return cache;
}

} // namespace

namespace ZData {

void StartRepository() {
    ZDataRepository::Initialize();
}

void StopRepository() {
    ZDataRepository::Destroy();
}

} // namespace ZData

// Starts nothing yet; Startup does that. The constructing thread becomes the repository's thread,
// and mThreadContext is created on it so that queued calls are delivered there. That thread
// therefore needs a running event loop.
ZDataRepository::ZDataRepository()
    : mIndexName(QStringLiteral("!Index!"))
    , mFrequencyName(QStringLiteral("!Frequency!"))
    , mClockName(QStringLiteral("!Clock"))
    , mUserEnteredDataName(QStringLiteral("!User Entered Data!"))
    , mCalculationsName(QStringLiteral("!Calculations!"))
    , mExperimentConstantsName(QStringLiteral("!Experiment Constants!"))
    , mVideoName(QStringLiteral("!Video!"))
    , mPreviewDataSetName(QStringLiteral("!PreviewDataSet!"))
    , mCalibrationRunName(DefaultCalibrationRunName())
    , mVideoAnalysisName(QStringLiteral("!Video Analysis!"))
    , mHistogramName(QStringLiteral("!Histogram!"))
    , mBinsNameFormat(QStringLiteral("!%1 Bins!"))
    , mCountsNameFormat(QStringLiteral("!%1 Counts!"))
    , mFFTNameFormat(QStringLiteral("!FFT %1!"))
    , mFrequencyNameFormat(QStringLiteral("!%1 Frequency!"))
    , mUserClockTimeNameFormat(QStringLiteral("!UserClockTime %1!"))
    , mPredictionSetNameFormat(QStringLiteral("!Prediction Set #%1!"))
    , mRepositoryTaskTimer(TimerRepeat::Repeat)
    , mGarbageCollectionTimer(TimerRepeat::Repeat)
    , mThread(QThread::currentThread())
    , mThreadContext(std::make_unique<QObject>()) {}

// Does nothing more if Shutdown was already called, since that returns at once when the repository
// is not started.
ZDataRepository::~ZDataRepository() {
    Shutdown();
}

ZDataRepository *ZDataRepository::Instance() {
    return sInstance.load(std::memory_order_acquire);
}

// Handles three states: without an instance it creates and starts one, an instance that was shut
// down is started again, and a running one is left alone.
void ZDataRepository::Initialize() {
    ZDataRepository *repository = Instance();
    if (!repository) {
        repository = new ZDataRepository();
        // Published before the helpers start, so code they call can already find the repository.
        sInstance.store(repository, std::memory_order_release);
        ZData::SetRepository(repository);
        ZData::SetRepositoryNotices(repository);
        ZData::SetRepositoryRunControl(repository);
    } else if (repository->mStarted) {
        return;
    }
    ZStorageCacheBase::InitTempFiles(ZModuleInstance::GetModuleName());
    ZTimeMeasurement::InitializeTimeEnvironment();
    ZUnitManager::Initialize();
    ZDataParameterManager::Start();
    ZSelectionManager::Initialize();
    // Comes last because it creates measurements, which need the time environment, units and
    // parameters set up above.
    repository->Startup();
}

void ZDataRepository::Destroy() {
    if (ZDataRepository *repository = Instance()) {
        ZData::SetRepositoryNotices(nullptr);
        ZData::SetRepositoryRunControl(nullptr);
        // The instance pointers are cleared after the deletion, so code that runs during Shutdown
        // can still reach the repository through them.
        delete repository;
        ZData::SetRepository(nullptr);
        sInstance.store(nullptr, std::memory_order_release);
    }
    // Stopped after the repository, so the run parameters are still there while sources and
    // bundles go. It also runs when there was no repository.
    ZDataParameterManager::Stop();
}

void ZDataRepository::Startup() {
    if (mStarted)
        return;
    // Shutdown takes this off again with a delegate built from the same object and method, so the
    // two places must name the same handler.
    mGarbageCollectionTimer.Elapsed.AddDelegate(TimerDelegate(this, &ZDataRepository::OnGarbageCollectionTimerElapsed));
    mGarbageCollectionTimer.Stop();
    mGarbageCollectionTimer.SetInterval(1);
    mRepositoryTaskTimer.Stop();
    mRepositoryTaskTimer.SetInterval(1);
    mRepositoryTaskTimer.Elapsed.AddDelegate(TimerDelegate(this, &ZDataRepository::OnRepositoryTaskTimerElapsed));
    SubscribeToHardware(true);
    CommonInit();
    mStarted = true;
}

// Appends straight to the list and raises no added event here. The pointer comes back as the base
// type, so callers cast it to the type they just created.
ZDataSource *ZDataRepository::AddOwnSource(ZDataSource *source) {
    mDataSources.append(source);
    // The repository's own reference: its sources never run out of references.
    source->AddMeasurementReference();
    return source;
}

// Runs at Startup and again in Reset. It overwrites the pointers to the repository's own sources,
// so in Reset RemoveAllDataSources must have removed the old ones first.
void ZDataRepository::CommonInit() {
    ZDataValue::InitializeEnvironment();
    auto *wavelength = new ZWavelengthMeasurement(ZData::MasterWavelengthMeasurementID, nullptr, nullptr);
    wavelength->SetInternal(true);
    wavelength->SetSavedMark(false);
    mWavelengthMeasurement = static_cast<ZWavelengthMeasurement *>(AddOwnSource(wavelength));

    auto *index = new ZIndexMeasurement(ZData::MasterIndexSourceID);
    index->SetMasterIndexSource(true);
    mIndexMeasurement = static_cast<ZIndexMeasurement *>(AddOwnSource(index));

    ZExperimentUIDManager *ids = ZExperimentUIDManager::Instance();
    mTimeMeasurement = static_cast<ZTimeMeasurement *>(
        AddOwnSource(new ZTimeMeasurement(ids->GetNextExperimentUniqueID(), false)));
    mDateTimeMeasurement = static_cast<ZTimeMeasurement *>(
        AddOwnSource(new ZTimeMeasurement(ids->GetNextExperimentUniqueID(), true)));
    // The timer is built on the time measurement, so that has to exist first; the teardown removes
    // them in the opposite order.
    mDataTimer = static_cast<ZDataTimer *>(
        AddOwnSource(new ZDataTimer(ids->GetNextExperimentUniqueID(), mTimeMeasurement)));
    // Points to the same object as mDataTimer without owning it, so it has to be cleared before
    // the timer is removed.
    mReplayControl = mDataTimer;
    mReplayRunID = ZData::NullUniqueGroupID;
    mReplaySwitching = false;

    mRecordingMode = ZData::RecordingMode::None;
    mPreviousRecordingMode = ZData::RecordingMode::None;
    mRunGroupID = ZData::NullUniqueGroupID;
    mDataGroup = ZData::DataParameter::DataGroup::Enum(0);
    mCountdownTime = 0.0;
    mUseCountdown = false;
    mRunStopTime = 0.0;
    // Clears the targets without raising ManualSamplingTargetsChangedEvent.
    mManualSamplingTargets.clear();
    mCollectionKind = 0;
}

// On the repository's own thread the work runs at once, before the call returns, and the flag
// plays no part. From another thread it is queued, and further notices are folded into the waiting
// one. The flag is captured by reference, so it must outlive the queued call.
template <typename Work> void ZDataRepository::RunOnRepositoryThread(std::atomic<bool> &posted, Work work) {
    if (QThread::currentThread() == mThread) {
        work();
        return;
    }
    // Timers and events belong to the repository's thread: post the work there, once while it waits.
    if (posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        mThreadContext.get(),
        [&posted, work] {
            // Cleared before the work, so that a notice arriving while the work runs is posted
            // anew; clearing it afterwards would lose that notice.
            posted = false;
            work();
        },
        Qt::QueuedConnection);
}

// Overflow and stop time have separate flags, so a waiting notice of one kind does not swallow the
// other.
void ZDataRepository::NotifyDataStorageOverflow() {
    RunOnRepositoryThread(mOverflowPosted, [this] { OnStorageOverflow(); });
}

// The source is not used: the handler looks at the whole list again, so several notices folded
// into one still give the right result.
void ZDataRepository::NotifyReceivedStopTime(ZDataSource *) {
    RunOnRepositoryThread(mStopTimePosted, [this] { OnReceivedStopTime(); });
}

// With three sources expecting a stop time and two having it, this returns early; the notice from
// the third lets the timer pass the stop on. Sources that expect none do not hold it up.
void ZDataRepository::OnReceivedStopTime() {
    // Deleted sources still count: a run ends once all its sources have their stop times.
    for (const ZDataSource *source : std::as_const(mDataSources))
        if (source->IsExpectingStopTime() && !source->HasReceivedStopTime())
            return;
    if (mDataTimer)
        mDataTimer->SetOKToNotifyStopTime(true);
}

// Starts a timer rather than raising the error here, because on the repository's thread this runs
// inside the call of the storage that overflowed.
void ZDataRepository::OnStorageOverflow() {
    if (!mStorageOverflowReported)
        mRepositoryTaskTimer.Start();
}

void ZDataRepository::OnRepositoryTaskTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    // The timer repeats, so it is stopped first to make this a single shot.
    mRepositoryTaskTimer.Stop();
    if (mStorageOverflowReported)
        return;
    // Set before the event is raised, so an overflow caused by a listener does not start a second
    // report.
    mStorageOverflowReported = true;
    if (RepositoryErrorEvent.GetDelegateCount() != 0) {
        ZData::RepositoryErrorEventArgs args(StorageOverflowError);
        RepositoryErrorEvent.Raise(*this, args);
    }
}

void ZDataRepository::OnGarbageCollectionTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    DoGarbageCollection();
}

// Bundles go first because deleting them can hand back independent measurements, which the second
// loop then deletes. An entry leaves its list before its deletion and the list is checked again
// each time, so entries added meanwhile are handled too.
void ZDataRepository::DoGarbageCollection() {
    mGarbageCollectionTimer.Stop();
    while (!mReleasedBundles.isEmpty())
        delete mReleasedBundles.takeFirst();
    while (!mReleasedIndependentMeasurements.isEmpty())
        delete mReleasedIndependentMeasurements.takeFirst();
}

// Accepts null, so the teardown can pass pointers that may already have been cleared.
void ZDataRepository::RemoveOwnSource(ZDataSource *source) {
    if (source)
        RemoveDataSourceFromList(source->GetDataSourceID(), false);
}

// Sorts the sources into groups and then removes them group by group, so that dependents go before
// what they depend on. With stopping set, the remaining bundles are deleted as well; Reset leaves
// them to their owners.
void ZDataRepository::RemoveAllDataSources(bool stopping) {
    for (ZDataBundle *bundle : std::as_const(mBundles))
        bundle->SetStopAllRealignment(true);

    // Ids are collected rather than pointers, because the list changes during the removals and a
    // source may be gone by the time its turn comes.
    QList<ExperimentUID> calculations, proxies, others;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        source->SetTearDownBegun();
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        // The time base goes by itself, after the calculations.
        const bool timeBase = source == static_cast<ZDataSource *>(mDataTimer) ||
                              source == static_cast<ZDataSource *>(mTimeMeasurement) ||
                              source == static_cast<ZDataSource *>(mDateTimeMeasurement);
        if (type == ZData::DataSourceType::Calculation) {
            calculations << source->GetDataSourceID();
        } else if (ZData::DataSourceType::IsIndependentMeasurementType(type)) {
            // The cast may give null. Such a source gets no batch call and is put with the others
            // unless it is part of the time base.
            auto *independent = dynamic_cast<ZData::IIndependentMeasurement *>(source->GetDataSourceInterface());
            if (independent)
                independent->BeginBatchAddRemove();
            if (independent && !independent->IsPrimary())
                proxies << source->GetDataSourceID();
            else if (!timeBase)
                others << source->GetDataSourceID();
        } else if (!timeBase) {
            others << source->GetDataSourceID();
        }
    }
    // Calculations depend on other sources, so they go first; then the time base, the proxies
    // and everything else.
    for (const ExperimentUID &id : std::as_const(calculations))
        RemoveDataSourceFromList(id, false);
    // Deletes what the calculations released before the sources beneath it are removed.
    DoGarbageCollection();
    // At the stop, bundles whose owners never released them go now: after the calculations, which
    // hand their own bundles back as they go, and before the sources the rest read (their workers
    // and inputs would outlive them otherwise). The proxies they hand back go with the garbage.
    if (stopping) {
        // The list is emptied before the deletions start, so a bundle's destructor that looks at
        // mBundles does not find half-deleted entries.
        qDeleteAll(std::exchange(mBundles, {}));
        DoGarbageCollection();
    }
    // A replay ends with the clock that drives it.
    mReplayControl = nullptr;
    mReplayRunID = ZData::NullUniqueGroupID;
    if (mCollectionKind == 4)
        mCollectionKind = 0;
    // The member is already null while the removal runs, so code called from it sees no timer
    // instead of one being taken apart.
    RemoveOwnSource(std::exchange(mDataTimer, nullptr));
    RemoveOwnSource(std::exchange(mTimeMeasurement, nullptr));
    RemoveOwnSource(std::exchange(mDateTimeMeasurement, nullptr));
    for (const ExperimentUID &id : std::as_const(proxies))
        RemoveDataSourceFromList(id, false);
    DoGarbageCollection();
    for (const ExperimentUID &id : std::as_const(others))
        RemoveDataSourceFromList(id, false);
    DoGarbageCollection();
    // The wavelength and index sources went with the groups above, so these pointers would dangle
    // if they were kept.
    mWavelengthMeasurement = nullptr;
    mIndexMeasurement = nullptr;
}

// Empties a running repository and sets it up again without stopping it: the timers' delegates and
// the hardware subscription stay. mShuttingDown is set from the teardown until the rebuild is
// done.
void ZDataRepository::Reset() {
    mUnitFormatForDefaultUnits = ZData::UnitFormat::None;
    mShuttingDown = true;
    DoGarbageCollection();
    // Selections are reset while the sources still exist.
    if (ZSelectionManager *selections = ZSelectionManager::Instance())
        selections->Reset();
    RemoveAllDataSources();
    if (ZDataParameterManager *parameters = ZDataParameterManager::Instance())
        parameters->Reset();
    // Listeners to these five events have to subscribe again after a Reset. Those of
    // RepositoryErrorEvent and ManualSamplingTargetsChangedEvent are not removed here.
    DataSourceAddedEvent.RemoveAllDelegates();
    DataSourceDeletedEvent.RemoveAllDelegates();
    DataSourceUndeletedEvent.RemoveAllDelegates();
    DataCollectionStartedEvent.RemoveAllDelegates();
    DataCollectionStoppedEvent.RemoveAllDelegates();
    CommonInit();
    AddRegisteredSystemConstants();
    ZDataSymbol::Reset();
    mShuttingDown = false;
}

// Clearing mStarted first makes a second call harmless, as when the destructor follows an explicit
// shutdown, and lets Initialize start the same object again.
void ZDataRepository::Shutdown() {
    if (!mStarted)
        return;
    mStarted = false;
    mShuttingDown = true;
    mRepositoryTaskTimer.Stop();
    mRepositoryTaskTimer.Elapsed.RemoveDelegate(TimerDelegate(this, &ZDataRepository::OnRepositoryTaskTimerElapsed));
    // Collection ends while its sources still exist.
    if (IsCollectingData())
        StopDataCollection();
    // The hardware subsystem may have stopped earlier, and then there is nothing to unsubscribe
    // from.
    if (Quorv::IsQuorvSubsystemRunning())
        SubscribeToHardware(false);
    mGarbageCollectionTimer.Stop();
    mGarbageCollectionTimer.Elapsed.RemoveDelegate(
        TimerDelegate(this, &ZDataRepository::OnGarbageCollectionTimerElapsed));
    DoGarbageCollection();
    RemoveAllDataSources(true);
    // Bundles made while the sources went go with the repository rather than leak.
    qDeleteAll(std::exchange(mBundles, {}));
    ZSelectionManager::Shutdown();
    mShuttingDown = false;
}

// Registers with the current data timer and does nothing without one. Reset makes a new timer, so
// a participant cannot count on its registration after that.
void ZDataRepository::RegisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) {
    if (participant && mDataTimer)
        mDataTimer->AddDataReplayTimeSyncAndControl(participant);
}

void ZDataRepository::UnregisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) {
    if (participant && mDataTimer)
        mDataTimer->RemoveDataReplayTimeSyncAndControl(participant);
}

// Without a surrogate the time is dropped.
void ZDataRepository::SynchronizeExperimentClockTime(const ZDataValue &time) {
    if (mSurrogateTimeSync)
        mSurrogateTimeSync->SetTimeSync(time);
}

// The monitor's parameter set is found through its reserved run number, by the same lookup as an
// ordinary run. Without a parameter manager the result is the null id.
ExperimentUID ZDataRepository::GetCurrentMonitorSetID() const {
    const ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    return parameters ? parameters->GetUniqueRunGroupID(MonitorRunNumber) : ZData::NullUniqueGroupID;
}

void ZDataRepository::SetManualSamplingTarget(const ZDataAddress &target) {
    SetManualSamplingTargets(QVector<ZDataAddress>{target});
}

// The same targets in the same order raise no event; the same targets in another order count as a
// change.
void ZDataRepository::SetManualSamplingTargets(const QVector<ZDataAddress> &targets) {
    if (targets == mManualSamplingTargets)
        return;
    // Built before the assignment, because it needs the old list. The event comes after it, so a
    // listener that asks for the target gets the new one.
    const ZData::ManualSamplingTargetsChangedEventArgs args(mManualSamplingTargets, targets);
    mManualSamplingTargets = targets;
    if (ManualSamplingTargetsChangedEvent.GetDelegateCount() != 0)
        ManualSamplingTargetsChangedEvent.Raise(*this, args);
}

// With several targets this gives the first, and with none a default address.
ZDataAddress ZDataRepository::GetManualSamplingTarget() const {
    return mManualSamplingTargets.isEmpty() ? ZDataAddress() : mManualSamplingTargets.first();
}

// This setter and those below keep nothing in the repository: they pass the text to the
// measurement class, which holds it as a default for the whole class.
void ZDataRepository::SetAutoDataSetName(const QString &name) { ZTimeMeasurement::SetAutoTimeName(name); }
void ZDataRepository::SetDefaultRunFormatString(const QString &format) {
    ZUserEnteredDataMeasurement::SetDefaultRunFormatString(format);
}
void ZDataRepository::SetTimeDefaultLongName(const QString &name) { ZTimeMeasurement::SetDefaultLongName(name); }
void ZDataRepository::SetTimeDefaultShortName(const QString &name) { ZTimeMeasurement::SetDefaultShortName(name); }
void ZDataRepository::SetTimeDefaultMeasurementName(const QString &name) {
    ZTimeMeasurement::SetDefaultMeasurementName(name);
}
void ZDataRepository::SetTimeDefaultGenericName(const QString &name) { ZTimeMeasurement::SetDefaultGenericName(name); }
void ZDataRepository::SetTimeDefaultSymbolName(const QString &name) { ZTimeMeasurement::SetDefaultSymbolName(name); }
void ZDataRepository::SetFrequencyDefaultName(const QString &name) { ZFrequencyMeasurement::SetDefaultName(name); }
void ZDataRepository::SetCalculationModelDataSetDefaultName(const QString &name) {
    ZCalculationMeasurement::SetModelDataSetDefaultName(name);
}
void ZDataRepository::SetCalculationSetDataSetDefaultName(const QString &name) {
    ZCalculationMeasurement::SetSetDataSetDefaultName(name);
}
void ZDataRepository::SetCalculationRangeDataSetDefaultName(const QString &name) {
    ZModelRangeMeasurement::SetRangeDataSetDefaultName(name);
}

// Returns null for a type other than texts or numbers, so callers must check. If Initialize cannot
// make room for count values, that is logged and the cache is returned all the same.
std::unique_ptr<IDataStorage> ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum type,
                                                                      unsigned count, double epsilon,
                                                                      bool keepTrailingEmptyValues,
                                                                      bool deleteFileOnDestroy) {
    std::unique_ptr<ZStorageCacheBase> cache;
    if (type == ZData::BufferStorageType::Texts)
        cache = std::make_unique<ZStringCache>(keepTrailingEmptyValues);
    else if (type == ZData::BufferStorageType::Numbers)
        cache = std::make_unique<ZDataCache>(keepTrailingEmptyValues);
    else
        return nullptr;
    cache->SetDeleteFileOnDestroy(deleteFileOnDestroy);
    if (!cache->Initialize(count))
        qWarning() << "ZDataRepository::CreateBufferDataStorage: cannot make room for" << count << "values";
    cache->SetEpsilon(epsilon);
    return cache;
}

// Gives a starting capacity, not a limit. Manual recording comes first, whatever the period or
// trigger, and then the hardware trigger, for which the period is ignored. The comparison for an
// unknown rate is written so that a NaN period is caught as well as zero and negative ones.
unsigned ZDataRepository::EstimateCountOfSamples(double samplePeriod, bool hardwareTrigger) {
    constexpr double sCap = 1000000.0;
    if (const ZDataRepository *repository = Instance();
        repository && repository->GetRecordingMode() == ZData::RecordingMode::Manual)
        return 10;
    if (hardwareTrigger)
        return 1500;
    // No known rate (spectra, predictions, buffered runs): storages grow as they fill, so start with
    // room for a spectrum rather than reserving a million values on disk for every data set.
    if (!(samplePeriod > 0.0))
        return sUnknownRateCount;
    // Slower sampling gets room for a longer time. A period of 0.02 gives 120 / 0.02 = 6000 values
    // and 0.001 gives 30 / 0.001 = 30000, while 0.00001 would give 1500000 and is cut to 1000000.
    double seconds = 15.0;
    if (samplePeriod >= 0.02)
        seconds = 120.0;
    else if (samplePeriod >= 0.004)
        seconds = 60.0;
    else if (samplePeriod >= 0.0005)
        seconds = 30.0;
    return static_cast<unsigned>(std::min(seconds / samplePeriod, sCap));
}

std::unique_ptr<IDataStorage> ZDataRepository::CreateIntervalDataStorage(double interval) {
    return std::make_unique<ZIntervalCache>(interval);
}

std::unique_ptr<IDataStorage> ZDataRepository::CreateRangeDataStorage(double begin, double end, unsigned steps) {
    return std::make_unique<ZModelRangeCache>(begin, end, steps);
}

// Differs from the overload above just in the type of the last argument: an unsigned is a number
// of steps, a double an increment. A plain int fits neither exactly and makes the call ambiguous,
// so callers must write the type they mean.
std::unique_ptr<IDataStorage> ZDataRepository::CreateRangeDataStorage(double begin, double end, double increment) {
    return std::make_unique<ZModelRangeCache>(begin, end, increment);
}

std::unique_ptr<IDataStorage> ZDataRepository::CreateIndexDataStorage() {
    return std::make_unique<ZIndexCache>();
}

// Makes a storage of the same kind and settings but copies no stored values. Null comes back for a
// null storage, for a kind not listed and for an object whose class does not match its reported
// type.
std::unique_ptr<IDataStorage> ZDataRepository::CreateDataStorageFromStorage(const IDataStorage *storage) {
    if (!storage)
        return nullptr;
    switch (storage->GetStorageType()) {
    case ZData::StorageType::DataCache:
        if (const auto *cache = dynamic_cast<const ZDataCache *>(storage))
            return CreateLikeCache<ZDataCache>(*cache);
        return nullptr;
    case ZData::StorageType::StringCache:
        if (const auto *cache = dynamic_cast<const ZStringCache *>(storage))
            return CreateLikeCache<ZStringCache>(*cache);
        return nullptr;
    case ZData::StorageType::IntervalCache:
        // The interval is available through the interface, so no cast is needed here.
        return CreateIntervalDataStorage(storage->GetInterval());
    case ZData::StorageType::ModelRangeCache:
        // The copy is built from the step count, also when the original was made with an
        // increment.
        if (const auto *range = dynamic_cast<const ZModelRangeCache *>(storage))
            return CreateRangeDataStorage(range->GetBegin(), range->GetEnd(), range->GetSteps());
        return nullptr;
    case ZData::StorageType::IndexCache:
        return CreateIndexDataStorage();
    default:
        return nullptr;
    }
}

// Lets callers skip the check for a repository: without one the call does nothing.
void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource *source,
                                                                                        const QString &oldName,
                                                                                        const QString &newName) {
    if (ZDataRepository *repository = Instance())
        repository->DetermineWhichMeasurementsNeedToShowChannelIDOnNameChange(source, oldName, newName);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelID() {
    if (ZDataRepository *repository = Instance())
        repository->DetermineWhichMeasurementsNeedToShowSymbolChannelIDs();
}

// The constructor takes mCalibrationRunName from here, so the default text is kept in one place.
QString ZDataRepository::DefaultCalibrationRunName() {
    return QStringLiteral("!CalibrationRun!");
}

// There is one slot: a second registration replaces the first, and unregistering clears whichever
// is there. The pointer is not owned, so the services must stay alive until they are unregistered
// and no worker uses them.
void ZDataRepository::RegisterCalculationServices(ZCalculationSupport::ICalculationServices *services) {
    sCalculationServices.store(services);
}

void ZDataRepository::UnregisterCalculationServices() {
    sCalculationServices.store(nullptr);
}

// May be null, and may change between two calls. A worker should fetch it once, check it and keep
// using that copy.
ZCalculationSupport::ICalculationServices *ZDataRepository::GetCalculationServices() {
    return sCalculationServices.load();
}
