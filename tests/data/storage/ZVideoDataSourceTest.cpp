/*
 * Checks how a video data source names, lists, records, deletes, saves and reopens its video
 * files, with a fake sensor and measurement in place of a camera. A shared fixture connects the
 * source to the measurement, and the tests then drive it by run ID, through an XML element or
 * through the repository. Most checks compare up to three views of one recording: the source's
 * list of file sets, the calls the sensor noted and the files below the staging folder. Where a
 * file set's name matters, the run's parameters are prepared before the set is created, because
 * the name is read from them.
 */
#include "data/storage/ZVideoDataSource.h"

#include "base/PythonRunner.h"
#include "data/storage/VideoTestSupport.h"
#include "base/core/ZExperimentUIDManager.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/storage/ZFileSet.h"

#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

using Mode = ZData::RecordingMode::Enum;
// The parameter group is separate from the number passed next to it: StartRecordingData(run3,
// kRunGroup, 3, ...) gives a file set whose data group number is 3, not 1.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);

// IDs come from the process-wide manager, so runs and sources made in one test can be told apart
// by ID alone.
ExperimentUID NextID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Logs the file-set events of a source in order.
class FileSetLog : public ZEventHandlerHost {
public:
    // Each delegate carries a pointer to this log, so the log has to stay at one address while the
    // source can raise events; a copy would not receive them.
    explicit FileSetLog(ZVideoDataSource &source) {
        using Added = ZTwoArgDelegate<FileSetLog, FileSetLog, ZData::IVideoDataSource &, ZData::ZFileSetAddedEventArgs &>;
        using Removed =
            ZTwoArgDelegate<FileSetLog, FileSetLog, ZData::IVideoDataSource &, ZData::ZFileSetRemovedEventArgs &>;
        using Recovered =
            ZTwoArgDelegate<FileSetLog, FileSetLog, ZData::IVideoDataSource &, ZData::ZFileSetRecoveredEventArgs &>;
        source.FileSetAdded.AddDelegate(Added(this, &FileSetLog::OnAdded));
        source.FileSetRemoved.AddDelegate(Removed(this, &FileSetLog::OnRemoved));
        source.FileSetRecovered.AddDelegate(Recovered(this, &FileSetLog::OnRecovered));
    }
    void OnAdded(ZData::IVideoDataSource &, ZData::ZFileSetAddedEventArgs &args) {
        mEvents << QStringLiteral("added %1").arg(args.GetDataGroupNumber());
        mLast = args.GetFileSet();
    }
    void OnRemoved(ZData::IVideoDataSource &, ZData::ZFileSetRemovedEventArgs &args) {
        // The flag is printed as a number, so a removal that can be undone is logged as "removed
        // 1".
        mEvents << QStringLiteral("removed %1").arg(args.IsRecoverable());
        mLast = args.GetFileSet();
    }
    void OnRecovered(ZData::IVideoDataSource &, ZData::ZFileSetRecoveredEventArgs &args) {
        mEvents << QStringLiteral("recovered");
        mLast = args.GetFileSet();
    }
    QStringList mEvents;
    ZFileSet *mLast = nullptr;
};

class ZVideoDataSourceTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        // The sensor is attached before the source connects, so the source never meets a
        // measurement without one during SetUp. A failed ASSERT here also keeps the test body from
        // running, so no test goes on with an unconnected source.
        mMeasurement.mSensor = &mSensor;
        mSource = std::make_unique<ZVideoDataSource>(NextID());
        ASSERT_TRUE(mSource->ConnectToMeasurement(&mMeasurement));
    }
    QString Videos() const { return mStaging.path() + QStringLiteral("/videos"); }
    // A run with parameters, so file sets of group 1 have names and times.
    ExperimentUID NewRun(unsigned number) {
        // The parameters are stored under the new ID before it is handed out, so a file set made
        // for NewRun(3) finds the name "Run 3". Tests that need no name use a bare NextID()
        // instead.
        const ExperimentUID id = NextID();
        ZDataRepository::PrepareNewRunParameters(id, number, QStringLiteral("Run %1").arg(number));
        return id;
    }
    // The part before "_mID_" follows the sensor's name, so this holds only while a test leaves
    // that name alone. There is no extension: CreateFileSet adds none, and callers append ".mp4"
    // for recorded files.
    QString ExpectedName(const ExperimentUID &run) const {
        return QStringLiteral("Cam1_mID_%1_rID_%2").arg(mMeasurement.mID.ToString(), run.ToString());
    }

    FakeVideoSensor mSensor;
    FakeVideoMeasurement mMeasurement;
    // Members are destroyed in reverse order, so the source goes before the measurement and sensor
    // it refers to. Moving it above them would leave it with dangling pointers during teardown.
    std::unique_ptr<ZVideoDataSource> mSource;
};

} // namespace

TEST_F(ZVideoDataSourceTest, ConnectsOnceAndTakesTheMeasurementsNames) {
    EXPECT_EQ(mSource->GetDataSourceType(), ZData::DataSourceType::VideoDataSource);
    EXPECT_EQ(mSource->GetDataSourceKind(), 2);
    EXPECT_EQ(mSource->GetLongName(), QStringLiteral("Video"));
    EXPECT_EQ(mSource->GetMeasurementName(), QStringLiteral("Video"));
    EXPECT_EQ(mSource->GetBaseUnit(), ZData::UnitType::Enum(12));
    EXPECT_EQ(mSource->GetDefaultUnit(), ZData::UnitType::Enum(12));
    EXPECT_EQ(mSource->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(3));
    FakeVideoMeasurement other;
    // Both a second measurement and a null one are refused while the first is connected. The two
    // checks that follow show that a refusal leaves the existing link as it was.
    EXPECT_FALSE(mSource->ConnectToMeasurement(&other));
    EXPECT_FALSE(mSource->ConnectToMeasurement(nullptr));
    EXPECT_EQ(mSource->GetVideoMeasurement(), &mMeasurement);
    EXPECT_EQ(mSource->GetVideoSensor(), &mSensor);

    int renamed = 0;
    struct Listener : ZEventHandlerHost {
        int *count;
        void On(ZData::IDataSource &, ZData::ZNameChangedEventArgs &args) {
            // The handler checks the kind of name as well, so an event raised for some other name
            // would fail here and not just add to the count.
            EXPECT_EQ(args.GetWhichName(), ZData::ChangedName::MeasurementName);
            ++*count;
        }
    } listener;
    listener.count = &renamed;
    mSource->MeasurementNameChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataSource &, ZData::ZNameChangedEventArgs &>(&listener,
                                                                                                  &Listener::On));
    // Setting the name the source already has raises no event. Only the change from "Video" to
    // "Camera" counts, which is why one event is expected after two calls.
    mSource->SetMeasurementName(QStringLiteral("Video"));
    mSource->SetMeasurementName(QStringLiteral("Camera"));
    EXPECT_EQ(renamed, 1);
    mSource->DisconnectFromMeasurement();
    // The sensor is reached through the measurement, so disconnecting makes it unavailable even
    // though the measurement itself still points to it.
    EXPECT_EQ(mSource->GetVideoSensor(), nullptr);
}

TEST_F(ZVideoDataSourceTest, FileSetNamesItsFileInTheVideosFolder) {
    const ExperimentUID run = NewRun(3);
    // The call gets a copy it may modify, so the lookups below compare with an ID that it cannot
    // have changed.
    ExperimentUID id = run;
    mSource->CreateFileSet(id, 3);
    ZFileSet *set = mSource->GetFileSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetFileName(), QDir(Videos()).absoluteFilePath(ExpectedName(run)));
    // This tests the helper's own text. The file name above is compared with the same ToString()
    // output and would match in any format, so the form of the ID, lower-case hex digits in
    // braces, has to be pinned separately.
    EXPECT_TRUE(ExpectedName(run).contains(QRegularExpression(
        QStringLiteral("_mID_\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}_rID_"))));
    EXPECT_EQ(set->GetName(), QStringLiteral("Run 3"));
    EXPECT_TRUE(set->IsDataSetARun());
    EXPECT_EQ(set->GetDataToken().GetDataSetID(), run);
    EXPECT_TRUE(set->IsSameSet(set->GetDataToken()));

    // Renaming a run goes through its parameter; the name event arrives once, from there.
    QStringList names;
    struct Listener : ZEventHandlerHost {
        QStringList *names;
        void On(ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &args) { *names << args.GetName(); }
    } listener;
    listener.names = &names;
    // The delegate is added before SetName, and the list pointer is set before that, since the
    // handler writes through it as soon as the event is raised.
    set->NameChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &>(&listener,
                                                                                                        &Listener::On));
    set->SetName(QStringLiteral("Drop"));
    EXPECT_EQ(names, QStringList{QStringLiteral("Drop")});
    EXPECT_EQ(set->GetName(), QStringLiteral("Drop"));

    // Device texts lose separators, "..", and control characters; without a sensor the name is fixed.
    mSensor.mName = QStringLiteral("../..\\Cam\n/2");
    ExperimentUID second = NextID();
    mSource->CreateFileSet(second, 4);
    EXPECT_EQ(QFileInfo(mSource->GetFileSet(second)->GetFileName()).absolutePath(), Videos());
    // Without separators and the line feed the name reads "....Cam2". The expected single leading
    // dot shows that the run of dots shrinks to one, which cannot climb out of the folder once
    // text follows it.
    EXPECT_TRUE(QFileInfo(mSource->GetFileSet(second)->GetFileName()).fileName().startsWith(QStringLiteral(".Cam2_mID_")));
    // Only the measurement loses its sensor; the source stays connected. The fixed name below
    // therefore shows that the sensor is looked up again for each new file set and not remembered
    // from the connection.
    mMeasurement.mSensor = nullptr;
    ExperimentUID third = NextID();
    mSource->CreateFileSet(third, 5);
    EXPECT_EQ(mSource->GetFileSet(third)->GetRelativeFileName(), QStringLiteral("videos/TempFname"));

    // Outside the videos folder a name is refused and the old one kept.
    const QString before = set->GetFileName();
    QTemporaryDir elsewhere;
    EXPECT_FALSE(set->SetFileName(elsewhere.filePath(QStringLiteral("a.mp4"))));
    // As text this path starts with the videos folder, yet it resolves to the folder above. A
    // comparison of prefixes without resolving ".." would accept it.
    EXPECT_FALSE(set->SetFileName(Videos() + QStringLiteral("/../a.mp4")));
    EXPECT_EQ(set->GetFileName(), before);
    // The test never creates b.mp4, so what decides here is where the name leads, not whether the
    // file exists.
    EXPECT_TRUE(set->SetFileName(Videos() + QStringLiteral("/b.mp4")));
    EXPECT_EQ(set->GetRelativeFileName(), QStringLiteral("videos/b.mp4"));
}

TEST_F(ZVideoDataSourceTest, RecordingByMode) {
    // Continuous: listed at once; stopping stores the sync offset and keeps the file.
    const ExperimentUID run3 = NewRun(3);
    mSource->StartRecordingData(run3, kRunGroup, 3, Mode::Continuous);
    // The list is compared in order: the sensor leaves its paused state before recording starts.
    EXPECT_EQ(mSensor.mCalls, (QStringList{"paused 0", "record"}));
    ZFileSet *set = mSource->GetFileSet(run3);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataGroupNumber(), 3u);
    EXPECT_TRUE(set->IsReadOnly());
    EXPECT_EQ(mSensor.mRecorded, QDir(Videos()).absoluteFilePath(ExpectedName(run3) + ".mp4"));
    // Recording extends the name by ".mp4", and the file set has to report the extended name too,
    // or later lookups and deletions would miss the real file.
    EXPECT_EQ(set->GetFileName(), mSensor.mRecorded);
    mSource->StopRecordingData();
    // The value is the fake sensor's own offset, which is 0.25 unless a test changes mSyncOffset.
    EXPECT_EQ(set->GetSyncOffset(), 0.25);
    EXPECT_TRUE(QFile::exists(mSensor.mRecorded));

    // Pre-start not kept: nothing listed, the file goes at the stop.
    const ExperimentUID run4 = NewRun(4);
    mSensor.mCalls.clear();
    mSource->StartRecordingData(run4, kRunGroup, 4, Mode::PreStart);
    // A pre-start run does record from the outset, but paused and buffering, so that it can still
    // be kept or thrown away later.
    EXPECT_EQ(mSensor.mCalls, (QStringList{"paused 1", "buffering 1", "record"}));
    EXPECT_EQ(mSource->GetFileSet(run4), nullptr);
    // An unlisted run has no file set to ask for its path, so it is copied from the sensor. The
    // file must be seen to exist before the stop, otherwise its absence afterwards would prove
    // nothing.
    const QString unkept = mSensor.mRecorded;
    ASSERT_TRUE(QFile::exists(unkept));
    mSource->StopRecordingData();
    EXPECT_FALSE(QFile::exists(unkept));
    EXPECT_EQ(mSource->GetNumberOfFileSets(), 1);

    // Pre-start kept: listed by StartKeepingData (modes 1 and 2 only).
    const ExperimentUID run5 = NewRun(5);
    mSource->StartRecordingData(run5, kRunGroup, 5, Mode::PreStart);
    // A call with a mode that does not keep data leaves the recording running and unlisted, so the
    // second call can still keep it.
    mSource->StartKeepingData(0.0, false, Mode::FastMonitor);
    EXPECT_EQ(mSource->GetFileSet(run5), nullptr);
    mSensor.mCalls.clear();
    mSource->StartKeepingData(0.0, false, Mode::Manual);
    // There is no second "record": keeping turns the recording that is already running into a
    // listed one.
    EXPECT_EQ(mSensor.mCalls, (QStringList{"paused 0", "keep"}));
    ASSERT_NE(mSource->GetFileSet(run5), nullptr);
    mSource->StopRecordingData();
    EXPECT_TRUE(QFile::exists(mSource->GetFileSet(run5)->GetFileName()));

    // Manual mode pauses and records nothing; neither does a sensor that cannot record or is gone.
    struct Case {
        const char *name;
        Mode mode;
        bool connected, canRecord;
    };
    // Each case departs in one property from a connected, capable sensor in continuous mode, so a
    // failure points to that property.
    const Case cases[] = {{"manual", Mode::Manual, true, true},
                          {"disconnected", Mode::Continuous, false, true},
                          {"cannot record", Mode::Continuous, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are written on every pass; otherwise the disconnected state of the second
        // case would hide what the third one tests.
        mSensor.mConnected = c.connected;
        mSensor.mCanRecord = c.canRecord;
        mSource->StartRecordingData(NewRun(6), kRunGroup, 6, c.mode);
        EXPECT_EQ(mSource->GetRecordingFileSet(), nullptr);
        // The two sets are those of runs 3 and 5. Run 4 was never listed, and none of these cases
        // may add one.
        EXPECT_EQ(mSource->GetNumberOfFileSets(), 2);
    }
}

TEST_F(ZVideoDataSourceTest, DeleteRecoverAndReplay) {
    FileSetLog log(*mSource);
    const ExperimentUID run1 = NewRun(1), run2 = NewRun(2);
    mSource->StartRecordingData(run1, kRunGroup, 1, Mode::Continuous);
    mSource->StopRecordingData();
    mSource->StartRecordingData(run2, kRunGroup, 2, Mode::Continuous);
    mSource->StopRecordingData();
    ZFileSet *first = mSource->GetFileSet(run1);
    const QString file1 = first->GetFileName();
    EXPECT_EQ(mSource->GetLastFileSetID(), run2);
    EXPECT_EQ(mSource->GetFileSet(ZData::LatestDataSet), mSource->GetFileSet(run2));

    // The two recordings above have logged their own events, so the list is emptied to leave just
    // the deletion and the recovery.
    log.mEvents.clear();
    // With true the set moves to the deleted list and its file stays on disk, which is what makes
    // recovery possible.
    mSource->DeleteFileSet(run1, true);
    EXPECT_EQ(mSource->GetFileSet(run1), nullptr);
    EXPECT_TRUE(QFile::exists(file1));
    mSource->RecoverFileSet(run1);
    EXPECT_EQ(log.mEvents, (QStringList{"removed 1", "recovered"}));
    // Recovery brings back the same object and does not build a new one, so pointers held by
    // callers survive a recoverable delete.
    EXPECT_EQ(mSource->GetFileSet(run1), first);

    // Replay picks a run's video; a run without video shows none.
    EXPECT_EQ(mSource->StartDataReplay(run1), first);
    // A run without video ends the replay of run 1 instead of leaving the old picture showing.
    EXPECT_EQ(mSource->StartDataReplay(NewRun(9)), nullptr);
    EXPECT_EQ(mSource->GetReplayingFileSet(), nullptr);
    // Replay is started again so that the final delete meets a set in use; without this the null
    // check below would hold already.
    mSource->StartDataReplay(run1);

    // Deleting for good deletes the file, also from the deleted list, and ends its replay.
    mSource->DeleteFileSet(run1, false);
    EXPECT_FALSE(QFile::exists(file1));
    EXPECT_EQ(mSource->GetReplayingFileSet(), nullptr);
    mSource->DeleteFileSet(run2, true);
    // The path is rebuilt from the run ID, because the set has moved to the deleted list and
    // GetFileSet() no longer finds it.
    const QString file2 = QDir(Videos()).absoluteFilePath(ExpectedName(run2) + ".mp4");
    ASSERT_TRUE(QFile::exists(file2));
    mSource->DeleteFileSet(run2, false);
    EXPECT_FALSE(QFile::exists(file2));
    EXPECT_EQ(mSource->GetNumberOfDeletedFileSets(), 0);
}

TEST_F(ZVideoDataSourceTest, SavesAndOpensItsFileSets) {
    const ExperimentUID run1 = NewRun(1), run2 = NewRun(2);
    mSource->StartRecordingData(run1, kRunGroup, 1, Mode::Continuous);
    mSource->StopRecordingData();
    // The second recording gets a zero offset to show that zero is not written: the attribute is
    // missing, and Python prints None for it.
    mSensor.mSyncOffset = 0.0;
    mSource->StartRecordingData(run2, kRunGroup, 2, Mode::Continuous);
    mSource->StopRecordingData();

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    mSource->Save(element);
    const QString path = mStaging.filePath(QStringLiteral("saved.xml"));
    {
        // The inner block closes the file, which flushes it, before Python opens it by path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    // Python reads what a reader of the document sees.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
for f in ET.parse(sys.argv[1]).getroot().findall('FileSet'):
    print(f.get('FileSetDataGroupNumber'), f.get('FileName'), f.get('FileSetReadOnly'), f.get('FileSetSyncOffset'),
          f.find('DataSymbol') is not None, f.get('FileSetID'))
)"),
                          &out, {path}))
        << out.constData();
    const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
    // This has to be an ASSERT, since the next lines index both entries.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("1 videos/%1.mp4 TRUE 0.25 True %2").arg(ExpectedName(run1), run1.ToString()));
    EXPECT_EQ(lines[1], QStringLiteral("2 videos/%1.mp4 TRUE None True %2").arg(ExpectedName(run2), run2.ToString()));

    // A second entry of a listed run is dropped, its file kept; backslashes read as separators; an
    // offset beyond 1e12 reads 0.
    QDomElement duplicate = element.firstChildElement(QStringLiteral("FileSet")).cloneNode().toElement();
    // The clone still carries the ID of run 1, which is what makes it a duplicate; only its file
    // name differs.
    duplicate.setAttribute(QStringLiteral("FileName"), QStringLiteral("videos/other.mp4"));
    element.appendChild(duplicate);
    QDomElement second = element.firstChildElement(QStringLiteral("FileSet")).nextSiblingElement();
    second.setAttribute(QStringLiteral("FileName"), QStringLiteral("videos\\%1.mp4").arg(ExpectedName(run2)));
    second.setAttribute(QStringLiteral("FileSetSyncOffset"), QStringLiteral("2e12"));
    // The file is really created, so that dropping the duplicate entry can be seen to leave it
    // alone.
    QFile other(Videos() + QStringLiteral("/other.mp4"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // The ID has to be read before the next line destroys the old source.
    auto opened = std::make_unique<ZVideoDataSource>(mSource->GetDataSourceID());
    mSource.reset(); // the files stay: they belong to the document
    opened->Open(element);
    EXPECT_EQ(opened->GetNumberOfFileSets(), 2);
    EXPECT_TRUE(other.exists());
    ZFileSet *reopened = opened->GetFileSet(run2);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetRelativeFileName(), QStringLiteral("videos/%1.mp4").arg(ExpectedName(run2)));
    EXPECT_EQ(reopened->GetSyncOffset(), 0.0);
    EXPECT_EQ(opened->GetFileSet(run1)->GetSyncOffset(), 0.25);
    EXPECT_EQ(opened->GetFileSet(run1)->GetDataGroupNumber(), 1u);
}

// A document is outside input: file sets naming files outside the videos folder have no file, and
// destroying them deletes nothing there.
TEST_F(ZVideoDataSourceTest, NothingOutsideTheVideosFolderIsDeleted) {
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    // This second file lies inside the staging folder but one level above the videos folder, where
    // "videos/../victim" leads.
    const QString inStaging = mStaging.filePath(QStringLiteral("victim"));
    for (const QString &path : {victim, inStaging}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // The link's own name lies in the videos folder while its target does not, so a check of the
    // name alone would let it pass.
    ASSERT_TRUE(QFile::link(victim, Videos() + QStringLiteral("/link.mp4")));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    // The names cover climbing out directly, climbing out by way of the videos folder, an absolute
    // path, a link, and a name that resolves to a folder.
    const QStringList names{QStringLiteral("../../victim"), QStringLiteral("videos/../victim"), victim,
                            QStringLiteral("videos/link.mp4"), QStringLiteral("videos/..")};
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        QDomElement set = document.createElement(QStringLiteral("FileSet"));
        // Every entry needs an ID of its own, because a repeated one would be dropped as a
        // duplicate and the count below would fall short.
        set.setAttribute(QStringLiteral("FileSetID"), NextID().ToString());
        set.setAttribute(QStringLiteral("FileSetDataGroupNumber"), i + 1);
        set.setAttribute(QStringLiteral("FileName"), name);
        element.appendChild(set);
    }
    {
        // The source lives in this block so that its destructor, the step that could delete files,
        // has run before the files are checked.
        ZVideoDataSource source(NextID());
        source.Open(element);
        QList<ZData::IDataInfo *> sets;
        source.GetDataInfoList(sets);
        // A refused file name does not cost the entry its place: the set is listed, only without a
        // file.
        EXPECT_EQ(sets.size(), names.size());
        QStringList files;
        QList<ExperimentUID> ids;
        source.GetFileSetIDList(ids, 13);
        for (const ExperimentUID &id : ids) {
            QString file;
            ASSERT_TRUE(source.GetFileName(id, file));
            files << file;
        }
        EXPECT_EQ(files.join(QString()), QString());
    }
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QFile::exists(inStaging));
    // The link itself is tested, because exists() follows it and would only report on the target.
    EXPECT_TRUE(QFileInfo(Videos() + QStringLiteral("/link.mp4")).isSymLink());
}

// The repository's runs record a video file with the other sources: at once in a continuous run,
// from the keeping on in a pre-start one.
TEST_F(ZVideoDataSourceTest, RepositoryRunsRecordTheVideo) {
    // After release() the fixture no longer destroys the source, so handing it to the repository
    // does not lead to two owners.
    ZVideoDataSource *video = mSource.release();
    mRepository->AddDataSource(video);
    using Group = ZData::DataParameter::DataGroup::Enum;
    mRepository->StartCollectingRunData(Group(1), 1, QStringLiteral("Run 1"), Mode::Continuous, 0.0, false,
                                        ZData::MaxTimeValue);
    ASSERT_EQ(video->GetNumberOfFileSets(), 1);
    // The repository chooses the run ID itself, so the test gets the set from the source and not
    // by ID.
    ZFileSet *first = video->GetRecordingFileSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDataGroupNumber(), 1u);
    EXPECT_EQ(first->GetName(), QStringLiteral("Run 1"));
    mRepository->StopCollectingRunData();
    EXPECT_EQ(video->GetRecordingFileSet(), nullptr);
    EXPECT_EQ(first->GetSyncOffset(), 0.25);

    mRepository->StartCollectingRunData(Group(1), 2, QStringLiteral("Run 2"), Mode::PreStart, 0.0, false,
                                        ZData::MaxTimeValue);
    // The count is still that of the first run: the pre-start recording is not listed until the
    // repository starts keeping data.
    EXPECT_EQ(video->GetNumberOfFileSets(), 1);
    mRepository->StartKeepingCollectedData(0.0, 0.0);
    EXPECT_EQ(video->GetNumberOfFileSets(), 2);
    mRepository->StopCollectingRunData();
    // The sensor's calls are counted over both runs: each starts one recording, but only the
    // pre-start run needs a "keep".
    EXPECT_EQ(mSensor.mCalls.count(QStringLiteral("record")), 2);
    EXPECT_EQ(mSensor.mCalls.count(QStringLiteral("keep")), 1);
}
