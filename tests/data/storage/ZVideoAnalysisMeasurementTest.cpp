/*
 * Checks a measurement that stores values taken from an object analysed in a video, alone and
 * inside a data repository. The fixture supplies a started repository, a known name format and one
 * measurement; fake sensors and a fake replay control stand in for the surroundings. The tests
 * follow naming, the making of run sets and their replay, and saving to a document followed by
 * reopening. Reopening finds the video sensor by its saved ID among the sensors of the installed
 * hardware, so the hardware has to be installed before Open.
 */
#include "data/storage/ZVideoAnalysisMeasurement.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/strings/QStringHelper.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/storage/VideoTestSupport.h"
#include "data/storage/ZDataSegment.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZVideoDataSource.h"
#include "support/FakeQuorvBase.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <cmath>
#include <limits>

namespace {

// The same value is expected as "1" in the saved MeasurementIndVarType attribute.
constexpr auto kTime = ZData::IndependentVariableType::Enum(1);

ExperimentUID NextID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// The sensor list is public so that a test can change it after Install and let a later Open see
// different sensors. It holds pointers to the test's own sensors, which are declared first and so
// outlive it.
class VideoHardware : public FakeQuorvBase {
public:
    Quorv::SensorCollection GetAllVideoSensors() const override { return mVideoSensors; }
    Quorv::SensorCollection mVideoSensors;
};

class ZVideoAnalysisMeasurementTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        // The format is static and shared by the whole process. It is kept here and put back in
        // TearDown, so that the fixed format, where %1 is the name and %2 the object, doesn't
        // reach other tests.
        mFormat = QStringHelper::mVideoAnalysisObjectNameFormat;
        QStringHelper::mVideoAnalysisObjectNameFormat = QStringLiteral("%1 [%2]");
    }
    void TearDown() override {
        QStringHelper::mVideoAnalysisObjectNameFormat = mFormat;
        StartedRepositoryTest::TearDown();
    }
    static QDomElement Saved(ZVideoAnalysisMeasurement &measurement, QDomDocument &document) {
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        measurement.Save(element);
        return element;
    }

    QString mFormat;
    ZVideoAnalysisMeasurement mMeasurement{NextID(), ZData::GenericMeasurementType::Enum(5), kTime};
};

} // namespace

TEST_F(ZVideoAnalysisMeasurementTest, NamedAfterTheObject) {
    mMeasurement.SetLongName(QStringLiteral("X position"));
    mMeasurement.SetShortName(QStringLiteral("x"));
    int raised = 0;
    struct Listener : ZEventHandlerHost {
        int *count;
        void On(ZData::IDataSource &) { ++*count; }
    } listener;
    // The pointer has no initial value, so it must be set before the delegate is registered and an
    // event can reach On.
    listener.count = &raised;
    mMeasurement.QualifierNameChangedEvent.AddDelegate(
        ZOneArgDelegate<Listener, Listener, ZData::IDataSource &>(&listener, &Listener::On));
    mMeasurement.SetDataSourceNameQualifier(QStringLiteral("Ball"));
    // Setting the same name again must not raise the event, hence a count of 1 after two calls.
    mMeasurement.SetDataSourceNameQualifier(QStringLiteral("Ball"));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(mMeasurement.GetQualifiedLongName(), QStringLiteral("X position [Ball]"));
    EXPECT_EQ(mMeasurement.GetQualifiedShortName(), QStringLiteral("x [Ball]"));
    EXPECT_EQ(mMeasurement.GetQualifiedName(ZData::NamingConventionID::LongName,
                                            ZData::NamingQualifierMask::ChannelQualifier),
              QStringLiteral("X position [Ball]"));
    // The mask decides whether the object name is added: without the channel qualifier the plain
    // long name comes back.
    EXPECT_EQ(mMeasurement.GetQualifiedName(ZData::NamingConventionID::LongName, ZData::NamingQualifierMask::None),
              QStringLiteral("X position"));
    EXPECT_EQ(mMeasurement.GetDataSourceType(), ZData::DataSourceType::VideoAnalysis);
    EXPECT_EQ(mMeasurement.GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(5));
}

TEST_F(ZVideoAnalysisMeasurementTest, RunSetsAndTheirTimes) {
    ExperimentUID id = NextID();
    // Run 7 has not been announced through PrepareNewRunParameters as the runs below are. The call
    // reports this by setting id to NullSetID, and no set is added.
    mMeasurement.CreateDataSet(id, 7, 0.0);
    EXPECT_EQ(id, ZData::NullSetID);
    EXPECT_EQ(mMeasurement.GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);

    // Only a usable interval makes regular times (storage type 1); anything else stores them (0).
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double interval;
        int storage;
    } cases[] = {{0.0, 0}, {0.04, 1}, {nan, 0}, {inf, 0}, {-0.04, 0}};
    unsigned run = 1;
    ExperimentUID replayed;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interval);
        const ExperimentUID runID = NextID();
        // Announces the ID under which the next set is to be made. The run number must match the
        // one given to CreateDataSet, so run is increased there, after both have used it.
        ZDataRepository::PrepareNewRunParameters(runID, run, QString());
        ExperimentUID made;
        mMeasurement.CreateDataSet(made, run++, c.interval);
        ASSERT_EQ(made, runID);
        // After the loop this holds the set of the last case, which the replay part below works
        // on.
        replayed = made;
        ZDataSet *set = mMeasurement.GetDataSet(made);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->AppendDataValue(ZDataValue(5.0), ZDataValue(1.0)), ZData::DataError::NoError);
        QList<ZDataSegment *> segments;
        // The storage of the times belongs to a segment, not to the set, so the segment is fetched
        // first. The check for an empty list has to come before first(), which needs at least one
        // element.
        set->GetSegmentRange(0, 0, segments);
        ASSERT_FALSE(segments.isEmpty());
        EXPECT_EQ(segments.first()->GetIndependentStorage()->GetStorageType(), c.storage);
        EXPECT_EQ(set->GetIndependentVariableType(), kTime);
        EXPECT_EQ(set->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(1));
        // The rate stays 0 even for the interval of 0.04, where 1 / 0.04 would give 25.
        EXPECT_EQ(mMeasurement.GetSampleRate(made), 0.0);
        EXPECT_NE(mMeasurement.GetDataEdit(made), nullptr);
        EXPECT_NE(mMeasurement.GetFullReplayDataReadAccess(made), nullptr);
    }

    // Deleting the replayed set stops its replay; recovered while the repository replays that run,
    // it replays again, otherwise not.
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(), replayed);
    FakeReplayControl control;
    mMeasurement.StartDataReplay(replayed, &control);
    mMeasurement.DeleteDataSet(replayed, true);
    EXPECT_FALSE(mMeasurement.IsReplaying());
    // The repository isn't replaying this run now, so the recovered set comes back without its
    // replay.
    mMeasurement.RecoverDataSet(replayed);
    EXPECT_NE(mMeasurement.GetDataSet(replayed), nullptr);
    EXPECT_FALSE(mMeasurement.IsReplaying());
    mMeasurement.DeleteDataSet(replayed, true);
    {
        FakeRepository replaying; // installed while it lives
        // Both the run ID and the control are set before recovering: the ID must equal that of the
        // recovered set, and the control is what the replay is to run on.
        replaying.mReplayRunID = replayed;
        replaying.mReplayControl = &control;
        mMeasurement.RecoverDataSet(replayed);
    }
    // The fake is destroyed at the closing brace, so the fixture's own repository is installed
    // again for the rest of the test and TearDown.
    ZData::SetRepository(mRepository);
    EXPECT_TRUE(mMeasurement.IsReplaying());
    EXPECT_EQ(mMeasurement.GetReplayDataSetID(), replayed);
}

TEST_F(ZVideoAnalysisMeasurementTest, SavesAndFindsItsSensorAgain) {
    FakeVideoSensor camera, other;
    // An ID of its own lets the search by ID tell this sensor from camera.
    other.mEUID = NextID();
    VideoHardware hardware;
    // The wanted sensor is second, so simply taking the first in the list would fail the test.
    hardware.mVideoSensors = {&other, &camera};
    hardware.Install();
    mMeasurement.SetVideoSensor(&camera);
    mMeasurement.SetDataSourceNameQualifier(QStringLiteral("Ball"));
    QDomDocument document;
    QDomElement element = Saved(mMeasurement, document);
    EXPECT_EQ(element.attribute(QStringLiteral("UserBuffStorageType")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("MeasurementIndVarType")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("VideoAnalysisObjectName")), QStringLiteral("Ball"));
    EXPECT_EQ(element.attribute(QStringLiteral("VideoAnalysisSensorEUID")), camera.mEUID.ToString());

    // Made without arguments, so the sensor, the name and the variable type checked below can only
    // come from the document.
    ZVideoAnalysisMeasurement opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetVideoSensor(), &camera);
    EXPECT_EQ(opened.GetDataSourceNameQualifier(), QStringLiteral("Ball"));
    EXPECT_EQ(opened.GetIndependentVariableType(), kTime);

    // A sensor that is not there stays unset, and the next save names none.
    hardware.mVideoSensors = {&other};
    ZVideoAnalysisMeasurement missing;
    missing.Open(element);
    EXPECT_EQ(missing.GetVideoSensor(), nullptr);
    QDomDocument again;
    // The lost ID isn't carried along: saving writes the attribute just when a sensor is set.
    EXPECT_FALSE(Saved(missing, again).hasAttribute(QStringLiteral("VideoAnalysisSensorEUID")));

    // The storage type: texts as saved (unsigned -1); absent, unknown or damaged reads numbers.
    const struct {
        const char *text;
        ZData::BufferStorageType::Enum type;
    } cases[] = {{"4294967295", ZData::BufferStorageType::Texts},
                 {"-1", ZData::BufferStorageType::Texts},
                 {"1", ZData::BufferStorageType::Numbers},
                 {nullptr, ZData::BufferStorageType::Numbers},
                 {"7", ZData::BufferStorageType::Numbers},
                 {"x", ZData::BufferStorageType::Numbers}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "absent");
        // The element is reused between cases, so the absent case has to remove the value that the
        // case before it left there.
        if (c.text)
            element.setAttribute(QStringLiteral("UserBuffStorageType"), QString::fromLatin1(c.text));
        else
            element.removeAttribute(QStringLiteral("UserBuffStorageType"));
        // A new object per case keeps a type read earlier from passing for the result of this one.
        ZVideoAnalysisMeasurement read;
        read.Open(element);
        EXPECT_EQ(read.GetBufferStorageType(), c.type);
    }
    hardware.Uninstall();
}

// The repository makes the measurement for an analysed object and opens it again from a document,
// with the video sources of the runs.
TEST_F(ZVideoAnalysisMeasurementTest, RepositoryMakesAndReopensVideoSources) {
    FakeVideoSensor camera;
    VideoHardware hardware;
    hardware.mVideoSensors = {&camera};
    hardware.Install();
    // The repository builds the long name from the name and the object: "X" and "Ball" become "X
    // [Ball]" under the fixture's format.
    ZData::IVideoAnalysisMeasurement *made = mRepository->AddVideoAnalysisMeasurement(
        ZData::GenericMeasurementType::Enum(5), QStringLiteral("X"), QStringLiteral("Ball"), kTime, &camera, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetVideoSensor(), &camera);
    EXPECT_EQ(made->GetQualifiedLongName(), QStringLiteral("X [Ball]"));
    // Copied by value because the Reset below removes the measurement, after which made must not
    // be used.
    const ExperimentUID analysisID = made->GetDataSourceID();

    const ExperimentUID videoID = NextID(), run = NextID();
    auto *video = new ZVideoDataSource(videoID);
    // The ID is handed over in a separate variable, and run stays constant for the lookup after
    // reopening.
    ExperimentUID set = run;
    video->CreateFileSet(set, 1);
    mRepository->AddDataSource(video);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("DataRepository"));
    document.appendChild(root);
    mRepository->Save(root);
    mRepository->Reset();
    // Proves that the reset emptied the repository, so what is found after Open was built from the
    // document and isn't left over.
    ASSERT_EQ(mRepository->GetDataSource(analysisID), nullptr);
    mRepository->Open(root);

    // The cast gives null both for a missing source and for one of the wrong kind, so the next
    // check covers the two.
    auto *analysis = dynamic_cast<ZData::IVideoAnalysisMeasurement *>(mRepository->GetDataSource(analysisID));
    ASSERT_NE(analysis, nullptr);
    // The sensor can be found again because the hardware stayed installed through Open; it is
    // uninstalled at the very end.
    EXPECT_EQ(analysis->GetVideoSensor(), &camera);
    EXPECT_EQ(analysis->GetDataSourceNameQualifier(), QStringLiteral("Ball"));
    auto *reopened = dynamic_cast<ZData::IVideoDataSource *>(mRepository->GetDataSource(videoID));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetNumberOfFileSets(), 1);
    // The file set is found under the ID of its run, so the set was restored with its identity and
    // not just counted.
    EXPECT_NE(reopened->GetDataInfo(run), nullptr);
    hardware.Uninstall();
}
