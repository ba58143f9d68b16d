// A sensor's instrument calibrations from its memory, an experiment calibration stored into a
// slot, and both kinds back from the saved document and the sensor.
#include "hardware/core/OrvekHardware.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/SensorMemoryInterface.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

constexpr auto sGroup1Type = ZData::InterfaceType::Enum(5); // in interface group 1
constexpr int sSensorID = 4700;                              // not in the catalogue: its datasheet is in its memory

const char *const sDatasheet = R"(<Sensor ID="4700" DefaultRate="10Hz">
    <Measurement ID="2" Type="RawDigital" DataSize="8"/>
    <Measurement ID="1" Type="LinearConv" Inputs="2" Params="1,0" UnitType="cm" UserCalType="Polynomial:3"/>
    <Measurement ID="3" Type="RawDigital" DataSize="8" UnitType="Seconds"/></Sensor>)";

// Four stored slots: s + 1 coefficients, the catalogue's Seconds and cm, named "Slot s".
const char *const sBlock = R"(
import struct, sys
seconds, cm = int(sys.argv[1]), int(sys.argv[2])
b = struct.pack('<HHI', 0x74C5, 488, 0)
for s in range(4):
    c = [0.25 * (k + 1) + s for k in range(s + 1)] + [0.0] * (7 - s)
    b += struct.pack('<HHHH8dq32s', seconds, cm, s + 1, 0, *c, 1797148800000 + 60000 * s,
                     ('Slot %d' % s).encode('utf-16-le'))
b += struct.pack('<4d', 0, 0, 0, 0)
print(b.hex())
)";

struct Snapshot {
    QString name;
    QList<double> coefficients;
    ZData::UnitType::Enum independent{}, dependent{};
    QDateTime created;
    bool operator==(const Snapshot &other) const {
        return name == other.name && coefficients == other.coefficients && independent == other.independent &&
               dependent == other.dependent && created == other.created;
    }
};

// The calibrations of the measurement by ID: instrument slots and experiment calibrations.
QMap<int, Snapshot> Calibrations(Quorv::ICalibration *calibration) {
    QList<int> ids, experiment;
    calibration->EnumerateInstrumentCalibrations(ids);
    calibration->EnumerateExperimentCalibrations(experiment);
    QMap<int, Snapshot> all;
    for (int id : ids + experiment) {
        Snapshot snapshot;
        if (!calibration->GetCalibrationCoefficients(id, snapshot.coefficients))
            continue;
        calibration->GetCalibrationName(id, snapshot.name);
        calibration->GetCalibrationUnits(id, snapshot.independent, snapshot.dependent);
        calibration->GetCalibrationCreationTime(id, snapshot.created);
        all.insert(id, snapshot);
    }
    return all;
}

class InstrumentCalibrations : public testing::Test {
protected:
    void SetUp() override {
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
    }
    // A new interface of the layer whose sensor on its second port has this memory; the sensor detected.
    OrvekSensor *Detect(const QByteArray &memory) {
        auto *interface = new SensorMemoryInterface(sGroup1Type);
        interface->mDatasheet = QString::fromLatin1(sDatasheet);
        interface->mUserCal[1] = memory;
        EXPECT_TRUE(mHardware->AddInterface(interface));
        mInterface = interface;
        bool queried = false;
        interface->OnAutoDetectSensorAdded(1, sSensorID, queried, false);
        return interface->GetChannelList().at(1)->GetOrvekSensor();
    }
    ZData::UnitType::Enum Unit(const char *tag) const {
        return ZData::UnitType::Enum(DatasheetManager::instance()->GetUnitTypeFromUnitTag(QString::fromLatin1(tag)));
    }

    HardwareCatalogue mCatalogue;
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    OrvekHardware *mHardware = nullptr;
    SensorMemoryInterface *mInterface = nullptr;
};

} // namespace

TEST_F(InstrumentCalibrations, FromSensorMemoryThroughTheDocument) {
    const ZData::UnitType::Enum seconds = Unit("Seconds"), cm = Unit("cm");
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(sBlock), &out, {QString::number(seconds), QString::number(cm)}))
        << out.toStdString();
    OrvekSensor *sensor = Detect(QByteArray::fromHex(out.trimmed()));
    ASSERT_NE(sensor, nullptr);
    Quorv::ICalibration *calibration = sensor->FindMeasurement(1)->GetCalibration();

    // The detection read the four slots.
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1797148800000, Qt::UTC);
    QMap<int, Snapshot> read = Calibrations(calibration);
    ASSERT_EQ(read.keys(), (QList<int>{0, 1, 2, 3}));
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        QList<double> coefficients;
        for (int k = 0; k <= slot; ++k)
            coefficients << 0.25 * (k + 1) + slot;
        EXPECT_EQ(read[slot], (Snapshot{QStringLiteral("Slot %1").arg(slot), coefficients, seconds, cm,
                                        base.addSecs(60 * slot)}));
    }

    // An experiment calibration, chosen and stored into slot 2.
    const QDateTime created(QDate(2026, 12, 13), QTime(8, 30), Qt::UTC);
    const int id = calibration->AddExperimentCalibration(QStringLiteral("Bench drift"), {0.5, -0.125}, seconds, cm,
                                                         created, false, -1);
    EXPECT_EQ(id, 10);
    EXPECT_TRUE(calibration->ChooseInstrumentCalibration(id));
    EXPECT_TRUE(calibration->StoreInstrumentCalibration(id, 2));
    const QMap<int, Snapshot> before = Calibrations(calibration);
    EXPECT_EQ(before[2], before[10]);
    const QByteArray memory = mInterface->mUserCal.value(1);

    // Saved with the sensor, as text.
    QDomDocument saved;
    QDomElement element = saved.createElement(QStringLiteral("Sensor"));
    saved.appendChild(element);
    ASSERT_TRUE(sensor->Save(element));
    const QString text = saved.toString();

    // Another setup: the same sensor detected again reads its slots, the document its experiment
    // calibrations and the active choice.
    QDomDocument reopened;
    ASSERT_TRUE(reopened.setContent(text));
    OrvekSensor *again = Detect(memory);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, sensor);
    QDomElement reopenedElement = reopened.documentElement();
    ASSERT_TRUE(again->Open(reopenedElement));
    Quorv::ICalibration *reread = again->FindMeasurement(1)->GetCalibration();
    EXPECT_EQ(Calibrations(reread), before);
    EXPECT_EQ(reread->GetCurrentInstrumentCalibration(), id);
}
