/*
 * Tests three kinds of sensor command: choosing the raw input that fits an analog gain, writing a
 * dissolved-oxygen cap record, and exchanging a request and an answer with the sensor's processor.
 * Sensors are built from inline datasheets. For the last two kinds they sit on a memory interface
 * that records each SPI write, plays back prepared answers and can refuse a chosen write, so the
 * tests compare exact bytes. Sensors on no interface cover the refusals.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/SensorMemoryInterface.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>

namespace {

constexpr auto sQuadrelType = ZData::InterfaceType::Enum(6); // channel IDs 0, 1, 2

// The caller owns the sensor, which sits on no interface. That is enough for the gain tests, and
// it is what the checks for a missing interface need.
std::unique_ptr<OrvekSensor> Built(const QString &datasheet) {
    QDomDocument document;
    document.setContent(datasheet);
    auto sensor = std::make_unique<OrvekSensor>();
    sensor->BuildFromDatasheet(document.documentElement());
    return sensor;
}

// The name of the measurement whose macro feeds the measurement's macro first.
QString FirstInputOf(OrvekSensor &sensor, int id) {
    // The ID must belong to a measurement of the sensor. No input, or a null first one, gives an
    // empty name, so the caller's comparison fails with a readable message.
    const QList<OrvekMeasurementMacro *> inputs = sensor.FindMeasurement(id)->GetMacro()->GetInputMacros();
    return inputs.isEmpty() || !inputs.first() ? QString() : inputs.first()->GetMeasurement()->GetName();
}

} // namespace

// A KQ analog sensor's calibrated voltage reads the raw input of its gain, whichever order the
// datasheet lists its measurements in.
TEST(OrvekSensorCommands, AnalogGainOfKQSensor) {
    HardwareCatalogue catalogue;
    const QString raw = QStringLiteral(R"(<Measurement ID="1" Type="RawDigital" DataSize="8" Name="Raw V1X"/>
        <Measurement ID="2" Type="RawDigital" DataSize="8" Name="Raw V10X"/>
        <Measurement ID="3" Type="RawDigital" DataSize="8" Name="Raw V100X"/>)");
    // The datasheet wires the voltage to measurement 1, the 1X input, so gains 1 and 2 pass only
    // if the input is really switched.
    const QString voltage = QStringLiteral(R"(<Measurement ID="4" Type="UserCal" Inputs="1" Params="0,0,1,1" Name="Voltage"/>)");
    for (const bool voltageFirst : {false, true}) {
        SCOPED_TRACE(voltageFirst ? "voltage listed first" : "raw inputs first");
        std::unique_ptr<OrvekSensor> sensor = Built(QStringLiteral(R"(<Sensor ID="3001" Name="Analog">%1</Sensor>)")
                                                        .arg(voltageFirst ? voltage + raw : raw + voltage));
        ASSERT_TRUE(sensor->IsKQAnalogSensor());
        struct Case {
            int gain;
            const char *source;
        };
        // Gain 0 comes after gain 2, so it has to switch back from the 100X input. Gain 3 has no
        // raw input of its own and gives the 1X one.
        for (const Case &c : {Case{1, "Raw V10X"}, Case{2, "Raw V100X"}, Case{0, "Raw V1X"}, Case{3, "Raw V1X"}}) {
            SCOPED_TRACE(c.gain);
            sensor->SetGainIndex(c.gain);
            EXPECT_TRUE(sensor->SetAnalogSensorGain());
            EXPECT_EQ(FirstInputOf(*sensor, 4), c.source);
        }
    }
}

// Sensors 243 and 235 switch two inputs, each with its own gain.
TEST(OrvekSensorCommands, AnalogGainOfTwoInputSensor) {
    HardwareCatalogue catalogue;
    QString measurements;
    // Input k takes four IDs in a row: 1 to 3 for the raw values and 4 for the voltage, then 5 to
    // 7 and 8. That is why the checks look at measurements 4 and 8.
    for (int k = 1; k <= 2; ++k) {
        const QString input = QString::number(k);
        const int base = 4 * (k - 1);
        // The input's number runs into the gain in the name: "In 1 raw 110x" is input 1 at 10x,
        // and "In 2 raw 2100x" is input 2 at 100x.
        const auto raw = [&](int offset, const char *gain) {
            return QStringLiteral("<Measurement ID=\"") + QString::number(base + offset) +
                   QStringLiteral("\" Type=\"RawDigital\" DataSize=\"8\" Name=\"In ") + input +
                   QStringLiteral(" raw ") + input + QLatin1String(gain) + QStringLiteral("\"/>");
        };
        measurements += raw(1, "1x") + raw(2, "10x") + raw(3, "100x") + QStringLiteral("<Measurement ID=\"") +
                        QString::number(base + 4) + QStringLiteral("\" Type=\"UserCal\" Inputs=\"") +
                        QString::number(base + 1) + QStringLiteral("\" Params=\"0,0,1,1\" Name=\"Voltage ") + input +
                        QStringLiteral("\"/>");
    }
    struct Case {
        int id, first, second;
        QString input1, input2;
    };
    // The two gains differ for 243 and 235, so that using one gain for both inputs, or swapping
    // them, would show. Sensor 4001 asks for 100x twice and keeps both 1x inputs, while the call
    // still returns true.
    const Case cases[] = {
        {243, 2, 0, "In 1 raw 1100x", "In 2 raw 21x"},
        {235, 1, 2, "In 1 raw 110x", "In 2 raw 2100x"},
        {4001, 2, 2, "In 1 raw 11x", "In 2 raw 21x"}, // a smart sensor without switched inputs
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<OrvekSensor> sensor =
            Built(QStringLiteral(R"(<Sensor ID="%1" Name="Two inputs">%2</Sensor>)").arg(c.id).arg(measurements));
        sensor->SetGainIndex(c.first);
        sensor->SetSecondGainIndex(c.second);
        EXPECT_TRUE(sensor->SetAnalogSensorGain());
        EXPECT_EQ(FirstInputOf(*sensor, 4), c.input1);
        EXPECT_EQ(FirstInputOf(*sensor, 8), c.input2);
    }
}

// Cap records from Python: checked as the sensor needs them, and sent with the serial text Python
// formats.
TEST(OrvekSensorCommands, DissolvedOxygenCapCoefficients) {
    HardwareCatalogue catalogue;
    // Each line: the record's hexadecimal digits, then the 25 bytes the sensor must receive.
    const char *const script = R"(
import sys
for spec in sys.argv[1:]:
    month, year, serial, fix = (int(v) for v in spec.split(','))
    b = [month << 4 | year >> 4, (year & 15) << 4 | serial >> 16, (serial >> 8) & 255, serial & 255]
    b += [(37 * k + 11) % 256 for k in range(16)]
    b.append((-sum(b) + fix) % 256)
    assert sum(b) % 256 == fix % 256 and len(b) == 21
    record = bytes(b)
    sent = record[:16] + ('%02d%s%06d' % (year, '0ABCDEFGHJKLM'[month] if month <= 12 else '?', serial)).encode()
    print(record.hex(), sent.hex())
)";
    // Month, year, serial number and an amount added to the checksum. The first four bytes hold 4,
    // 8 and 20 bits of the first three: 3, 24 and 999999 (0xF423F) give 31 8f 42 3f. Year 100 and
    // serial number 1000000 still fit those bits, so they test the limits of two and six decimal
    // digits. The last of the 21 bytes makes the sum a multiple of 256, unless the fourth number
    // is 1.
    const QStringList specs = {"3,24,999999,0", "12,99,0,0", "1,0,42,1", "13,24,1,0", "3,100,1,0", "3,24,1000000,0"};
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, specs)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), specs.size());
    // The sensor gets the first 16 bytes of the record and nine characters of text: two digits of
    // year, a letter for the month and six digits of serial number. The first record ends in
    // 24C999999. The letters skip I, so December is M.
    const QByteArray valid = lines[0].split(' ')[0], validSent = QByteArray::fromHex(lines[0].split(' ')[1]);
    const QByteArray december = lines[1].split(' ')[0], decemberSent = QByteArray::fromHex(lines[1].split(' ')[1]);
    // Still 42 characters long, so the length is right and only the digit check can refuse it.
    QByteArray withG = valid;
    withG[17] = 'G';

    using namespace Quorv::ODOCapCoeffErrorCode;
    struct Case {
        const char *what;
        int sensorID;
        QByteArray data;
        int error;
        QByteArray sent; // what follows the command byte; empty: nothing sent
        // Counts writes from 1: the first is the command byte, the second the record. With -1 none
        // is refused.
        int failingWrite = -1;
    };
    // A record is accepted as 42 hexadecimal digits in either case, as 43 characters of which the
    // last is ignored, or as 21 raw bytes. Other lengths are refused. Everything wrong with the
    // data is found before the first write, so those rows expect nothing on the wire.
    const Case cases[] = {
        {"42 digits", 236, valid, Success, validSent},
        {"lower case and a 43rd character", 267, december.toLower() + "\n", Success, decemberSent},
        {"the raw record", 236, QByteArray::fromHex(valid), Success, validSent},
        {"43 characters with a G", 236, withG + "0", InvalidHexDigits, {}},
        {"42 characters with a G", 236, withG, InvalidHexDigits, {}},
        {"20 bytes", 236, QByteArray::fromHex(valid).left(20), WrongDataLength, {}},
        {"44 digits", 236, valid + "00", WrongDataLength, {}},
        {"a bad sum", 236, lines[2].split(' ')[0], ChecksumError, {}},
        {"month 13", 236, lines[3].split(' ')[0], InvalidSerialNumber, {}},
        {"year 100", 236, lines[4].split(' ')[0], InvalidSerialNumber, {}},
        {"seven digits of serial number", 236, lines[5].split(' ')[0], InvalidSerialNumber, {}},
        {"not a dissolved-oxygen sensor", 2001, valid, NotODOSensor, {}},
        {"the command refused", 236, valid, NoInterface, {}, 1},
        {"the record refused", 236, valid, NoInterface, validSent, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new interface for each case, so its logs hold only the writes of that case.
        SensorMemoryInterface interface(sQuadrelType);
        OrvekSensor *sensor = interface.PlaceNew(
            QStringLiteral(R"(<Sensor ID="%1"><Measurement ID="1" Type="RawDigital" DataSize="4"/></Sensor>)")
                .arg(c.sensorID),
            {2});
        interface.mFailSpiWrite = c.failingWrite;
        // No row expects 99, so a call that left the error unset would be noticed.
        Enum error = Enum(99);
        EXPECT_EQ(sensor->SetODOCapCoefficients(c.data, error), c.error == Success);
        EXPECT_EQ(error, c.error);
        QList<QByteArray> expected;
        // The command byte 0x34 goes out first, in a write of its own. If it is refused the record
        // doesn't follow. Refused writes are logged as well, which is why the row that fails on
        // the second write still expects both.
        if (c.failingWrite == 1 || !c.sent.isEmpty())
            expected << QByteArray(1, '\x34');
        if (!c.sent.isEmpty())
            expected << c.sent;
        EXPECT_EQ(interface.mSpiWritten, expected);
        if (!expected.isEmpty()) {
            EXPECT_TRUE(interface.mLog.first().startsWith("spi write 2 ")); // the port's channel number
        }
    }

    // A sensor on no interface has nowhere to write.
    std::unique_ptr<OrvekSensor> alone =
        Built(QStringLiteral(R"(<Sensor ID="236"><Measurement ID="1" Type="RawDigital" DataSize="4"/></Sensor>)"));
    // Starts as Success, so the check below shows that the call itself set the error.
    Enum error = Success;
    EXPECT_FALSE(alone->SetODOCapCoefficients(valid, error));
    EXPECT_EQ(error, NoInterface);
}

// One request and answer with the sensor's processor; requests and answers of more than 32 bytes
// are refused, and so are answers whose code is neither 1 nor the command.
TEST(OrvekSensorCommands, ExecuteODOCmd) {
    HardwareCatalogue catalogue;
    struct Case {
        const char *what;
        bool read;
        int length;       // of the request, or the room for the answer
        QByteArray answers; // what the sensor answers, header first
        bool result;
        QList<QByteArray> sent;
        QByteArray received; // with its count
    };
    // The same byte as the buffer of a write is filled with, so the second write can be compared
    // with it.
    const QByteArray data32(32, '\x5a');
    // A request starts with 37, the number of bytes that follow and the command, low byte first:
    // 0x1234 with three bytes is 37 03 34 12, and the bytes go in a second write. An answer starts
    // with its length and its code, also low byte first: 04 01 00 announces four bytes with code
    // 1. The request of 33 bytes is refused before anything is sent, while bad answers show up
    // after the header has gone out.
    const Case cases[] = {
        {"a write", false, 3, QByteArray::fromHex("003412"), true,
         {QByteArray::fromHex("37033412"), QByteArray::fromHex("5a5a5a")}, {}},
        {"32 bytes of request", false, 32, QByteArray::fromHex("000100"), true,
         {QByteArray::fromHex("37203412"), data32}, {}},
        {"33 bytes of request", false, 33, QByteArray::fromHex("000100"), false, {}, {}},
        {"a read", true, 8, QByteArray::fromHex("0401000a0b0c0d"), true, {QByteArray::fromHex("37003412")},
         QByteArray::fromHex("0a0b0c0d")},
        {"an answer longer than the room", true, 2, QByteArray::fromHex("0334120a0b0c"), true,
         {QByteArray::fromHex("37003412")}, QByteArray::fromHex("0a0b")},
        {"33 bytes of answer", true, 8, QByteArray::fromHex("210100") + QByteArray(33, 'x'), false,
         {QByteArray::fromHex("37003412")}, {}},
        {"another code", false, 0, QByteArray::fromHex("000200"), false, {QByteArray::fromHex("37003412")}, {}},
        {"no answer", false, 0, {}, false, {QByteArray::fromHex("37003412")}, {}},
        {"an answer cut short", true, 8, QByteArray::fromHex("0401000a"), false, {QByteArray::fromHex("37003412")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SensorMemoryInterface interface(sQuadrelType);
        OrvekSensor *sensor = interface.PlaceNew(
            QStringLiteral(R"(<Sensor ID="236"><Measurement ID="1" Type="RawDigital" DataSize="4"/></Sensor>)"), {1});
        interface.mSpiAnswers = c.answers;
        // For a read the buffer is only room for the answer. Its size is not sent, so the length
        // byte of those requests is 0; a longer answer is cut to fit, as three bytes are to two.
        QByteArray buffer = c.read ? QByteArray(c.length, '\0') : QByteArray(c.length, '\x5a');
        int received = -1;
        // The last argument decides the direction: with a pointer for the count the call reads an
        // answer into the buffer, with null it sends the buffer.
        EXPECT_EQ(sensor->ExecuteODOCmd(0x1234, buffer.data(), c.length, c.read ? &received : nullptr), c.result);
        EXPECT_EQ(interface.mSpiWritten, c.sent);
        // Buffer and count are compared only after a successful read; nothing is promised about
        // them after a failure.
        if (c.read && c.result) {
            EXPECT_EQ(received, c.received.size());
            EXPECT_EQ(buffer.left(received), c.received);
        }
    }
    std::unique_ptr<OrvekSensor> alone =
        Built(QStringLiteral(R"(<Sensor ID="236"><Measurement ID="1" Type="RawDigital" DataSize="4"/></Sensor>)"));
    // A command without data may pass a null buffer with length 0; it is refused here because the
    // sensor is on no interface.
    EXPECT_FALSE(alone->ExecuteODOCmd(48, nullptr, 0, nullptr));
}
