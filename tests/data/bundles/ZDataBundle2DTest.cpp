/*
 * Drives a two-input bundle through its public interface and checks which source, data set and
 * unit each input ends up with, and which events are raised on the way. The fixture starts a
 * repository, takes a bundle from it and gives it one column of lengths with two data sets. A test
 * connects inputs with tokens, reads the state back, and compares the recorded event texts in
 * exact order. The column's reference count serves as a second witness: it rises for each input
 * that shows the column and falls when one lets go. Deletions are posted, so those tests run the
 * event loop before their last checks.
 */
#include "data/bundles/ZDataBundle2D.h"

#include "base/support/EventLoopHelpers.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QStringList>

namespace {

namespace Units = ZData::UnitType;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("test owner"); }
};

// Every event of the bundle, in order, as short texts.
class BundleLog : public ZEventHandlerHost {
public:
    // Subscribes on construction, so what happened to the bundle earlier is not in the log. Tests
    // that care only about later events connect their inputs first and build the log afterwards.
    explicit BundleLog(ZData::IDataBundle &bundle) {
        using Source = ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>;
        using Set = ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>;
        using Unit = ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
        using Deleted = ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
        bundle.InputConnectedToDataSource.AddDelegate(Source(this, &BundleLog::OnSourceConnected));
        bundle.InputDisconnectedFromDataSource.AddDelegate(Source(this, &BundleLog::OnSourceDisconnected));
        bundle.InputConnectedToDataSet.AddDelegate(Set(this, &BundleLog::OnSetConnected));
        bundle.InputDisconnectedFromDataSet.AddDelegate(Set(this, &BundleLog::OnSetDisconnected));
        bundle.DefaultUnitChanged.AddDelegate(Unit(this, &BundleLog::OnUnit));
        bundle.BundleDeleted.AddDelegate(Deleted(this, &BundleLog::OnDeleted));
    }
    // Public so that a test can clear it between steps and compare only what the next step raised.
    QStringList mLog;

private:
    void OnSourceConnected(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("source %1 %2").arg(a.GetInputIndex()).arg(a.GetOldDataSource() ? "replaced" : "new");
    }
    void OnSourceDisconnected(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("no source %1").arg(a.GetInputIndex());
    }
    void OnSetConnected(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &a) {
        mLog << QStringLiteral("set %1").arg(a.GetInputIndex());
    }
    void OnSetDisconnected(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &a) {
        mLog << QStringLiteral("no set %1").arg(a.GetInputIndex());
    }
    // Units are written as their enum numbers: "unit 1 1281>1280" is input 1 going from cm to m,
    // and -1 stands for Units::None, the state before a first connection.
    void OnUnit(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("unit %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    void OnDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) { mLog << QStringLiteral("deleted"); }
};

class ZDataBundle2DTest : public StartedRepositoryTest {
protected:
    // The base class must start the repository first, since the bundle and the column both come
    // from or go into it. Both data sets are created in order, so mLatestSet ends with the ID of
    // "Run 2", the one a connection without a set is expected to pick.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mBundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&mOwner));
        ASSERT_NE(mBundle, nullptr);
        mDistance = AddColumn(Units::m);
        ExperimentUID id;
        mDistance->CreateUEDDataSet(id, QStringLiteral("Run 1"));
        mDistance->CreateUEDDataSet(mLatestSet, QStringLiteral("Run 2"));
    }
    // A column of lengths (or another unit) that the repository owns.
    ZUserEnteredDataMeasurement *AddColumn(Units::Enum unit) {
        auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                       ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                       false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, unit, true, false);
        mRepository->_AddDataSource(column);
        return column;
    }
    // Names the source but leaves the set null and the unit None, so the bundle has to choose
    // both: the set by its generic token mode, the unit from the column.
    ZDataToken General(ZUserEnteredDataMeasurement *column) const {
        return ZDataToken(column->GetDataSourceID(), ZData::NullSetID, column->GetDataSourceType(), Units::None);
    }

    // A member is constructed before SetUp runs, and SetUp is where the repository starts.
    FakeUnitCatalogue mUnits; // before the repository starts
    Owner mOwner;
    ZData::IDataBundle2D *mBundle = nullptr;
    ZUserEnteredDataMeasurement *mDistance = nullptr;
    ExperimentUID mLatestSet;
};

} // namespace

TEST_F(ZDataBundle2DTest, InputsChooseTheirDataSetByTheGenericTokenMode) {
    BundleLog log(*mBundle);
    // Default mode 1: a first connection without a set takes the latest one.
    mBundle->ConnectInputToData(1, General(mDistance));
    EXPECT_TRUE(mBundle->IsInputConnectedToDataSource(1));
    EXPECT_TRUE(mBundle->IsInputConnectedToData(1));
    EXPECT_EQ(mBundle->GetDataTokenForInput(1),
              ZDataToken(mDistance->GetDataSourceID(), mLatestSet, ZData::DataSourceType::UserEnteredData, Units::m));
    EXPECT_EQ(mBundle->GetSourceTypeOfInput(1), ZData::DataSourceType::UserEnteredData);
    // One reference per connected input: 1 here, 2 once input 0 shows the same column, and 1 again
    // after input 1 disconnects.
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 1);
    EXPECT_EQ(log.mLog, QStringList({"source 1 new", "set 1", "unit 1 -1>1280"}));

    // Mode 0: the source alone, no run; the same source again changes nothing.
    log.mLog.clear();
    // The mode is read when an input connects, so it has to be set before the next call; input 1
    // keeps the set it already has.
    mBundle->SetGenericTokenMode(0);
    mBundle->ConnectInputToData(0, General(mDistance));
    mBundle->ConnectInputToData(0, General(mDistance));
    EXPECT_TRUE(mBundle->IsInputConnectedToDataSource(0));
    EXPECT_FALSE(mBundle->IsInputConnectedToData(0));
    EXPECT_TRUE(mBundle->GetDataTokenForInput(0).HasSourceWithoutDataSet());
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 2);
    // No "set 0" entry appears because no run was chosen, yet the unit is still taken from the
    // source. The repeated connection adds neither an entry nor a reference.
    EXPECT_EQ(log.mLog, QStringList({"source 0 new", "unit 0 -1>1280"}));

    // A named set is taken as it is; disconnecting lets the source go.
    log.mLog.clear();
    mBundle->DisconnectInputFromData(1);
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 1);
    EXPECT_EQ(mBundle->GetCurrentUnitForInput(1), Units::None);
    EXPECT_EQ(mBundle->GetDataTokenForInput(1), ZDataToken());
    // The source is reported before the set. The unit falls back to None without a unit event of
    // its own.
    EXPECT_EQ(log.mLog, QStringList({"no source 1", "no set 1"}));

    // Unknown sources and bad indexes get the neutral answers.
    mBundle->ConnectInputToData(1, ZDataToken(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                              ZData::NullSetID, ZData::DataSourceType::UserEnteredData, Units::None));
    EXPECT_FALSE(mBundle->IsInputConnectedToDataSource(1));
    // Index 2 is the first one past the two inputs. Connecting returns nothing to check, so the
    // refusal shows only in the state read back afterwards.
    mBundle->ConnectInputToData(2, General(mDistance));
    EXPECT_FALSE(mBundle->IsInputConnectedToDataSource(2));
    EXPECT_EQ(mBundle->GetDataTokenForInput(2), ZDataToken());
    EXPECT_EQ(mBundle->SetUnitForInput(2, Units::cm), ZData::DataError::InputIndexInvalid);
    // The one reference left belongs to input 0; neither refused connection took another.
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 1);
}

TEST_F(ZDataBundle2DTest, UnitsChangeWithinTheirGroupOnly) {
    // The token asks for cm while the column's base unit is m, and the token wins.
    mBundle->ConnectInputToData(1, ZDataToken(mDistance->GetDataSourceID(), ZData::NullSetID,
                                              ZData::DataSourceType::UserEnteredData, Units::cm));
    EXPECT_EQ(mBundle->GetCurrentUnitForInput(1), Units::cm); // the token's unit
    BundleLog log(*mBundle);
    struct Case {
        Units::Enum unit;
        ZData::DataError::Enum result;
        Units::Enum shown;
        // Null means that the call must raise no event at all.
        const char *event;
    };
    // The order matters, because the cases share one bundle: the first moves the input from cm to
    // m, and the later ones expect to find it at m and leave it there.
    const Case cases[] = {
        {Units::m, ZData::DataError::NoError, Units::m, "unit 1 1281>1280"},
        {Units::m, ZData::DataError::NoError, Units::m, nullptr},               // the same unit: silent
        {Units::Seconds, ZData::DataError::InvalidValue, Units::m, nullptr},    // another group
        {Units::None, ZData::DataError::InvalidValue, Units::m, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        log.mLog.clear();
        EXPECT_EQ(mBundle->SetUnitForInput(1, c.unit), c.result);
        EXPECT_EQ(mBundle->GetCurrentUnitForInput(1), c.shown);
        EXPECT_EQ(log.mLog, c.event ? QStringList{c.event} : QStringList{});
    }
    // An unconnected input has no unit to change.
    EXPECT_EQ(mBundle->SetUnitForInput(0, Units::cm), ZData::DataError::NoError);
    EXPECT_EQ(mBundle->GetCurrentUnitForInput(0), Units::None);
}

TEST_F(ZDataBundle2DTest, DateAndTimeAreTheDateTimeMeasurementOnly) {
    EXPECT_FALSE(mBundle->IsInputConnectedToDateTime(0));
    mBundle->ConnectInputToData(0, mRepository->GetDateTimeDataToken());
    EXPECT_TRUE(mBundle->IsInputConnectedToDateTime(0));
    EXPECT_FALSE(mBundle->IsInputConnectedToDateTime(1));
    // Connects over the date-time source without disconnecting first, so the answer must follow
    // the replacement.
    mBundle->ConnectInputToData(0, mRepository->GetTimeDataToken());
    EXPECT_FALSE(mBundle->IsInputConnectedToDateTime(0));
    EXPECT_EQ(mBundle->GetSourceTypeOfInput(0), ZData::DataSourceType::Time);
    EXPECT_FALSE(mBundle->IsInputConnectedToDateTime(7));
}

TEST_F(ZDataBundle2DTest, SettingsOfTheBundle) {
    // The static_cast is not checked at run time; it relies on the bundle having been made by
    // CreateDataBundle2D.
    ZDataBundle *core = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(mBundle));
    EXPECT_EQ(core->GetNumberOfInputs(), 2u);
    // A pair aligns by interpolated time, takes the latest or best-matching run, previews 25 points.
    EXPECT_EQ(mBundle->GetGenericTokenMode(), 3);
    EXPECT_EQ(core->GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interpolated);
    EXPECT_TRUE(core->UsesPreviewAdapters());
    EXPECT_EQ(core->GetPreviewLength(), 25);
    EXPECT_EQ(mBundle->GetTwoDimensionalMode(), 0);
    mBundle->SetTwoDimensionalMode(4);
    EXPECT_EQ(mBundle->GetTwoDimensionalMode(), 4);
    EXPECT_FALSE(core->AreStatisticsDisabled());
    mBundle->DisableBundleStatistics();
    EXPECT_TRUE(core->AreStatisticsDisabled());
    EXPECT_TRUE(mBundle->IsInputTrackingDataSets(0));
    // The lock is held per input: input 1 goes on tracking while input 0 is locked. An index out
    // of range counts as not tracking.
    mBundle->LockInputDataSetTracking(0);
    EXPECT_FALSE(mBundle->IsInputTrackingDataSets(0));
    EXPECT_TRUE(mBundle->IsInputTrackingDataSets(1));
    mBundle->UnlockInputDataSetTracking(0);
    EXPECT_TRUE(mBundle->IsInputTrackingDataSets(0));
    EXPECT_FALSE(mBundle->IsInputTrackingDataSets(2));
}

// A source that goes, for now or for good, leaves the inputs that show it: none keeps a pointer
// to a deleted source (AddressSanitizer would tell).
TEST_F(ZDataBundle2DTest, InputsLetGoOfSourcesThatGo) {
    for (const bool recoverable : {true, false}) {
        SCOPED_TRACE(recoverable);
        // Each pass needs a fresh column, since the one before it has been removed for good. Input
        // 1 stays on mDistance to show that only the input of the removed source lets go.
        ZUserEnteredDataMeasurement *column = AddColumn(Units::m);
        const ExperimentUID id = column->GetDataSourceID();
        mBundle->ConnectInputToData(0, General(column));
        mBundle->ConnectInputToData(1, General(mDistance));
        BundleLog log(*mBundle);
        ASSERT_TRUE(mRepository->RemoveDataSource(id, recoverable));
        EXPECT_FALSE(mBundle->IsInputConnectedToDataSource(0));
        EXPECT_TRUE(mBundle->IsInputConnectedToDataSource(1));
        // The deletion notice says it all: no disconnection is announced besides.
        EXPECT_EQ(log.mLog, QStringList());
        // The result is not checked, because in the second pass the source is already gone for
        // good and only the first pass has something left to remove.
        mRepository->RemoveDataSource(id, false); // a deleted one now goes for good
        ProcessPostedEvents();
        EXPECT_EQ(mBundle->GetDataTokenForInput(0), ZDataToken());
    }
}

TEST_F(ZDataBundle2DTest, ReleasedBundleAnnouncesItsDeletion) {
    mBundle->ConnectInputToData(1, General(mDistance));
    auto log = std::make_unique<BundleLog>(*mBundle);
    // The bundle must not be used after this call. The log is still empty on the next line, which
    // shows that the deletion is announced later from the event loop and not from within the
    // release.
    mRepository->ReleaseBundleInterface(mBundle);
    EXPECT_TRUE(log->mLog.isEmpty());
    // The deletion is posted; a loaded machine may take a while to deliver it.
    ProcessEventsUntil([&] { return !log->mLog.isEmpty(); });
    // Exactly one entry: the connected input goes down with the bundle without a "no source" or
    // "no set" text.
    EXPECT_EQ(log->mLog, QStringList{"deleted"});
    // The input's reference went with it.
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 0);
}
