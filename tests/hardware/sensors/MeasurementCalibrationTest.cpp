/*
 * Tests how a measurement reports, changes, stores and restores its calibrations, against fake
 * interfaces that keep sensor memory in a map and log the calls made on them. Most tests build a
 * sensor from a datasheet string, place it on such an interface and then work through the
 * measurement's calibration interface. Changes to polynomial calibrations are also followed
 * through the events they raise. The binary block kept in the sensor is checked from both sides:
 * Python parses what the code writes, and the code reads what Python packs.
 */
#include "hardware/sensors/OrvekMeasurement.h"

#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/SensorMemoryInterface.h"

#include "base/PythonRunner.h"
#include "support/FakeQuorvBase.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr auto sGroup1Type = ZData::InterfaceType::Enum(5); // in interface group 1
constexpr auto sOtherType = ZData::InterfaceType::Enum(6);  // in no group; channel IDs 0, 1, 2

// Measurement 1 (cm) is corrected by polynomials of measurement 3 (s); measurement 4 is a user
// two-point calibration, which sensor 263 keeps in the same block.
QString PolynomialSensor(int id) {
    // Measurement 4's Params are two pairs of input and calibrated value: input 0 reads 10 and
    // input 1 reads 30. Tests below rely on these as its factory points.
    return QStringLiteral(R"(<Sensor ID="%1" DefaultRate="10Hz">
        <Measurement ID="2" Type="RawDigital" DataSize="8"/>
        <Measurement ID="1" Type="LinearConv" Inputs="2" Params="1,0" UnitType="cm" UserCalType="Polynomial:3"/>
        <Measurement ID="3" Type="RawDigital" DataSize="8" UnitType="Seconds"/>
        <Measurement ID="4" Type="UserCal" Inputs="3" Params="0,10,1,30"/></Sensor>)")
        .arg(id);
}

// Notes each PolynomialCalibrationChanged as "<kind> <first> <second>".
class CalibrationEvents : public ZEventHandlerHost {
public:
    // Subscribes at construction, so changes made before this object exists are not noted.
    explicit CalibrationEvents(Quorv::IQuorv &hardware) {
        hardware.PolynomialCalibrationChanged.AddDelegate(
            ZTwoArgDelegate<CalibrationEvents, CalibrationEvents, Quorv::IQuorv &,
                            Quorv::PolynomialCalibrationChangedEventArgs &>(this, &CalibrationEvents::On));
    }
    void On(Quorv::IQuorv &, Quorv::PolynomialCalibrationChangedEventArgs &args) {
        mCalibrations << args.GetCalibration();
        // The kind is noted as its number. In the steps below 0 goes with an add, 1 with a delete,
        // 2 with a rename, 3 with a choice and 5 with a store.
        mEvents << QStringLiteral("%1 %2 %3").arg(int(args.GetKind())).arg(args.GetFirstID()).arg(args.GetSecondID());
    }
    QList<Quorv::ICalibration *> mCalibrations;
    QStringList mEvents;
};

// A helper that returns a value cannot use ASSERT, so a failed script is recorded and its output
// still returned. Trimming drops the final newline, which would otherwise add an empty entry when
// the callers split the text into lines.
QByteArray Python(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    EXPECT_TRUE(RunPython(script, &out, arguments)) << out.toStdString();
    return out.trimmed();
}

// Python's view of a calibration block: header, then one line per slot, then the trailer.
const char *const sParseBlock = R"(
import struct, sys
from datetime import datetime, timezone
b = bytes.fromhex(sys.argv[1])
print(len(b), '%x' % struct.unpack_from('<H', b, 0)[0], *struct.unpack_from('<HI', b, 2))
for s in range(4):
    ind, dep, n, res, *rest = struct.unpack_from('<HHHH8dq32s', b, 8 + 112 * s)
    coefficients, ms, name = rest[:8], rest[8], rest[9]
    when = datetime.fromtimestamp(ms / 1000, timezone.utc).isoformat() if n else '-'
    print(s, ind, dep, n, res, [c for c in coefficients[:n]], sum(coefficients[n:]) == 0, when,
          repr(name.decode('utf-16-le').rstrip('\0')), len(name.decode('utf-16-le').rstrip('\0')))
print(*struct.unpack_from('<4d', b, 456))
)";

// Writes a block as a sensor that stored its slots: slot s has s + 1 coefficients 1.5 ** (k + s),
// units 0x501 and 0x102, the time 2026-12-13T08:00:00.250Z plus s hours, the name "Cal s" and a
// 16-unit name in slot 3; the trailer 1, 2, 3, 4. Options in argv: "magic=N", "count=SLOT:N",
// "coefficient=SLOT:VALUE", "ms=SLOT:VALUE".
const char *const sWriteBlock = R"(
import struct, sys
opts = dict(a.split('=', 1) for a in sys.argv[1:])
magic = int(opts.get('magic', str(0x74C5)))
def over(key, s, default):
    if key in opts and int(opts[key].split(':')[0]) == s:
        return type(default)(float(opts[key].split(':')[1])) if isinstance(default, float) else int(opts[key].split(':')[1])
    return default
b = struct.pack('<HHI', magic, 488, 0)
for s in range(4):
    n = s + 1
    coefficients = [1.5 ** (k + s) for k in range(n)] + [0.0] * (8 - n)
    coefficients[0] = over('coefficient', s, coefficients[0])
    name = ('Cal %d' % s) if s < 3 else 'Sixteen units ok'
    ms = 1797148800250 + 3600000 * s
    b += struct.pack('<HHHH8dq32s', 0x501, 0x102, over('count', s, n), 0, *coefficients, over('ms', s, ms),
                     name.encode('utf-16-le').ljust(32, b'\0'))
b += struct.pack('<4d', 1, 2, 3, 4)
print(b.hex())
)";

using CalData = OrvekPolynomialOffsetCalibrationData::CalData;

// The units are fixed to the numbers the writing script packs, 0x501 and 0x102. The parsing script
// prints them in decimal, as 1281 and 258.
CalData Calibration(const QString &name, QVector<double> coefficients, QDateTime created) {
    CalData data;
    data.mName = name;
    data.mCreated = created;
    data.mIndependentUnitType = ZData::UnitType::Enum(0x501);
    data.mDependentUnitType = ZData::UnitType::Enum(0x102);
    data.mCoefficients = coefficients;
    return data;
}

// A polynomial sensor of the ID on the second port of a group-1 interface, with the layer's events heard.
struct PolynomialRig {
    // The hardware is installed before the sensor is placed. The three pointers are filled in from
    // the placed sensor and are not deleted here.
    explicit PolynomialRig(int id = 4700) {
        hardware.Install();
        sensor = interface.PlaceNew(PolynomialSensor(id), {1});
        measurement = sensor->FindMeasurement(1);
        data = measurement->GetMacro()->GetPolynomialCalibration();
    }
    // Members are built in this order before the constructor's body runs, so the event listener
    // must stay below the hardware it subscribes to, and the interface below both.
    HardwareCatalogue catalogue;
    FakeQuorvBase hardware;
    CalibrationEvents events{hardware};
    SensorMemoryInterface interface{sGroup1Type};
    OrvekSensor *sensor = nullptr;
    OrvekMeasurement *measurement = nullptr;
    OrvekPolynomialOffsetCalibrationData *data = nullptr;
};

} // namespace

// The supported and preferred kinds follow the datasheet's calibration type and flags.
TEST(MeasurementCalibration, SupportedAndPreferredKinds) {
    HardwareCatalogue catalogue;
    struct Case {
        const char *attributes;
        // The supported kinds are bits that can combine, as in 48 = 32 + 16, while the preferred
        // kind is a single number. The four UserCal rows support the same kind and differ in
        // CalFlags alone: with 0,1,0 in front, a last flag of 1 prefers 1 and 0 prefers 2; with
        // 1,0,1 in front, they prefer 3 and 0.
        int supported, preferred;
    };
    const Case cases[] = {
        {R"(Type="RawDigital" DataSize="8" UserCalType="Ysi")", 128, 3},
        {R"(Type="RawDigital" DataSize="8" UserCalType="Constant")", 256, 0},
        {R"(Type="RawDigital" DataSize="8" UserCalType="Polynomial:2")", 48, 0},
        {R"(Type="FactoryCal" Inputs="2" CalFlags="1,1,1,1")", 8, 0},
        {R"(Type="UserCal" Inputs="2" CalFlags="0,1,0,1")", 1, 1},
        {R"(Type="UserCal" Inputs="2" CalFlags="0,1,0,0")", 1, 2},
        {R"(Type="UserCal" Inputs="2" CalFlags="1,0,1,1")", 1, 3},
        {R"(Type="UserCal" Inputs="2" CalFlags="1,0,1,0")", 1, 0},
        {R"(Type="RawDigital" DataSize="8")", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        QDomDocument document;
        document.setContent(QStringLiteral(R"(<Sensor ID="4700"><Measurement ID="2" Type="RawDigital" DataSize="8"/>
            <Measurement ID="1" %1/></Sensor>)")
                                .arg(QString::fromLatin1(c.attributes)));
        OrvekSensor sensor;
        // The sensor is on no interface, so these answers come without any port or sensor memory
        // behind them.
        sensor.BuildFromDatasheet(document.documentElement());
        Quorv::ICalibration *calibration = sensor.FindMeasurement(1)->GetCalibration();
        EXPECT_EQ(calibration->GetSupportedCalibrationFlags(), c.supported);
        EXPECT_EQ(calibration->GetPreferredCalibrationType(), c.preferred);
        // Both getters must hand out the same object, not two equal ones.
        EXPECT_EQ(sensor.FindMeasurement(1)->GetCalibrationInfo(), calibration);
    }
}

// A Ysi sensor calibrates itself: two fixed points, one-byte commands on its first port, and the
// commands' results as the answers.
TEST(MeasurementCalibration, YsiCommands) {
    HardwareCatalogue catalogue;
    SensorMemoryInterface interface(sGroup1Type);
    OrvekSensor *sensor = interface.PlaceNew(
        QStringLiteral(R"(<Sensor ID="4701"><Measurement ID="1" Type="RawDigital" DataSize="8" UserCalType="Ysi"/></Sensor>)"),
        {1});
    Quorv::ICalibration *ysi = sensor->FindMeasurement(1)->GetCalibration();
    // Starting from -1 shows that the call wrote its zeros, which variables starting at 0 would
    // hide.
    double input = -1, calibrated = -1;
    ASSERT_TRUE(ysi->GetCalibrationPoint1(input, calibrated));
    EXPECT_EQ(std::make_pair(input, calibrated), std::make_pair(0.0, 0.0));
    ASSERT_TRUE(ysi->GetCalibrationPoint2(input, calibrated));
    EXPECT_EQ(std::make_pair(input, calibrated), std::make_pair(100.0, 100.0));
    EXPECT_FALSE(ysi->GetStandardCalibrationPoints(input, calibrated, input, calibrated));

    struct Case {
        int point;
        double calibrated;
        // -1 lets the writes succeed; 1 makes the write of that case fail.
        int failingWrite;
        bool result;
        QByteArray sent; // empty: nothing sent
    };
    // Point 1 accepts 0 and 100, each with its own command byte, and point 2 accepts 100. Other
    // values are refused before anything is sent. A failing write still leaves its byte in the
    // record, so those rows expect both the byte and a false result.
    const Case cases[] = {
        {1, 0, -1, true, "\x31"},  {1, 100, -1, true, "\x30"}, {1, 50, -1, false, ""},
        {2, 100, -1, true, "\x32"}, {2, 0, -1, false, ""},     {1, 0, 1, false, "\x31"},
        {2, 100, 1, false, "\x32"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point << " " << c.calibrated << " fail " << c.failingWrite);
        // The fake keeps adding to its records, so they are emptied for each case.
        interface.mSpiWritten.clear();
        interface.mLog.clear();
        interface.mFailSpiWrite = c.failingWrite;
        // The input, 7, is neither of the fixed points: the command sent depends on the calibrated
        // value alone.
        const bool result =
            c.point == 1 ? ysi->SetCalibrationPoint1(7, c.calibrated) : ysi->SetCalibrationPoint2(7, c.calibrated);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(interface.mSpiWritten, c.sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.sent});
        if (!c.sent.isEmpty()) {
            EXPECT_EQ(interface.mLog, QStringList{"spi write 1 1"});
        }
    }

    // The factory default is the sensor's command 48, answered by its result.
    interface.mFailSpiWrite = -1;
    interface.mSpiWritten.clear();
    // 48 is 0x30, which stands third in the message sent and second in this answer. An answer that
    // carries the command back counts as success, while the 02 further down makes the restore
    // fail.
    interface.mSpiAnswers = QByteArray::fromHex("003000");
    EXPECT_TRUE(ysi->RestoreFactoryDefault());
    EXPECT_EQ(interface.mSpiWritten, QList<QByteArray>{QByteArray::fromHex("37003000")});
    interface.mSpiAnswers = QByteArray::fromHex("000200"); // answered with an error code
    EXPECT_FALSE(ysi->RestoreFactoryDefault());

    // Without an interface there is nobody to tell.
    OrvekSensor alone;
    QDomDocument document;
    document.setContent(QStringLiteral(
        R"(<Sensor ID="4701"><Measurement ID="1" Type="RawDigital" DataSize="8" UserCalType="Ysi"/></Sensor>)"));
    alone.BuildFromDatasheet(document.documentElement());
    EXPECT_FALSE(alone.FindMeasurement(1)->SetCalibrationPoint1(0, 0));
    EXPECT_FALSE(alone.FindMeasurement(1)->RestoreFactoryDefault());
}

// Two-point calibrations: points and factory points, and whether the interface keeps them in the
// sensor (interface group 1) or the sensor's own block does (sensor 263).
TEST(MeasurementCalibration, TwoPointStoreAndRestore) {
    HardwareCatalogue catalogue;
    struct Case {
        ZData::InterfaceType::Enum type;
        int sensorID;
        // canStore is what the measurement says beforehand and stored is what the attempt returns.
        // The logs list the interface calls expected from the store and from the restore, empty
        // where the interface must not be called.
        bool canStore, stored;
        QStringList storeLog, restoreLog;
    };
    const Case cases[] = {
        {sGroup1Type, 4700, true, true, {"write cal 1 0"}, {"remove cal 1"}},
        {sOtherType, 4700, false, false, {}, {}},
        // 263 keeps measurement 4's points beside measurement 1's slots.
        {sOtherType, 263, true, true, {"write cal 1 488"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.sensorID);
        SensorMemoryInterface interface(c.type);
        OrvekSensor *sensor = interface.PlaceNew(PolynomialSensor(c.sensorID), {1});
        Quorv::ICalibration *twoPoint = sensor->FindMeasurement(4)->GetCalibration();
        EXPECT_EQ(twoPoint->GetSupportedCalibrationFlags(), 1);
        double in1 = 0, cal1 = 0, in2 = 0, cal2 = 0;
        ASSERT_TRUE(twoPoint->GetCalibrationPoint1(in1, cal1));
        ASSERT_TRUE(twoPoint->GetCalibrationPoint2(in2, cal2));
        EXPECT_EQ(QVector<double>({in1, cal1, in2, cal2}), QVector<double>({0, 10, 1, 30}));
        // Setting points changes the current ones. The standard points read a few lines below must
        // still be the datasheet's 0, 10, 1, 30, because the restore at the end goes back to them.
        EXPECT_TRUE(twoPoint->SetCalibrationPoint1(2, 5));
        EXPECT_TRUE(twoPoint->SetCalibrationPoint2(4, 9));
        ASSERT_TRUE(twoPoint->GetCalibrationPoint2(in2, cal2));
        EXPECT_EQ(std::make_pair(in2, cal2), std::make_pair(4.0, 9.0));
        ASSERT_TRUE(twoPoint->GetStandardCalibrationPoints(in1, cal1, in2, cal2));
        EXPECT_EQ(QVector<double>({in1, cal1, in2, cal2}), QVector<double>({0, 10, 1, 30}));

        EXPECT_EQ(twoPoint->CanStoreCalibration(), c.canStore);
        // Drops whatever the setup logged, so that the comparison covers the store alone.
        interface.mLog.clear();
        EXPECT_EQ(twoPoint->StoreCalibration(), c.stored);
        EXPECT_EQ(interface.mLog, c.storeLog);
        if (c.sensorID == 263) {
            const QByteArray block = interface.mUserCal.value(1);
            // Must hold before the loop reads at fixed offsets up to the block's last byte.
            ASSERT_EQ(block.size(), 488);
            QVector<double> trailer;
            for (int i = 0; i < 4; ++i) {
                // The two-point values follow an 8-byte header and four slots of 112 bytes: 8 + 4
                // * 112 = 456. Four doubles of 8 bytes then end the block at 488.
                const quint64 bits = qFromLittleEndian<quint64>(block.constData() + 456 + 8 * i);
                double value = 0;
                // The bytes are put into host order as an integer and then copied into a double,
                // because a cast between the two pointer types would break the aliasing rules.
                std::memcpy(&value, &bits, sizeof value);
                trailer << value;
            }
            EXPECT_EQ(trailer, QVector<double>({2, 5, 4, 9}));
        }

        interface.mLog.clear();
        // For sensor 263 the restore returns the points to the datasheet's values without writing
        // the block again, so its expected log is empty.
        EXPECT_TRUE(twoPoint->RestoreFactoryDefault());
        EXPECT_EQ(interface.mLog, c.restoreLog);
        ASSERT_TRUE(twoPoint->GetCalibrationPoint1(in1, cal1));
        EXPECT_EQ(std::make_pair(in1, cal1), std::make_pair(0.0, 10.0));
    }
}

// The polynomial calibrations through the calibration interface, with the event each change
// raises.
TEST(MeasurementCalibration, PolynomialCalibrationsAndEvents) {
    PolynomialRig rig;
    Quorv::ICalibration *calibration = rig.measurement->GetCalibration();
    rig.hardware.SetEmptyCalibrationNameFormat(QString()); // the fake leaves the format alone
    // The format is static and so shared by all measurements in the process. Both places marked %1
    // take the calibration's ID, which gives "Slot 2 (2)" for an empty slot 2.
    OrvekMeasurement::SetEmptyCalibrationNameFormat(QStringLiteral("Slot %1 (%1)"));

    QString name;
    EXPECT_TRUE(calibration->GetCalibrationName(2, name));
    EXPECT_EQ(name, "Slot 2 (2)");
    EXPECT_FALSE(calibration->GetCalibrationName(12, name));
    EXPECT_FALSE(calibration->GetCalibrationName(-1, name));
    // The 99 is a marker: it must be gone after the call, which shows that the list is replaced
    // and not added to.
    QList<int> ids{99};
    EXPECT_EQ(calibration->EnumerateInstrumentCalibrations(ids), 4);
    EXPECT_EQ(ids, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(calibration->EnumerateExperimentCalibrations(ids), 0);
    EXPECT_TRUE(ids.isEmpty());

    const QDateTime created(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);
    // Unit numbers come from the catalogue by tag, so the test does not depend on their values.
    const auto unit = [](const char *tag) {
        return ZData::UnitType::Enum(DatasheetManager::instance()->GetUnitTypeFromUnitTag(QString::fromLatin1(tag)));
    };
    // The measurement's own units: the polynomial activates.
    const ZData::UnitType::Enum seconds = unit("Seconds"), cm = unit("cm");
    // The steps form one sequence, and each expected event depends on the state left by the steps
    // before it. Moving or removing a step changes the IDs that later ones expect.
    struct Step {
        const char *what;
        std::function<bool()> run;
        bool result;
        QStringList events;
    };
    // A requested ID of -1 leaves the choice to the calibration, which begins at 10. Asking for 4
    // gets 4 while it is free; asking again gets 11, since 4 and 10 are then both taken.
    const auto add = [&](int requested, bool activate, int expected) {
        return calibration->AddExperimentCalibration(QStringLiteral("Drift"), {1, 2}, seconds, cm, created, activate,
                                                     requested) == expected;
    };
    // In a choice the second ID is the one current before it. Choosing slot 2 returns false but
    // still makes it current, as the next event, "3 3 2", shows. Choosing the missing 3 also
    // raises an event but leaves 2 current, hence "3 10 2" afterwards. In a store the second ID is
    // the target slot.
    const std::vector<Step> steps = {
        {"add, activated", [&] { return add(-1, true, 10); }, true, {"0 10 0"}},
        {"add at a requested free ID", [&] { return add(4, false, 4); }, true, {"0 4 10"}},
        {"add at a taken ID", [&] { return add(4, false, 11); }, true, {"0 11 10"}},
        {"choose units that do not convert", [&] { return calibration->ChooseInstrumentCalibration(2); }, false,
         {"3 2 10"}},
        {"choose a missing ID", [&] { return calibration->ChooseInstrumentCalibration(3); }, false, {"3 3 2"}},
        {"choose", [&] { return calibration->ChooseInstrumentCalibration(10); }, true, {"3 10 2"}},
        {"rename", [&] { return calibration->RenameInstrumentCalibration(10, "Morning"); }, true, {"2 10 10"}},
        {"rename a missing ID", [&] { return calibration->RenameInstrumentCalibration(12, "x"); }, false, {}},
        {"delete a slot", [&] { return calibration->DeleteInstrumentCalibration(3); }, false, {}},
        {"delete", [&] { return calibration->DeleteInstrumentCalibration(11); }, true, {"1 11 11"}},
        {"delete a missing ID", [&] { return calibration->DeleteInstrumentCalibration(12); }, true, {"1 12 12"}},
        {"store into slot 1", [&] { return calibration->StoreInstrumentCalibration(10, 1); }, true, {"5 10 1"}},
        {"store a missing ID empties", [&] { return calibration->StoreInstrumentCalibration(12, 2); }, true, {"5 12 2"}},
        {"store nothing", [&] { return calibration->StoreInstrumentCalibration(-1, 1); }, false, {}},
        {"store from a slot", [&] { return calibration->StoreInstrumentCalibration(2, 1); }, false, {}},
        {"store past the slots", [&] { return calibration->StoreInstrumentCalibration(10, 4); }, false, {}},
        {"store below the slots", [&] { return calibration->StoreInstrumentCalibration(10, -1); }, false, {}},
    };
    // Fills slot 2 with units other than the measurement's seconds and cm, so that choosing it
    // fails on conversion. It also gives the later store of a missing ID something to empty.
    rig.data->SetCalData(2, Calibration(QStringLiteral("Old"), {3}, created));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        rig.events.mEvents.clear();
        EXPECT_EQ(step.run(), step.result);
        EXPECT_EQ(rig.events.mEvents, step.events);
    }
    // Only the texts are cleared between steps, so entry 0 still belongs to the first add. If no
    // event had come, value() would give null here instead of reading past the end.
    EXPECT_EQ(rig.events.mCalibrations.value(0), calibration);
    EXPECT_EQ(calibration->GetCurrentInstrumentCalibration(), 10);
    EXPECT_EQ(calibration->EnumerateExperimentCalibrations(ids), 2);
    EXPECT_EQ(ids, (QList<int>{4, 10}));
    // Slot 1 was stored after the rename, so it carries the new name.
    EXPECT_TRUE(calibration->GetCalibrationName(1, name));
    EXPECT_EQ(name, "Morning");
    EXPECT_TRUE(calibration->GetCalibrationName(2, name)); // emptied by the store of a missing ID
    EXPECT_EQ(name, "Slot 2 (2)");
    QList<double> coefficients;
    ASSERT_TRUE(calibration->GetCalibrationCoefficients(1, coefficients));
    EXPECT_EQ(coefficients, (QList<double>{1, 2}));
    // An empty slot still answers with a formatted name, as above, but has no coefficients to
    // give.
    EXPECT_FALSE(calibration->GetCalibrationCoefficients(2, coefficients));
    ZData::UnitType::Enum independent{}, dependent{};
    ASSERT_TRUE(calibration->GetCalibrationUnits(10, independent, dependent));
    EXPECT_EQ(std::make_pair(independent, dependent), std::make_pair(seconds, cm));
    QDateTime when;
    ASSERT_TRUE(calibration->GetCalibrationCreationTime(10, when));
    EXPECT_EQ(when, created);
    EXPECT_EQ(rig.interface.mLog.count("write cal 1 488"), 2); // each successful store wrote the block

    EXPECT_FALSE(calibration->CalibrationCoefficientsDisabled());
    EXPECT_TRUE(calibration->DisableCalibrationCoefficients());
    EXPECT_TRUE(calibration->CalibrationCoefficientsDisabled());
    EXPECT_TRUE(calibration->RestoreCalibrationCoefficients());
    EXPECT_FALSE(calibration->CalibrationCoefficientsDisabled());

    // A measurement without polynomial calibrations answers none of it.
    Quorv::ICalibration *twoPoint = rig.sensor->FindMeasurement(4)->GetCalibration();
    // This time the marker must survive: a measurement without polynomials leaves the caller's
    // list alone.
    ids = {99};
    EXPECT_EQ(twoPoint->EnumerateInstrumentCalibrations(ids), 0);
    EXPECT_EQ(ids, QList<int>{99});
    EXPECT_EQ(twoPoint->AddExperimentCalibration("x", {1}, {}, {}, created, true, -1), 0);
    EXPECT_FALSE(twoPoint->GetCalibrationName(0, name));
    EXPECT_FALSE(twoPoint->DisableCalibrationCoefficients());
    EXPECT_FALSE(twoPoint->StoreInstrumentCalibration(10, 1));
    // The last step cleared the list and raised nothing, so this covers the calls since then,
    // including the disabling and restoring of coefficients.
    EXPECT_EQ(rig.events.mEvents.size(), 0);
    // Puts the shared format back, so that tests run later in the same process do not see this
    // one.
    OrvekMeasurement::SetEmptyCalibrationNameFormat(QString());
}

// The block written to the sensor, as Python's struct reads it.
TEST(MeasurementCalibration, BlockWrittenAsPythonReadsIt) {
    PolynomialRig rig;
    // The 250 milliseconds show that the stored time keeps more than whole seconds.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1797148800250, Qt::UTC);
    // The name is exactly 16 UTF-16 units and fills its 32-byte field, leaving no room for a
    // terminator.
    rig.data->SetCalData(0, Calibration(QStringLiteral("Sixteen units ok"), {0.5, -1e-3, 2.5e10}, created));
    // Twenty characters do not fit, so the block holds the first 16, "A name of twenty".
    rig.data->SetCalData(1, Calibration(QStringLiteral("A name of twenty chs"), {1}, created.addDays(-1)));
    // A slot has room for eight coefficients. With nine, it is written as an empty slot and not
    // cut short.
    rig.data->SetCalData(2, Calibration(QStringLiteral("Nine"), {1, 2, 3, 4, 5, 6, 7, 8, 9}, created));
    // ID 10 is an experiment calibration and not one of the four slots, so nothing of it may
    // appear in the block.
    rig.data->SetCalData(10, Calibration(QStringLiteral("Experiment"), {4}, created));
    ASSERT_TRUE(rig.measurement->StoreInstrumentCalibrationsToSensor());
    const QByteArray block = rig.interface.mUserCal.value(1);
    EXPECT_EQ(Python(QString::fromLatin1(sParseBlock), {QString::fromLatin1(block.toHex())}).split('\n'),
              (QList<QByteArray>{
                  "488 74c5 488 0",
                  "0 1281 258 3 0 [0.5, -0.001, 25000000000.0] True 2026-12-13T08:00:00.250000+00:00 "
                  "'Sixteen units ok' 16",
                  "1 1281 258 1 0 [1.0] True 2026-12-12T08:00:00.250000+00:00 'A name of twenty' 16",
                  "2 0 0 0 0 [] True - '' 0",
                  "3 0 0 0 0 [] True - '' 0",
                  "0.0 0.0 0.0 0.0",
              }));

    // Sensor 263 adds measurement 4's current points.
    PolynomialRig rig263(263);
    double in2 = 0, cal2 = 0;
    rig263.sensor->FindMeasurement(4)->GetCalibrationPoint2(in2, cal2);
    // Moves the second input from 1 to 1.5, so the trailer shows the current points and not the
    // datasheet's. The store is then asked of measurement 1, yet the block it writes includes
    // these values of measurement 4.
    rig263.sensor->FindMeasurement(4)->SetCalibrationPoint2(in2 + 0.5, cal2);
    ASSERT_TRUE(rig263.measurement->StoreInstrumentCalibrationsToSensor());
    EXPECT_EQ(Python(QString::fromLatin1(sParseBlock), {QString::fromLatin1(rig263.interface.mUserCal.value(1).toHex())})
                  .split('\n')
                  .last(),
              "0.0 10.0 1.5 30.0");

    // A write the sensor refuses is the answer.
    rig.interface.mFailWrites = true;
    EXPECT_FALSE(rig.measurement->StoreInstrumentCalibrationsToSensor());
}

// Blocks Python writes are read back exactly; damaged slots and blocks change nothing.
TEST(MeasurementCalibration, BlockReadFromSensor) {
    // Differs from the times Python writes, so a slot that was replaced by mistake shows in its
    // time as well as in its name.
    const QDateTime previousTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        const char *what;
        QStringList options;
        int memorySize; // of the block Python wrote; -1 for a failing read
        bool result;
        QList<int> replaced; // the slots read; the others keep "Previous"
    };
    // The script's own mark is 0x74C5, or 29893, so 29894 is off by one. The read still returns
    // true for it but takes nothing over. A damaged slot is skipped by itself, without affecting
    // its neighbours. 253402300800000 is the first millisecond of the year 10000, just past the
    // accepted range.
    const Case cases[] = {
        {"a whole block", {}, 488, true, {0, 1, 2, 3}},
        {"a failing read", {}, -1, false, {}},
        {"a short block", {}, 487, false, {}},
        {"another mark", {"magic=29894"}, 488, true, {}},
        {"an empty slot", {"count=2:0"}, 488, true, {0, 1, 3}},
        {"nine coefficients", {"count=1:9"}, 488, true, {0, 2, 3}},
        {"a coefficient not a number", {"coefficient=3:nan"}, 488, true, {0, 1, 2}},
        {"an infinite coefficient", {"coefficient=0:inf"}, 488, true, {1, 2, 3}},
        {"a time past the year 9999", {"ms=1:253402300800000"}, 488, true, {0, 2, 3}},
        {"the longest time", {"ms=2:9223372036854775807"}, 488, true, {0, 1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sensor 263 is used because its block also carries measurement 4's points, which are
        // checked at the end of each case.
        PolynomialRig rig(263);
        for (int slot = 0; slot < 4; ++slot)
            rig.data->SetCalData(slot, Calibration(QStringLiteral("Previous"), {9}, previousTime));
        const QByteArray block = QByteArray::fromHex(Python(QString::fromLatin1(sWriteBlock), c.options));
        // The script packs a whole block whatever its options, so the short case comes from
        // cutting it to 487 bytes below.
        ASSERT_EQ(block.size(), 488);
        if (c.memorySize >= 0)
            rig.interface.mUserCal[1] = block.left(c.memorySize);
        else
            rig.interface.mFailReads = true;
        EXPECT_EQ(rig.measurement->RetrieveInstrumentCalibrationsFromSensor(), c.result);
        for (int slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(slot);
            const CalData *data = rig.data->GetCalData(slot);
            ASSERT_NE(data, nullptr);
            // A slot that was not taken over must keep its earlier contents, rather than end up
            // empty or half filled.
            if (!c.replaced.contains(slot)) {
                EXPECT_EQ(data->mName, "Previous");
                EXPECT_EQ(data->mCreated, previousTime);
                continue;
            }
            QVector<double> expected;
            // Slot 2, for example, expects 1.5 to the powers 2, 3 and 4: 2.25, 3.375 and 5.0625. A
            // double holds these powers exactly, so they are compared without a tolerance.
            for (int k = 0; k <= slot; ++k)
                expected << std::pow(1.5, k + slot);
            EXPECT_EQ(data->mCoefficients, expected);
            EXPECT_EQ(data->mName, slot < 3 ? QStringLiteral("Cal %1").arg(slot) : QStringLiteral("Sixteen units ok"));
            EXPECT_EQ(data->mCreated, QDateTime::fromMSecsSinceEpoch(1797148800250 + 3600000 * slot, Qt::UTC));
            EXPECT_EQ(int(data->mIndependentUnitType), 0x501);
            EXPECT_EQ(int(data->mDependentUnitType), 0x102);
        }
        // Sensor 263's two-point calibration comes with a whole block only.
        double in1 = 0, cal1 = 0, in2 = 0, cal2 = 0;
        rig.sensor->FindMeasurement(4)->GetCalibrationPoint1(in1, cal1);
        rig.sensor->FindMeasurement(4)->GetCalibrationPoint2(in2, cal2);
        // The result alone does not tell whether the block was used, since a wrong mark also
        // returns true. Where the mark is right, the trailer 1, 2, 3, 4 is taken over even if a
        // slot was damaged; otherwise the datasheet's points stay.
        const bool marked = c.result && !c.options.join(' ').contains("magic");
        EXPECT_EQ(QVector<double>({in1, cal1, in2, cal2}),
                  marked ? QVector<double>({1, 2, 3, 4}) : QVector<double>({0, 10, 1, 30}));
    }
}
