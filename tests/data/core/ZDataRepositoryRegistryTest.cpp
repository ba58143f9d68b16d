/*
 * Checks the repository's register of data sources: adding, removing, recovering and replacing
 * them, finding them by name or ID, and deciding when a name needs its channel shown. Most tests
 * add fake sources under small fixed IDs and then read the repository's answers, the flags it set
 * on the sources, or a text log of its events. Removal runs in two grades that many tests rely on:
 * an undoable one, which keeps the source among the deleted ones, and one for good, which destroys
 * it. Later tests use real measurements where data sets, data control or the masters' associations
 * matter.
 */
#include "data/core/ZDataRepository.h"

#include "FakeDataSource.h"
#include "RepositoryTestSupport.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/strings/QStringHelper.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/IClockTimerMeasurement.h"
#include "data/measurements/IConfigurableMeasurement.h"
#include "data/measurements/IDataControl.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZVideoDataSource.h"

namespace {

namespace Type = ZData::DataSourceType;
// The kind of relationship under which the related source is removed and recovered along with the
// source that lists it.
constexpr auto Dependent = ZDataRelationshipType::Enum(2);

// Only the first of the eleven parts varies, so equal numbers give equal IDs and different numbers
// give different ones. Tests can therefore name a source again without keeping its ID.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
}

// Every event of the repository's source list, as text.
class SourceEvents : public ZEventHandlerHost {
public:
    // Logging starts at construction. Tests create this object after their set-up sources when
    // those additions should stay out of the log, and before them when the additions are what is
    // tested.
    explicit SourceEvents(ZData::IRepository &repository) {
        repository.DataSourceAddedEvent.AddDelegate(
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceEventArgs &>(
                this, &SourceEvents::OnAdded));
        repository.DataSourceDeletedEvent.AddDelegate(
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>(
                this, &SourceEvents::OnDeleted));
        repository.DataSourceUndeletedEvent.AddDelegate(
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &>(
                this, &SourceEvents::OnUndeleted));
        repository.DataSourceReplacedEvent.AddDelegate(
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &>(
                this, &SourceEvents::OnReplaced));
    }
    QStringList mLog;

private:
    // A null source is logged as "?", so an event that carries no source shows up as a failed
    // comparison and not as a crash.
    static QString Name(ZData::IDataSource *source) { return source ? source->GetLongName() : QStringLiteral("?"); }
    void OnAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &args) { mLog << "added " + Name(args.GetDataSource()); }
    void OnDeleted(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
        // The two words keep the grades of removal apart in the log: "deleted" can still be
        // undone, "gone" is for good.
        mLog << (args.IsRecoverable() ? "deleted " : "gone ") + Name(args.GetDataSource());
    }
    void OnUndeleted(ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &args) {
        mLog << "undeleted " + Name(args.GetDataSource());
    }
    void OnReplaced(ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &args) {
        // Each comparison is written as 1 or 0, and the expected IDs are fixed to 1 and 2.
        // "replaced 11" means both were right; "replaced 10" would mean the right old ID with a
        // wrong new one.
        mLog << "replaced " + QString::number(args.GetOldID() == Id(1)) + QString::number(args.GetNewID() == Id(2));
    }
};

class ZDataRepositoryRegistryTest : public StartedRepositoryTest {
protected:
    // The name is set before the source is added, so the added event already carries it. The
    // repository owns the source from then on; the returned pointer is only for the test's use and
    // is dead once the source has been removed for good. The ID must not be one that is already
    // live, or the new source is refused and deleted.
    FakeDataSource *Add(uint n, Type::Enum type, const QString &name, bool userDefined = false) {
        auto *source = new FakeDataSource(Id(n), type, userDefined, &mDestroyed);
        source->SetLongName(name);
        EXPECT_FALSE(mRepository->_AddDataSource(source).GetDataSourceID().IsNull());
        return source;
    }
    // Shared by all fakes of a test through the pointer they are given; it tells how many of them
    // have been destroyed.
    int mDestroyed = 0;
};

} // namespace

TEST_F(ZDataRepositoryRegistryTest, AddingOwnsTheSourceAndRefusesASecondLiveOne) {
    SourceEvents events(*mRepository);
    FakeDataSource *first = Add(1, Type::Calculation, "Speed");
    // A plain source keeps no data sets: the independent masters have nothing of it to follow.
    EXPECT_FALSE(mRepository->GetTimeMeasurement()->HasAssociation(first->GetDataToken()));
    EXPECT_FALSE(mRepository->GetIndexMeasurement()->HasAssociation(first->GetDataToken()));

    // The same id again: refused and deleted, not leaked.
    auto *second = new FakeDataSource(Id(1), Type::Calculation, false, &mDestroyed);
    // The call gives no result to check here, so the refusal is read from its effects: one
    // destroyed object, the first source still found under the ID, and no second added event.
    mRepository->AddDataSource(second->GetDataSourceInterface());
    EXPECT_EQ(mDestroyed, 1);
    EXPECT_EQ(mRepository->GetDataSource(Id(1)), first->GetDataSourceInterface());
    EXPECT_EQ(events.mLog, QStringList{"added Speed"});
    // The five masters made at start plus the first source; the refused one must not be counted.
    EXPECT_EQ(mRepository->GetDataSources().size(), 6);
}

TEST_F(ZDataRepositoryRegistryTest, OnlyUserSourcesAreRemovable) {
    struct Case {
        Type::Enum type;
        bool userDefined;
        bool removable;
    };
    // Experimental constants appear twice because for them the user-defined flag decides: false
    // stays, true can go. The other user kinds, such as calculations and snapshots, are removable
    // even with the flag unset.
    const Case cases[] = {
        {Type::SensorMeasurement, false, false}, {Type::Time, false, false},
        {Type::ExperimentalConstant, false, false}, {Type::ExperimentalConstant, true, true},
        {Type::ImmediateCalculation, false, true}, {Type::VideoDataSource, false, true},
        {Type::UserEnteredData, false, true},      {Type::ClockTimer, false, false},
        {Type::Calculation, false, true},          {Type::Snapshot, false, true},
        {Type::Frequency, false, false},
    };
    // Sources that refuse removal stay live until the end of the test, so each case needs an ID of
    // its own: the eleven cases use 10 to 20.
    uint n = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Add(n, c.type, "x", c.userDefined);
        EXPECT_EQ(mRepository->RemoveDataSource(Id(n), true), c.removable);
        // Reads as "not found exactly when removable": a removed source leaves the live list, and
        // a refused removal must leave it untouched.
        EXPECT_EQ(mRepository->GetDataSource(Id(n)) == nullptr, c.removable);
        ++n;
    }
    // The masters are protected from removal for good as well, not just from the undoable kind
    // tried above.
    EXPECT_FALSE(mRepository->RemoveDataSource(ZData::MasterIndexSourceID, false));
}

TEST_F(ZDataRepositoryRegistryTest, DependentSourcesAreRemovedAndRecoveredWithTheirSource) {
    FakeDataSource *calculation = Add(1, Type::Calculation, "Energy");
    Add(2, Type::Calculation, "Energy fit");
    // The link runs from source 1 to source 2, so removing "Energy" takes "Energy fit" with it.
    // Nothing is recorded on source 2 by this test.
    calculation->AddDataSourceRelationship(Dependent, ZRelatedDataSourceType::Enum(0), Id(2));
    SourceEvents events(*mRepository);

    // True asks for the undoable kind, which is why the dependent source can be found among the
    // deleted ones afterwards.
    EXPECT_TRUE(mRepository->RemoveDataSource(Id(1), true));
    EXPECT_EQ(mRepository->GetDataSource(Id(2)), nullptr);
    EXPECT_NE(mRepository->GetDeletedDataSource(Id(2)), nullptr);
    EXPECT_FALSE(mRepository->RemoveDataSource(Id(1), true)); // not live any more
    EXPECT_TRUE(mRepository->RecoverDataSource(Id(1)));
    EXPECT_NE(mRepository->GetDataSource(Id(2)), nullptr);
    // The named source comes first and its dependent follows, in removal and in recovery alike.
    // The refused second removal adds no entry.
    EXPECT_EQ(events.mLog, (QStringList{"deleted Energy", "deleted Energy fit", "undeleted Energy",
                                        "undeleted Energy fit"}));

    // For good: listeners hear it before the objects go.
    events.mLog.clear();
    EXPECT_TRUE(mRepository->RemoveDataSource(Id(1), false));
    EXPECT_EQ(events.mLog, (QStringList{"gone Energy", "gone Energy fit"}));
    // Both fakes are destroyed by the time the call returns, so no pointer to them may be used
    // from here on.
    EXPECT_EQ(mDestroyed, 2);
    EXPECT_FALSE(mRepository->RecoverDataSource(Id(1)));
}

TEST_F(ZDataRepositoryRegistryTest, NamesCountsAndReferences) {
    FakeDataSource *constant = Add(1, Type::ExperimentalConstant, "Gravity", true);
    constant->SetShortName("g");
    constant->SetSymbolName("G");
    FakeDataSource *hidden = Add(2, Type::ExperimentalConstant, "Hidden", true);
    // Hidden sources are left out of the count: two constants are added below this type, but the
    // expected number is 1.
    hidden->SetVisible(false);
    Add(3, Type::SensorMeasurement, "Temperature");

    EXPECT_EQ(mRepository->GetNumDataSources(Type::ExperimentalConstant), 1);
    EXPECT_EQ(mRepository->FindDataSource("g", ZData::NamingConventionID::ShortName), constant->GetDataSourceInterface());
    EXPECT_EQ(mRepository->FindDataSource("G", ZData::NamingConventionID::SymbolName), constant->GetDataSourceInterface());
    EXPECT_EQ(mRepository->FindDataSource("Gravity", ZData::NamingConventionID::LongName),
              constant->GetDataSourceInterface());
    // The search is case sensitive: "gravity" does not find "Gravity".
    EXPECT_EQ(mRepository->FindDataSource("gravity", ZData::NamingConventionID::LongName), nullptr);
    // The convention set on the source decides which of its three names is given back, here "g"
    // instead of "Gravity".
    constant->SetNamingConvention(ZData::NamingConventionID::ShortName);
    EXPECT_EQ(mRepository->GetNamingConventionName(constant->GetDataSourceInterface()), "g");

    struct Case {
        QString name;
        ZData::NamingConventionID::Enum convention;
        bool duplicate;
    };
    // An empty name is never a duplicate. The same text can be taken under one convention and free
    // under another, as the two "Gravity" rows show. "Temperature" counts under SymbolName
    // although the test gave the sensor only a long name.
    const Case cases[] = {
        {"", ZData::NamingConventionID::LongName, false},
        {"Gravity", ZData::NamingConventionID::LongName, true},
        {"Gravity", ZData::NamingConventionID::SymbolName, false}, // constants do not count here
        {"Temperature", ZData::NamingConventionID::SymbolName, true},
        {"Mass", ZData::NamingConventionID::ShortName, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(mRepository->CheckDuplicateMeasurementName(c.name, c.convention), c.duplicate);
    }
    // Sensor measurements may share a long name: they show their channel ids.
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("Temperature", ZData::NamingConventionID::LongName,
                                                            false, true));
    // Differs from the call above only in the third argument: with false the shared long name is
    // let through, with true it is reported.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("Temperature", ZData::NamingConventionID::LongName,
                                                           true, true));

    // Taking and dropping a reference must balance: the count goes to 1 and back to 0.
    mRepository->AddMeasurementReference(constant->GetDataToken());
    EXPECT_EQ(constant->GetMeasurementReferenceCount(), 1);
    mRepository->RemoveMeasurementReference(constant->GetDataToken());
    EXPECT_EQ(constant->GetMeasurementReferenceCount(), 0);
    mRepository->SetAutoReferenceSensorMeasurements(true);
    // Switching on what is already on must not add a second reference. Otherwise the count would
    // be 2 here, and switching off would leave one behind.
    mRepository->SetAutoReferenceSensorMeasurements(true);
    EXPECT_EQ(mRepository->FindDataSource(Id(3))->GetMeasurementReferenceCount(), 1);
    mRepository->SetAutoReferenceSensorMeasurements(false);
    EXPECT_EQ(mRepository->FindDataSource(Id(3))->GetMeasurementReferenceCount(), 0);
}

// With its channel shown, a sensor measurement's name is tested as it shows it; before the
// language's formats exist the channel is joined plainly rather than lost.
TEST_F(ZDataRepositoryRegistryTest, DuplicateNameWithIdTestsTheShownName) {
    // The format is a static member shared by the whole program, so it is saved here and put back
    // at the end; other tests would otherwise run with it empty.
    const QString savedFormat = QStringHelper::mMeasNameWithChannelFormat;
    QStringHelper::mMeasNameWithChannelFormat.clear();
    FakeDataSource *sensor = Add(1, Type::SensorMeasurement, "Temperature");
    sensor->SetDataSourceNameQualifier("CH1");
    sensor->SetShowDataSourceNameQualifier(true);
    // With the format empty, the sensor's "Temperature" and its "CH1" are joined with a space. The
    // result equals this calculation's name, and that is the collision looked for.
    Add(2, Type::Calculation, "Temperature CH1");
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementNameWithID("Temperature", ZData::NamingConventionID::LongName, Id(1)));
    // Becomes "Pressure CH1" for the same sensor, a name that no source carries.
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementNameWithID("Pressure", ZData::NamingConventionID::LongName, Id(1)));
    // No source has ID 9, so there is no channel to append; the text is tested as given and
    // matches the calculation.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementNameWithID("Temperature CH1", ZData::NamingConventionID::LongName,
                                                                 Id(9)));
    QStringHelper::mMeasNameWithChannelFormat = savedFormat;
}

TEST_F(ZDataRepositoryRegistryTest, ChannelIdsShowWhereNamesCollide) {
    FakeDataSource *left = Add(1, Type::SensorMeasurement, "Temperature");
    FakeDataSource *right = Add(2, Type::SensorMeasurement, "Temperature");
    for (FakeDataSource *sensor : {left, right}) {
        // The same generic type and symbol on both sensors make their symbols collide as well as
        // their long names, so both kinds of qualifier have a reason to show.
        sensor->SetGenericType(ZData::GenericMeasurementType::Enum(40));
        sensor->SetSymbolName("T");
    }
    left->SetDataSourceNameQualifier("CH1");
    right->SetDataSourceNameQualifier("CH2");
    mRepository->DetermineWhichMeasurementsNeedToShowChannelID();
    mRepository->DetermineWhichMeasurementsNeedToShowSymbolChannelIDs();
    EXPECT_TRUE(left->GetShowDataSourceNameQualifier());
    EXPECT_TRUE(right->GetShowSymbolQualifierName());

    // One sensor measurement alone shows its channel only while another kind of source has its name.
    mRepository->RemoveDataSourceFromList(Id(2), false);
    // The flags are worked out by explicit calls here and after the next addition. Further down,
    // RemoveDataSource, RecoverDataSource and a change of name bring them up to date without one.
    mRepository->DetermineWhichMeasurementsNeedToShowChannelID();
    mRepository->DetermineWhichMeasurementsNeedToShowSymbolChannelIDs();
    EXPECT_FALSE(left->GetShowDataSourceNameQualifier());
    EXPECT_FALSE(left->GetShowSymbolQualifierName());
    FakeDataSource *calculation = Add(3, Type::Calculation, "Temperature");
    mRepository->DetermineWhichMeasurementsNeedToShowChannelID();
    EXPECT_TRUE(left->GetShowDataSourceNameQualifier());
    EXPECT_TRUE(mRepository->RemoveDataSource(Id(3), true));
    // The undoable removal is enough to free the name, so a source among the deleted ones does not
    // count as a collision. Recovery brings the collision back.
    EXPECT_FALSE(left->GetShowDataSourceNameQualifier());
    EXPECT_TRUE(mRepository->RecoverDataSource(Id(3)));
    EXPECT_TRUE(left->GetShowDataSourceNameQualifier());
    calculation->SetLongName("Heat"); // the source tells the repository of its new name
    EXPECT_FALSE(left->GetShowDataSourceNameQualifier());
}

TEST_F(ZDataRepositoryRegistryTest, ReplacingHandsOverNamesAndSettings) {
    FakeDataSource *old = Add(1, Type::Calculation, "Speed");
    old->SetShortName("v");
    old->SetShowUnits(false);
    FakeDataSource *replacement = Add(2, Type::Calculation, "New");
    // Created after both sources, so the replacement is the only thing in the log.
    SourceEvents events(*mRepository);
    mRepository->ReplaceDataSource(Id(1), Id(2), true);
    // The replacement's own name "New" gives way to the old source's names, and the setting to
    // hide units comes along.
    EXPECT_EQ(replacement->GetLongName(), "Speed");
    EXPECT_EQ(replacement->GetShortName(), "v");
    EXPECT_FALSE(replacement->GetShowUnits());
    // The link is kept on both sides, so either source leads to the other: 2 names 1 as replaced,
    // and 1 names 2 as its replacement.
    EXPECT_EQ(replacement->GetReplacedDataSourceID(), Id(1));
    EXPECT_EQ(old->GetReplacementDataSourceID(), Id(2));
    EXPECT_EQ(events.mLog, QStringList{"replaced 11"});
    mRepository->ReplaceDataSource(Id(1), Id(9), true); // no such source: nothing
    EXPECT_EQ(events.mLog.size(), 1);
}

// What the repository makes itself: video sources (made, then added without an association),
// user clock timers numbered for the program's life, and the data groups a source holds.
TEST_F(ZDataRepositoryRegistryTest, MadeByTheRepository) {
    SourceEvents events(*mRepository);
    ZData::IVideoDataSource *camera = mRepository->CreateVideoDataSource("Camera");
    ASSERT_NE(camera, nullptr);
    // Read before the source is added, to show that making a video source does not register it:
    // the look-up on the next line must find nothing.
    const ExperimentUID cameraID = camera->GetDataSourceID();
    EXPECT_EQ(mRepository->GetDataSource(cameraID), nullptr);
    // The name passed here is the one that counts: the source was made as "Camera", but the added
    // event reports "Lab camera".
    EXPECT_FALSE(mRepository->AddVideoDataSource("Lab camera", dynamic_cast<ZVideoDataSource *>(camera))
                     .GetDataSourceID()
                     .IsNull());
    EXPECT_EQ(mRepository->GetVideoDataSource(cameraID), camera);
    EXPECT_EQ(mRepository->GetSensorMeasurement(cameraID), nullptr) << "typed look-ups check the type";
    EXPECT_EQ(mRepository->GetVideoAnalysisMeasurement(cameraID), nullptr);
    EXPECT_FALSE(mRepository->GetTimeMeasurement()->HasAssociation(camera->GetDataToken()));

    ZData::IClockTimerMeasurement *first = mRepository->AddUserClockTimer(true, false);
    ZData::IClockTimerMeasurement *second = mRepository->AddUserClockTimer(false, true);
    ASSERT_TRUE(first && second);
    const QString format = mRepository->GetUserClockTimeNameFormat();
    // The numbers run on for the life of the process, so the first one depends on which tests ran
    // before. The loop accepts any start from 1 to 99 as long as the second timer follows
    // directly, for example 3 and then 4.
    bool numbered = false;
    for (int n = 1; n < 100 && !numbered; ++n)
        numbered = first->GetLongName() == format.arg(n) && second->GetLongName() == format.arg(n + 1);
    EXPECT_TRUE(numbered) << first->GetLongName().toStdString() << " " << second->GetLongName().toStdString();
    EXPECT_EQ(events.mLog, (QStringList{"added Lab camera", "added " + first->GetLongName(),
                                         "added " + second->GetLongName()}));

    using Groups = QList<ZData::DataParameter::DataGroup::Enum>;
    const auto group = [](int n) { return ZData::DataParameter::DataGroup::Enum(n); };
    // Made with data group 2 but without any data set, so at first that group is all the table can
    // report.
    ZData::IConfigurableMeasurement *table = mRepository->AddConfigurableMeasurement(
        "Table", ZData::GenericMeasurementType::Enum(0), group(2), ZData::BufferStorageType::Numbers,
        ZData::DataType::Number, ZData::IndependentVariableType::Enum(2), ZData::IndependentVariableType::Enum(2),
        false, false, ZData::RunTrackingMode::Enum(0), true);
    ASSERT_NE(table, nullptr);
    const ZDataToken constant = mRepository->AddExperimentalConstant("g", ZDataValue(9.81), true);
    Add(40, Type::Calculation, "Plain");
    // Starts with a leftover entry on purpose: each call must replace the contents of the list.
    // The rows that expect an empty list, including the one for an unknown ID, would fail if 9 or
    // an earlier result stayed in it.
    Groups groups{group(9)};
    struct Case {
        const char *what;
        ExperimentUID id;
        Groups expected;
    };
    const Case before[] = {{"no sets: its own group", table->GetDataSourceID(), {group(2)}},
                           {"a constant", constant.GetDataSourceID(), {group(5)}},
                           {"no group", Id(40), {}},
                           {"no source", Id(41), {}}};
    for (const Case &c : before) {
        SCOPED_TRACE(c.what);
        mRepository->GetListOfDataGroupsForDataSource(c.id, groups);
        EXPECT_EQ(groups, c.expected);
    }
    // Sets are added through the concrete measurement behind the interface.
    ZDataMeasurement *actual = mRepository->GetActualDataMeasurement(table->GetDataSourceID());
    // Out of order and with a repeat, so that sorting and merging both show: 3, 1, 3 must come
    // back as 1, 3. The table's own group 2 disappears from the answer once sets exist. Calling
    // release() ends the smart pointer's ownership, which leaves the raw storages to the
    // measurement.
    for (int n : {3, 1, 3})
        actual->AddSpecialDataSet(
            group(n), 1, ExperimentUID(), "Set", ZData::IndependentVariableType::Enum(2), false,
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            0.0);
    mRepository->GetListOfDataGroupsForDataSource(table->GetDataSourceID(), groups);
    EXPECT_EQ(groups, (Groups{group(1), group(3)})) << "the sets' groups, ascending, each once";
}

namespace {

// A measurement that tells its listeners when it goes, as the repository's own kinds do.
class AnnouncedMeasurement : public TestMeasurement {
public:
    AnnouncedMeasurement(uint n, Type::Enum type)
        : TestMeasurement(Id(n), type) {}
    // Raised from the destructor body, while this object's own part is still whole. For a class
    // derived from it that part is already destroyed, so virtual calls made by listeners stop at
    // this class. The false marks the deletion as one that cannot be undone.
    ~AnnouncedMeasurement() override {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        RaiseSourceDeletedEvent(args);
    }
};

// One whose sets its owner makes and drops.
class ControlledMeasurement : public AnnouncedMeasurement, public ZData::IDataControl {
public:
    using AnnouncedMeasurement::AnnouncedMeasurement;
    // The bodies stay empty because the test only compares the pointer handed out; they are here
    // to make the class concrete.
    void CreateDataSet(const ExperimentUID &, unsigned, ZData::DataParameter::DataGroup::Enum, unsigned, double,
                       bool) override {}
    void RemoveDataSet(const ExperimentUID &) override {}
    void RemoveAllDataSets() override {}
};

} // namespace

// Only a live collecting source hands out its data control.
TEST_F(ZDataRepositoryRegistryTest, DataControlOfCollectingSources) {
    auto *calculation = new ControlledMeasurement(50, Type::Calculation);
    mRepository->_AddDataSource(calculation);
    mRepository->_AddDataSource(new ControlledMeasurement(51, Type::Frequency));
    mRepository->_AddDataSource(new AnnouncedMeasurement(52, Type::Calculation));
    struct Case {
        uint n;
        ZData::IDataControl *expected;
    };
    // One row for each condition: 50 has the right type and the interface, 51 has the interface
    // but the wrong type, 52 the right type without the interface, and 53 does not exist. Only the
    // first may give a pointer.
    const Case cases[] = {{50, calculation}, {51, nullptr}, {52, nullptr}, {53, nullptr}};
    for (const Case &c : cases)
        EXPECT_EQ(mRepository->GetDataControl(Id(c.n)), c.expected) << c.n;
    // An undoable removal keeps the measurement for recovery, yet its data control must no longer
    // be reachable.
    ASSERT_TRUE(mRepository->RemoveDataSource(Id(50), true));
    EXPECT_EQ(mRepository->GetDataControl(Id(50)), nullptr) << "deleted";
}

// The independent masters follow a measurement through associations subscribed to it: a
// measurement that goes for good must leave them all, however it gets there (its own deletion
// notice as it is destroyed tells them), or they would unsubscribe from freed memory later.
TEST_F(ZDataRepositoryRegistryTest, AMeasurementGoneForGoodLeavesTheMasters) {
    struct Case {
        const char *name;
        bool deleteFirst;  // an undoable deletion before the one for good
        bool recoverFirst; // and its undo
    };
    // Three ways to the same end: removal of a live source, of one already among the deleted ones,
    // and of one that was brought back first.
    const Case cases[] = {
        {"outright", false, false},
        {"after an undoable deletion", true, false},
        {"after a deletion undone", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZData::IUserEnteredDataMeasurement *column =
            mRepository->AddUserEnteredData(QStringLiteral("Mass"), ZData::DataType::Number, true);
        ASSERT_NE(column, nullptr);
        // Token and ID are copied now because column points to a destroyed object after the
        // removal for good; every later check uses the copies.
        const ZDataToken token = column->GetDataToken();
        const ExperimentUID id = token.GetDataSourceID();
        // Without an association to begin with, the checks at the end would pass without proving
        // anything.
        ASSERT_TRUE(mRepository->GetIndexMeasurement()->HasAssociation(token));
        if (c.deleteFirst) {
            ASSERT_TRUE(mRepository->RemoveDataSource(id, true));
        }
        if (c.recoverFirst) {
            ASSERT_TRUE(mRepository->RecoverDataSource(id));
            // Undoing the deletion must leave the master following the column, so the last removal
            // again has an association to clear.
            ASSERT_TRUE(mRepository->GetIndexMeasurement()->HasAssociation(token));
        }
        // In the second case the source is no longer live at this point. Removal for good must
        // still find it among the deleted ones, whereas a second undoable removal would be
        // refused.
        ASSERT_TRUE(mRepository->RemoveDataSource(id, false));
        EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
        // Both look-ups are needed: a source that had merely moved to the deleted ones would
        // satisfy the first.
        EXPECT_EQ(mRepository->GetDeletedDataSource(id), nullptr);
        // Each master still reads its associations: none may name the deleted measurement.
        EXPECT_FALSE(mRepository->GetIndexMeasurement()->HasAssociation(token));
        EXPECT_FALSE(mRepository->GetTimeMeasurement()->HasAssociation(token));
        EXPECT_FALSE(mRepository->GetDateTimeMeasurement()->HasAssociation(token));
    }
}
