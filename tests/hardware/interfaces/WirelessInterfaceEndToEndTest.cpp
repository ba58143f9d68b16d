// A simulated wireless temperature sensor found by the running hardware layer through the
// platform scanner: connected and announced with its sensor, a run recorded into a data set,
// clocks resynchronised every 300 s by an injected clock, a device left logging harvested after
// the query, and a weather sensor given its declination.
#include "WirelessInterfaceFixture.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>
#include <QtEndian>

namespace {

std::atomic<qint64> sNow{1767225600000LL}; // 2026-01-01

std::unique_ptr<ZDataCache> RunCache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(100);
    return cache;
}

BLEInterface *FindWireless(OrvekHardware *hardware, int type) {
    for (Quorv::IInterface *found : hardware->GetInterfaces()) {
        auto *wireless = dynamic_cast<BLEInterface *>(found);
        if (wireless && wireless->GetInterfaceType() == type)
            return wireless;
    }
    return nullptr;
}

} // namespace

class WirelessInterfaceEndToEnd : public WirelessInterfaceTest {};

TEST_F(WirelessInterfaceEndToEnd, FoundRecordedSynchronisedAndHarvested) {
    BLEInterface::SetClock([]() -> qint64 { return sNow.load(); });
    OrvekBLEDriver::SetClock([] { return 0.0; });
    mSensor->SetSyncTimes({100000, 100000});
    WirelessEvents events(*mHardware);

    // The layer's poll finds the listed sensor, connects it, announces it and, its clock never
    // synchronised, starts a synchronisation; the next poll reports it done.
    mHardware->PollForConnections();
    BLEInterface *interface = FindWireless(mHardware, 1025);
    ASSERT_NE(interface, nullptr);
    ASSERT_TRUE(interface->IsConnected());
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    mSensor->Drain();
    mHardware->PollForConnections();
    EXPECT_EQ(events.Take(), (QStringList{"connected", "sensor 2001", "synced"}));
    EXPECT_EQ(interface->GetSyncStartTime().toMSecsSinceEpoch(), sNow.load());

    // 200 s later nothing is due; 301 s after the synchronisation it runs again.
    sNow += 200 * 1000;
    mHardware->PollForConnections();
    mSensor->Drain();
    mHardware->PollForConnections();
    EXPECT_TRUE(events.Take().isEmpty());
    sNow += 101 * 1000;
    mHardware->PollForConnections();
    mSensor->Drain();
    mHardware->PollForConnections();
    EXPECT_EQ(events.Take(), QStringList{"synced"});

    // A run at 0.1 s: the device streams 2-byte counts, the data set takes them at their times.
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    OrvekMeasurement *counts = sensor->FindMeasurement(0);
    ASSERT_NE(counts, nullptr);
    ZDataSet set(ExperimentUID(0x57575757, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12),
                 false, ZData::IndependentVariableType::Time, RunCache(), RunCache(), nullptr);
    set.ConnectToProvider(counts);
    sensor->SetSamplePeriod(0.1);
    sensor->SetCurrentSamplePeriod(0.1);
    std::vector<QByteArray> payloads;
    std::vector<quint16> values;
    for (int p = 0; p < 6; ++p) {
        QByteArray payload;
        for (int k = 0; k < 5; ++k) {
            const quint16 v = quint16(2000 + 13 * values.size());
            values.push_back(v);
            payload.append(char(v & 0xFF)).append(char(v >> 8));
        }
        payloads.push_back(payload);
    }
    mSensor->LoadStream(0, payloads);
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(StepUntil([&] { mHardware->PollForData(); }, [&] { return set.GetDataSize() >= values.size(); }));
    mHardware->StopSampling(false, false);
    set.DisconnectFromProvider();
    ASSERT_EQ(set.GetDataSize(), values.size());
    for (unsigned n = 0; n < values.size(); ++n) {
        ZDataValue x, y;
        ASSERT_EQ(set.GetIndependentValueAtIndex(n, x), ZData::DataError::NoError);
        ASSERT_EQ(set.GetDataAtIndex(n, y), ZData::DataError::NoError);
        EXPECT_EQ(y.GetNumber(), values[n]) << n;
        EXPECT_NEAR(x.GetNumber(), n * 0.1, 1e-9) << n;
    }

    // The device goes away (its interface stays: its sensor has a run) and comes back having
    // logged: the layer connects it again, asks whether to harvest, and the harvest replays the
    // log into the sensor.
    interface->ConnectToHardware(QString());
    EXPECT_FALSE(interface->IsConnectedToHardware());
    QByteArray log = QByteArray::fromHex("0208") + QByteArray(8, '\0');
    log += QByteArray::fromHex("040500") + QByteArray::fromHex("40420f00"); // channel 0 at 1 s
    QByteArray data;
    for (quint16 v : {7u, 8u, 9u, 10u})
        data.append(char(v)).append('\0');
    log += QByteArray(1, char(64)) + char(data.size()) + data;
    mSensor->SetFlash(4, 0, log);
    mSensor->mLogStatus = QByteArray(1, '\x01') + char(log.size()) + QByteArray(2, '\0');
    events.Take();
    mHardware->PollForConnections();
    BLEInterface *again = FindWireless(mHardware, 1025);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(events.Take().contains(QStringLiteral("harvest?")));
    OrvekSensor *logged = SensorOn(again, 0);
    ASSERT_NE(logged, nullptr);
    ASSERT_TRUE(mHardware->ExportLoggedData(Quorv::SensorCollection{logged}, false));
    EXPECT_EQ(logged->GetSampleNumber(), 4);
    const OrvekMeasurementMacro *replayed = logged->FindMeasurement(0)->GetMacro();
    EXPECT_EQ(replayed->GetPoint().y, 10);
    EXPECT_DOUBLE_EQ(replayed->GetPoint().x, 3.0);
    EXPECT_EQ(events.Take().last(), QStringLiteral("progress 100 1 0"));
}

TEST_F(WirelessInterfaceEndToEnd, WeatherSensorGetsItsDeclination) {
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    BLEInterface::SetClock([]() -> qint64 { return 1767225600000LL; });
    mSensor->mName = QStringLiteral("Weather 1-2");
    mSensor->mInterfaceType = 1036;
    QByteArray sample;
    for (float v : {-33.9f, 151.2f, 50.0f}) {
        char raw[4];
        qToLittleEndian(v, raw);
        sample.append(raw, 4);
    }
    mSensor->mOneSample = sample;
    mHardware->PollForConnections();
    BLEInterface *weather = FindWireless(mHardware, 1036);
    ASSERT_NE(weather, nullptr);
    OrvekSensor *compass = SensorOn(weather, 0);
    ASSERT_NE(compass, nullptr);
    EXPECT_FALSE(weather->IsDeclinationPending());
    // Sydney's declination is some 13 degrees east.
    const double declination = compass->FindMeasurementByConstType(2)->GetConstantValue();
    EXPECT_GT(declination, 11.0);
    EXPECT_LT(declination, 14.0);
}
