/*
 * Checks how a time measurement builds its sets from the runs of a sensor it is associated with,
 * and how a proxy stands in for a master time measurement. Most tests register the fixture's
 * sensor with runs, associate a time measurement with it and look at the resulting sets. Others
 * follow the master's names and lifetime from the proxy, or save to XML and open again, where
 * symbols are read first and handed to sets once an association brings the runs back.
 */
#include "data/measurements/ZTimeMeasurement.h"

#include "base/PythonRunner.h"
#include "data/measurements/IndependentTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;

// Counts the sets a measurement announces.
class AddedLog : public ZEventHandlerHost {
public:
    // Only announcements made after this point are logged, so the log has to be attached before
    // the step under test.
    explicit AddedLog(ZData::IDataMeasurement &measurement) {
        measurement.DataSetAddedEvent.AddDelegate(
            ZTwoArgDelegate<AddedLog, AddedLog, ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &>(
                this, &AddedLog::OnAdded));
    }
    void OnAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &args) { mIDs << args.GetDataSetID(); }
    QList<ExperimentUID> mIDs;
};

// Holds a repository with one sensor and one elapsed-time master in it. Members are destroyed in
// reverse order of declaration, so the master goes first, then the sensor, and the repository
// outlives both.
class ZTimeMeasurementTest : public StagingFolderTest {
protected:
    void SetUp() override {
        StagingFolderTest::SetUp();
        mMaster = std::make_unique<ZTimeMeasurement>(TestId(1), false);
        mRepository.AddMeasurement(*mMaster);
        mRepository.AddMeasurement(mSensor);
    }
    // The caller owns the proxy, which is not added to mRepository. It is given the master as a
    // plain pointer, so call this while mMaster is still set.
    std::unique_ptr<ZTimeMeasurement> MakeProxy() {
        return std::make_unique<ZTimeMeasurement>(TestId(2), false, mMaster.get(), nullptr);
    }
    // Dereferences the association unchecked, so the tests assert the number of associations
    // before they call it.
    static ExperimentUID SourceOf(const ZTimeMeasurement &time, int index) {
        return time.GetAssociation(index)->GetMeasurement()->GetDataSourceID();
    }

    MeasurementRepository mRepository;
    FollowedMeasurement mSensor{TestId(10)};
    std::unique_ptr<ZTimeMeasurement> mMaster;
};

} // namespace

TEST_F(ZTimeMeasurementTest, EachKindStartsWithItsOwnUnitsNamesAndAutomaticSet) {
    ZTimeMeasurement dateTime(TestId(3), true);
    std::unique_ptr<ZTimeMeasurement> proxy = MakeProxy();
    // The expected values that differ between kinds. IsPrimary has no column of its own because it
    // is expected to be the opposite of internal, and the default range of 0 to 10 is the same for
    // each kind.
    struct Case {
        const char *name;
        ZTimeMeasurement *time;
        ZData::IndependentMeasurementType::Enum kind;
        int unit;
        const char *longName, *shortName, *symbol;
        bool internal, saved;
        ZData::IndependentVariableType::Enum autoType;
        double interval;
    };
    // The proxy row shares its unit and names with the elapsed row, but it is internal, is not
    // saved, and has its own automatic variable type and an interval of 0.1 instead of 1.0.
    const Case cases[] = {
        {"elapsed", mMaster.get(), ZData::IndependentMeasurementType::Time, 256, "Time", "time", "t", false, true,
         ZData::IndependentVariableType::Enum(0), 1.0},
        {"date-time", &dateTime, ZData::IndependentMeasurementType::DateTime, 0, "DateTimeMeas", "DateTimeMeasSN",
         "DateTimeSymbol", false, true, ZData::IndependentVariableType::Enum(0), 1.0},
        {"proxy", proxy.get(), ZData::IndependentMeasurementType::Time, 256, "Time", "time", "t", true, false,
         ZData::IndependentVariableType::Time, 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTimeMeasurement &time = *c.time;
        EXPECT_EQ(time.GetDataSourceType(), ZData::DataSourceType::Time);
        EXPECT_EQ(time.GetIndependentMeasurementType(), c.kind);
        EXPECT_EQ(time.GetGenericMeasurementType(), ZData::GenericMeasurementType::Time);
        EXPECT_EQ(time.GetDataGroup(), Group(1));
        EXPECT_EQ(int(time.GetBaseUnit()), c.unit);
        EXPECT_EQ(int(time.GetDefaultUnit()), c.unit);
        EXPECT_EQ(time.GetLongName(), c.longName);
        EXPECT_EQ(time.GetShortName(), c.shortName);
        EXPECT_EQ(time.GetSymbolName(), c.symbol);
        EXPECT_EQ(time.IsInternal(), c.internal);
        EXPECT_EQ(time.GetRepositorySave(), c.saved);
        EXPECT_EQ(time.IsPrimary(), !c.internal);
        ZDataSet *autoSet = time.GetDataSet(ZData::AutoSetID);
        ASSERT_NE(autoSet, nullptr);
        EXPECT_EQ(autoSet->GetDataGroupNumber(), 0xFFFFFFFEu);
        EXPECT_TRUE(autoSet->IsReadOnly());
        EXPECT_EQ(autoSet->GetIndependentVariableType(), c.autoType);
        EXPECT_DOUBLE_EQ(time.GetRegularInterval(), c.interval);
        ZDataValue low, high;
        time.GetDefaultDataRange(low, high);
        EXPECT_EQ(low.GetNumber(), 0.0);
        EXPECT_EQ(high.GetNumber(), 10.0);
    }
    // Time keeps its units and kind whatever is asked of it.
    mMaster->SetCustomUnit(QStringLiteral("ms"), false);
    mMaster->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(5), ZData::UnitType::Enum(7), true, false);
    EXPECT_EQ(int(mMaster->GetBaseUnit()), 256);
    EXPECT_EQ(mMaster->GetGenericMeasurementType(), ZData::GenericMeasurementType::Time);
    EXPECT_EQ(mMaster->GetNumberFormatter().GetFixedPrecision(), 3);
}

// The number of associations stays at 1 through each step, and only its source changes: first the
// master, then the sensor in the master's place, then the master again once the sensor is removed.
// An association that was added beside the master's would make the count 2.
TEST_F(ZTimeMeasurementTest, AProxyFollowsItsMasterOnlyWhileItFollowsNothingElse) {
    mSensor.AddRun(TestId(100), 1, {0.0, 0.5, 1.0});
    std::unique_ptr<ZTimeMeasurement> proxy = MakeProxy();
    proxy->CheckAddMasterTimeAssociation();
    ASSERT_EQ(proxy->GetNumberOfAssociations(), 1);
    EXPECT_EQ(SourceOf(*proxy, 0), mMaster->GetDataSourceID());

    const ZDataToken run = mSensor.GetDataToken();
    proxy->AddAssociation(run);
    ASSERT_EQ(proxy->GetNumberOfAssociations(), 1);
    EXPECT_EQ(SourceOf(*proxy, 0), mSensor.GetDataSourceID());
    ASSERT_NE(proxy->GetDataSet(TestId(100)), nullptr);
    EXPECT_EQ(Xs(*proxy->GetDataSet(TestId(100))), (QVector<double>{0.0, 0.5, 1.0}));

    proxy->RemoveAssociation(run);
    ASSERT_EQ(proxy->GetNumberOfAssociations(), 1);
    EXPECT_EQ(SourceOf(*proxy, 0), mMaster->GetDataSourceID());

    // Going with associations: the master association never comes back (AddressSanitizer sees it).
    proxy->AddAssociation(run);
    // The proxy is destroyed while it follows the sensor, not the master. A master association
    // restored during that teardown could leave a delegate on the master's event, which the count
    // of 0 rules out.
    proxy.reset();
    EXPECT_EQ(mMaster->DataSetAddedEvent.GetDelegateCount(), 0);
}

TEST_F(ZTimeMeasurementTest, TheAutomaticSetIsNeverAnnounced) {
    ZTimeMeasurement time(TestId(4), false);
    // Attached before the measurement joins the repository and before it follows the sensor, so an
    // announcement at either step is caught. The list is compared exactly, and one extra entry for
    // the automatic set would fail.
    AddedLog log(time);
    mRepository.AddMeasurement(time);
    mSensor.AddRun(TestId(100), 1, {1.0, 2.0});
    time.AddAssociation(mSensor.GetDataToken());
    EXPECT_EQ(log.mIDs, QList<ExperimentUID>{TestId(100)});
}

TEST_F(ZTimeMeasurementTest, AMasterDeletedUnderAProxyLeavesItDetachedWithItsNames) {
    std::unique_ptr<ZTimeMeasurement> proxy = MakeProxy();
    proxy->CheckAddMasterTimeAssociation();
    // Renamed before the master goes, so that the name kept afterwards can be told from "Time",
    // which a fresh measurement has anyway.
    mMaster->SetLongName(QStringLiteral("Elapsed"));
    EXPECT_EQ(proxy->GetLongName(), "Elapsed");
    mMaster.reset();
    EXPECT_EQ(proxy->GetMaster(), nullptr);
    EXPECT_EQ(proxy->GetNumberOfAssociations(), 0);
    EXPECT_EQ(proxy->GetLongName(), "Elapsed");
    EXPECT_FALSE(proxy->IsPrimary());
}

TEST_F(ZTimeMeasurementTest, SavedSymbolsGoBackToTheRebuiltRuns) {
    mSensor.AddRun(TestId(100), 1, {0.0, 1.0});
    mSensor.AddRun(TestId(101), 2, {0.0, 1.0}, Group(0x600));
    mMaster->AddAssociation(mSensor.GetDataToken());
    ASSERT_NE(mMaster->GetDataSet(TestId(101)), nullptr);
    ZDataSymbol circle(ZDataSymbol::Circle);
    mMaster->GetDataSet(TestId(100))->SetDataSetSymbol(circle);
    // With an accuracy set here the saved UsingGlobalDefaultAccuracy is 1, and opening that
    // element makes IsUsingExplicitAccuracy true.
    mMaster->SetDefaultAccuracy(0.25);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    document.appendChild(element);
    mMaster->Save(element);
    const QString path = mStaging.path() + QStringLiteral("/time.xml");
    ASSERT_TRUE(WriteXmlFile(document, path));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.get('UsingGlobalDefaultAccuracy'), [e.get('DataGroupNumber') for e in root.findall('DataSetAttributes')])
)PY"),
                          &out, {path}))
        << out.constData();
    // Both runs have sets, but only run 1 was given a symbol, and the element holds one entry, for
    // number 1.
    EXPECT_EQ(QString::fromUtf8(out).trimmed(), "1 ['1']");

    // A proxy writes nothing at all.
    std::unique_ptr<ZTimeMeasurement> proxy = MakeProxy();
    QDomElement proxyElement = document.createElement(QStringLiteral("Proxy"));
    proxy->Save(proxyElement);
    EXPECT_TRUE(proxyElement.attributes().isEmpty());
    EXPECT_FALSE(proxyElement.hasChildNodes());

    // Two entries of one run: the later one counts; a rebuilt run takes it once.
    QDomElement later = element.firstChildElement(QStringLiteral("DataSetAttributes")).cloneNode().toElement();
    later.firstChildElement().setAttribute(QStringLiteral("Shape"), int(ZDataSymbol::Diamond));
    element.appendChild(later);
    ZTimeMeasurement opened(TestId(5), false);
    mRepository.AddMeasurement(opened);
    opened.Open(element);
    EXPECT_TRUE(opened.IsUsingExplicitAccuracy());
    // Open comes before the association, so the symbol has to wait for its set. The two entries
    // count as 1, and the count drops to 0 when the set of run 1 is rebuilt and takes the diamond.
    EXPECT_EQ(opened.GetNumberOfSavedSymbols(), 1);
    opened.AddAssociation(mSensor.GetDataToken());
    EXPECT_EQ(opened.GetNumberOfSavedSymbols(), 0);
    ASSERT_NE(opened.GetDataSet(TestId(100)), nullptr);
    EXPECT_EQ(opened.GetDataSet(TestId(100))->GetDataSetSymbol()->GetShape(), ZDataSymbol::Diamond);
}

// Runs of different groups share numbers (a light source, a solution and a concentration run may
// all be run 1): each rebuilt set takes back the symbol saved for its own group and run, so a
// document opened and saved again keeps every set's look. A document of the earlier format, which
// names no group, still gives a run its symbol by number.
TEST_F(ZTimeMeasurementTest, SavedSymbolsGoBackToTheirGroupsRuns) {
    // Three sets share run number 1 in groups 1, 2 and 4094, and the fourth is run 2 of group 1.
    // Each has a different shape, so a symbol that went to the wrong set is noticed.
    const struct {
        unsigned id, run;
        Group group;
        ZDataSymbol::SymbolShape shape;
    } runs[] = {{100, 1, Group(1), ZDataSymbol::Circle},
                {101, 1, Group(2), ZDataSymbol::Diamond},
                {102, 1, Group(4094), ZDataSymbol::BowTie},
                {103, 2, Group(1), ZDataSymbol::TriangleLeft}};
    for (const auto &r : runs) {
        mSensor.AddRun(TestId(r.id), r.run, {0.0, 1.0}, r.group);
    }
    mMaster->AddAssociation(mSensor.GetDataToken());
    for (const auto &r : runs) {
        ASSERT_NE(mMaster->GetDataSet(TestId(r.id)), nullptr);
        mMaster->GetDataSet(TestId(r.id))->SetDataSetSymbol(ZDataSymbol(r.shape));
    }
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    document.appendChild(element);
    mMaster->Save(element);

    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "groups named" : "earlier format");
        // A deep copy for each pass, so the attributes removed below do not change the element
        // that was saved.
        QDomElement saved = element.cloneNode().toElement();
        // The test of named sits in the loop condition, so the first pass removes nothing.
        // Removing an attribute does not disturb the sibling links the loop walks along.
        for (QDomElement child = saved.firstChildElement(QStringLiteral("DataSetAttributes")); !named && !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("DataSetAttributes")))
            child.removeAttribute(QStringLiteral("DataGroup"));
        ZTimeMeasurement opened(TestId(named ? 5 : 6), false);
        mRepository.AddMeasurement(opened);
        opened.Open(saved);
        opened.AddAssociation(mSensor.GetDataToken());
        for (const auto &r : runs) {
            ASSERT_NE(opened.GetDataSet(TestId(r.id)), nullptr);
            const ZDataSymbol::SymbolShape shape = opened.GetDataSet(TestId(r.id))->GetDataSetSymbol()->GetShape();
            // Without groups only the number tells: one set of run 1 takes the last symbol saved for it.
            if (named || r.run == 2) {
                // Without groups only set 103 gets here, because run number 2 occurs once. With
                // groups all four shapes are compared.
                EXPECT_EQ(shape, r.shape) << "set " << r.id;
            }
        }
    }
}
