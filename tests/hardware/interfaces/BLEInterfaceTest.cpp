// The wireless-sensor interface against the simulated sensor: connection and sensor detection,
// sampling set-up and start values, stored calibrations (records checked with Python's struct),
// the log replayed into the sensors, errors and declination.
#include "hardware/interfaces/BLEInterface.h"

#include "WirelessInterfaceFixture.h"
#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/interfaces/geomag/GeomagnetismLibrary.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace {

QList<QByteArray> PythonLines(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    EXPECT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    return out.trimmed().split('\n');
}

} // namespace

TEST_F(WirelessInterfaceTest, ConnectsAndDetectsTheDatasheetSensor) {
    WirelessEvents events(*mHardware);
    auto *interface = new BLEInterface(ZData::InterfaceType::Enum(1025), ZData::InterfaceSubType::None);
    ASSERT_TRUE(mHardware->AddInterface(interface));
    EXPECT_EQ(interface->GetReportedSensorID(0), 2001); // from the datasheet's channel
    EXPECT_EQ(interface->GetReportedSensorID(7), 0);
    EXPECT_TRUE(interface->HasLoggingSupport());
    EXPECT_FALSE(interface->ConnectToHardware(QStringLiteral("Nobody 000-000")));
    EXPECT_FALSE(interface->IsConnectedToHardware());

    ASSERT_TRUE(interface->ConnectToHardware(mSensor->mName));
    EXPECT_EQ(interface->GetDeviceName(), QStringLiteral("Second"));
    EXPECT_EQ(interface->GetSerialPortName(), mSensor->mName);
    EXPECT_EQ(interface->GetConnectionDebugInfo(), QStringLiteral("tx/rx=20/240 interval=60ms heap=511"));
    EXPECT_FALSE(interface->IsConnected());
    interface->PollForConnections();
    EXPECT_TRUE(interface->IsConnected());
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetID(), 2001);
    EXPECT_EQ(events.Take(), (QStringList{"connected", "sensor 2001"}));

    // Reported identifiers outside the channel list are ignored; a report of none removes the sensor.
    interface->OnRecvSensorID(5, 2045);
    interface->OnRecvSensorID(-1, 2045);
    interface->PollForConnections();
    EXPECT_EQ(SensorOn(interface, 0), sensor);
    interface->OnRecvSensorID(0, 0);
    interface->PollForConnections();
    OrvekSensor *gone = SensorOn(interface, 0);
    EXPECT_TRUE(!gone || gone->IsSensorMarkedAsDisconnected());
    interface->OnRecvSensorID(0, 2001);
    interface->PollForConnections();
    ASSERT_NE(SensorOn(interface, 0), nullptr);
    EXPECT_FALSE(SensorOn(interface, 0)->IsSensorMarkedAsDisconnected());

    // Battery values from the notification thread, read back by the polls.
    interface->OnRecvBatteryInfo(3900, 64, true, false, false);
    EXPECT_EQ(interface->GetBatteryPercent(nullptr, nullptr), 64);
    EXPECT_TRUE(interface->GetIsBatteryLow());
}

// A single-sensor device whose channel reports another sensor gets a new one; the sensor it held
// goes to the layer's unconnected list when a listener keeps it, else it is deleted. Either way
// nothing leaks at shutdown and the channel no longer points at it.
TEST_F(WirelessInterfaceTest, ReportedSensorDisplacesTheOneHeld) {
    struct Removal : ZEventHandlerHost {
        bool removable = false;
        void Ask(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(removable); }
    } removal;
    mHardware->CanRemoveSensor.AddDelegate(ZTwoArgDelegate<Removal, Removal, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
        &removal, &Removal::Ask));
    BLEInterface *interface = Connected(1025);
    ASSERT_NE(SensorOn(interface, 0), nullptr);
    struct Case { int reported; bool removable; int unconnected; };
    const Case cases[] = {{5009, false, 1}, {2001, true, 1}, {5009, false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.reported << (c.removable ? " removable" : " kept"));
        Quorv::ISensor *held = SensorOn(interface, 0); // only compared once it may be gone
        removal.removable = c.removable;
        interface->OnRecvSensorID(0, c.reported);
        interface->PollForConnections();
        OrvekSensor *now = SensorOn(interface, 0);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->GetID(), c.reported);
        EXPECT_FALSE(now->IsSensorMarkedAsDisconnected());
        const Quorv::SensorCollection unconnected = mHardware->GetUnconnectedSensors();
        EXPECT_EQ(unconnected.size(), c.unconnected);
        EXPECT_EQ(unconnected.contains(held), !c.removable);
        EXPECT_TRUE(mHardware->FindSensorChannel(now).contains(interface->GetChannelList().at(0)));
    }
}

TEST_F(WirelessInterfaceTest, ErrorsActAtTheNextPoll) {
    BLEInterface *interface = Connected();
    WirelessEvents events(*mHardware);
    // A device error code 3 is reported once and never resets the interface.
    interface->OnError(0, 3);
    interface->PollForConnections();
    interface->PollForConnections();
    EXPECT_TRUE(interface->IsConnectedToHardware());
    // A general error in the data poll is reported without a reset, in the connection poll with one.
    interface->OnError(0x44);
    interface->PollForData();
    EXPECT_TRUE(interface->IsConnectedToHardware());
    interface->OnInterfaceDisconnected(8);
    interface->PollForConnections();
    EXPECT_FALSE(interface->IsConnectedToHardware());
    OrvekSensor *detached = SensorOn(interface, 0);
    EXPECT_TRUE(!detached || !detached->IsSensorConnected());
    QStringList seen = events.Take();
    seen.removeAll(QStringLiteral("sensor 2001"));
    EXPECT_EQ(seen, (QStringList{"error 3", "error 2", "error 1"}));
}

TEST_F(WirelessInterfaceTest, SamplePeriodsAndConfiguration) {
    BLEInterface *interface = Connected();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    struct Case { int type; double period, expected; };
    const Case cases[] = {{1024, 0.0125, 0.012}, {1024, 0.0004, 0.001}, {1025, 0.00004, 0.0001},
                          {1025, 0.01234, 0.0123}, {1025, 0.0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.period);
        interface->SetInterfaceType(ZData::InterfaceType::Enum(c.type));
        EXPECT_NEAR(interface->ValidateSamplePeriod(sensor, c.period, false), c.expected, 1e-12);
    }
    interface->SetInterfaceType(ZData::InterfaceType::Enum(1025));
    EXPECT_EQ(interface->ValidateSamplePeriod(nullptr, 1.0, false), 0.0);

    // 90 s: one sample each 10 s, kept every ninth; 0.05 s compresses, 0.1 s does not.
    sensor->SetCurrentSamplePeriod(90);
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(sensor->GetDecimationFactor(), 9);
    sensor->SetCurrentSamplePeriod(0.05);
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(sensor->GetDecimationFactor(), 0);
    EXPECT_TRUE(interface->GetBLEDriver()->GetCompression(0).first);
    sensor->SetCurrentSamplePeriod(0.1);
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_FALSE(interface->GetBLEDriver()->GetCompression(0).first);
    // A refused configuration stops the preparation.
    mSensor->mRefuseWrites = true;
    EXPECT_FALSE(interface->PreStartSampling());
    mSensor->mRefuseWrites = false;
}

TEST_F(WirelessInterfaceTest, StartValuesFollowTheClockOffset) {
    BLEInterface *interface = Connected();
    ASSERT_NE(SensorOn(interface, 0), nullptr);
    // Not synchronised: the device starts at once whatever the start time.
    ASSERT_TRUE(interface->PreStartSampling());
    ASSERT_TRUE(interface->StartSampling(100));
    // Synchronised to 2040 ms: host time 0, device time 204000 (10 us units).
    OrvekBLEDriver::SetClock([] { return 0.0; });
    mSensor->SetSyncTimes({204000, 204000});
    ASSERT_TRUE(interface->DetermineTimeOffset(nullptr));
    mSensor->Drain();
    EXPECT_FALSE(interface->IsSyncPending());
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(interface->GetTimeOffset(), 2040);
    ASSERT_TRUE(interface->StartSampling(100));
    ASSERT_TRUE(interface->StartSampling(BLEInterface::ImmediateStart));
    EXPECT_EQ(StartValues(), (QList<int>{0xFFFE, (100 + 2040) & 0x7FF, 0xFFFE}));
    EXPECT_EQ(StartValues().at(1), 92);
}

TEST_F(WirelessInterfaceTest, UserCalibrationRecordsRoundTrip) {
    BLEInterface *interface = Connected();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    OrvekMeasurement *measurement = sensor->FindMeasurement(1);
    ASSERT_NE(measurement, nullptr);
    ASSERT_TRUE(measurement->SetCalibrationPoint1(120, 20.5));
    ASSERT_TRUE(measurement->SetCalibrationPoint2(880, 91.25));
    measurement->SetOffsetZeroValue(-1.75);
    ASSERT_TRUE(interface->SaveUserCalForChannel(0));

    // One two-point and one offset record: 24 bytes, as Python's struct reads them.
    const QByteArray record = mSensor->Record(12);
    ASSERT_EQ(record.size(), 24);
    const QList<QByteArray> parsed = PythonLines(QStringLiteral("import sys, struct\n"
                                                                "b=bytes.fromhex(sys.argv[1])\n"
                                                                "print(struct.unpack_from('<BBffff', b, 0))\n"
                                                                "print(struct.unpack_from('<BBf', b, 18))\n"),
                                                 {QString::fromLatin1(record.toHex())});
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0], "(1, 1, 120.0, 20.5, 880.0, 91.25)");
    EXPECT_EQ(parsed[1], "(2, 1, -1.75)");

    measurement->SetCalibrationPoint1(0, 0);
    measurement->SetCalibrationPoint2(1, 1);
    measurement->SetOffsetZeroValue(0);
    ASSERT_TRUE(interface->RestoreUserCalForChannel(0));
    double in = 0, out = 0;
    measurement->GetCalibrationPoint1(in, out);
    EXPECT_EQ(in, 120);
    EXPECT_EQ(out, 20.5);
    measurement->GetCalibrationPoint2(in, out);
    EXPECT_EQ(in, 880);
    EXPECT_EQ(out, 91.25);
    EXPECT_EQ(measurement->GetOffsetZeroValue(), -1.75);

    // Damaged record sets stop with false and apply nothing after the fault; an offset record
    // ahead of the fault is applied.
    struct Bad { const char *name; QByteArray bytes; };
    const QByteArray offset7 = QByteArray::fromHex("0201") + QByteArray::fromHex("0000e040"); // 7.0f
    const Bad bad[] = {
        {"empty", QByteArray()},
        {"too long", QByteArray(109, '\x02')},
        {"cut short", offset7 + QByteArray::fromHex("0101000000")},
        {"unknown type", offset7 + QByteArray::fromHex("03010000")},
        {"unknown measurement", offset7 + QByteArray::fromHex("02090000803f")},
        {"not a number", offset7 + QByteArray::fromHex("02010000c07f")},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        measurement->SetOffsetZeroValue(3);
        mSensor->SetRecord(12, b.bytes);
        EXPECT_FALSE(interface->RestoreUserCalForChannel(0));
        EXPECT_EQ(measurement->GetOffsetZeroValue(), b.bytes.startsWith(offset7) ? 7.0 : 3.0);
    }
    EXPECT_TRUE(interface->RemoveUserCalForChannel(0));
    EXPECT_FALSE(interface->RemoveUserCalForChannel(1));
}

// A sensor with seven calibratable measurements asks for 168 bytes of records; the device keeps
// 108. Whole records are saved while they fit (four measurements whole, then the offsets of the
// fifth and sixth), so what is saved reads back, as Python's struct and the restore both show.
TEST_F(WirelessInterfaceTest, UserCalibrationsSavedWithinTheDeviceRecord) {
    constexpr int kSevenCals = 2099;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        QFile shipped(PrismTest::SourcePath(QStringLiteral("/resources/Sensors/datasheets.xml")));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QByteArray index = shipped.readAll();
        QByteArray sensor = "<Sensor ID=\"2099\" Tag=\"WirelessTemperature\" DefaultRate=\"1s\" MaxRate=\"0.001s\" "
                            "MinRate=\"3600s\">\n<Measurement ID=\"0\" Type=\"RawDigital\" DataSize=\"2\" "
                            "NameTag=\"Temperature\" MeasType=\"Temperature\" UnitType=\"Unitless\" Precision=\"0\"/>\n";
        for (int id = 1; id <= 7; ++id)
            sensor += "<Measurement ID=\"" + QByteArray::number(id) +
                      "\" Type=\"UserCal\" Inputs=\"0\" CalFlags=\"0,1,0,1\" OffsetZero=\"1\" NameTag=\"Temperature\" "
                      "MeasType=\"Temperature\" UnitType=\"Unitless\" Precision=\"2\" Visible=\"1\"/>\n";
        sensor += "</Sensor>\n</Sensors>";
        ASSERT_EQ(index.count("</Sensors>"), 1);
        index.replace("</Sensors>", sensor);
        QFile fixture(folder.filePath(QStringLiteral("datasheets.xml")));
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
        ASSERT_EQ(fixture.write(index), index.size());
    }
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder.path() + QLatin1Char('/')));
    DatasheetManager::instance()->SummarizeSensors();

    BLEInterface *interface = Connected(1027); // a channel without a sensor of its own
    interface->OnRecvSensorID(0, kSevenCals);
    interface->PollForConnections();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetID(), kSevenCals);
    const auto measurement = [&](int id) { return sensor->FindMeasurement(id); };
    for (int id = 1; id <= 7; ++id) {
        ASSERT_NE(measurement(id), nullptr) << id;
        ASSERT_TRUE(measurement(id)->SetCalibrationPoint1(100 * id, id + 0.5));
        ASSERT_TRUE(measurement(id)->SetCalibrationPoint2(900 + id, 10 * id + 0.25));
        measurement(id)->SetOffsetZeroValue(-0.25 * id);
    }
    ASSERT_TRUE(interface->SaveUserCalForChannel(0));
    const QByteArray record = mSensor->Record(12);
    EXPECT_EQ(record.size(), BLEInterface::MaxUserCalBytes);
    const QList<QByteArray> parsed = PythonLines(QStringLiteral(
        "import sys, struct\n"
        "b, at = bytes.fromhex(sys.argv[1]), 0\n"
        "while at < len(b):\n"
        "    form = '<BBffff' if b[at] == 1 else '<BBf'\n"
        "    print(' '.join('%g' % v for v in struct.unpack_from(form, b, at)))\n"
        "    at += struct.calcsize(form)\n"
        "print(len(b))\n"), {QString::fromLatin1(record.toHex())});
    QList<QByteArray> expected;
    for (int id = 1; id <= 6; ++id) {
        if (id <= 4)
            expected << QString("1 %1 %2 %3 %4 %5").arg(id).arg(100 * id).arg(id + 0.5).arg(900 + id)
                            .arg(10 * id + 0.25).toLatin1();
        expected << QString("2 %1 %2").arg(id).arg(-0.25 * id).toLatin1();
    }
    expected << "108";
    EXPECT_EQ(parsed, expected);

    for (int id = 1; id <= 7; ++id) {
        measurement(id)->SetCalibrationPoint1(0, 0);
        measurement(id)->SetCalibrationPoint2(1, 1);
        measurement(id)->SetOffsetZeroValue(0);
    }
    ASSERT_TRUE(interface->RestoreUserCalForChannel(0));
    for (int id = 1; id <= 7; ++id) {
        SCOPED_TRACE(id);
        double in = 0, out = 0;
        measurement(id)->GetCalibrationPoint2(in, out);
        EXPECT_EQ(in, id <= 4 ? 900 + id : 1);
        EXPECT_EQ(out, id <= 4 ? 10 * id + 0.25 : 1);
        EXPECT_EQ(measurement(id)->GetOffsetZeroValue(), id <= 6 ? -0.25 * id : 0);
    }
}

TEST_F(WirelessInterfaceTest, FactoryCalibrationsAndConstants) {
    BLEInterface *interface = Connected();
    const auto floats = [](std::initializer_list<float> values) {
        QByteArray bytes;
        for (float v : values) {
            char raw[4];
            qToLittleEndian(v, raw);
            bytes.append(raw, 4);
        }
        return bytes;
    };
    struct Case { const char *name; QByteArray record; bool ok; };
    const Case cases[] = {{"two points", floats({0.f, 1.f, 100.f, 5.f}), true},
                          {"equal inputs", floats({2.f, 1.f, 2.f, 5.f}), false},
                          {"equal outputs", floats({0.f, 5.f, 100.f, 5.f}), false},
                          {"not a number", floats({0.f, NAN, 100.f, 5.f}), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mSensor->SetRecord(2, c.record);
        QVector<double> values;
        EXPECT_EQ(interface->ReadSensorFactoryCalData(0, 4, values), c.ok);
        EXPECT_EQ(values.size(), c.ok ? 4 : 0);
    }

    ASSERT_TRUE(interface->WriteConstantValueToSensor(1234.5));
    double value = 0;
    ASSERT_TRUE(interface->ReadConstantValueFromSensor(value));
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(mSensor->Record(28).size(), 8);
    EXPECT_TRUE(interface->RemoveConstantValueFromSensor());

    // Output voltage percent to the accessory command, limited to +-100.
    interface->SetInterfaceType(ZData::InterfaceType::Enum(1029));
    EXPECT_EQ(interface->GetCurrentRangeIndex(0), -1); // a sensor without ranges
    EXPECT_FALSE(interface->SetCurrentRange(0, -1));
}

TEST_F(WirelessInterfaceTest, LoggedDataReplaysIntoTheSensorsAtTheirTimes) {
    BLEInterface *interface = Connected();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    WirelessEvents events(*mHardware);
    // Blocks built with struct: start time, time offset, channel 0 at 0.5 s, a 5-byte block that
    // splits a sample, a 256-byte block (length byte 0), blocks for a channel without a sensor,
    // an unknown tag and a block that runs past the logged bytes.
    const QList<QByteArray> lines = PythonLines(QStringLiteral(
        "import struct, numpy as np\n"
        "counts=np.arange(1000, 1000+300*7, 7, dtype=np.uint16)[:300]\n"
        "data=counts.astype('<u2').tobytes()\n"
        "log=b''\n"
        "log+=struct.pack('<BBq', 2, 8, 1700000000123)\n"
        "log+=struct.pack('<BBi', 5, 4, 250)\n"
        "log+=struct.pack('<BBBI', 4, 5, 0, 500000)\n"
        "log+=struct.pack('<BBBI', 4, 5, 3, 1000)\n"
        "log+=struct.pack('<BB', 64, 5)+data[:5]\n"
        "log+=struct.pack('<BB', 65, 4)+b'\\x01\\x02\\x03\\x04'\n"
        "log+=struct.pack('<BB', 7, 2)+b'zz'\n"
        "log+=struct.pack('<BB', 64, 0)+data[5:261]\n"
        "log+=struct.pack('<BB', 64, 200)+data[261:311]\n"
        "n=(5+256)//2\n"
        "t=np.arange(n)*0.5\n"
        "print(log.hex())\n"
        "print(n, repr(float(t[-1])), int(counts[n-1]))\n"));
    ASSERT_EQ(lines.size(), 2);
    const QByteArray log = QByteArray::fromHex(lines[0]);
    const QList<QByteArray> expected = lines[1].split(' ');
    mSensor->SetFlash(4, 0, log);
    const int logged = int(log.size());
    mSensor->mLogStatus = QByteArray(1, '\0') + char(logged & 0xFF) + char((logged >> 8) & 0xFF) + char(logged >> 16);

    // A preview reads one chunk, starts no sensor, raises no progress and ends after the first
    // data block (two whole samples).
    ASSERT_TRUE(interface->ExportLoggedData(true));
    EXPECT_EQ(sensor->GetSampleNumber(), 2);
    EXPECT_TRUE(events.Take().isEmpty());

    ASSERT_TRUE(interface->ExportLoggedData(false));
    EXPECT_EQ(interface->GetLoggingTimeStamp(), 1700000000123LL + 250);
    EXPECT_EQ(sensor->GetSamplePeriod(true), 0.5);
    EXPECT_EQ(sensor->GetSampleNumber(), expected[0].toInt());
    const OrvekMeasurementMacro *raw = sensor->FindMeasurement(0)->GetMacro();
    ASSERT_NE(raw, nullptr);
    EXPECT_DOUBLE_EQ(raw->GetPoint().x, expected[1].toDouble());
    EXPECT_EQ(raw->GetPoint().y, expected[2].toDouble());
    const QStringList progress = events.Take();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), "progress -1 0 0");
    EXPECT_EQ(progress.last(), "progress 100 1 0");

    // The same again with the device answering on the writing thread, as the benchmark runs it.
    mSensor->mAnswerOnWriter = true;
    ASSERT_TRUE(interface->ExportLoggedData(false));
    mSensor->mAnswerOnWriter = false;
    EXPECT_EQ(sensor->GetSampleNumber(), expected[0].toInt());
    EXPECT_DOUBLE_EQ(raw->GetPoint().x, expected[1].toDouble());
    EXPECT_EQ(raw->GetPoint().y, expected[2].toDouble());
    EXPECT_EQ(events.Take().last(), "progress 100 1 0");

    // Logs of 2 bytes or less, or beyond the capacity, are not read; the export still completes.
    for (const QByteArray &status : {QByteArray::fromHex("00020000"), QByteArray::fromHex("0000000400000000")}) {
        mSensor->mLogStatus = status;
        const int before = sensor->GetSampleNumber();
        ASSERT_TRUE(interface->ExportLoggedData(false));
        EXPECT_EQ(sensor->GetSampleNumber(), before);
        EXPECT_EQ(events.Take().last(), "progress 100 1 0");
    }

    // A listener's cancellation ends the export as failed.
    mSensor->mLogStatus = QByteArray(1, '\0') + char(logged & 0xFF) + char((logged >> 8) & 0xFF) + char(logged >> 16);
    events.mCancelAt = 1;
    EXPECT_FALSE(interface->ExportLoggedData(false));
}

TEST_F(WirelessInterfaceTest, LoggingStartsWithItsRecords) {
    BLEInterface *interface = Connected();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    sensor->SetCurrentSamplePeriod(0.25);
    ASSERT_TRUE(interface->StartDataLogging({}, false));
    EXPECT_EQ(mSensor->Nvr(31), QByteArray(1, '\x01'));
    EXPECT_NEAR(interface->GetLoggingDuration(), 0x20000 / ((2 + 2) / 0.25), 1e-9);
    mSensor->mHasLoggedData.store(true); // as the advertisement said
    EXPECT_TRUE(interface->DeleteLoggedData());
    EXPECT_TRUE(mSensor->Nvr(31).isEmpty());
    EXPECT_FALSE(mSensor->mHasLoggedData.load());
    mSensor->mErrorStatus[0x24] = 2;
    EXPECT_FALSE(interface->StartDataLogging({}, false));
}

TEST_F(WirelessInterfaceTest, WeatherSensorLearnsTheDeclination) {
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    // 2025-01-01 at noon.
    BLEInterface::SetClock([]() -> qint64 { return 1735732800000LL; });
    // Latitude, longitude, altitude (m) as the position sensor's floats.
    QByteArray sample;
    for (float v : {45.5f, -73.5f, 120.0f}) {
        char raw[4];
        qToLittleEndian(v, raw);
        sample.append(raw, 4);
    }
    mSensor->mOneSample = sample;
    BLEInterface *interface = Connected(1036);
    OrvekSensor *compass = SensorOn(interface, 0);
    ASSERT_NE(compass, nullptr);
    ASSERT_EQ(compass->GetID(), 2045);
    ASSERT_NE(SensorOn(interface, 1), nullptr);
    EXPECT_FALSE(interface->IsDeclinationPending());
    OrvekMeasurement *declination = compass->FindMeasurementByConstType(2);
    ASSERT_NE(declination, nullptr);
    // The same place and date straight through the model (itself checked against the values
    // published with it): 2025-01-01 is 2025.0, the height the altitude plus the undulation.
    MAG_MagneticModel *models[1] = {nullptr};
    const QByteArray cof = PrismTest::SourcePath(QStringLiteral("/resources/WorldMagneticModel/WMM.COF")).toLocal8Bit();
    ASSERT_EQ(MAG_robustReadMagModels(cof.constData(), models, 1), 1);
    MAG_MagneticModel *timed = MAG_AllocateModelMemory((models[0]->nMax + 1) * (models[0]->nMax + 2) / 2);
    MAG_Ellipsoid ellipsoid;
    MAG_Geoid geoid;
    MAG_SetDefaults(&ellipsoid, &geoid);
    std::unique_ptr<float[]> grid(MAG_LoadGeoidGtx("/usr/share/proj/egm96_15.gtx"));
    ASSERT_TRUE(grid);
    geoid.GeoidHeightBuffer = grid.get();
    geoid.Geoid_Initialized = 1;
    MAG_CoordGeodetic place;
    place.phi = 45.5;
    place.lambda = -73.5;
    place.HeightAboveGeoid = 0.12;
    MAG_ConvertGeoidToEllipsoidHeight(&place, &geoid);
    MAG_CoordSpherical spherical;
    MAG_GeodeticToSpherical(ellipsoid, place, &spherical);
    MAG_Date date{2025, 1, 1, 0.0};
    MAG_DateToYear(&date, nullptr);
    EXPECT_EQ(date.DecimalYear, 2025.0);
    MAG_TimelyModifyMagneticModel(date, models[0], timed);
    MAG_GeoMagneticElements elements;
    ASSERT_EQ(MAG_Geomag(ellipsoid, spherical, place, timed, &elements), 1);
    MAG_FreeMagneticModelMemory(timed);
    MAG_FreeMagneticModelMemory(models[0]);
    EXPECT_NEAR(declination->GetConstantValue(), elements.Decl, 1e-9);
    EXPECT_LT(elements.Decl, -10.0); // westerly in Quebec

    // Out-of-range and non-finite places change nothing.
    declination->SetConstantValue(99);
    for (auto place : {std::pair<double, double>{NAN, 10}, {10, INFINITY}, {95, 10}, {10, 400}}) {
        interface->HandleMagneticDeclination(place.second, place.first, 0);
        EXPECT_EQ(declination->GetConstantValue(), 99);
    }
    // Without the coefficient file nothing is computed either.
    ZModuleInstance::SetCommonResourcePath(QStringLiteral("/nonexistent"));
    interface->HandleMagneticDeclination(-73.5, 45.5, 0.12);
    EXPECT_EQ(declination->GetConstantValue(), 99);
}

namespace {

// The SPI writes (command 15) and trigger modes (command 41) sent so far, as hex.
QStringList TriggerCommands(WirelessSensorSimulator &device) {
    QStringList out;
    for (const auto &written : device.Written_()) {
        if ((written.characteristic & 0xFF) != 2 || written.bytes.isEmpty())
            continue;
        const int code = quint8(written.bytes[0]);
        if (code == 0x0F)
            out << QStringLiteral("spi %1 read %2").arg(QString::fromLatin1(written.bytes.mid(2).toHex()))
                       .arg(quint8(written.bytes[1]));
        else if (code == 0x29)
            out << QStringLiteral("mode %1").arg(QString::fromLatin1(written.bytes.mid(1).toHex()));
    }
    return out;
}

QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray Words(std::initializer_list<int> words) {
    QByteArray bytes;
    for (int w : words) {
        char le[2];
        qToLittleEndian<quint16>(quint16(w), le);
        bytes.append(le, 2);
    }
    return bytes;
}

} // namespace

// A triggerable force sensor on the wired-sensor adapter: the armed trigger goes to the device as
// its 10-byte block (window in samples as Python computes it), status bytes are watched until one
// has bit 0, and then the trigger record gives the trigger time and the first sample's index.
// Unarmed, the device gets the empty block.
TEST_F(WirelessInterfaceTest, HardwareTriggerOnTheWiredSensorAdapter) {
    const QList<QByteArray> window = PythonLines(QStringLiteral(
        "p, pre, post, position = 0.1, 0.8, 0.4, 40\n"
        "print(int(pre / p), int(post / p), repr(p * (position - int(post / p))), position - int((pre + post) / p),\n"
        "      min(int(pre / p) + int(post / p), 512) * 2)\n")).value(0).split(' ');
    ASSERT_EQ(window.size(), 5);
    const int pre = window[0].toInt(), post = window[1].toInt(), bytes = window[4].toInt();

    BLEInterface *interface = Connected(1024);
    interface->OnRecvSensorID(0, 5009);
    interface->PollForConnections();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetID(), 5009);
    ASSERT_TRUE(sensor->SupportsTrigger());
    sensor->SetSensorTurnedOn(true);
    sensor->SetSamplePeriod(0.1); // uncompressed, so that the stream carries the status bytes as they are
    OrvekMeasurement *force = sensor->FindMeasurement(0);
    ASSERT_NE(force, nullptr);

    const QString unfilled = Hex(Words({0, 0, 0, 0xFFFF, 0}));
    mSensor->ClearWritten_();
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(TriggerCommands(*mSensor), (QStringList{"spi 0a read 0", "spi " + unfilled + " read 0"}));

    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, force, true, 100.0, 0.8, 0.4));
    mSensor->ClearWritten_();
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_TRUE(trigger->IsUsingHardwareTrigger());
    // Level 100, the window, 0xFFFF, raw input 0 rising (0x30).
    EXPECT_EQ(TriggerCommands(*mSensor),
              (QStringList{"spi 0a read 0", "spi " + Hex(Words({100, pre, post, 0xFFFF, 0x30})) + " read 0"}));
    // Status bytes without bit 0 are dropped; with it, the trigger record and the buffer are read.
    QByteArray record(12, '\0');
    qToLittleEndian<qint32>(40, record.data() + 6);
    mSensor->mSpiReplies[11] = record;
    const auto stream = [&](const char *status) {
        mSensor->LoadStream(0, {QByteArray::fromHex(status)});
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        EXPECT_TRUE(PollUntil([&] { return mSensor->StreamsDone(); }));
        mSensor->Drain();
        interface->PollForData();
    };
    stream("0002");
    EXPECT_FALSE(trigger->IsTriggered());
    mSensor->ClearWritten_();
    stream("0003");
    EXPECT_TRUE(trigger->IsTriggered());
    EXPECT_DOUBLE_EQ(trigger->GetTriggerTime(), window[2].toDouble());
    EXPECT_EQ(sensor->GetTriggerStartIndex(), window[3].toInt());
    EXPECT_EQ(TriggerCommands(*mSensor), (QStringList{"spi 0b read 12", "spi 0c read 4"}));
    EXPECT_TRUE(sensor->IsBurstComplete());
    Q_UNUSED(bytes)
    trigger->HardReset();
}

// Other wireless sensors take the trigger as a mode command on channel 0; over Bluetooth the
// device does not watch for it (mode 0), and without an armed trigger it gets the neutral mode.
TEST_F(WirelessInterfaceTest, TriggerModeOnOtherSensors) {
    BLEInterface *interface = Connected(1027); // a channel without a sensor of its own
    interface->OnRecvSensorID(0, 5009);
    interface->PollForConnections();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(sensor->SupportsTrigger());
    sensor->SetSensorTurnedOn(true);
    sensor->SetSamplePeriod(0.001);
    mSensor->ClearWritten_();
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(TriggerCommands(*mSensor), QStringList{"mode " + Hex(Words({0, 0, 0, 100}))});

    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Falling, sensor->FindMeasurement(0), true, 100.0, 0.008, 0.002));
    mSensor->ClearWritten_();
    ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_FALSE(trigger->IsUsingHardwareTrigger());
    EXPECT_EQ(TriggerCommands(*mSensor), QStringList{"mode " + Hex(Words({0, 100, 8, 2}))});
    trigger->HardReset();
}

// The Trackster's fan: once the accessory answers its probe, an output channel is added and
// connected; detached, the output is disconnected and, when nobody keeps it, removed with its
// channel. A probe answered otherwise adds nothing.
TEST_F(WirelessInterfaceTest, FanAccessoryComesAndGoesAsAnOutput) {
    struct Outputs : ZEventHandlerHost {
        QStringList seen;
        void Added(Quorv::IOutput &, Quorv::OutputChangedEventArgs &) { seen << "added"; }
        void Removed(Quorv::IOutput &, Quorv::OutputChangedEventArgs &) { seen << "removed"; }
        void Connected(Quorv::IOutput &, Quorv::OutputChangedEventArgs &) { seen << "connected"; }
        void Disconnected(Quorv::IOutput &, Quorv::OutputChangedEventArgs &) { seen << "disconnected"; }
    } outputs;
    using Delegate = ZTwoArgDelegate<Outputs, Outputs, Quorv::IOutput &, Quorv::OutputChangedEventArgs &>;
    mHardware->OutputAdded.AddDelegate(Delegate(&outputs, &Outputs::Added));
    mHardware->OutputRemoved.AddDelegate(Delegate(&outputs, &Outputs::Removed));
    mHardware->OutputConnected.AddDelegate(Delegate(&outputs, &Outputs::Connected));
    mHardware->OutputDisconnected.AddDelegate(Delegate(&outputs, &Outputs::Disconnected));

    mSensor->mAccessoryReply = QByteArray::fromHex("00010000");
    BLEInterface *interface = Connected(1029);
    const int channels = 1;
    ASSERT_EQ(interface->GetChannelList().size(), channels + 1);
    OrvekOutput *fan = interface->GetChannelList().last()->GetOrvekOutput();
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(int(fan->GetOutputDeviceType()), 7);
    EXPECT_EQ(fan->GetOutputName(), ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(QStringLiteral("WhirlboxAccessory")));
    EXPECT_EQ(outputs.seen, (QStringList{"added", "connected"}));
    interface->PollForConnections();
    EXPECT_EQ(outputs.seen.size(), 2) << "a connected fan is announced once";
    // The first probe went out as 0xA5 and three zeros.
    bool probed = false;
    for (const auto &written : mSensor->Written_())
        probed = probed || written.bytes == QByteArray::fromHex("2aa5000000");
    EXPECT_TRUE(probed);

    outputs.seen.clear();
    interface->OnAccessoryDetected(false);
    interface->PollForConnections();
    EXPECT_EQ(outputs.seen, (QStringList{"disconnected", "removed"}));
    EXPECT_EQ(interface->GetChannelList().size(), channels);

    // A probe that does not say "fan" adds nothing.
    outputs.seen.clear();
    mSensor->mAccessoryReply = QByteArray::fromHex("00000000");
    interface->OnAccessoryDetected(true);
    interface->PollForConnections();
    EXPECT_TRUE(outputs.seen.isEmpty());
    EXPECT_EQ(interface->GetChannelList().size(), channels);
    mHardware->OutputAdded.RemoveDelegate(Delegate(&outputs, &Outputs::Added));
    mHardware->OutputRemoved.RemoveDelegate(Delegate(&outputs, &Outputs::Removed));
    mHardware->OutputConnected.RemoveDelegate(Delegate(&outputs, &Outputs::Connected));
    mHardware->OutputDisconnected.RemoveDelegate(Delegate(&outputs, &Outputs::Disconnected));
}
