/*
 * Tests how an association passes the events of a measurement and its data sets on to a container.
 * The container here writes each notice into a log, the tests drive a measurement through a fixed
 * series of steps, and the log must match in content and order. The cases cover following all sets
 * or one, live changes, moving on to a new run, detaching, and an association that is deleted from
 * inside its own notice.
 */
#include "data/measurements/ZDataAssociation.h"

#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;
using Action = ZData::DataValueChangeAction::Enum;

// Equal numbers give equal IDs, so the tests can name a set by its number instead of keeping its
// ID.
ExperimentUID SetId(int n) {
    return ExperimentUID(0xa550c000u + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
}

// Writes down every notification as "what:set number".
class RecordingContainer : public ZDataAssociationContainer {
public:
    void NotifyBaseUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override { mLog << "base"; }
    void NotifyDefaultUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override { mLog << "default"; }
    void NotifyDataSetAdded(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &args) override {
        mLog << QStringLiteral("added:%1").arg(args.GetDataGroupNumber());
    }
    void NotifyDataSetDeleted(ZDataAssociation &association, ZData::ZDataSetDeletedEventArgs &args) override {
        mLog << QStringLiteral("deleted:%1").arg(args.GetDataSet()->GetDataGroupNumber());
        // The hook runs last because it may delete the association; nothing after it may use the
        // reference.
        if (mOnDeleted)
            mOnDeleted(association);
    }
    void NotifyDataSetUndeleted(ZDataAssociation &, ZData::ZDataSetUndeletedEventArgs &args) override {
        mLog << QStringLiteral("undeleted:%1").arg(args.GetDataSet()->GetDataGroupNumber());
    }
    void NotifyDataSetReplaced(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &args) override {
        mLog << QStringLiteral("replaced:%1").arg(args.GetDataGroupNumber());
    }
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation &, ZData::ZDataSetsTrackRunsChangedEventArgs &) override {
        mLog << "tracks";
    }
    void NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &) override {
        mLog << "source deleted";
        if (mOnDeleted)
            mOnDeleted(association);
    }
    void NotifyDataSourceUndeleted(ZDataAssociation &, ZData::ZDataSourceUndeletedEventArgs &) override {
        mLog << "source undeleted";
    }
    void NotifyDataChanged(ZDataAssociation &, ZDataSet &set, ZData::ZDataChangedEventArgs &) override {
        mLog << QStringLiteral("changed:%1").arg(set.GetDataGroupNumber());
    }
    void NotifyDataSetCleared(ZDataAssociation &, ZDataSet &set, ZData::ZDataChangedEventArgs &) override {
        mLog << QStringLiteral("cleared:%1").arg(set.GetDataGroupNumber());
    }
    void NotifyFrameStarted(ZDataAssociation &, ZDataSet &set) override {
        mLog << QStringLiteral("frame:%1").arg(set.GetDataGroupNumber());
    }
    void NotifyFrameEnded(ZDataAssociation &, ZDataSet &set) override {
        mLog << QStringLiteral("end:%1").arg(set.GetDataGroupNumber());
    }

    QStringList mLog;
    std::function<void(ZDataAssociation &)> mOnDeleted;
};

class ZDataAssociationTest : public StagingFolderTest {
public:
    // The measurement takes the set over. The data group number equals n, which is the number the
    // log shows.
    void AddSet(int n) {
        mMeasurement.AddDataSetToList(new ZDataSet(SetId(n), unsigned(n), Group(12), false,
                                                   ZData::IndependentVariableType::Time, NumberCache(), NumberCache(),
                                                   &mMeasurement));
    }
    // Adds one value by either of two routes: live as a stream delivers it, through OnNewData, or
    // directly through AppendDataValue. The x value is the count so far, so the third value of a
    // set lies at 2.0 and x keeps rising whichever route is used.
    void Append(int n, bool live) {
        ZDataSet *set = mMeasurement.GetDataSet(SetId(n));
        if (live) {
            ZPointEx<double> point(set->GetDataSizeFullAccess() * 1.0, 1.0);
            Quorv::ZNewDataEventArgs args(&point, 1);
            Quorv::IDataStreamProvider provider;
            set->OnNewData(provider, args);
        } else {
            set->AppendDataValue(ZDataValue(set->GetDataSizeFullAccess() * 1.0), ZDataValue(1.0));
        }
    }

protected:
    TestMeasurement mMeasurement;
    RecordingContainer mContainer;
};

} // namespace

TEST_F(ZDataAssociationTest, FiltersWhatReachesTheContainer) {
    struct Case {
        const char *name;
        int specific; // 0: all sets
        unsigned run;
        bool live;
        QStringList log;
    };
    // The steps below are the same for each row. A live append reaches the container only with the
    // flag set, hence the second "changed:1" in row two. The one-set rows drop what concerns set
    // 2. In the last row the arrival of run 3 is reported as a replacement instead of an addition,
    // and changes to set 3 then come through, while the deletion of set 1 is still reported.
    const Case cases[] = {
        {"all sets", 0, 0, false,
         {"changed:1", "changed:2", "cleared:2", "frame:1", "end:1", "frame:2", "added:3", "changed:3", "deleted:1"}},
        {"all sets, live too", 0, 0, true,
         {"changed:1", "changed:1", "changed:2", "cleared:2", "frame:1", "end:1", "frame:2", "added:3", "changed:3",
          "deleted:1"}},
        {"one set", 1, 0, false, {"changed:1", "frame:1", "end:1", "deleted:1"}},
        {"one set, following run 3", 1, 3, false, {"changed:1", "frame:1", "end:1", "replaced:3", "changed:3", "deleted:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mContainer.mLog.clear();
        AddSet(1);
        AddSet(2);
        auto association = std::make_unique<ZDataAssociation>(&mContainer);
        association->SetLiveChangeFlag(c.live);
        association->SetSpecificRunNumber(c.run);
        association->SetMeasurement(&mMeasurement);
        association->SetSpecificDataSetID(c.specific ? SetId(c.specific) : ExperimentUID());
        // Were the association to subscribe again here, the entries for the set would appear twice
        // in the log.
        association->SetSpecificDataSetID(c.specific ? SetId(c.specific) : ExperimentUID()); // no change

        Append(1, false);
        Append(1, true);
        Append(2, false);
        mMeasurement.GetDataSet(SetId(2))->ClearAllData();
        mMeasurement.GetDataSet(SetId(1))->StartDataFrame();
        // Set 1's frame is open, and no row follows set 2, so the flag is expected to be false in
        // each row.
        EXPECT_EQ(association->IsFrameCompleted(), c.specific == 2);
        mMeasurement.GetDataSet(SetId(1))->EndDataFrame();
        // An association with all sets also counts this new frame and goes back to not completed.
        mMeasurement.GetDataSet(SetId(2))->StartDataFrame();
        // Another set's frame leaves a one-set association's flag alone.
        EXPECT_EQ(association->IsFrameCompleted(), c.specific != 0);
        AddSet(3);
        Append(3, false);
        mMeasurement.DeleteDataSetFromList(SetId(1), false);
        EXPECT_EQ(mContainer.mLog, c.log);

        association.reset();
        // The rows share one measurement, and the next row adds sets under the same IDs, so sets 2
        // and 3 must go first.
        mMeasurement.ClearDataSetList();
    }
}

TEST_F(ZDataAssociationTest, ForwardsTheMeasurementsEvents) {
    AddSet(1);
    ZDataAssociation association(&mContainer);
    association.SetMeasurement(&mMeasurement);
    association.SetMeasurement(&mMeasurement); // attached once
    mMeasurement.SetDefaultUnit(ZData::UnitType::Seconds);
    // Recoverable, so that the set can come back on the next line. The "changed:1" at the end of
    // the log shows that a recovered set is still listened to.
    mMeasurement.DeleteDataSetFromList(SetId(1), true);
    mMeasurement.RecoverDeletedDataSet(SetId(1));
    Append(1, false);
    EXPECT_EQ(mContainer.mLog, (QStringList{"default", "deleted:1", "undeleted:1", "changed:1"}));
    // With no ID chosen there is no specific set, even though the measurement holds one.
    EXPECT_EQ(association.GetSpecificDataSet(), nullptr);
    association.SetSpecificDataSetID(SetId(1));
    EXPECT_EQ(association.GetSpecificDataSet(), mMeasurement.GetDataSet(SetId(1)));

    // Detaching also forgets the chosen ID, and neither data nor unit changes are passed on any
    // more.
    association.ClearMeasurement();
    mContainer.mLog.clear();
    Append(1, false);
    mMeasurement.SetDefaultUnit(ZData::UnitType::Minutes);
    EXPECT_TRUE(mContainer.mLog.isEmpty());
    EXPECT_TRUE(association.GetSpecificDataSetID().IsNull());
}

// The followed measurement goes away while associations follow it: the container drops the
// association from within its own notice, and the association touches nothing afterwards.
TEST_F(ZDataAssociationTest, RemovedFromWithinItsOwnHandler) {
    for (bool finalDeletion : {false, true}) {
        SCOPED_TRACE(finalDeletion);
        AddSet(1);
        auto *association = new ZDataAssociation(&mContainer);
        association->SetMeasurement(&mMeasurement);
        int deleted = 0;
        // The pointer is captured by reference, so the same hook checks the second association
        // once the variable is reassigned below.
        mContainer.mOnDeleted = [&](ZDataAssociation &which) {
            EXPECT_EQ(&which, association);
            ++deleted;
            delete &which;
        };
        // Through a set's removal and through the source's.
        mMeasurement.DeleteDataSetFromList(SetId(1), !finalDeletion);
        EXPECT_EQ(deleted, 1);

        auto *second = new ZDataAssociation(&mContainer);
        association = second;
        second->SetMeasurement(&mMeasurement);
        // Raised by hand, as the measurement itself stays in use. The first association is already
        // gone, so the count goes from 1 to 2 and not further.
        ZData::ZDataSourceDeletedEventArgs args(&mMeasurement, !finalDeletion);
        mMeasurement.RaiseSourceDeletedEvent(args);
        EXPECT_EQ(deleted, 2);
        // The hook refers to variables of this pass of the loop and must not outlive them in the
        // container.
        mContainer.mOnDeleted = nullptr;
        // Also removes a set that was deleted recoverably, so the next pass can add set 1 again.
        mMeasurement.ClearDataSetList();
    }
}
