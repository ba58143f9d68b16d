/*
 * Checks how an independent measurement builds its axis from the measurements it follows: which
 * sources it accepts, how it derives its accuracy, which data changes it merges and how it lets go
 * of a source. The measurement and its sources meet through a MeasurementRepository, and
 * associations are made by data token. A recording subclass logs the merging calls and then runs
 * the real ones, so a test can check both the call and the resulting set. Several tests set a
 * proxy, built with a parent, against a primary, built without one. A source local to a test must
 * lose its association or outlive the measurement that follows it.
 */
#include "data/measurements/ZIndependentMeasurement.h"

#include "base/PythonRunner.h"
#include "data/measurements/IndependentTestSupport.h"
#include "data/measurements/ZIndependentMeasurementInterface.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Action = ZData::DataValueChangeAction::Enum;
using Type = ZData::DataSourceType::Enum;
const ExperimentUID kRun = TestId(100);

// An independent measurement that writes down the merging calls it receives, then does them.
class RecordingIndependent : public ZIndependentMeasurementInterface<ZIndependentMeasurement> {
public:
    explicit RecordingIndependent(const ExperimentUID &id, ZIndependentMeasurement *parent = nullptr)
        : ZIndependentMeasurementInterface(id, ZData::IndependentMeasurementType::Time, true, parent, nullptr) {}
    // The cleanup is called here because the object is still a RecordingIndependent at this point:
    // virtual calls made during it reach the overrides below, which they no longer would from a
    // base class destructor.
    ~RecordingIndependent() override { _InitialDestructorCleanup(); }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Time; }
    // Counted so that a test can tell a refused source, which must cause no evaluation, from one
    // that was evaluated and then left out.
    void EvaluateAssociations() override {
        ++mEvaluations;
        ZIndependentMeasurement::EvaluateAssociations();
    }
    // The bounds are logged as received, before the base class merges, so "insert 2-3" names
    // positions in the changed set and not in the own one.
    void InsertDataIntoDataSet(ZDataSet &own, ZDataSet &changed, unsigned begin, unsigned end) override {
        mLog << QStringLiteral("insert %1-%2").arg(begin).arg(end);
        ZIndependentMeasurement::InsertDataIntoDataSet(own, changed, begin, end);
    }
    // An empty start is logged as a bare "update"; any other start adds its number, so 1.0 gives
    // "update 1".
    void UpdateDataSet(ZDataSet *set, ZDataValue &start) override {
        mLog << (start.IsEmpty() ? QStringLiteral("update") : QStringLiteral("update %1").arg(start.GetNumber()));
        ZIndependentMeasurement::UpdateDataSet(set, start);
    }

    int mEvaluations = 0;
    QStringList mLog;
};

// Holds one primary and one sensor, both known to the repository. TearDown destroys the primary
// while the repository and the sensor still exist. Sources local to a test body are gone before
// TearDown runs, so a test that leaves such a source associated has to reset mPrimary itself.
class ZIndependentMeasurementTest : public StagingFolderTest {
protected:
    void SetUp() override {
        StagingFolderTest::SetUp();
        mPrimary = std::make_unique<RecordingIndependent>(TestId(1));
        mRepository.AddMeasurement(*mPrimary);
        mRepository.AddMeasurement(mSensor);
    }
    void TearDown() override { mPrimary.reset(); }

    MeasurementRepository mRepository;
    FollowedMeasurement mSensor{TestId(10)};
    std::unique_ptr<RecordingIndependent> mPrimary;
};

} // namespace

TEST_F(ZIndependentMeasurementTest, AddAssociationTakesOnlySourcesOfItsAxis) {
    RecordingIndependent proxy(TestId(2), mPrimary.get());
    struct Case {
        const char *name;
        int type;
        bool toProxy;
        ZData::IndependentVariableType::Enum axis;
        bool added;
    };
    // Types 1002 and 1010 stand here twice, since a primary refuses them and a proxy takes them.
    // Type 1000 stands here on two axes, so the last row is refused for its axis alone.
    const Case cases[] = {
        {"sensor", 1000, false, ZData::IndependentVariableType::Time, true},
        {"calculation", 1007, false, ZData::IndependentVariableType::Time, true},
        {"video analysis", 1009, false, ZData::IndependentVariableType::Time, true},
        {"configurable", 1011, false, ZData::IndependentVariableType::Time, true},
        {"time to a primary", 1002, false, ZData::IndependentVariableType::Time, false},
        {"time to a proxy", 1002, true, ZData::IndependentVariableType::Time, true},
        {"snapshot to a primary", 1010, false, ZData::IndependentVariableType::Time, false},
        {"snapshot to a proxy", 1010, true, ZData::IndependentVariableType::Time, true},
        {"user data", 1001, false, ZData::IndependentVariableType::Time, false},
        {"another axis", 1000, false, ZData::IndependentVariableType::Wavelength, false},
    };
    // Incremented before use, so the ten cases get the ids 21 to 30, clear of the 1, 2 and 10
    // already taken.
    unsigned n = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FollowedMeasurement source(TestId(++n), Type(c.type));
        source.mVariable = c.axis;
        mRepository.AddMeasurement(source);
        RecordingIndependent &target = c.toProxy ? proxy : *mPrimary;
        const int before = target.GetNumberOfAssociations();
        // Taken per target, as the primary and the proxy each keep their own count across the
        // cases.
        const int evaluations = target.mEvaluations;
        target.AddAssociation(source.GetDataToken());
        EXPECT_EQ(target.GetNumberOfAssociations(), before + (c.added ? 1 : 0));
        EXPECT_EQ(target.mEvaluations, evaluations + (c.added ? 1 : 0));
        // Also called for refused sources, where it must leave the count alone. For accepted ones
        // it ends the association before the source goes out of scope at the end of the pass.
        target.RemoveAssociation(source.GetDataToken());
        EXPECT_EQ(target.GetNumberOfAssociations(), before);
    }
    // Its own token and a source the repository does not know change nothing.
    mPrimary->AddAssociation(mPrimary->GetDataToken());
    // Deliberately never added to the repository, so its token leads to no measurement.
    FollowedMeasurement unknown(TestId(99));
    mPrimary->AddAssociation(unknown.GetDataToken());
    EXPECT_EQ(mPrimary->GetNumberOfAssociations(), 0);
}

TEST_F(ZIndependentMeasurementTest, AccuracyIsTheLargestAssociatedUntilSetExplicitly) {
    FollowedMeasurement fine(TestId(20));
    FollowedMeasurement coarse(TestId(21));
    fine.mAccuracy = 0.001;
    coarse.mAccuracy = 0.01;
    for (FollowedMeasurement *source : {&fine, &coarse}) {
        mRepository.AddMeasurement(*source);
        mPrimary->AddAssociation(source->GetDataToken());
    }
    // The larger of 0.001 and 0.01. Once coarse is removed, only the 0.001 of fine is left.
    EXPECT_DOUBLE_EQ(mPrimary->GetDefaultAccuracy(), 0.01);
    mPrimary->RemoveAssociation(coarse.GetDataToken());
    EXPECT_DOUBLE_EQ(mPrimary->GetDefaultAccuracy(), 0.001);
    // No association matches: the accuracy is computed all the same.
    coarse.mAccuracy = 0.5;
    mPrimary->AddAssociation(coarse.GetDataToken());
    fine.mAccuracy = 0.2;
    mPrimary->RemoveAssociation(mSensor.GetDataToken());
    // With fine now at 0.2 and coarse at 0.5, the largest is 0.5.
    EXPECT_DOUBLE_EQ(mPrimary->GetDefaultAccuracy(), 0.5);

    // 0.003 lies below both sources' accuracies, so a recomputation during the remove and add that
    // follow would show up as 0.5.
    mPrimary->SetDefaultAccuracy(0.003);
    mPrimary->RemoveAssociation(fine.GetDataToken());
    mPrimary->AddAssociation(fine.GetDataToken());
    EXPECT_DOUBLE_EQ(mPrimary->GetDefaultAccuracy(), 0.003);
    // Drops the explicit choice, and the accuracy is again the largest of 0.2 and 0.5.
    mPrimary->ResetDefaults();
    EXPECT_DOUBLE_EQ(mPrimary->GetDefaultAccuracy(), 0.5);

    // A proxy answers with its parent's accuracy.
    RecordingIndependent proxy(TestId(2), mPrimary.get());
    // The proxy has no associations of its own, so 0.5 can only come from the parent.
    EXPECT_DOUBLE_EQ(proxy.GetDefaultAccuracy(), 0.5);
    mPrimary.reset(); // before the sources it follows
}

TEST_F(ZIndependentMeasurementTest, AProxyNamesAndFormatsThroughItsParent) {
    RecordingIndependent proxy(TestId(2), mPrimary.get());
    // The long name is set on the parent and read through the proxy; the other properties go the
    // opposite way, so both directions are covered.
    mPrimary->SetLongName(QStringLiteral("Time"));
    proxy.SetShortName(QStringLiteral("t-axis"));
    proxy.SetSymbolName(QStringLiteral("t"));
    proxy.SetDefaultUnit(ZData::UnitType::Enum(256));
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(5);
    proxy.SetNumberFormatter(formatter);
    EXPECT_EQ(proxy.GetLongName(), "Time");
    EXPECT_EQ(mPrimary->GetShortName(), "t-axis");
    EXPECT_EQ(mPrimary->GetSymbolName(), "t");
    EXPECT_EQ(int(mPrimary->GetDefaultUnit()), 256);
    EXPECT_EQ(mPrimary->GetNumberFormatter().GetFixedPrecision(), 5);
    EXPECT_EQ(proxy.GetNumberFormatter().GetFixedPrecision(), 5);
    // What the proxy keeps of its own stays untouched.
    EXPECT_TRUE(proxy.ZDataSource::GetShortName().isEmpty());
}

TEST_F(ZIndependentMeasurementTest, DataChangesReachTheOwnSetByAction) {
    ZDataSet *followed = mSensor.AddRun(kRun, 1, {0.0, 1.0, 2.0, 3.0});
    // The run already exists in the sensor, so making the association is enough to create and fill
    // the own set, with no collection started.
    mPrimary->AddAssociation(mSensor.GetDataToken());
    ZDataSet *own = mPrimary->GetDataSet(kRun);
    ASSERT_NE(own, nullptr);
    struct Case {
        const char *name;
        Action action;
        unsigned begin, end;
        bool dependentOnly, replay;
        QStringList log;
    };
    // For a modification the log shows the value just before the first changed one: begin 2 in {0,
    // 1, 2, 3} gives "update 1". A deletion from index 0 has no value before it, so the start is
    // empty. Attribute changes, changes of dependent values only and replays must cause no merging
    // call at all.
    const Case cases[] = {
        {"appended", Action::Appended, 2, 3, false, false, {"insert 2-3"}},
        {"inserted", Action::Inserted, 1, 1, false, false, {"insert 1-1"}},
        {"modified inside", Action::Modified, 2, 2, false, false, {"update 1"}},
        {"deleted from the start", Action::Deleted, 0, 3, false, false, {"update"}},
        {"selection", Action::Attribute_Selection, 0, 3, false, false, {}},
        {"exclusion", Action::Attribute_Exclusion, 0, 3, false, false, {}},
        {"preview", Action::Attribute_Preview, 0, 3, false, false, {}},
        {"dependent values only", Action::Modified, 0, 3, true, false, {}},
        {"replay", Action::Appended, 0, 3, false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mPrimary->mLog.clear();
        ZData::ZDataChangedEventArgs args(c.begin, c.end, c.action, false, false, c.dependentOnly, c.replay);
        // Only the event is raised; the followed set itself is not touched. An insert therefore
        // offers values that are already there, and an update reads the same four again, so the
        // own set must come out unchanged every time.
        followed->DataValuesChanged.Raise(*followed, args);
        EXPECT_EQ(mPrimary->mLog, c.log);
        EXPECT_EQ(Xs(*own), (QVector<double>{0.0, 1.0, 2.0, 3.0}));
    }
    // A cleared set clears the own one.
    mPrimary->mLog.clear();
    // This time the data really goes, and the single update with an empty start leaves the own set
    // empty.
    followed->ClearAllData();
    EXPECT_EQ(mPrimary->mLog, QStringList{"update"});
    EXPECT_EQ(own->GetDataSize(), 0u);
}

TEST_F(ZIndependentMeasurementTest, CollectionMakesTheOwnSetOfReferencedRunsOnly) {
    FollowedMeasurement other(TestId(20));
    mRepository.AddMeasurement(other);
    other.AddRun(TestId(300), 3, {0.0});
    mPrimary->AddAssociation(
        ZDataToken(other.GetDataSourceID(), TestId(300), other.GetDataSourceType(), ZData::UnitType::Enum(0)));
    // No association follows run 1: nothing is made for it.
    mPrimary->StartCollectingData(kRun, ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous,
                                  0.0, true, 0.1, true);
    // The token above names run 300 of the other source, so starting kRun finds no association
    // that refers to it.
    EXPECT_EQ(mPrimary->GetDataSet(kRun), nullptr);
    mPrimary->StopCollectingData(10.0);

    // This token comes from the measurement, not from one of its runs, so the association can
    // serve kRun, which is added next with no values yet.
    mPrimary->AddAssociation(mSensor.GetDataToken());
    mSensor.AddRun(kRun, 1);
    // While events are held back the start waits; one start of a run is queued once.
    mPrimary->SuspendEventFiring();
    for (int i = 0; i < 2; ++i)
        mPrimary->StartCollectingData(kRun, ZData::DataParameter::DataGroup::Enum(1), 1,
                                      ZData::RecordingMode::Continuous, 0.0, true, 0.1, true);
    // Two identical starts were requested, yet one action is pending.
    EXPECT_EQ(mPrimary->GetNumberOfPendingActions(), 1);
    // Carries out the queued start, which creates the own set and makes it the current one.
    mPrimary->ResumeEventFiring();
    ZDataSet *own = mPrimary->GetDataSet(kRun);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(mPrimary->GetCurrentDataSet(), own);
    // The flag is set while the run is being collected and cleared by the stop below, whereas the
    // set itself stays.
    EXPECT_TRUE(own->GetFirstCollectionFlag());
    FollowedMeasurement::Append(*mSensor.GetDataSet(kRun), {0.0, 0.1, 0.2});
    EXPECT_EQ(Xs(*own), (QVector<double>{0.0, 0.1, 0.2}));
    mPrimary->StopCollectingData(10.0);
    EXPECT_EQ(mPrimary->GetCurrentDataSet(), nullptr);
    EXPECT_FALSE(own->GetFirstCollectionFlag());
    mPrimary.reset(); // before the sources it follows
}

TEST_F(ZIndependentMeasurementTest, AFollowedMeasurementGoingTakesItsAssociationsAlong) {
    // Both kinds of deletion must release the source in the same way.
    for (bool recoverable : {true, false}) {
        SCOPED_TRACE(recoverable);
        FollowedMeasurement source(TestId(30));
        source.AddRun(kRun, 1, {0.0, 1.0});
        mRepository.AddMeasurement(source);
        mPrimary->AddAssociation(source.GetDataToken());
        mPrimary->AddAssociation(mSensor.GetDataToken());
        ASSERT_EQ(mPrimary->GetNumberOfAssociations(), 2);
        ZData::ZDataSourceDeletedEventArgs args(&source, recoverable);
        source.RaiseSourceDeletedEvent(args);
        EXPECT_EQ(mPrimary->GetNumberOfAssociations(), 1);
        // The source is destroyed at the end of this pass, so neither it nor its run may keep a
        // delegate of the primary.
        EXPECT_EQ(source.SourceDeletedEvent.GetDelegateCount(), 0);
        EXPECT_EQ(source.GetDataSet(kRun)->DataValuesChanged.GetDelegateCount(), 0);
        // Brings the primary back to no associations, so the next pass again counts two.
        mPrimary->RemoveAssociation(mSensor.GetDataToken());
    }
}

TEST_F(ZIndependentMeasurementTest, SavesItsAccuracyChoiceForPython) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Independent"));
    document.appendChild(element);
    // Saved first with the computed accuracy and then, into a nested element, with an explicit
    // one, so a single file shows both states.
    mPrimary->Save(element);
    mPrimary->SetDefaultAccuracy(0.5);
    QDomElement second = document.createElement(QStringLiteral("Explicit"));
    element.appendChild(second);
    mPrimary->Save(second);
    const QString path = mStaging.path() + QStringLiteral("/independent.xml");
    ASSERT_TRUE(WriteXmlFile(document, path));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.get('UsingGlobalDefaultAccuracy'), root.find('Explicit').get('UsingGlobalDefaultAccuracy'))
)PY"),
                          &out, {path}))
        << out.constData();
    // Despite its name, the attribute is 1 when the accuracy was set explicitly and 0 when it is
    // computed from the associations.
    EXPECT_EQ(QString::fromUtf8(out).trimmed(), "0 1");

    RecordingIndependent opened(TestId(3));
    opened.Open(second);
    EXPECT_TRUE(opened.IsUsingExplicitAccuracy());
    EXPECT_DOUBLE_EQ(opened.GetDefaultAccuracy(), 0.5);
    second.removeAttribute(QStringLiteral("UsingGlobalDefaultAccuracy"));
    second.setAttribute(QStringLiteral("DefaultAccuracy"), 0.25);
    opened.Open(second);
    EXPECT_TRUE(opened.IsUsingExplicitAccuracy()); // no attribute: the flag stays
    // Upper-case text must be read as false as well, not only the 0 that Save writes.
    element.setAttribute(QStringLiteral("UsingGlobalDefaultAccuracy"), QStringLiteral("FALSE"));
    opened.Open(element);
    EXPECT_FALSE(opened.IsUsingExplicitAccuracy());

    RecordingIndependent proxy(TestId(2), mPrimary.get());
    QDomElement nothing = document.createElement(QStringLiteral("Proxy"));
    proxy.Save(nothing);
    // A proxy leaves the element without attributes, since its accuracy is its parent's.
    EXPECT_TRUE(nothing.attributes().isEmpty());
}
