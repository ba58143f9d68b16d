/*
 * Exercises what a two-dimensional bundle does besides aligning rows: queueing tasks, following
 * the units and the life of its data sources, adding and removing inputs and adapters, and saving
 * and opening inputs as XML. The fixture creates the bundle and a user-entered column with one run
 * through a started repository. Listener classes turn bundle events into short texts, so that a
 * test compares their content and order in one step. Python reads the XML the bundle saves and
 * writes the XML it opens, which keeps the format from being checked against the bundle's own code
 * alone.
 */
#include "data/bundles/ZDataBundle2D.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/PythonRunner.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QDomDocument>
#include <QStringList>

namespace {

namespace Units = ZData::UnitType;

// Supplies the description the interface asks for. The fixture keeps it as a member, so the
// address given to CreateDataBundle2D stays valid for the length of a test.
class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("core test"); }
};

// The bundle events these tests look at, as short texts.
class EventLog : public ZEventHandlerHost {
public:
    // There is one alias per argument type. Unit serves two events and Selection three; their
    // handlers differ in the words they log, which is how a test tells which event came.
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
    // Units appear as their numbers, old before new: "base 1 1280>1281" is input 1 whose source
    // went from metres to centimetres.
    void OnBase(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("base %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    void OnDefault(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("default %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    void OnSourceDeleted(ZData::IDataBundle &, ZData::ZInputDataSourceDeletedEventArgs &a) {
        // The second placeholder is empty for a deletion for good, so "source deleted 0" and
        // "source deleted 0 recoverable" are told apart by a full comparison.
        mLog << QStringLiteral("source deleted %1%2").arg(a.GetInputIndex()).arg(a.IsRecoverable() ? " recoverable" : "");
    }
    void OnSourceDisconnected(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("no source %1").arg(a.GetInputIndex());
    }
    void OnAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection added"; }
    void OnDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection deleted"; }
    void OnDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { mLog << "selection deactivated"; }
    // A reset that announced rows would add a line here. The tests that compare the whole log
    // therefore also prove that none was announced.
    void OnData(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &a) {
        mLog << QStringLiteral("data %1 %2").arg(a.GetBundleAction()).arg(a.GetRowChange());
    }
};

// A bundle-side adapter whose parameter count and removability a test chooses; it keeps the
// parameters it is given and counts its instances.
class TunableAdapter : public ZDataAdapter {
public:
    TunableAdapter(ZData::DataAdapterType::Enum type, int parameters, bool removable)
        : ZDataAdapter(40)
        , mType(type)
        , mParameters(parameters)
        , mRemovable(removable) {
        // Counted up here and down in the destructor, which lets a test see whether the bundle
        // deleted an adapter it was handed.
        ++sAlive;
    }
    ~TunableAdapter() override { --sAlive; }
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return mType; }
    // Built from the present parameters at each call, so a token taken before a change still holds
    // the old values afterwards.
    ZAdapterToken GetAdapterToken() const override {
        return ZAdapterToken(ZData::AdapterTokenAction::None, mType, int(GetRank()), mP1, mP2);
    }
    // When this is false the bundle must refuse a Remove token and keep the adapter in its chain.
    bool CanBeRemoved() const override { return mRemovable; }
    int GetNumberOfAdapterParameters() const override { return mParameters; }
    bool PreservesRegularInterval() const override { return true; }
    // Just stores the value and raises nothing, so the changes AdapterLog sees come from the
    // bundle's handling of tokens.
    void SetAdapterParameter1(const QVariant &v) override { mP1 = v; }
    void SetAdapterParameter2(const QVariant &v) override { mP2 = v; }

    ZData::DataAdapterType::Enum mType;
    int mParameters;
    bool mRemovable;
    // Zero prints as "0", which gives the first change of an adapter its text, such as "0>5".
    QVariant mP1 = 0.0, mP2 = 0.0;
    // Shared by all instances, so tests compare it with the count they took at their start and not
    // with zero.
    static inline int sAlive = 0;
};

class AdapterLog : public ZEventHandlerHost {
public:
    explicit AdapterLog(ZData::IDataBundle &bundle) {
        using Changed =
            ZTwoArgDelegate<AdapterLog, AdapterLog, ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &>;
        bundle.InputAdapterChanged.AddDelegate(Changed(this, &AdapterLog::OnChanged));
    }
    QStringList mLog;

private:
    // The value after the arrow comes from the token given, not from the adapter. A removal of an
    // adapter set to 7 thus logs "7>0", the 0 being the parameter of the Remove token.
    void OnChanged(ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &a) {
        mLog << QStringLiteral("adapter %1 %2 %3>%4")
                    .arg(a.GetInputIndex())
                    .arg(int(a.GetAdapterType()))
                    .arg(a.GetTokenBefore().GetParameter1().toString(), a.GetTokenGiven().GetParameter1().toString());
    }
};

class ZDataBundleCoreTest : public StartedRepositoryTest {
protected:
    // The base class has to start the repository first, since the bundle and the column are both
    // created in it or added to it.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mInterface = mRepository->CreateDataBundle2D(&mOwner);
        ASSERT_NE(mInterface, nullptr);
        // mInterface, m2D and mBundle are three views of one bundle; tests use whichever offers
        // the method they need.
        m2D = dynamic_cast<ZData::IDataBundle2D *>(mInterface);
        ASSERT_NE(m2D, nullptr);
        mBundle = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(mInterface));
        mColumn = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                  ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                  false);
        // Metres are the base unit that the unit tests start from, logged as 1280.
        mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, true, false);
        // From here on the repository knows the column by its ID, which is what tokens carry.
        // mColumn is a borrowed pointer: the test that deletes the source for good has to clear
        // it.
        mRepository->_AddDataSource(mColumn);
        ExperimentUID run;
        mColumn->CreateUEDDataSet(run, QStringLiteral("Run 1"));
    }
    // The token names no run and no unit. Connecting with it picks the latest run on a first
    // connection, and the input shows the column's base unit.
    ZDataToken Column() const {
        return ZDataToken(mColumn->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                          Units::None);
    }
    // A selection of the data input 1 shows: the two-dimensional bundle raises events only for
    // selections of its inputs' data.
    std::unique_ptr<ZEventArgs> SelectionTask(quint32 first, quint32 last, BundleSelectionEvent::Enum event) {
        // Input 1's token is read when the task is made, so a test must connect that input before
        // it queues selections.
        const ZSelection selection(ExperimentUID(QUuid("{5e1ec000-0000-4000-8000-000000000001}")),
                                   mBundle->GetDataTokenForInput(1));
        return std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
            Column(), first, last, event, std::make_unique<ZData::ZSelectionEventArgs>(selection, ZSelection()));
    }
    // Calls the handler directly, so one Tick is exactly one elapsed event and no test has to
    // wait. The local timer serves merely as the argument.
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
    // The way from the detail interface back to the bundle interface must lead to the same object
    // the repository returned.
    EXPECT_EQ(&static_cast<IBundleDetail *>(mBundle)->GetBundleInterface(), mInterface);
    ASSERT_NE(mBundle->GetInput(1), nullptr);
    EXPECT_EQ(mBundle->GetInput(1)->GetOwner(), static_cast<IInputOwner *>(mBundle));
    // A new two-dimensional bundle has the inputs 0 and 1, so 2 is the first index without one.
    EXPECT_EQ(mBundle->GetInput(2), nullptr);
}

// Identical selection-hidden tasks queue once; each tick performs one task, in order, and the timer
// stops once the queue is empty.
TEST_F(ZDataBundleCoreTest, TaskQueueDropsDuplicatesAndRunsOnePerTick) {
    mBundle->ConnectInputToData(1, Column());
    ASSERT_TRUE(mBundle->IsInputConnectedToData(1));
    EventLog log(*mInterface);
    // The field queued is the length of the queue after the step, so a dropped task shows as an
    // unchanged number.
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
    // No events are processed inside this loop, so the timer cannot take tasks out and the lengths
    // depend on the queueing alone. Six steps leave five tasks.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.queued);
        mBundle->AddBundleTask(s.kind, SelectionTask(s.first, s.last, s.event));
        EXPECT_EQ(mBundle->GetNumberOfQueuedTasks(), s.queued);
    }
    EXPECT_TRUE(mBundle->IsTaskTimerActive());
    const QStringList expected = {"selection deleted", "selection deleted", "selection deactivated",
                                  "selection added", "selection added"};
    // After tick n the log must hold exactly the first n + 1 entries. One more would mean that two
    // tasks ran in a single tick.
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
    // The task without arguments must be taken without a crash and without an event, so the log
    // keeps its length.
    Tick();
    EXPECT_EQ(log.mLog.size(), expected.size());
}

// A base-unit change of the source is followed at once: within its group the shown unit stays,
// into another group the shown unit follows the base.
TEST_F(ZDataBundleCoreTest, BaseUnitChangesAreFollowed) {
    m2D->ConnectInputToData(1, Column());
    // Input 1 is set to centimetres while the base is metres, and input 0 is connected afterwards
    // with its base shown. This gives the two inputs different answers to the first change below.
    ASSERT_EQ(m2D->SetUnitForInput(1, Units::cm), ZData::DataError::NoError);
    m2D->ConnectInputToData(0, Column());
    EventLog log(*mInterface);
    struct Case {
        Units::Enum base;
        QStringList events;
        Units::Enum shown0, shown1;
    };
    // The cases build on one another: the second starts from the centimetre base the first leaves
    // behind. Where the shown unit follows, its "default" entry comes before the "base" entry of
    // the same input.
    const Case cases[] = {
        // Input 1 (connected first, so told first) showed cm and keeps it; input 0 showed its base
        // (m) and follows it into cm.
        {Units::cm, {"base 1 1280>1281", "default 0 1280>1281", "base 0 1280>1281"}, Units::cm, Units::cm},
        // Another group: both follow.
        {Units::Seconds,
         {"default 1 1281>256", "base 1 1281>256", "default 0 1281>256", "base 0 1281>256"},
         Units::Seconds, Units::Seconds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        log.mLog.clear();
        mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, c.base, false, false);
        // Compared right after the call with no events processed, so the inputs must follow within
        // the call itself.
        EXPECT_EQ(log.mLog, c.events);
        EXPECT_EQ(m2D->GetCurrentUnitForInput(0), c.shown0);
        EXPECT_EQ(m2D->GetCurrentUnitForInput(1), c.shown1);
    }
    // A reversal (the flag) is answered by the newest listener of each input: the source's base
    // comes in, the unit shown before the last change goes out.
    log.mLog.clear();
    mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, false, true);
    // The shown unit goes to centimetres (1281), which was shown before seconds, with -1 reported
    // as the old unit. The base goes from seconds (256) back to metres (1280). Input 1 still
    // answers before input 0.
    EXPECT_EQ(log.mLog, QStringList({"default 1 -1>1281", "base 1 256>1280", "default 0 -1>1281", "base 0 256>1280"}));
    EXPECT_EQ(m2D->GetCurrentUnitForInput(0), Units::cm);
    EXPECT_EQ(m2D->GetCurrentUnitForInput(1), Units::cm);
}

// Input 1 is connected to the index source and must keep its connection when the column goes. The
// log holds a single entry, so the loss is reported as a deleted source and not also as a
// disconnection.
TEST_F(ZDataBundleCoreTest, ADeletedSourceDisconnectsItsInputWithNotice) {
    m2D->ConnectInputToData(0, Column());
    m2D->ConnectInputToData(1, mRepository->GetIndexDataToken());
    EventLog log(*mInterface);
    ASSERT_TRUE(mRepository->RemoveDataSource(mColumn->GetDataSourceID(), true));
    EXPECT_EQ(log.mLog, QStringList({"source deleted 0 recoverable"}));
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(0));
    EXPECT_TRUE(m2D->IsInputConnectedToDataSource(1));
}

// Every per-input operation answers its neutral value for an input at or past the count.
TEST_F(ZDataBundleCoreTest, BadInputIndexesGetNeutralAnswers) {
    // The first value equals the count, the second lies past it, and the third would wrap to 0 if
    // a check added one to it.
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
        // These four calls return nothing to test. If one of them connected the column after all,
        // the reference count after the loop would show it.
        m2D->ConnectInputToData(input, Column());
        m2D->DisconnectInputFromData(input);
        m2D->LockInputDataSetTracking(input);
        m2D->UnlockInputDataSetTracking(input);
        EXPECT_EQ(mBundle->GetInput(input), nullptr);
        EXPECT_TRUE(mBundle->IsInputEmpty(input));
        EXPECT_TRUE(mBundle->IsInputDiscreteData(input));
        EXPECT_FALSE(mBundle->IsInputARunTrackedMeasurement(input));
        EXPECT_EQ(mBundle->GetSensorMeasurementAccess(input), nullptr);
        EXPECT_EQ(mBundle->GetUserEnteredDataMeasurementAccess(input), nullptr);
        EXPECT_EQ(mBundle->GetCalculationMeasurementAccess(input), nullptr);
        EXPECT_EQ(mBundle->GetSingleValueAccess(input), nullptr);
        EXPECT_EQ(mBundle->GetDataMeasurementAccess(input), nullptr);
        EXPECT_EQ(mBundle->GetInputDataInfo(input), nullptr);
        EXPECT_FALSE(mBundle->IsInputUsingDefaultFormatter(input));
        EXPECT_EQ(mBundle->GetCurrentNumberFormatterForInput(input), ZNumberFormatter());
        EXPECT_EQ(mBundle->GetDefaultNumberFormatterForInput(input), ZNumberFormatter());
        EXPECT_EQ(mBundle->GetDateTimeToRelativeTimeConversion(input), 0.0);
        EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(input), 0);
        mBundle->SetLatestDataSetTrackingModeForInput(input, 2);
        ZNumberFormatter fixed;
        fixed.SetFixedPrecision(2);
        mBundle->SetNumberFormatterForInput(input, fixed);
        mBundle->SetDefaultNumberFormatterForInput(input);
        mBundle->ChangeInputMeasurementConnection(input, mColumn->GetDataSourceID());
        mBundle->ChangeInputDataConnection(input, ZData::NullSetID);
        EXPECT_FALSE(mBundle->ProcessAdapterToken(
            input, ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::Smooth, 49, 3.0)));
        ZAdapterToken token;
        EXPECT_FALSE(mBundle->QueryAdapterToken(input, ZData::DataAdapterType::UnitConverter, token));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("BundleInput"));
        mBundle->SaveInputContext(input, element);
        EXPECT_TRUE(element.attributes().isEmpty());
        // The element now names a real source, so a restore that missed the bad index would have
        // something to connect to.
        element.setAttribute(QStringLiteral("BundleMeasID"), mColumn->GetDataSourceID().ToString());
        mBundle->RestoreInputContext(input, element);
        mBundle->RemoveDataInput(input);
        EXPECT_EQ(mBundle->GetNumberOfInputs(), 2u);
    }
    // The count is still zero after three rounds of connecting, changing and restoring with bad
    // indexes.
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 0);
}

// Inputs are appended for tokens and removed by index; later inputs move down one place.
TEST_F(ZDataBundleCoreTest, InputsAreAddedForTokensAndRemovedByIndex) {
    EventLog log(*mInterface);
    // A fresh ID that no source in the repository has, unlike the empty token used further down.
    const ZDataToken unknown(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::NullSetID,
                             ZData::DataSourceType::UserEnteredData, Units::None);
    // A token with an unknown source is refused with 0xFFFFFFFF and adds no input.
    EXPECT_EQ(mBundle->AddDataInput(unknown), 0xFFFFFFFFu);
    EXPECT_EQ(mBundle->GetNumberOfInputs(), 2u);

    const ZDataToken inCm(mColumn->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                          Units::cm);
    ASSERT_EQ(mBundle->AddDataInput(inCm), 2u);
    EXPECT_TRUE(mBundle->IsInputConnectedToData(2)); // its latest run, on a first connection
    EXPECT_EQ(mBundle->GetCurrentUnitForInput(2), Units::cm);
    EXPECT_EQ(mBundle->GetInput(2)->GetOwner(), static_cast<IInputOwner *>(mBundle));
    // An empty token is no error: it appends an input that is connected to nothing.
    ASSERT_EQ(mBundle->AddDataInput(ZDataToken()), 3u);
    EXPECT_FALSE(mBundle->IsInputConnectedToDataSource(3));
    ASSERT_EQ(mBundle->AddDataInput(Column()), 4u);
    // Inputs 2 and 4 use the column and input 3 uses nothing, hence two references. Removing input
    // 2 later must bring the count down to one.
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 2);

    // Kept to show that the input itself moves: after the removal the same object must be found at
    // index 3 and must report 3 as its own index.
    ZDataInput *last = mBundle->GetInput(4);
    log.mLog.clear();
    mBundle->RemoveDataInput(2);
    // Nothing was aligned (inputs 0 and 1 have no data), so the reset reports no rows.
    EXPECT_EQ(log.mLog, QStringList({"no source 2"}));
    EXPECT_EQ(mBundle->GetNumberOfInputs(), 4u);
    EXPECT_EQ(mBundle->GetInput(3), last);
    EXPECT_EQ(last->GetInputIndex(), 3);
    EXPECT_EQ(mBundle->GetInput(2)->GetInputIndex(), 2);
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 1);

    log.mLog.clear();
    // Index 4 was valid until the removal and now equals the count, so it must be ignored.
    mBundle->RemoveDataInput(4); // past the end: nothing
    EXPECT_TRUE(log.mLog.isEmpty());
    EXPECT_EQ(mBundle->GetNumberOfInputs(), 4u);
}

// Adapter tokens add, change and remove one adapter per type; every refusal leaves the chain and
// the events alone.
TEST_F(ZDataBundleCoreTest, AdapterTokensChangeOneAdapterPerType) {
    m2D->ConnectInputToData(0, Column());
    AdapterLog log(*mInterface);
    using Action = ZData::AdapterTokenAction::Enum;
    constexpr auto Smooth = ZData::DataAdapterType::Smooth;
    constexpr auto Offset = ZData::DataAdapterType::Offset;
    const int alive = TunableAdapter::sAlive;
    // The smoothing adapter may be removed and the offset adapter may not, which gives the Remove
    // cases below one of each kind.
    mBundle->AddAdapter(0, new TunableAdapter(Smooth, 1, true));
    auto *offset = new TunableAdapter(Offset, 2, false);
    mBundle->AddAdapter(0, offset);
    mBundle->AddAdapter(7, new TunableAdapter(Offset, 2, false)); // no such input: deleted
    // Two adapters remain out of three. The bundle takes over an adapter passed to AddAdapter even
    // when the input does not exist, so the caller must not delete it.
    EXPECT_EQ(TunableAdapter::sAlive, alive + 2);

    struct Case {
        unsigned input;
        Action action;
        ZData::DataAdapterType::Enum type;
        double p1;
        bool done;
        QString event;
    };
    // The order matters because the adapters carry their state from case to case: smoothing goes
    // from 0 to 5 to 7, is left alone by the refusals, and reports 7 when it is removed last.
    const Case cases[] = {
        {0, ZData::AdapterTokenAction::Change, Smooth, 5, true, "adapter 0 1010 0>5"},
        {0, ZData::AdapterTokenAction::AddOrChange, Smooth, 7, true, "adapter 0 1010 5>7"},
        {0, ZData::AdapterTokenAction::Add, Smooth, 9, false, ""},          // one per type
        {0, ZData::AdapterTokenAction::Change, Offset, 2, true, "adapter 0 1007 0>2"},
        {0, ZData::AdapterTokenAction::Remove, Offset, 0, false, ""},       // may not be removed
        {0, ZData::AdapterTokenAction::Change, ZData::DataAdapterType::QuickCalc, 1, false, ""}, // none
        {0, ZData::AdapterTokenAction::Remove, ZData::DataAdapterType::QuickCalc, 0, false, ""},
        {0, ZData::AdapterTokenAction::None, Smooth, 3, false, ""},
        {0, Action(9), Smooth, 3, false, ""},
        {1, ZData::AdapterTokenAction::Change, Smooth, 3, false, ""},       // input 1 has none
        {2, ZData::AdapterTokenAction::AddOrChange, Smooth, 3, false, ""},  // no such input
        {0, ZData::AdapterTokenAction::Remove, Smooth, 0, true, "adapter 0 1010 7>0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event.isEmpty() ? QString::number(int(c.action)).toStdString() : c.event.toStdString());
        log.mLog.clear();
        // A refused token must return false and also leave the log empty, so the two checks belong
        // together.
        EXPECT_EQ(mBundle->ProcessAdapterToken(c.input, ZAdapterToken(c.action, c.type, 40, c.p1)), c.done);
        EXPECT_EQ(log.mLog, c.event.isEmpty() ? QStringList() : QStringList(c.event));
    }
    EXPECT_EQ(TunableAdapter::sAlive, alive + 1); // the smoothing adapter was deleted

    // The token is filled with a type and a value beforehand, so the failed query has to clear it
    // and cannot pass by leaving it untouched.
    ZAdapterToken token(ZData::AdapterTokenAction::Add, Smooth, 1, 4.0);
    EXPECT_FALSE(mBundle->QueryAdapterToken(0, Smooth, token));
    EXPECT_EQ(token.GetAdapterType(), ZData::DataAdapterType::None);
    EXPECT_FALSE(token.GetParameter1().isValid());
    EXPECT_FALSE(mBundle->QueryAdapterToken(5, Offset, token));
    ASSERT_TRUE(mBundle->QueryAdapterToken(0, Offset, token));
    EXPECT_EQ(token.GetAdapterType(), Offset);
    // The 2 was set by the Change case for the offset adapter and has survived the refused
    // removal.
    EXPECT_EQ(token.GetParameter1().toDouble(), 2.0);
    // Types the bundle creates no adapter for from a token add nothing.
    EXPECT_FALSE(mBundle->ProcessAdapterToken(
        0, ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::Frame, 49, 3.0)));
    EXPECT_FALSE(mBundle->QueryAdapterToken(0, ZData::DataAdapterType::Frame, token));
    offset->mRemovable = true; // so the input deletes it with its chain
}

// An input's element as Python's XML reader sees it: the attributes, the formatter and the chain
// from the input upstream with the unit converter at its rank and without the data end.
TEST_F(ZDataBundleCoreTest, SavedInputReadsBackInPython) {
    // Asking for centimetres on a metre column is what puts a unit converter into the chain to be
    // saved.
    ZDataToken inCm(mColumn->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData, Units::cm);
    m2D->ConnectInputToData(0, inCm);
    ASSERT_TRUE(m2D->IsInputConnectedToData(0));
    auto *smooth = new TunableAdapter(ZData::DataAdapterType::Smooth, 1, true);
    mBundle->AddAdapter(0, smooth);
    // Added after the smoothing adapter but given the higher rank. The output lists the ranks 60,
    // 50 and 40, so the position follows the rank and not the order of adding.
    auto *high = new TunableAdapter(ZData::DataAdapterType::Offset, 1, true);
    high->SetRank(60);
    mBundle->AddAdapter(0, high);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("BundleInput"));
    document.appendChild(element);
    mBundle->SaveInput(mBundle->GetInput(0), element);

    // Attributes an adapter does not have print as None, so the two tunable adapters show None for
    // both converter units.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
a = e.attrib
print(a['BundleIndex'], a['BundleMeasID'], a['BundleDataSetID'], a['InputDataSetTrackingMode'],
      a['InputUsingDefaultNumberFormat'], 'InputTrackLatestDataSet' in a)
print(len(e.findall('InputNumberFormatter')))
for d in e.findall('DataAdapter'):
    print(d.get('DataAdapterType'), d.get('DataAdapterRank'), d.get('ConverterBaseUnit'), d.get('ConverterConverterUnit'))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {document.toString()}));
    // The first line reads input 0, its source, its run, tracking mode 3, default format in use,
    // and no InputTrackLatestDataSet attribute. The 1 below it counts the formatter element, which
    // is written even though the default is in use. The converter at rank 50 goes from 1280 to
    // 1281.
    const QString expected = QStringLiteral("0 %1 %2 3 TRUE False\n1\n1007 60 None None\n1003 50 1280 1281\n1010 40 None None\n")
                                 .arg(mColumn->GetDataSourceID().ToString(), mBundle->GetInput(0)->GetDataSetID().ToString());
    EXPECT_EQ(QString::fromUtf8(out), expected);
}

// Elements Python writes, bad ones included, open as far as they can and never worse.
TEST_F(ZDataBundleCoreTest, OpensInputsPythonWrites) {
    const QString column = mColumn->GetDataSourceID().ToString();
    ExperimentUID run;
    // Creates a second run and receives its ID, so the elements can ask for a particular run of
    // the column.
    mColumn->CreateUEDDataSet(run, QStringLiteral("Run 2"));
    const QString unknown = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID().ToString();
    // The last five fields are the state expected after opening: source connected, run 2
    // connected, tracking mode, shown unit and use of the default format.
    struct Case {
        QString attributes; // Python keyword arguments of the element
        QString adapters;   // (type, unit) pairs of "DataAdapter" children
        bool source;
        bool set;
        int mode;
        Units::Enum unit;
        bool defaultFormat;
    };
    const QString good = QStringLiteral("BundleMeasID='%1', BundleDataSetID='%2'").arg(column, run.ToString());
    // Tracking mode 3 is the result when the attribute is missing, out of range ('7') or no number
    // ('x'); InputTrackLatestDataSet also forces it when it is 'TRUE' but not when it is 'maybe'.
    // A bad run ID still leaves the source connected. For converters the first one counts, so 1281
    // wins over 1282, and a unit of another group (256) is ignored, leaving metres.
    const Case cases[] = {
        {good + ", InputDataSetTrackingMode='0'", "", true, true, 0, Units::m, true},
        {good + ", InputDataSetTrackingMode='0', InputTrackLatestDataSet='TRUE'", "", true, true, 3, Units::m, true},
        {good + ", InputDataSetTrackingMode='0', InputTrackLatestDataSet='maybe'", "", true, true, 0, Units::m, true},
        {good + ", InputDataSetTrackingMode='7'", "", true, true, 3, Units::m, true},
        {good + ", InputDataSetTrackingMode='x'", "", true, true, 3, Units::m, true},
        {"BundleMeasID='not a uuid', BundleDataSetID='" + run.ToString() + "'", "", false, false, 3, Units::None, true},
        {"BundleMeasID='" + unknown + "'", "", false, false, 3, Units::None, true},
        {"BundleMeasID='" + column + "', BundleDataSetID='run 2'", "", true, false, 3, Units::m, true},
        {good, "(1003, 1281)", true, true, 3, Units::cm, true},
        {good, "(1003, 1281), (1003, 1282)", true, true, 3, Units::cm, true}, // one per type
        {good, "(1003, 256)", true, true, 3, Units::m, true},                 // another group
        {good, "(1000, 0), (1001, 0), (77, 0)", true, true, 3, Units::m, true},
        {good + ", InputUsingDefaultNumberFormat='FALSE'", "", true, true, 3, Units::m, true}, // no formatter
    };
    // eval turns the two texts of a case into keyword arguments and a list of pairs, and each pair
    // becomes one DataAdapter child. With encoding='unicode' the result is written as text without
    // an XML declaration.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
e = ET.Element('BundleInput', **eval('dict(' + sys.argv[1] + ')'))
for t, u in eval('[' + sys.argv[2] + ']'):
    ET.SubElement(e, 'DataAdapter', DataAdapterType=str(t), DataAdapterRank='50', ConverterBaseUnit='1280',
                  ConverterConverterUnit=str(u))
sys.stdout.write(ET.tostring(e, encoding='unicode'))
)");
    for (const Case &c : cases) {
        SCOPED_TRACE((c.attributes + " | " + c.adapters).toStdString());
        // All cases reuse input 1. Without disconnecting it and unlocking its tracking, the source
        // or mode 0 left by one case could be taken for the result of the next.
        m2D->DisconnectInputFromData(1);
        mBundle->UnlockInputDataSetTracking(1);
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {c.attributes, c.adapters}));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(out));
        // The return is not looked at: what counts is the state of the input, which must be sound
        // even for elements that cannot be followed.
        mBundle->OpenInput(mBundle->GetInput(1), document.documentElement());
        const ZDataInput *input = mBundle->GetInput(1);
        EXPECT_EQ(m2D->IsInputConnectedToDataSource(1), c.source);
        EXPECT_EQ(input->GetDataSetID() == run, c.set);
        EXPECT_EQ(input->GetDataSetTrackingMode(), c.mode);
        EXPECT_EQ(m2D->GetCurrentUnitForInput(1), c.unit);
        EXPECT_EQ(input->UsesDefaultNumberFormat(), c.defaultFormat);
    }
}

// Saving and opening an input gives the same connection, tracking, formatter and unit.
TEST_F(ZDataBundleCoreTest, SavedInputOpensTheSame) {
    // The unit, the tracking mode and the formatter are all set away from their defaults, so a
    // setting lost on the way would show as metres, mode 3 or the default format.
    ZDataToken inCm(mColumn->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData, Units::cm);
    m2D->ConnectInputToData(0, inCm);
    mBundle->LockInputDataSetTracking(0);
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(5);
    mBundle->GetInput(0)->SetNumberFormatter(formatter);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("BundleInput"));
    mBundle->SaveInput(mBundle->GetInput(0), element);
    // The element was saved from input 0 but is opened into input 1. The input passed in decides
    // where the settings go, not the index stored in the element.
    mBundle->OpenInput(mBundle->GetInput(1), element);
    const ZDataInput &opened = *mBundle->GetInput(1);
    EXPECT_EQ(opened.GetDataToken(), mBundle->GetInput(0)->GetDataToken());
    EXPECT_EQ(opened.GetDataSetTrackingMode(), 0);
    EXPECT_FALSE(opened.UsesDefaultNumberFormat());
    EXPECT_EQ(opened.GetNumberFormatter().GetFixedPrecision(), 5);
    EXPECT_EQ(m2D->GetCurrentUnitForInput(1), Units::cm);
}

// A source deleted for good leaves its inputs unconnected before it goes.
TEST_F(ZDataBundleCoreTest, ASourceDeletedForGoodLeavesItsInputFirst) {
    m2D->ConnectInputToData(0, Column());
    ASSERT_TRUE(m2D->IsInputConnectedToData(0));
    EventLog log(*mInterface);
    // With false the deletion is for good, so the column object must not be used after this call
    // and mColumn is cleared next.
    ASSERT_TRUE(mRepository->RemoveDataSource(mColumn->GetDataSourceID(), false));
    mColumn = nullptr;
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(0));
    // The entry has no "recoverable" at its end, unlike the one for a source that can be brought
    // back.
    EXPECT_EQ(log.mLog, QStringList({"source deleted 0"}));
    // Disconnecting an input that has already lost its source must do no harm, and the input must
    // then accept a new source.
    m2D->DisconnectInputFromData(0);
    m2D->ConnectInputToData(0, mRepository->GetIndexDataToken());
    EXPECT_TRUE(m2D->IsInputConnectedToDataSource(0));
}
