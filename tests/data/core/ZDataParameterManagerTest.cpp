/*
 * Exercises the run parameter manager through its public calls: finding runs, setting and reading
 * values, result codes, change events, and saving and opening. The fixture starts the manager for
 * each test and gives it one run, kRun, with run number 3, which the tests then address either by
 * identifier or by number. Results are compared as plain integers, with 0 for success. The two
 * listener classes record what the events deliver, so that a test can check both the content and
 * the number of notifications.
 */
#include "data/core/ZDataParameterManager.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/core/ZDataIdentifiers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDomDocument>

namespace {

// The two identifiers differ by one in the first component only, so a lookup that ignored that
// part would mix up the runs.
const ExperimentUID kRun(0x12345678, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kOtherRun(0x12345679, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// Keeps what arrives in order of arrival. Comparing the whole lists afterwards reveals a missing
// event as well as a surplus one.
class Listener : public ZEventHandlerHost {
public:
    void On(ZData::IDataParameterControl &, ZData::ZDataParameterValueChangedEventArgs &args) {
        mRunNumbers.push_back(args.GetRunNumber());
        mNewValues << args.GetNewValue();
    }
    std::vector<unsigned> mRunNumbers;
    QVariantList mNewValues;
};

class ZDataParameterManagerTest : public testing::Test {
protected:
    // Start has to come first, as it makes the instance available, also through
    // ZData::RunParameterControl. The parameter set must exist before its run number can be
    // stored, and that number is what lets the tests find the run as 3. If an ASSERT fails here,
    // GoogleTest skips the test body but still calls TearDown.
    void SetUp() override {
        ZDataParameterManager::Start();
        mManager = ZDataParameterManager::Instance();
        ASSERT_EQ(ZData::RunParameterControl(), mManager);
        mManager->CreateRunParameterSet(kRun);
        QVariant number(3u);
        ASSERT_EQ(mManager->_SetRunParameterValue(kRun, ZData::DataParameter::RunNumber, number, true), 0);
    }
    void TearDown() override {
        ZDataParameterManager::Stop();
        // After Stop the global access point must be null again, not point to the old manager.
        EXPECT_EQ(ZData::RunParameterControl(), nullptr);
    }

    ZDataParameterManager *mManager = nullptr;
};

} // namespace

TEST_F(ZDataParameterManagerTest, RunsAreFoundByNumber) {
    EXPECT_TRUE(mManager->RunParameterSetExists(3));
    EXPECT_TRUE(mManager->RunParameterSetExists(kRun));
    EXPECT_FALSE(mManager->RunParameterSetExists(4));
    EXPECT_EQ(mManager->GetUniqueRunGroupID(3), kRun);
    EXPECT_TRUE(mManager->GetUniqueRunGroupID(4).IsNull());
    QVariant value;
    // A parameter that was never set is no error: the call succeeds and leaves an invalid
    // QVariant. Only the unknown run 4 gives a code, 5.
    EXPECT_EQ(mManager->GetRunParameterValue(value, 3, ZData::DataParameter::RunName), 0);
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(mManager->GetRunParameterValue(value, 4, ZData::DataParameter::RunName), 5);
}

TEST_F(ZDataParameterManagerTest, ResultCodes) {
    struct Case {
        const char *name;
        unsigned run;
        ExperimentUID parameter;
        QVariant value;
        int result;
    };
    // A second run with number 4 is needed for the last case, which tries to give that number to
    // run 3.
    mManager->CreateRunParameterSet(kOtherRun);
    QVariant four(4u);
    ASSERT_EQ(mManager->_SetRunParameterValue(kOtherRun, ZData::DataParameter::RunNumber, four, true), 0);
    // The cases run in order against the same manager. The second one relies on the first having
    // stored the name, and shows that setting an equal value still counts as success.
    const Case cases[] = {
        {"the name", 3, ZData::DataParameter::RunName, QVariant(QStringLiteral("Run")), 0},
        {"the same name again", 3, ZData::DataParameter::RunName, QVariant(QStringLiteral("Run")), 0},
        {"a read-only parameter", 3, ZData::DataParameter::RunStartTime,
         QVariant(QDateTime::currentDateTime()), 4},
        {"a parameter that is no column", 3, kRun, QVariant(1), 4},
        {"a run that does not exist", 9, ZData::DataParameter::RunName, QVariant(QStringLiteral("x")), 5},
        {"a null run number", 3, ZData::DataParameter::RunNumber, QVariant(), 7},
        {"a run number already taken", 3, ZData::DataParameter::RunNumber, QVariant(4u), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the call gets a modifiable variable of its own.
        QVariant value = c.value;
        EXPECT_EQ(mManager->SetRunParameterValue(c.run, c.parameter, value), c.result);
    }
    // The start time that SetRunParameterValue refused with 4 is accepted here:
    // _SetRunParameterValue with true as its last argument can write a read-only parameter.
    QVariant start(QDateTime::fromSecsSinceEpoch(10));
    EXPECT_EQ(mManager->_SetRunParameterValue(kRun, ZData::DataParameter::RunStartTime, start, true), 0);
}

TEST_F(ZDataParameterManagerTest, ChangesAreAnnouncedWithTheRunNumber) {
    Listener listener;
    mManager->DataGroupParameterValueChangedEvent.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataParameterControl &,
                        ZData::ZDataParameterValueChangedEventArgs &>(&listener, &Listener::On));
    QVariant name(QStringLiteral("First"));
    ASSERT_EQ(mManager->SetRunParameterValue(3, ZData::DataParameter::RunName, name), 0);
    // Returns success like the first call but must not raise the event, so the lists below hold
    // exactly one entry.
    ASSERT_EQ(mManager->SetRunParameterValue(3, ZData::DataParameter::RunName, name), 0); // unchanged
    EXPECT_EQ(listener.mRunNumbers, std::vector<unsigned>{3});
    EXPECT_EQ(listener.mNewValues, QVariantList{name});
}

TEST_F(ZDataParameterManagerTest, SystemParameterNames) {
    using namespace ZData::DataParameter;
    EXPECT_EQ(mManager->GetSystemParameterName(RunName), "!Name!");
    EXPECT_EQ(mManager->GetSystemParameterName(RecordingStartTime), "!Recording Start!");
    // kRun is a run's identifier and no system parameter, so the name is dropped and the query
    // below gives an empty string.
    mManager->SetSystemParameterName(kRun, "ignored");
    EXPECT_EQ(mManager->GetSystemParameterName(kRun), "");
    mManager->SetSystemParameterName(RunName, "Name");
    EXPECT_EQ(mManager->GetSystemParameterName(RunName), "Name");

    // The names go into the columns of the next table.
    auto savedName = [this] {
        // Saves into a scratch document and looks up the column definition of RunName by its
        // identifier. If there is none, the empty string returned makes the comparison fail.
        QDomDocument document;
        QDomElement root = document.createElement("DataRepository");
        mManager->Save(root);
        for (QDomElement d = root.firstChildElement("RunParameterGroup").firstChildElement("RunParameterDefinition");
             !d.isNull(); d = d.nextSiblingElement("RunParameterDefinition"))
            if (d.attribute("RunParameterID") == RunName.ToString())
                return d.attribute("RunParameterName");
        return QString();
    };
    // The current table keeps the name it was created with, even though GetSystemParameterName
    // already answers "Name". Reset makes a new table, which takes over the new name but none of
    // the runs.
    EXPECT_EQ(savedName(), "!Name!");
    mManager->Reset();
    EXPECT_EQ(savedName(), "Name");
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0);
    EXPECT_TRUE(mManager->GetListOfRunParameterIDs().isEmpty());
}

TEST_F(ZDataParameterManagerTest, WithoutTableEveryCallAnswersNoTable) {
    // Removes the table itself, not just its rows. From here on, calls that return a code give 1,
    // while counts, lists and lookups answer with 0 or empty.
    mManager->DeleteAllGroups();
    QVariant value(QStringLiteral("x"));
    EXPECT_EQ(mManager->SetRunParameterValue(3, ZData::DataParameter::RunName, value), 1);
    EXPECT_EQ(mManager->GetRunParameterValue(value, 3, ZData::DataParameter::RunName), 1);
    EXPECT_EQ(mManager->AddRunParameter(kOtherRun, "own", ZData::DataParameter::Attribute::SavedAsValue), 1);
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0);
    EXPECT_EQ(mManager->GetCorrespondingRunNumber(kRun), 0u);
    EXPECT_TRUE(mManager->SimpleANDQuery({}).isEmpty());
    // The new table starts empty: the run from SetUp does not come back.
    mManager->CreateRunParameterGroup();
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0);
}

TEST_F(ZDataParameterManagerTest, RunsComeAndGoWithTheirParameterSets) {
    EXPECT_EQ(mManager->GetCorrespondingRunNumber(kRun), 3u);
    EXPECT_EQ(mManager->GetCorrespondingRunNumber(kOtherRun), 0u);
    mManager->DeleteRunParameterSet(kRun, true);
    EXPECT_FALSE(mManager->RunParameterSetExists(3));
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0);
    // Recovery brings back the run number along with the set, so run 3 is found again without
    // being numbered anew.
    mManager->RecoverRunParameterSet(kRun);
    EXPECT_EQ(mManager->GetUniqueRunGroupID(3), kRun);
    EXPECT_EQ(mManager->GetListOfRunParameterIDs(), QVector<unsigned>{3});
}

namespace {
class AddedListener : public ZEventHandlerHost {
public:
    void On(ZData::IDataParameterControl &, ZData::ZDataGroupParameterEventArgs &args) {
        mAdded.push_back(args.GetParameterID());
    }
    std::vector<ExperimentUID> mAdded;
};
} // namespace

TEST_F(ZDataParameterManagerTest, ApplicationParametersAreAddedOnceAndSaved) {
    AddedListener listener;
    mManager->DataGroupParameterAddedEvent.AddDelegate(
        ZTwoArgDelegate<AddedListener, AddedListener, ZData::IDataParameterControl &,
                        ZData::ZDataGroupParameterEventArgs &>(&listener, &AddedListener::On));
    const ExperimentUID own(0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(mManager->AddRunParameter(own, "Own", ZData::DataParameter::Attribute::SavedAsValue), 0);
    // The second attempt is refused with 3 and must raise no event, which is why the listener
    // holds the identifier only once.
    EXPECT_EQ(mManager->AddRunParameter(own, "Own", ZData::DataParameter::Attribute::SavedAsValue), 3);
    EXPECT_EQ(listener.mAdded, std::vector<ExperimentUID>{own});
    // A list, not a plain string: it has to survive being written to XML and come back as an equal
    // QVariant.
    QVariant value(QStringList{"a", "b"});
    ASSERT_EQ(mManager->SetRunParameterValue(3, own, value), 0);

    QDomDocument document;
    QDomElement root = document.createElement("DataRepository");
    mManager->Save(root);
    // The restart gives a manager that does not know the parameter "own", so Open has to recreate
    // the column from the saved definition. The old pointer is stale after Stop and must be
    // fetched again; TearDown later stops this second manager.
    ZDataParameterManager::Stop();
    ZDataParameterManager::Start();
    mManager = ZDataParameterManager::Instance();
    QDomElement empty = document.createElement("DataRepository");
    mManager->Open(empty); // no group: nothing changes
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0);
    mManager->Open(root);
    QVariant read;
    ASSERT_EQ(mManager->GetRunParameterValue(read, 3, own), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(mManager->GetUniqueRunGroupID(3), kRun);
}
