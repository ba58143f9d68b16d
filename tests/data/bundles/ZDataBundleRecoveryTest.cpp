/*
 * Drives data bundles on a repository through deletions, type changes, unit changes and
 * replacements of the data behind their inputs, and checks that undoing brings the inputs back.
 * The fixture supplies a 2D bundle, an owner whose consent can be switched, and small measurements
 * with one run each. A test connects an input first and then subscribes a listener, so that the
 * events of connecting stay out of what it compares. After acting on the repository or a
 * measurement, it reads the outcome from the bundle: events, tokens, and in some tests the number
 * of listeners still waiting for an undo.
 */
#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <functional>

using namespace BundleSeries;

namespace {

// A measurement whose kind can change into another source's and back, as calculations do.
class MorphingMeasurement : public TestMeasurement {
public:
    using TestMeasurement::TestMeasurement;
    // Passes both arguments straight to the inherited notification. The tests give reversal as
    // true when the measurement turns back into the source it came from, and false on the way
    // forward.
    void ChangeInto(const ExperimentUID &id, bool reversal) { NotifyCalculationMorphingTo(id, reversal); }
};

// Answers a replacement request with mAccept and ignores the two IDs and the flag, so a test
// switches consent by assigning the field between two calls. It starts as true, which means a test
// has to refuse explicitly.
class ConsentingOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("recovery test"); }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return mAccept; }
    bool mAccept = true;
};

// The recovery events of a bundle, as short texts.
class RecoveryLog : public ZEventHandlerHost {
public:
    // Subscribes one handler per event kind. The delegates hold this object's address, so the log
    // must stay where it is while the bundle can still raise events. What happened before
    // construction is not recorded.
    explicit RecoveryLog(ZData::IDataBundle &bundle) {
        using Deleted = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &,
                                        ZData::ZInputDataSourceDeletedEventArgs &>;
        using Source = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &,
                                       ZData::ZInputDataSourceChangedEventArgs &>;
        using SetDeleted = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &,
                                           ZData::ZInputDataSetDeletedEventArgs &>;
        using Set = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>;
        using Changing = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &,
                                         ZData::ZInputDataSourceTypeChangingEventArgs &>;
        using Replaced = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &,
                                         ZData::ZInputDataSourceReplacedEventArgs &>;
        using Unit = ZTwoArgDelegate<RecoveryLog, RecoveryLog, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
        bundle.InputDataSourceDeleted.AddDelegate(Deleted(this, &RecoveryLog::OnSourceDeleted));
        bundle.InputDataSourceRecovered.AddDelegate(Source(this, &RecoveryLog::OnSourceRecovered));
        bundle.InputDataSetDeleted.AddDelegate(SetDeleted(this, &RecoveryLog::OnSetDeleted));
        bundle.InputDataSetRecovered.AddDelegate(Set(this, &RecoveryLog::OnSetRecovered));
        bundle.InputDataSourceChanging.AddDelegate(Changing(this, &RecoveryLog::OnChanging));
        bundle.InputDataSourceReplaced.AddDelegate(Replaced(this, &RecoveryLog::OnReplaced));
        bundle.BaseUnitChanged.AddDelegate(Unit(this, &RecoveryLog::OnBase));
    }
    // Hands out the texts gathered so far and leaves the list empty, so each call returns just the
    // events since the previous one.
    QStringList Take() { return std::exchange(mLog, {}); }

private:
    // The suffix tells the two kinds of deletion apart: input 1 gives "source deleted 1
    // recoverable" when an undo is possible and "source deleted 1" when it is not.
    void OnSourceDeleted(ZData::IDataBundle &, ZData::ZInputDataSourceDeletedEventArgs &a) {
        mLog << QStringLiteral("source deleted %1%2").arg(a.GetInputIndex()).arg(a.IsRecoverable() ? " recoverable" : "");
    }
    void OnSourceRecovered(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("source recovered %1").arg(a.GetInputIndex());
    }
    void OnSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &a) {
        mLog << QStringLiteral("set deleted %1%2").arg(a.GetInputIndex()).arg(a.IsRecoverable() ? " recoverable" : "");
    }
    void OnSetRecovered(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &a) {
        mLog << QStringLiteral("set recovered %1").arg(a.GetInputIndex());
    }
    void OnChanging(ZData::IDataBundle &, ZData::ZInputDataSourceTypeChangingEventArgs &a) {
        mLog << QStringLiteral("changing %1").arg(a.GetInputIndex());
    }
    void OnReplaced(ZData::IDataBundle &, ZData::ZInputDataSourceReplacedEventArgs &a) {
        mLog << QStringLiteral("replaced %1%2").arg(a.GetInputIndex()).arg(a.IsFromRecovery() ? " undoing" : "");
    }
    // Units are printed as their enum numbers, so a change on input 1 from Celsius to Kelvin reads
    // "base 1 512>514".
    void OnBase(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &a) {
        mLog << QStringLiteral("base %1 %2>%3").arg(a.GetInputIndex()).arg(a.GetOldUnit()).arg(a.GetNewUnit());
    }
    QStringList mLog;
};

// Holds the bundle under test and its owner. mConsent is a member because the bundle is created
// with its address and asks it later, during a replacement.
class ZDataBundleRecoveryTest : public BundleSeriesTest {
protected:
    // The base's SetUp goes first because mRepository is used right after it. If the created
    // bundle is not a ZDataBundle2D the cast gives null, and the failed assertion keeps the test
    // body from running.
    void SetUp() override {
        BundleSeriesTest::SetUp();
        ZData::IDataBundle *made = mRepository->CreateDataBundle2D(&mConsent);
        mPair = dynamic_cast<ZDataBundle2D *>(made);
        ASSERT_NE(mPair, nullptr);
        mBundles.push_back(mPair);
    }
    // A measurement the user may delete (a column of entered data), with one run.
    MorphingMeasurement *AddMorphing(ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredData) {
        auto *column = new MorphingMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), type);
        // Celsius is the base unit of each measurement made here. The expected tokens and the
        // "512" in the unit events rest on it.
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
        mRepository->_AddDataSource(column);
        auto *set = new ZDataSet(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), 7u,
                                 ZData::DataParameter::DataGroup::Enum(1), false, ZData::IndependentVariableType::Time,
                                 Cache(), Cache(), column);
        column->AddDataSetToList(set);
        // Two points go into the run, which is the data size of 2 that a later test asserts before
        // it deletes the measurement.
        Append(set, {0, 1}, {2, 3});
        return column;
    }
    // Looks up by the token's source ID alone; its run and unit play no part. The result is null
    // if the source found is not a ZDataMeasurement, so callers check it once before relying on
    // it.
    ZDataMeasurement *MeasurementOf(const ZDataToken &token) const {
        return dynamic_cast<ZDataMeasurement *>(mRepository->GetDataMeasurement(token.GetDataSourceID()));
    }

    ConsentingOwner mConsent;
    ZDataBundle2D *mPair = nullptr;
};

// One row of a sequence: an action and the whole state expected right after it. The events are
// compared as a complete ordered list, so an additional event fails the step just as a missing one
// does.
struct Step {
    std::function<void()> action;
    QStringList events;
    ZDataToken current;     // GetDataTokenForInput(1, false) afterwards
    ZDataToken recoverable; // GetDataTokenForInput(1, true) afterwards
    // Undos still waiting after the step. In the tables a forward change adds one, and an undo or
    // a permanent deletion takes one away.
    int listeners;
};

} // namespace

// Every undoable change of y's source or run, done and undone or made permanent, on the real
// repository: the events, both tokens and the listeners waiting after each step.
TEST_F(ZDataBundleRecoveryTest, ChangesAreUndoneIntoTheStateBefore) {
    MorphingMeasurement *column = AddMorphing();
    QList<ExperimentUID> columnSets;
    column->GetDataSetIDList(columnSets, ZData::DataSetFilter::Ordinary);
    // value(0) yields a default ID instead of failing if the list is empty.
    const ExperimentUID source = column->GetDataSourceID(), set = columnSets.value(0);
    // Serves only to find the measurement through MeasurementOf, so its unit does not matter.
    const ZDataToken run(source, set, ZData::DataSourceType::UserEnteredData, ZData::UnitType::None);
    // What the input keeps when just its run is deleted: the source and the unit stay, the run is
    // null.
    const ZDataToken generalIn(source, ZData::NullSetID, ZData::DataSourceType::UserEnteredData, InputTest::Celsius);
    const ZDataToken shown(source, set, ZData::DataSourceType::UserEnteredData, InputTest::Celsius);
    const ZDataToken none;
    MorphingMeasurement *a = AddMorphing(), *b = AddMorphing(), *c = AddMorphing();
    auto tokenOf = [&](MorphingMeasurement *m) {
        QList<ExperimentUID> sets;
        m->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
        return ZDataToken(m->GetDataSourceID(), sets.value(0), ZData::DataSourceType::UserEnteredData,
                          InputTest::Celsius);
    };
    ZDataMeasurement *measurement = MeasurementOf(run);
    ASSERT_NE(measurement, nullptr);
    const ZDataToken kelvin(source, set, ZData::DataSourceType::UserEnteredData, InputTest::Kelvin);
    const ZDataToken fahrenheit(source, set, ZData::DataSourceType::UserEnteredData, InputTest::Fahrenheit);
    // The inner lambda must copy, since unit and reversal are parameters of the outer call and are
    // gone by the time the step runs. The measurement is looked up at that moment too.
    auto base = [&](ZData::UnitType::Enum unit, bool reversal) {
        return [=] {
            MeasurementOf(run)->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, unit, false, reversal);
        };
    };

    struct Sequence {
        const char *name;
        ZDataToken start; // y's connection before
        std::vector<Step> steps;
    };
    // Deletions make the two tokens differ: the current one loses what was deleted while the
    // recoverable one still names it, until a permanent deletion makes both equal. Type and unit
    // changes leave both equal because the source stays present. Undos run in reverse order: a to
    // b to c leaves 1, then 2 listeners, and c to b to a leaves 1, then 0. The sequences before
    // the last one end where they began, so they can share one column.
    const Sequence sequences[] = {
        {"source deleted, undone",
         shown,
         {{[&] { mRepository->RemoveDataSource(source, true); }, {"source deleted 1 recoverable"}, none, shown, 1},
          {[&] { mRepository->RecoverDataSource(source); }, {"source recovered 1"}, shown, shown, 0}}},
        {"set deleted, undone",
         shown,
         {{[&] { measurement->DeleteDataSet(set, true, ZData::DeleteRunReason::Enum(0)); },
           {"set deleted 1 recoverable"}, generalIn, shown, 1},
          {[&] { measurement->RecoverDataSet(set); }, {"set recovered 1"}, shown, shown, 0}}},
        {"two type changes, undone twice",
         tokenOf(a),
         {{[&] { a->ChangeInto(b->GetDataSourceID(), false); }, {"changing 1"}, tokenOf(b), tokenOf(b), 1},
          {[&] { b->ChangeInto(c->GetDataSourceID(), false); }, {"changing 1"}, tokenOf(c), tokenOf(c), 2},
          {[&] { c->ChangeInto(b->GetDataSourceID(), true); }, {"changing 1"}, tokenOf(b), tokenOf(b), 1},
          {[&] { b->ChangeInto(a->GetDataSourceID(), true); }, {"changing 1"}, tokenOf(a), tokenOf(a), 0}}},
        {"two base-unit changes, undone twice",
         shown,
         {{base(InputTest::Kelvin, false), {"base 1 512>514"}, kelvin, kelvin, 1},
          {base(InputTest::Fahrenheit, false), {"base 1 514>513"}, fahrenheit, fahrenheit, 2},
          {base(InputTest::Kelvin, true), {"base 1 513>514"}, kelvin, kelvin, 1},
          {base(InputTest::Celsius, true), {"base 1 514>512"}, shown, shown, 0}}},
        {"set deleted, made permanent",
         shown,
         {{[&] { measurement->DeleteDataSet(set, true, ZData::DeleteRunReason::Enum(0)); },
           {"set deleted 1 recoverable"}, generalIn, shown, 1},
          {[&] { measurement->DeleteDataSet(set, false, ZData::DeleteRunReason::Enum(0)); }, {"set deleted 1"},
           generalIn, generalIn, 0}}},
    };
    // The permanent deletion comes last: the run is gone for good after it.
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        mPair->ConnectInputToData(1, sequence.start);
        ASSERT_EQ(mPair->GetDataTokenForInput(1), sequence.start);
        // A new log per sequence, made after connecting, so the first step is compared with its
        // own events alone.
        RecoveryLog log(*mPair);
        int step = 0;
        for (const Step &s : sequence.steps) {
            // Counting starts at 1, so a failure message names the sequence and the row within it.
            SCOPED_TRACE(++step);
            s.action();
            EXPECT_EQ(log.Take(), s.events);
            EXPECT_EQ(mPair->GetDataTokenForInput(1, false), s.current);
            EXPECT_EQ(mPair->GetDataTokenForInput(1, true), s.recoverable);
            EXPECT_EQ(mPair->GetNumberOfRecoverableListeners(), s.listeners);
        }
        // Frees the input, so the next sequence connects from an unconnected state.
        mPair->DisconnectInputFromData(1);
    }
}

// A measurement deleted for good while the pair reads its run: the pair hears the run go while the
// measurement still answers as itself, and is left holding nothing of it.
TEST_F(ZDataBundleRecoveryTest, AMeasurementDeletedForGoodLeavesNoRunInTheInputs) {
    MorphingMeasurement *column = AddMorphing();
    QList<ExperimentUID> sets;
    column->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
    const ExperimentUID source = column->GetDataSourceID();
    mPair->ConnectInputToData(0, mRepository->GetTimeDataToken());
    mPair->ConnectInputToData(1, ZDataToken(source, sets.value(0), ZData::DataSourceType::UserEnteredData,
                                            InputTest::Celsius));
    // Shows that the run was really being read, so the size of 0 at the end is a change and not
    // the starting state.
    ASSERT_EQ(mPair->GetInput(1)->GetDataSize(), 2u);
    RecoveryLog log(*mPair);

    // With false the removal is permanent, so the lookup among deleted sources that follows must
    // find nothing.
    ASSERT_TRUE(mRepository->RemoveDataSource(source, false));
    EXPECT_EQ(mRepository->FindDeletedDataSource(source), nullptr);
    const QStringList events = log.Take();
    // Looks for one entry among whatever else was logged. The match is on the whole text, so "set
    // deleted 1 recoverable" would not satisfy it.
    EXPECT_TRUE(events.contains(QStringLiteral("set deleted 1"))) << events.join(QLatin1String(", ")).toStdString();
    // Asks with true, so that not even the recoverable view of the input may still name the run.
    EXPECT_EQ(mPair->GetDataTokenForInput(1, true).GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(mPair->GetInput(1)->GetDataSize(), 0u);
}

// A type change and its undoing name the sources and runs on both sides, so a listener can tell
// what it leaves from what it gets.
TEST_F(ZDataBundleRecoveryTest, TypeChangesNameTheSourcesOnBothSides) {
    // Keeps copies of the event's values, because they are compared after both changes are over.
    struct Seen {
        ZData::IDataSource *oldSource, *newSource;
        ExperimentUID oldSet, newSet;
        bool morphing;
    };
    struct Listener : ZEventHandlerHost {
        void OnChanging(ZData::IDataBundle &, ZData::ZInputDataSourceTypeChangingEventArgs &a) {
            seen.push_back({a.GetOldDataSource(), a.GetNewDataSource(), a.GetOldDataSetID(), a.GetNewDataSetID(),
                            a.IsMorphing()});
        }
        std::vector<Seen> seen;
    } listener;
    using Changing = ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSourceTypeChangingEventArgs &>;
    MorphingMeasurement *a = AddMorphing(), *b = AddMorphing();
    auto setOf = [](MorphingMeasurement *m) {
        QList<ExperimentUID> sets;
        m->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
        return sets.value(0);
    };
    mPair->ConnectInputToData(1, ZDataToken(a->GetDataSourceID(), setOf(a), ZData::DataSourceType::UserEnteredData,
                                            ZData::UnitType::None));
    // Subscribed after connecting, so the two changes below are the two entries expected.
    mPair->InputDataSourceChanging.AddDelegate(Changing(&listener, &Listener::OnChanging));
    a->ChangeInto(b->GetDataSourceID(), false);
    b->ChangeInto(a->GetDataSourceID(), true);
    mPair->InputDataSourceChanging.RemoveDelegate(Changing(&listener, &Listener::OnChanging));
    // Must stop the test on a wrong count, since the checks below index entries 0 and 1 directly.
    ASSERT_EQ(listener.seen.size(), 2u);
    // Converted once to the interface type that the event reports, so that the comparisons are
    // between pointers of the same type.
    const ZData::IDataSource *sourceA = a, *sourceB = b;
    EXPECT_EQ(listener.seen[0].oldSource, sourceA);
    EXPECT_EQ(listener.seen[0].newSource, sourceB);
    EXPECT_EQ(listener.seen[0].oldSet, setOf(a));
    EXPECT_EQ(listener.seen[0].newSet, setOf(b));
    // IsMorphing follows the reversal argument here: false for the change from a to b, true for
    // the way back.
    EXPECT_FALSE(listener.seen[0].morphing);
    EXPECT_EQ(listener.seen[1].oldSource, sourceB);
    EXPECT_EQ(listener.seen[1].newSource, sourceA);
    EXPECT_EQ(listener.seen[1].oldSet, setOf(b));
    EXPECT_EQ(listener.seen[1].newSet, setOf(a));
    EXPECT_TRUE(listener.seen[1].morphing);
}

// A replacement reaches the inputs on the old source only with the owner's consent; they keep
// their adapters.
TEST_F(ZDataBundleRecoveryTest, ReplacementNeedsTheOwnersConsent) {
    MorphingMeasurement *oldSource = AddMorphing(), *newSource = AddMorphing();
    const ZDataToken before(oldSource->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                            ZData::UnitType::None);
    mPair->ConnectInputToData(1, before);
    // Both sources have Celsius as their base unit, so Fahrenheit can come only from this call.
    // Finding it after a replacement shows that the input's own setting was kept.
    ASSERT_EQ(mPair->SetUnitForInput(1, InputTest::Fahrenheit), ZData::DataError::NoError);
    RecoveryLog log(*mPair);
    // Refusal has to come first: it leaves the input on the old source, which the second round
    // then replaces. The other way round, no input would be left on the old source to refuse for.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        mConsent.mAccept = accept;
        mRepository->ReplaceDataSource(oldSource->GetDataSourceID(), newSource->GetDataSourceID(), false);
        EXPECT_EQ(log.Take(), accept ? QStringList{"replaced 1"} : QStringList{});
        EXPECT_EQ(mPair->GetDataTokenForInput(1).GetDataSourceID(),
                  (accept ? newSource : oldSource)->GetDataSourceID());
        EXPECT_EQ(mPair->GetCurrentUnitForInput(1), InputTest::Fahrenheit);
    }
    // Undoing the replacement says so.
    mRepository->ReplaceDataSource(newSource->GetDataSourceID(), oldSource->GetDataSourceID(), true);
    // Consent is still given from the loop's last round. The word "undoing" comes from
    // IsFromRecovery, matching the true passed to ReplaceDataSource.
    EXPECT_EQ(log.Take(), QStringList{"replaced 1 undoing"});
    EXPECT_EQ(mPair->GetDataTokenForInput(1).GetDataSourceID(), oldSource->GetDataSourceID());
}

// Listeners follow their input's place when an earlier input goes and die with their own input:
// an undo never restores into the wrong input.
TEST_F(ZDataBundleRecoveryTest, RemovedInputsTakeTheirListenersAlong) {
    ZData::IDataBundle *manyInterface = mRepository->CreateDataBundlenD(&mConsent);
    // The listener counts are read from the ZDataBundle behind the interface, while the log
    // subscribes through the interface itself.
    auto *many = static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(manyInterface));
    ASSERT_NE(many, nullptr);
    mBundles.push_back(many);
    auto tokenOf = [](MorphingMeasurement *m) {
        QList<ExperimentUID> sets;
        m->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
        return ZDataToken(m->GetDataSourceID(), sets.value(0), ZData::DataSourceType::UserEnteredData,
                          ZData::UnitType::None);
    };
    // The tokens are taken while both sources exist; their IDs are what the removals and
    // recoveries below work with.
    const ZDataToken first = tokenOf(AddMorphing()), second = tokenOf(AddMorphing());
    ASSERT_EQ(many->AddDataInput(first), 0u);
    ASSERT_EQ(many->AddDataInput(second), 1u);
    ASSERT_TRUE(mRepository->RemoveDataSource(second.GetDataSourceID(), true));
    ASSERT_TRUE(mRepository->RemoveDataSource(first.GetDataSourceID(), true));
    // Both inputs now wait, input 0 for first and input 1 for second. Removing input 0 drops the
    // first wait and moves the second from index 1 to 0.
    ASSERT_EQ(many->GetNumberOfRecoverableListeners(), 2);
    many->RemoveDataInput(0); // the second input is input 0 now; the first one's listener goes
    ASSERT_EQ(many->GetNumberOfRecoverableListeners(), 1);
    EXPECT_EQ(many->GetRecoverableListener(0)->GetInputIndex(), 0u);
    RecoveryLog log(*manyInterface);

    mRepository->RecoverDataSource(first.GetDataSourceID()); // nothing waits for it any more
    EXPECT_TRUE(log.Take().isEmpty());
    // The remaining input must stay unconnected, although it now has the index that first used to
    // have.
    EXPECT_FALSE(many->IsInputConnectedToDataSource(0));
    mRepository->RecoverDataSource(second.GetDataSourceID());
    // Reports input 0 although the source was connected as input 1, because the listener moved
    // along with its input.
    EXPECT_EQ(log.Take(), QStringList{"source recovered 0"});
    EXPECT_EQ(many->GetDataTokenForInput(0).GetDataSetID(), second.GetDataSetID());
    EXPECT_EQ(many->GetNumberOfRecoverableListeners(), 0);
}
