#include "data/bundles/ZDataBundle2D.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QStringList>

namespace {

namespace Units = ZData::UnitType;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("core test"); }
};

// The bundle events these tests look at, as short texts.
class EventLog : public ZEventHandlerHost {
public:
    explicit EventLog(ZData::IDataBundle &bundle) {
        using Unit = ZTwoArgDelegate<EventLog, EventLog, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
        using Deleted =
            ZTwoArgDelegate<EventLog, EventLog, ZData::IDataBundle &, ZData::ZInputDataSourceDeletedEventArgs &>;
        using Source = ZTwoArgDelegate<EventLog, EventLog, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>;
        using Selection = ZTwoArgDelegate<EventLog, EventLog, ZData::IDataBundle &, ZData::ZSelectionEventArgs &>;
        using Data = ZTwoArgDelegate<EventLog, EventLog, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>;
        bundle.BaseUnitChanged.AddDelegate(Unit(this, &EventLog::OnBase));
        bundle.DefaultUnitChanged.AddDelegate(Unit(this, &EventLog::OnDefault));
        bundle.InputDataSourceDeleted.AddDelegate(Deleted(this, &EventLog::OnSourceDeleted));
        bundle.InputDisconnectedFromDataSource.AddDelegate(Source(this, &EventLog::OnSourceDisconnected));
        bundle.SelectionAdded.AddDelegate(Selection(this, &EventLog::OnAdded));
        bundle.SelectionDeleted.AddDelegate(Selection(this, &EventLog::OnDeleted));
        bundle.SelectionDeactivated.AddDelegate(Selection(this, &EventLog::OnDeactivated));
        bundle.BundleDataChanged.AddDelegate(Data(this, &EventLog::OnData));
    }
    QStringList mLog;

private:
    void OnBase(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("base %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    void OnDefault(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("default %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    void OnSourceDeleted(ZData::IDataBundle &, ZData::ZInputDataSourceDeletedEventArgs &a) {
        mLog << QStringLiteral("source deleted %1%2").arg(a.GetInputIndex()).arg(a.IsRecoverable() ? " recoverable" : "");
    }
    void OnSourceDisconnected(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("no source %1").arg(a.GetInputIndex());
    }
    void OnAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection added"; }
    void OnDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection deleted"; }
    void OnDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection deactivated"; }
    void OnData(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &a) {
        mLog << QStringLiteral("data %1 %2").arg(a.GetBundleAction()).arg(a.GetRowChange());
    }
};

class ZDataBundleCoreTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mInterface = mRepository->CreateDataBundle2D(&mOwner);
        ASSERT_NE(mInterface, nullptr);
        m2D = dynamic_cast<ZData::IDataBundle2D *>(mInterface);
        ASSERT_NE(m2D, nullptr);
        mBundle = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(mInterface));
        mColumn = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                  ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                  false);
        mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, true, false);
        mRepository->_AddDataSource(mColumn);
        ExperimentUID run;
        mColumn->CreateUEDDataSet(run, QStringLiteral("Run 1"));
    }
    ZDataToken Column() const {
        return ZDataToken(mColumn->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                          Units::None);
    }
    std::unique_ptr<ZEventArgs> SelectionTask(quint32 first, quint32 last, BundleSelectionEvent::Enum event) {
        return std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
            Column(), first, last, event,
            std::make_unique<ZData::ZSelectionEventArgs>(ZSelection(), ZSelection()));
    }
    void Tick() {
        ZTimer timer(TimerRepeat::Enum(0));
        ZTimerElapsedEventArgs args(0);
        mBundle->OnTaskTimerElapsed(timer, args);
    }

    FakeUnitCatalogue mUnits; // before the repository starts
    Owner mOwner;
    ZData::IDataBundle *mInterface = nullptr;
    ZData::IDataBundle2D *m2D = nullptr;
    ZDataBundle2D *mBundle = nullptr;
    ZUserEnteredDataMeasurement *mColumn = nullptr;
};

} // namespace

TEST_F(ZDataBundleCoreTest, KindNumbersAndRelease) {
    EXPECT_EQ(mInterface->GetBundleType(), 1);
    EXPECT_EQ(mBundle->GetBundleType(), 1);
    EXPECT_EQ(&static_cast<IBundleDetail *>(mBundle)->GetBundleInterface(), mInterface);
    ASSERT_NE(mBundle->GetInput(1), nullptr);
    EXPECT_EQ(mBundle->GetInput(1)->GetOwner(), static_cast<IInputOwner *>(mBundle));
    EXPECT_EQ(mBundle->GetInput(2), nullptr);
}

// Identical selection-hidden tasks queue once; each tick performs one task, in order, and the timer
// stops once the queue is empty.
TEST_F(ZDataBundleCoreTest, TaskQueueDropsDuplicatesAndRunsOnePerTick) {
    EventLog log(*mInterface);
    struct Step {
        BundleTask::Enum kind;
        quint32 first, last;
        BundleSelectionEvent::Enum event;
        int queued;
    };
    const Step steps[] = {
        {BundleTask::RaiseSelectionHidden, 1, 5, BundleSelectionEvent::Deleted, 1},
        {BundleTask::RaiseSelectionHidden, 1, 5, BundleSelectionEvent::Deleted, 1},     // the same: dropped
        {BundleTask::RaiseSelectionHidden, 1, 6, BundleSelectionEvent::Deleted, 2},     // other rows
        {BundleTask::RaiseSelectionHidden, 1, 6, BundleSelectionEvent::Deactivated, 3}, // other event
        {BundleTask::RaiseSelectionShown, 0, 0, BundleSelectionEvent::Added, 4},
        {BundleTask::RaiseSelectionShown, 0, 0, BundleSelectionEvent::Added, 5}, // only hidden ones are merged
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.queued);
        mBundle->AddBundleTask(s.kind, SelectionTask(s.first, s.last, s.event));
        EXPECT_EQ(mBundle->GetNumberOfQueuedTasks(), s.queued);
    }
    EXPECT_TRUE(mBundle->IsTaskTimerActive());
    const QStringList expected = {"selection deleted", "selection deleted", "selection deactivated",
                                  "selection added", "selection added"};
    for (int tick = 0; tick < expected.size(); ++tick) {
        Tick();
        EXPECT_EQ(log.mLog, expected.mid(0, tick + 1));
    }
    EXPECT_EQ(mBundle->GetNumberOfQueuedTasks(), 0);
    EXPECT_FALSE(mBundle->IsTaskTimerActive());
    Tick(); // an empty queue does nothing
    EXPECT_EQ(log.mLog.size(), expected.size());
    // A task without arguments is performed as nothing.
    mBundle->AddBundleTask(BundleTask::RaiseSelectionShown, nullptr);
    Tick();
    EXPECT_EQ(log.mLog.size(), expected.size());
}

// A base-unit change of the source is followed at once: within its group the shown unit stays,
// into another group the shown unit follows the base.
TEST_F(ZDataBundleCoreTest, BaseUnitChangesAreFollowed) {
    m2D->ConnectInputToData(1, Column());
    ASSERT_EQ(m2D->SetUnitForInput(1, Units::cm), ZData::DataError::NoError);
    m2D->ConnectInputToData(0, Column());
    EventLog log(*mInterface);
    struct Case {
        Units::Enum base;
        QStringList events;
        Units::Enum shown0, shown1;
    };
    const Case cases[] = {
        // Input 1 (connected first, so told first) showed cm and keeps it; input 0 showed its base
        // (m) and follows it into cm.
        {Units::cm, {"base 1 1280>1281", "data 2 4", "default 0 1280>1281", "base 0 1280>1281", "data 2 4"}, Units::cm, Units::cm},
        // Another group: both follow.
        {Units::Seconds,
         {"default 1 1281>256", "base 1 1281>256", "data 2 4", "default 0 1281>256", "base 0 1281>256", "data 2 4"},
         Units::Seconds, Units::Seconds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        log.mLog.clear();
        mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, c.base, false, false);
        EXPECT_EQ(log.mLog, c.events);
        EXPECT_EQ(m2D->GetCurrentUnitForInput(0), c.shown0);
        EXPECT_EQ(m2D->GetCurrentUnitForInput(1), c.shown1);
    }
    // A reversal (the flag) is left to the recovery listener.
    log.mLog.clear();
    mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, false, true);
    EXPECT_TRUE(log.mLog.isEmpty()) << log.mLog.join(", ").toStdString();
}

TEST_F(ZDataBundleCoreTest, ADeletedSourceDisconnectsItsInputWithNotice) {
    m2D->ConnectInputToData(0, Column());
    m2D->ConnectInputToData(1, mRepository->GetIndexDataToken());
    EventLog log(*mInterface);
    ASSERT_TRUE(mRepository->RemoveDataSource(mColumn->GetDataSourceID(), true));
    EXPECT_EQ(log.mLog, QStringList({"no source 0", "source deleted 0 recoverable"}));
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(0));
    EXPECT_TRUE(m2D->IsInputConnectedToDataSource(1));
}

// Every per-input operation answers its neutral value for an input at or past the count.
TEST_F(ZDataBundleCoreTest, BadInputIndexesGetNeutralAnswers) {
    for (unsigned input : {2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(m2D->IsInputConnectedToDataSource(input));
        EXPECT_FALSE(m2D->IsInputConnectedToData(input));
        EXPECT_FALSE(m2D->IsInputConnectedToDateTime(input));
        EXPECT_FALSE(m2D->IsInputTrackingDataSets(input));
        EXPECT_EQ(m2D->GetDataSourceAccess(input), nullptr);
        EXPECT_EQ(m2D->GetSourceTypeOfInput(input), ZData::DataSourceType::Enum(0));
        EXPECT_EQ(m2D->GetDataTokenForInput(input), ZDataToken());
        EXPECT_EQ(m2D->GetCurrentUnitForInput(input), Units::None);
        EXPECT_EQ(m2D->SetUnitForInput(input, Units::cm), ZData::DataError::InputIndexInvalid);
        m2D->ConnectInputToData(input, Column());
        m2D->DisconnectInputFromData(input);
        m2D->LockInputDataSetTracking(input);
        m2D->UnlockInputDataSetTracking(input);
        EXPECT_EQ(mBundle->GetInput(input), nullptr);
    }
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 0);
}
