/*
 * Checks how the repository comes up, resets and shuts down, and how it reports a storage
 * overflow. The fixture supplies a started repository as mRepository, while the last two tests
 * call the start and stop functions themselves. Listeners are attached as delegates, and overflow
 * errors reach them through the event loop, so those tests pump events between raising and
 * checking. Default names held by other classes are changed through the repository and put back,
 * because they outlive a single test.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZFrequencyMeasurement.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZModelRangeMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/measurements/ZWavelengthMeasurement.h"

#include <functional>

namespace {

namespace Type = ZData::DataSourceType;

// Keeps the received error codes in order of arrival, so a test can check both which error came
// and how often. OnAdded and OnReplaced do nothing: the reset test only counts delegates and needs
// functions of the right signature to bind.
class ErrorListener : public ZEventHandlerHost {
public:
    void On(ZData::IRepository &, ZData::RepositoryErrorEventArgs &args) { mErrors.push_back(args.GetError()); }
    void OnAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &) {}
    void OnReplaced(ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &) {}
    std::vector<int> mErrors;
};

// Hands the listener over by address, not as a copy, so it has to stay alive while the test is
// still pumping events.
void ListenForErrors(ZData::IRepository &repository, ErrorListener &listener) {
    repository.RepositoryErrorEvent.AddDelegate(
        ZTwoArgDelegate<ErrorListener, ErrorListener, ZData::IRepository &, ZData::RepositoryErrorEventArgs &>(
            &listener, &ErrorListener::On));
}

using ZDataRepositoryLifecycleTest = StartedRepositoryTest;

} // namespace

TEST_F(ZDataRepositoryLifecycleTest, StartsWithItsFiveOwnSourcesOnce) {
    // The position in this list is part of what is tested, since the checks below go by index. The
    // size is asserted first because a shorter list would make sources[i] read out of range.
    const QList<ZDataSource *> sources = mRepository->GetDataSources();
    ASSERT_EQ(sources.size(), 5);
    // Time appears twice because the plain time master (position 2) and the date-time master
    // (position 3) share one type; only IsDateTime() tells them apart.
    const Type::Enum types[] = {Type::Wavelength, Type::Index, Type::Time, Type::Time, Type::DataTimer};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sources[i]->GetDataSourceType(), types[i]);
        // A new source starts with exactly one measurement reference, so a start that referenced
        // its masters twice would show up as 2 here.
        EXPECT_EQ(sources[i]->GetMeasurementReferenceCount(), 1);
        EXPECT_FALSE(sources[i]->IsDeleted());
    }
    EXPECT_EQ(sources[0], static_cast<ZDataSource *>(mRepository->GetWavelengthMeasurement()));
    EXPECT_EQ(sources[0]->GetDataSourceID(), ZData::MasterWavelengthMeasurementID);
    EXPECT_TRUE(sources[0]->IsInternal());
    EXPECT_EQ(sources[1]->GetDataSourceID(), ZData::MasterIndexSourceID);
    EXPECT_TRUE(mRepository->GetIndexMeasurement()->IsMasterIndexSource());
    EXPECT_FALSE(mRepository->GetTimeMeasurement()->IsDateTime());
    EXPECT_TRUE(mRepository->GetDateTimeMeasurement()->IsDateTime());
    EXPECT_EQ(mRepository->GetDataTimer()->GetTimeMeasurement(), mRepository->GetTimeMeasurement());
    // These three are not compared with fixed identifiers, only with null or with each other. The
    // reset test below shows that the time master's ID changes with each new set of sources.
    const ExperimentUID time = sources[2]->GetDataSourceID(), dateTime = sources[3]->GetDataSourceID(),
                        timer = sources[4]->GetDataSourceID();
    EXPECT_FALSE(time.IsNull());
    EXPECT_NE(time, dateTime);
    EXPECT_NE(dateTime, timer);
    // Look-ups return the interface pointer, so the list's ZDataSource pointer is converted before
    // comparing. A live source must not be found among the deleted ones as well.
    EXPECT_EQ(mRepository->GetDataSource(time), sources[2]->GetDataSourceInterface());
    EXPECT_EQ(mRepository->GetDeletedDataSource(time), nullptr);

    EXPECT_EQ(ZData::Repository(), mRepository);
    EXPECT_NE(ZData::RunParameterControl(), nullptr);
    EXPECT_NE(ZSelectionManager::Instance(), nullptr);
    EXPECT_TRUE(mRepository->IsStarted());
    EXPECT_FALSE(mRepository->IsCollectingData());
    EXPECT_EQ(mRepository->GetRecordingMode(), ZData::RecordingMode::None);

    ZData::StartRepository(); // again: nothing changes
    EXPECT_EQ(ZDataRepository::Instance(), mRepository);
    // The lists hold pointers, so equality means the very same objects in the same order, not
    // merely five equivalent new ones.
    EXPECT_EQ(mRepository->GetDataSources(), sources);
}

TEST_F(ZDataRepositoryLifecycleTest, DefaultNames) {
    using Getter = QString (ZData::IRepository::*)() const;
    // Pairs each getter with the exact text it must return, marks included. The %1 in the format
    // entries is a placeholder that callers fill in, so it must come back unfilled.
    const std::pair<Getter, const char *> names[] = {
        {&ZData::IRepository::GetIndexName, "!Index!"},
        {&ZData::IRepository::GetFrequencyName, "!Frequency!"},
        {&ZData::IRepository::GetClockName, "!Clock"},
        {&ZData::IRepository::GetUserEnteredDataName, "!User Entered Data!"},
        {&ZData::IRepository::GetCalculationsName, "!Calculations!"},
        {&ZData::IRepository::GetExperimentConstantsName, "!Experiment Constants!"},
        {&ZData::IRepository::GetVideoName, "!Video!"},
        {&ZData::IRepository::GetReservedName, ""},
        {&ZData::IRepository::GetPreviewDataSetName, "!PreviewDataSet!"},
        {&ZData::IRepository::GetCalibrationRunName, "!CalibrationRun!"},
        {&ZData::IRepository::GetVideoAnalysisName, "!Video Analysis!"},
        {&ZData::IRepository::GetBinsNameFormat, "!%1 Bins!"},
        {&ZData::IRepository::GetCountsNameFormat, "!%1 Counts!"},
        {&ZData::IRepository::GetFFTNameFormat, "!FFT %1!"},
        {&ZData::IRepository::GetFrequencyNameFormat, "!%1 Frequency!"},
        {&ZData::IRepository::GetUserClockTimeNameFormat, "!UserClockTime %1!"},
        {&ZData::IRepository::GetPredictionSetNameFormat, "!Prediction Set #%1!"},
    };
    ZData::IRepository &repository = *ZData::Repository();
    for (const auto &[getter, name] : names)
        EXPECT_EQ((repository.*getter)(), QString::fromUtf8(name));
}

// The setters change the defaults of the classes they name, never the repository's own names.
TEST_F(ZDataRepositoryLifecycleTest, DefaultNameSettersForward) {
    using Setter = void (ZData::IRepository::*)(const QString &);
    // The setter is a member function called on the repository, but the getters are static
    // functions of several classes; std::function<QString()> lets one table hold them all.
    struct Case {
        Setter set;
        std::function<QString()> get;
    };
    const Case cases[] = {
        {&ZData::IRepository::SetAutoDataSetName, &ZTimeMeasurement::GetAutoTimeName},
        {&ZData::IRepository::SetDefaultRunFormatString, &ZUserEnteredDataMeasurement::GetDefaultRunFormatString},
        {&ZData::IRepository::SetTimeDefaultLongName, &ZTimeMeasurement::GetDefaultLongName},
        {&ZData::IRepository::SetTimeDefaultShortName, &ZTimeMeasurement::GetDefaultShortName},
        {&ZData::IRepository::SetTimeDefaultMeasurementName, &ZTimeMeasurement::GetDefaultMeasurementName},
        {&ZData::IRepository::SetTimeDefaultGenericName, &ZTimeMeasurement::GetDefaultGenericName},
        {&ZData::IRepository::SetTimeDefaultSymbolName, &ZTimeMeasurement::GetDefaultSymbolName},
        {&ZData::IRepository::SetFrequencyDefaultName, &ZFrequencyMeasurement::GetDefaultName},
        {&ZData::IRepository::SetCalculationModelDataSetDefaultName, &ZCalculationMeasurement::GetModelDataSetDefaultName},
        {&ZData::IRepository::SetCalculationSetDataSetDefaultName, &ZCalculationMeasurement::GetSetDataSetDefaultName},
        {&ZData::IRepository::SetCalculationRangeDataSetDefaultName, &ZModelRangeMeasurement::GetRangeDataSetDefaultName},
    };
    ZData::IRepository &repository = *ZData::Repository();
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i);
        // The defaults belong to classes, not to the repository instance, so the old value is
        // saved and put back. A failed EXPECT does not leave the loop, so the value is restored
        // even then.
        const QString before = c.get();
        // Every case gets its own text ("name 0", "name 1" and so on), so a value left over from
        // an earlier case cannot pass for the one just set.
        const QString text = QStringLiteral("name %1").arg(i++);
        (repository.*c.set)(text);
        EXPECT_EQ(c.get(), text);
        (repository.*c.set)(before);
    }
    EXPECT_EQ(repository.GetFrequencyName(), "!Frequency!");
}

TEST_F(ZDataRepositoryLifecycleTest, ResetMakesFreshSourcesAndKeepsLateSubscribers) {
    ErrorListener listener;
    mRepository->DataSourceAddedEvent.AddDelegate(
        ZTwoArgDelegate<ErrorListener, ErrorListener, ZData::IRepository &, ZData::ZDataSourceEventArgs &>(
            &listener, &ErrorListener::OnAdded));
    mRepository->DataSourceReplacedEvent.AddDelegate(
        ZTwoArgDelegate<ErrorListener, ErrorListener, ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &>(
            &listener, &ErrorListener::OnReplaced));
    // Gives Reset something to undo: a unit format and an extra run parameter set. The set count
    // of 1 further down proves that this one is gone.
    mRepository->SetUnitFormatForDefaultUnits(ZData::UnitFormat::Enum(1));
    ZDataParameterManager::Instance()->CreateRunParameterSet(ExperimentUID(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
    // Copied before the reset, because the measurement it comes from is replaced.
    const ExperimentUID oldTime = mRepository->GetTimeMeasurement()->GetDataSourceID();

    mRepository->Reset();
    // Reset treats the two events differently: subscribers to added sources are dropped, while the
    // one subscriber to replacements is kept.
    EXPECT_EQ(mRepository->DataSourceAddedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mRepository->DataSourceReplacedEvent.GetDelegateCount(), 1);
    EXPECT_EQ(mRepository->GetUnitFormatForDefaultUnits(), ZData::UnitFormat::None);
    // Only the automatic run's parameters, which the new time masters make, are left.
    EXPECT_EQ(ZDataParameterManager::Instance()->GetNumberOfParameterSets(), 1);
    // The cast wraps around: with a 32-bit unsigned, -2 becomes 4294967294, far above any ordinary
    // run number.
    EXPECT_TRUE(ZDataParameterManager::Instance()->RunParameterSetExists(unsigned(-2)));
    EXPECT_EQ(mRepository->GetDataSources().size(), 5);
    // The time master comes back under a new ID and the old one finds nothing, while the
    // wavelength master keeps its fixed ID and its first place.
    EXPECT_NE(mRepository->GetTimeMeasurement()->GetDataSourceID(), oldTime);
    EXPECT_EQ(mRepository->GetDataSource(oldTime), nullptr);
    EXPECT_EQ(mRepository->GetDataSources().first()->GetDataSourceID(), ZData::MasterWavelengthMeasurementID);
}

TEST_F(ZDataRepositoryLifecycleTest, StorageOverflowIsReportedOnceFromTheEventLoop) {
    ErrorListener listener;
    ListenForErrors(*mRepository, listener);
    // Two notices arrive before the event loop has run; together they must give a single report.
    mRepository->NotifyDataStorageOverflow();
    mRepository->NotifyDataStorageOverflow();
    EXPECT_TRUE(listener.mErrors.empty()); // never from inside the data path
    ASSERT_TRUE(ProcessEventsUntil([&] { return !listener.mErrors.empty(); }));
    ProcessPostedEvents(); // raised on this thread: a second report would be queued already
    // The braces build a vector with the one element 1, the error code received, so this checks
    // the code and the count together.
    EXPECT_EQ(listener.mErrors, std::vector<int>{1});
    // A notice that comes after the report must stay silent too: reporting happens once, not once
    // per batch.
    mRepository->NotifyDataStorageOverflow();
    ProcessPostedEvents();
    EXPECT_EQ(listener.mErrors.size(), 1u);
}

TEST_F(ZDataRepositoryLifecycleTest, OverflowWithoutSubscriberIsStillNoted) {
    mRepository->NotifyDataStorageOverflow();
    // Nobody is subscribed, so there is no listener to watch; the repository's own flag shows when
    // the queued report has been handled.
    ASSERT_TRUE(ProcessEventsUntil([this] { return mRepository->HasReportedStorageOverflow(); }));
    ErrorListener listener;
    ListenForErrors(*mRepository, listener);
    // The overflow was already noted without an audience, so a subscriber who comes late hears
    // nothing of it.
    mRepository->NotifyDataStorageOverflow();
    ProcessPostedEvents();
    EXPECT_TRUE(listener.mErrors.empty());
}

// Runs without the fixture, so only the parameter manager is up. Stopping must cope with the
// absent repository and still take the manager down.
TEST(ZDataRepositoryStop, WithoutStartStillStopsTheRunParameters) {
    ZDataParameterManager::Start();
    ZData::StopRepository();
    EXPECT_EQ(ZDataParameterManager::Instance(), nullptr);
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
}

// Start, reset and stop any number of times: every source is deleted (LeakSanitizer would say).
TEST(ZDataRepositoryCycles, StartResetStop) {
    // Declared outside the loop so that the directory exists through all three cycles;
    // QTemporaryDir removes it when the test ends.
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    for (int i = 0; i < 3; ++i) {
        ZData::StartRepository();
        ZDataRepository::Instance()->Reset();
        // The second reset works on sources made by the first one rather than by the start.
        ZDataRepository::Instance()->Reset();
        ZData::StopRepository();
        EXPECT_EQ(ZSelectionManager::Instance(), nullptr);
        EXPECT_EQ(ZData::RunParameterControl(), nullptr);
    }
}
