/*
 * Runs a started repository against fake sensor hardware and checks what it reports about the
 * measurements on it. A test adds fake sensors to the fixture's hardware, mostly binds
 * measurements to them through the repository, and may give those a small recorded run; it then
 * queries the repository or the run parameters kept by the ZDataParameterManager singleton. Sensor
 * properties such as the expansion-port flag, the sample period or the interface are set on the
 * fake before the repository call that depends on them. The summary tree is compared as one line
 * of text, so a failure shows the whole structure at once.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "SensorHardwareSupport.h"
#include "base/MessageCapture.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"
#include "hwresource/DatasheetManager.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>


namespace {

namespace ST = ZDataSummaryType;

class ZDataRepositorySensorsTest : public StartedRepositoryTest {
protected:
    // The fake hardware is installed before the base fixture's set-up, so anything that set-up
    // asks of the hardware already meets the fakes.
    void SetUp() override {
        mHardware.Install();
        StartedRepositoryTest::SetUp();
    }
    ZSensorMeasurement *Bind(FakeHardwareMeasurement &hardware) {
        return BindSensorMeasurement(*mRepository, hardware);
    }
    // A recorded run of the measurement holding count values.
    static void GiveData(ZSensorMeasurement *measurement, unsigned count) {
        // Both storages stay in unique_ptrs while they are filled, so an early exit frees them;
        // release() in the AddSpecialDataSet call then gives them up, and nothing here may touch
        // them afterwards.
        std::unique_ptr<IDataStorage> x = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers,
                                                                                   10, 1e-9, false, false);
        std::unique_ptr<IDataStorage> y = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers,
                                                                                   10, 1e-9, false, false);
        // y is twice x: a count of 3 gives (0, 0), (1, 2), (2, 4). DocumentSensorMeasurements
        // checks reopened values against this same rule, so the two must change together.
        for (unsigned i = 0; i < count; ++i) {
            x->AddData(ZDataValue(double(i)));
            y->AddData(ZDataValue(double(i) * 2));
        }
        // Group 1, run number 1 and the name "Run 1" are fixed, so measurements filled in the same
        // test all hold data for the same run.
        measurement->AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum(1), 1, ExperimentUID(), "Run 1",
                                       ZData::IndependentVariableType::Time, true, x.release(), y.release(), 0.0);
    }
    std::string Summary(const ZDataSummaryDefinition &definition) {
        ZDataSummary summary;
        mRepository->GetDataSummaryList(summary, definition, DataSummaryFilter::VisibleOnly,
                                        ZData::DataSetFilter::Ordinary, ZData::GenericMeasurementType::Enum(-1),
                                        ZData::UnitType::Enum(-1), {});
        return Describe(summary).toStdString();
    }
    // Writes the children of a node, not the node itself, separated by spaces. Each is its type
    // number, then ":" and the sensor id, ":" and the data source's long name, and the category
    // name in quotes, as far as the node has them. "2:1000[11:Temperature]" is thus a type 2 node
    // for sensor 1000 with one type 11 child for the measurement Temperature.
    static QString Describe(const ZDataSummary &node) {
        QStringList children;
        for (int i = 0; i < node.GetNumberOfChildren(); ++i) {
            const ZDataSummary *child = node.GetChildAtIndex(i);
            QString text = QString::number(child->GetType());
            if (child->GetSensor())
                text += ":" + QString::number(child->GetSensor()->GetID());
            if (child->GetDataSource())
                text += ":" + child->GetDataSource()->GetLongName();
            if (child->GetCategory())
                text += "'" + child->GetCategory()->mName + "'";
            // The recursion ends at a node without children, where joining an empty list gives an
            // empty string; such a leaf is written without brackets.
            const QString inner = Describe(*child);
            children << (inner.isEmpty() ? text : text + "[" + inner + "]");
        }
        return children.join(' ');
    }

    SensorHardware mHardware;
};

} // namespace

// Sensor groups: hidden adapter ids never, sensors that are off only with data, expansion-port
// sensors in their own group.
TEST_F(ZDataRepositorySensorsTest, SensorGroupsOfTheSummary) {
    Bind(mHardware.AddMeasurement(mHardware.AddSensor(1000), "Temperature"));
    Bind(mHardware.AddMeasurement(mHardware.AddSensor(221), "Adapter"));
    // Sensors 1001 and 1002 are both added as off and differ only in the three values given to
    // 1002, so the data alone decides which of them is listed.
    Bind(mHardware.AddMeasurement(mHardware.AddSensor(1001, false), "Idle"));
    ZSensorMeasurement *recorded = Bind(mHardware.AddMeasurement(mHardware.AddSensor(1002, false), "Recorded"));
    GiveData(recorded, 3);
    FakeHardwareSensor &port = mHardware.AddSensor(33002);
    port.mExpansionPort = true;
    Bind(mHardware.AddMeasurement(port, "Port"));

    ZDataSummaryDefinition definition;
    // AddChildGroup returns the group it added, so the chained call nests the data sources under
    // the sensors. The last group has no such child, and its sensors print without brackets.
    definition.AddChildGroup(ST::NonExpansionPortSensors)->AddChildGroup(ST::DataSource);
    definition.AddChildGroup(ST::ExpansionPortSensor)->AddChildGroup(ST::DataSource);
    definition.AddChildGroup(ST::Sensor);
    // The groups follow one another in the order they were defined: two sensors, then the port,
    // then all three again. The plain sensor group does not set expansion-port sensors apart, so
    // 33002 appears there too, while 221 and 1001 are missing from every group.
    EXPECT_EQ(Summary(definition), "2:1000[11:Temperature] 2:1002[11:Recorded] 4:33002[11:Port] "
                                   "2:1000 2:1002 2:33002");
}

// A GPS sensor's run is found whichever of its measurements holds it.
TEST_F(ZDataRepositorySensorsTest, HasGPSData) {
    QTemporaryDir datasheets;
    QFile index(datasheets.filePath("datasheets.xml"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index puts sensors 4500 to 4501 in group 24, so the sensor 4500 added below falls inside
    // the range and 1000 outside it.
    index.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Datasheets><SensorGroups>"
                "<Group ID=\"24\" SensorIDs=\"4500-4501\"/></SensorGroups></Datasheets>\n");
    // Closing flushes the buffered text to disk; LoadIndex would otherwise find an incomplete
    // file.
    index.close();
    DatasheetManager::ReleaseInstance();
    // QTemporaryDir::path() has no trailing slash, so one is added here.
    DatasheetManager::instance()->LoadIndex(datasheets.path() + "/");

    FakeHardwareSensor &gps = mHardware.AddSensor(4500);
    // Latitude is bound first and stays empty throughout. A search that stopped at the sensor's
    // first measurement would miss the run given to longitude.
    ZSensorMeasurement *latitude = Bind(mHardware.AddMeasurement(gps, "Latitude"));
    ZSensorMeasurement *longitude = Bind(mHardware.AddMeasurement(gps, "Longitude"));
    ZSensorMeasurement *temperature = Bind(mHardware.AddMeasurement(mHardware.AddSensor(1000), "Temperature"));
    EXPECT_FALSE(mRepository->HasGPSData());
    GiveData(temperature, 4);
    EXPECT_FALSE(mRepository->HasGPSData()) << "not a GPS sensor";
    GiveData(longitude, 4);
    EXPECT_TRUE(mRepository->HasGPSData()) << "the second measurement of the sensor holds the track";
    ASSERT_TRUE(mRepository->RemoveDataSourceFromList(longitude->GetDataSourceID(), true));
    EXPECT_FALSE(mRepository->HasGPSData()) << "a deleted measurement does not count";
    Q_UNUSED(latitude)
    DatasheetManager::ReleaseInstance();
}

// A run's sample rates: each sensor's current period under its unique id, photogate timers left out.
TEST_F(ZDataRepositorySensorsTest, RunSampleRates) {
    mHardware.AddSensor(1000).mSamplePeriod = 0.05;
    // The timer is put between the two ordinary sensors, which is why the expectations below use
    // indexes 0 and 2 of mOwnSensors.
    FakeHardwareSensor &timer = mHardware.AddSensor(1001);
    timer.mPhotogateTimer = true;
    mHardware.AddSensor(1002).mSamplePeriod = 0.001;
    // Starting and stopping at once is enough: the rates are read from the parameters of run 1,
    // and no values need to be collected.
    mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Enum(1), 1, "", ZData::RecordingMode::Continuous,
                                        0, false, ZData::MaxTimeValue);
    mRepository->StopCollectingRunData();
    QVariant rates;
    ZDataParameterManager::Instance()->GetRunParameterValue(rates, 1, ZData::DataParameter::SampleRates);
    const QVariantMap map = rates.toMap();
    // QVariantMap returns its keys in ascending order, so this comparison also relies on the ids
    // of sensors 0 and 2 sorting in the order the sensors were added.
    EXPECT_EQ(map.keys(), (QStringList{mHardware.mOwnSensors[0].mEUID.ToString(),
                                       mHardware.mOwnSensors[2].mEUID.ToString()}));
    // The stored value is the period itself, 0.05, not its reciprocal of 20.
    EXPECT_EQ(map.value(mHardware.mOwnSensors[0].mEUID.ToString()).toDouble(), 0.05);
    EXPECT_EQ(map.value(mHardware.mOwnSensors[2].mEUID.ToString()).toDouble(), 0.001);
}

// A document's sensor measurements reopen over the ones the hardware brought back: the real one in
// place with its run, the virtual one made again over the real one's hardware measurement. Without
// the hardware neither comes back, each with its message.
TEST_F(ZDataRepositorySensorsTest, DocumentSensorMeasurements) {
    FakeHardwareMeasurement &hardware = mHardware.AddMeasurement(mHardware.AddSensor(1000), "Force");
    ZSensorMeasurement *real = Bind(hardware);
    GiveData(real, 5);
    const ExperimentUID virtualID(0x77, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    // The virtual measurement has an id of its own and names the real one by data source id, yet
    // is connected to the same fake hardware measurement.
    auto *virtualOne = new ZSensorMeasurement(virtualID, real->GetDataSourceID());
    ASSERT_TRUE(virtualOne->ConnectToMeasurement(&hardware));
    virtualOne->SetLongName("Force again");
    mRepository->_AddDataSource(virtualOne);
    // The run's id is noted before saving, because after the reset the run is looked up by it in
    // the newly opened measurement.
    QList<ExperimentUID> runs;
    real->GetDataSetIDList(runs, ZData::DataSetFilter::Ordinary);
    ASSERT_EQ(runs.size(), 1);

    QDomDocument document;
    QDomElement root = document.createElement("DataRepository");
    document.appendChild(root);
    mRepository->Save(root);
    // The document keeps the cache files as the staging folder held them when it was saved.
    QTemporaryDir copy;
    const QDir data(mStaging.path() + "/data");
    for (const QString &name : data.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(data.filePath(name), copy.filePath(name)));

    struct Case {
        const char *name;
        bool hardwareBack;
        QStringList messages;
    };
    const Case cases[] = {
        {"with the hardware", true, {}},
        {"without it", false,
         {"Unable to find opened Repository sensor measurement  \"Force\"  in the QUORV!",
          "Unable to find real measurement in Repository sensor measurements list:  \"Force again\""}},
    };
    // Both cases open the same saved element and the same copied files. What the loop uses from
    // before the reset is the fake hardware, the virtual id and the run ids, not the earlier
    // measurement pointers.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mRepository->Reset();
        for (const QString &name : QDir(copy.path()).entryList(QDir::Files)) {
            // QFile::copy does not overwrite an existing file, so a leftover of the same name has
            // to go first. The result of remove is ignored, since there may be nothing to remove.
            QFile::remove(data.filePath(name));
            ASSERT_TRUE(QFile::copy(copy.filePath(name), data.filePath(name)));
        }
        if (c.hardwareBack)
            Bind(hardware); // as the hardware's announcement makes it
        // The capture is made anew in each pass and only after the binding, so it holds the
        // messages of this Open alone.
        MessageCapture capture;
        mRepository->Open(root);
        QStringList messages;
        for (const QString &text : capture.Texts())
            if (text.startsWith("Unable"))
                messages << text;
        // The order counts as well: the real measurement's failure is expected first, then that of
        // the virtual one that depends on it.
        EXPECT_EQ(messages, c.messages);
        auto *opened = dynamic_cast<ZSensorMeasurement *>(mRepository->FindDataSource(hardware.mEUID));
        auto *reopenedVirtual = dynamic_cast<ZSensorMeasurement *>(mRepository->FindDataSource(virtualID));
        ASSERT_EQ(opened != nullptr, c.hardwareBack);
        ASSERT_EQ(reopenedVirtual != nullptr, c.hardwareBack);
        // Without the hardware both pointers are null, as just asserted, so the checks below must
        // not be reached.
        if (!c.hardwareBack)
            continue;
        EXPECT_EQ(reopenedVirtual->GetMeasurement(), &hardware);
        EXPECT_EQ(reopenedVirtual->GetRealSensorMeasurementID(), hardware.mEUID);
        EXPECT_EQ(reopenedVirtual->GetLongName(), "Force again");
        const ZDataSet *run = opened->GetDataSet(runs.first());
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->GetDataSizeFullAccess(), 5u);
        for (unsigned i = 0; i < 5; ++i) {
            ZDataValue y;
            run->GetDataAtIndex(i, y);
            EXPECT_EQ(y.GetNumber(), 2.0 * i);
        }
    }
}

// Logged data: a run of the logging sensors' measurements only, starting when the device began
// logging, stopped as any collection is.
TEST_F(ZDataRepositorySensorsTest, LoggedData) {
    FakeHardwareInterface device;
    // The time is in milliseconds since the epoch. Its last digits, 123, would be lost if the
    // start time were rounded to whole seconds on the way to the run parameter read below.
    device.mLoggingTimeStamp = 1700000000123;
    FakeHardwareSensor &logger = mHardware.AddSensor(1000);
    logger.mInterface = &device;
    ZSensorMeasurement *logged = Bind(mHardware.AddMeasurement(logger, "Logged"));
    // The second sensor has no logging interface and is not in the list passed to the start, so
    // its measurement must stay in recording mode None while the collection runs.
    ZSensorMeasurement *other = Bind(mHardware.AddMeasurement(mHardware.AddSensor(1001), "Other"));

    mRepository->StartCollectingLoggedData({&logger}, 7, "Field trip");
    EXPECT_EQ(mRepository->GetCollectionKind(), 3);
    EXPECT_EQ(mRepository->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(logged->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(other->GetRecordingMode(), ZData::RecordingMode::None);
    QVariant value;
    ZDataParameterManager::Instance()->GetRunParameterValue(value, 7, ZData::DataParameter::RunStartTime);
    EXPECT_EQ(value.toDateTime().toMSecsSinceEpoch(), 1700000000123);
    ZDataParameterManager::Instance()->GetRunParameterValue(value, 7, ZData::DataParameter::RunName);
    EXPECT_EQ(value.toString(), "Field trip");
    // A second start while collecting changes nothing.
    mRepository->StartCollectingLoggedData({&logger}, 8, "Again");
    // Run 8 must have no parameter set at all, which shows that the refused start left nothing
    // behind under its number.
    EXPECT_FALSE(ZDataParameterManager::Instance()->RunParameterSetExists(8u));

    // The general stop is used here, with no counterpart special to logged data, and it must also
    // return the measurement's own recording mode to None.
    mRepository->StopDataCollection();
    EXPECT_FALSE(mRepository->IsCollectingData());
    EXPECT_EQ(logged->GetRecordingMode(), ZData::RecordingMode::None);
}
