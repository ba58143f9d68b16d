// A sensor's gain switching and the commands of dissolved-oxygen sensors, which talk to the
// sensor's own processor through the interface's byte transfers.
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include <QDebug>

#include <algorithm>
#include <typeinfo>

namespace {

// Both record forms come down to this size: 42 hex digits are decoded to 21 bytes, and shorter
// input has to be 21 raw bytes already.
constexpr int sCapRecordSize = 21;
// The sent block is 16 coefficient bytes plus 9 text characters: 2 for the year, 1 for the month
// and 6 for the serial number.
constexpr int sCapSentSize = 25;
constexpr int sCapHexDigits = 2 * sCapRecordSize;
constexpr unsigned char sCapCommand = 0x34;
constexpr unsigned char sODOCommand = 0x37;
constexpr int sODOMaxData = 32;
constexpr int sMaxCapSerial = 999999; // six digits in the cap's serial text

// The raw measurement of a gain index: 1x, 10x or 100x (index 3, 1000x, has none of its own).
const char *GainText(int index) {
    switch (index) {
    case 1:
        return "10x";
    case 2:
        return "100x";
    default:
        return "1x";
    }
}

// Works on a copy of the input list, so the change takes effect only through SetInputMacros. A
// macro without inputs is left as it is, since there is no first slot to replace.
void SetFirstInput(OrvekMeasurementMacro *target, OrvekMeasurementMacro *source) {
    QList<OrvekMeasurementMacro *> inputs = target->GetInputMacros();
    if (inputs.isEmpty())
        return;
    inputs[0] = source;
    target->SetInputMacros(inputs);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

// Points the voltage macros at the raw measurement that matches the chosen gain. The result is
// true on each path, also when no matching measurement was found and nothing was rewired.
bool OrvekSensor::SetAnalogSensorGain() {
    if (IsKQAnalogSensor()) {
        // Gain index 1 gives "10x", then "10X", then "V10X". The leading V and the closing X keep
        // the gains apart: "V1X" does not occur inside "V10X" or "V100X".
        const QString gain = QString::fromLatin1(GainText(mGainIndex)).toUpper().prepend(QLatin1Char('V'));
        // Each measurement's own macro, so the datasheet's order of measurements does not matter.
        OrvekMeasurement *target = nullptr;
        OrvekMeasurement *source = nullptr;
        const int count = std::min(int(mMeasurements.size()), int(mMacroManager.GetMacroList().size()));
        for (int i = 0; i < count; ++i) {
            OrvekMeasurement *measurement = mMeasurements.at(i);
            if (!target && measurement->GetName().contains(QLatin1String("Voltage")))
                target = measurement;
            if (!source && measurement->GetName().contains(gain))
                source = measurement;
        }
        if (target && source && target->GetMacro() && source->GetMacro())
            SetFirstInput(target->GetMacro(), source->GetMacro());
        return true;
    }
    if (!IsQuadrelSensor() || (mSensorID != 243 && mSensorID != 235))
        return true;
    const QVector<OrvekMeasurementMacro *> macros = mMacroManager.GetMacroList();
    // The search for the second voltage starts at the second half of the list: with 8
    // measurements, "Voltage 1" is looked for from macro 0 and "Voltage 2" from macro 4.
    const int half = mMeasurements.size() / 2;
    for (int k = 1; k <= 2; ++k) {
        // The channel number goes straight in front of the gain text: channel 1 at gain index 1
        // looks for "110x", channel 2 at index 2 for "2100x". Each channel has a gain index of its
        // own.
        const QString sourceText = QString::number(k) + QLatin1String(GainText(k == 1 ? mGainIndex : mSecondGainIndex));
        const QString targetText = QStringLiteral("Voltage %1").arg(k);
        OrvekMeasurementMacro *target = nullptr;
        for (int i = (k - 1) * half; i < macros.size() && !target; ++i) {
            // The typeid comparison takes the exact class only; a macro of a class derived from
            // OrvekMacroSimpleCal is passed over. The null test must stay in front, because typeid
            // dereferences the pointer.
            OrvekMeasurementMacro *macro = macros.at(i);
            if (macro && macro->GetMeasurement() && macro->GetMeasurement()->GetName().contains(targetText) &&
                typeid(*macro) == typeid(OrvekMacroSimpleCal))
                target = macro;
        }
        OrvekMeasurementMacro *source = nullptr;
        for (int i = 0; i < macros.size() && !source; ++i) {
            OrvekMeasurementMacro *macro = macros.at(i);
            if (macro && macro->GetMeasurement() && macro->GetMeasurement()->GetName().contains(sourceText))
                source = macro;
        }
        if (target && source)
            SetFirstInput(target, source);
    }
    return true;
}

// Takes a cap record as hex text or as 21 raw bytes, checks it completely and only then sends it
// to the sensor. The error is set on each way out, with Success on the last one, so a caller can
// read it whatever the result.
bool OrvekSensor::SetODOCapCoefficients(const QByteArray &data, Quorv::ODOCapCoeffErrorCode::Enum &error) {
    using namespace Quorv::ODOCapCoeffErrorCode;
    if (mSensorID != 236 && mSensorID != 267) {
        qDebug() << "Not an ODO-type sensor";
        error = NotODOSensor;
        return false;
    }
    // Every one of the 42 digits is checked: the decoder skips what is not a digit, and a record
    // short of a digit could then pass its checksum by chance.
    if (data.size() >= sCapHexDigits) {
        for (int i = 0; i < sCapHexDigits; ++i) {
            if (!IsHexDigit(data.at(i))) {
                qDebug() << "Invalid hex digits found.";
                error = InvalidHexDigits;
                return false;
            }
        }
    }
    // Input under 42 bytes is taken as raw. The decoder skips characters that are not hex, so a
    // line end after the 42 digits does no harm, while two more digits give 22 bytes and fail the
    // length test below.
    const QByteArray record = data.size() >= sCapHexDigits ? QByteArray::fromHex(data) : data;
    if (record.size() != sCapRecordSize) {
        qDebug().noquote() << QString::asprintf("Coefficient data must be %d bytes: Attempted %d bytes.",
                                                sCapRecordSize, int(record.size()));
        error = WrongDataLength;
        return false;
    }
    // Unsigned bytes are needed here: with a signed char, values from 0x80 up would turn negative
    // in the sum and in the shifts.
    const auto *bytes = reinterpret_cast<const uchar *>(record.constData());
    int sum = 0;
    for (int i = 0; i < sCapRecordSize; ++i)
        sum += bytes[i];
    // The 21 bytes must add up to a multiple of 256. If twenty of them sum to 1000, the remaining
    // one has to be 24, for 1024.
    if (sum % 256 != 0) {
        qDebug() << "Invalid checksum in cap coefficients";
        error = ChecksumError;
        return false;
    }
    // The first four bytes pack 4 bits of month, 8 of year and 20 of serial number. The bytes 31
    // 50 30 39 (hex) give month 3, year 1 * 16 + 5 = 21 and serial 0x3039 = 12345.
    const int month = bytes[0] >> 4;
    const int year = (bytes[0] & 0x0F) * 16 + (bytes[1] >> 4);
    const int serial = ((bytes[1] & 0x0F) << 16) | (bytes[2] << 8) | bytes[3];
    // Four bits can hold a month up to 15, but the letter table below ends at index 12. Month 0 is
    // accepted and becomes the character '0'.
    if (month > 12 || year > 99) {
        qDebug().noquote() << QString::asprintf(
            "Serial number month or year is invalid in cap coefficients: m=%d, y=%d", month, year);
        error = InvalidSerialNumber;
        return false;
    }
    // Twenty bits reach 1048575, which would need a seventh digit and make the sent block longer
    // than its fixed size.
    if (serial > sMaxCapSerial) {
        qDebug().noquote() << QString::asprintf("Serial number is too large in cap coefficients: %d", serial);
        error = InvalidSerialNumber;
        return false;
    }
    static const char sMonthLetters[] = "0ABCDEFGHJKLM";
    // The last five bytes of the record count in the checksum but are not sent; the serial number
    // as text takes their place. Month 3, year 21 and serial 12345 become "21C012345".
    QByteArray sent = record.left(16);
    sent += QByteArray::number(year).rightJustified(2, '0');
    sent += sMonthLetters[month];
    sent += QByteArray::number(serial).rightJustified(6, '0');
    Q_ASSERT(sent.size() == sCapSentSize);

    if (!mInterface || mInputChannels.isEmpty() || !mInputChannels.first()) {
        qDebug() << "No interface found to set ODO cap coefficients.";
        error = NoInterface;
        return false;
    }
    const int port = mInputChannels.first()->GetChannelID();
    const unsigned char command = sCapCommand;
    // The command byte goes first and announces the block; if it fails, the block is not sent.
    // Either failure is reported as NoInterface.
    if (!mInterface->WriteSpiDataToSensor(port, 1, &command) ||
        !mInterface->WriteSpiDataToSensor(port, sCapSentSize, sent.constData())) {
        qDebug() << "Failed to send cap coefficient";
        error = NoInterface;
        return false;
    }
    error = Success;
    return true;
}

// One exchange with the sensor's processor. A non-null responseLength makes it a read, where
// length is the room in data; otherwise length bytes of data are written. The limit of 32 bytes
// holds for both directions.
bool OrvekSensor::ExecuteODOCmd(int command, void *data, int length, int *responseLength) {
    if (!mInterface || mInputChannels.isEmpty() || !mInputChannels.first()) {
        qDebug() << "ExecuteODOWriteCmd: No interface detected";
        return false;
    }
    if (length > sODOMaxData || length < 0) {
        qDebug().noquote() << QString::asprintf("ExecuteODOWriteCmd: Request data length is too large: %d", length);
        return false;
    }
    const bool read = responseLength != nullptr;
    const int port = mInputChannels.first()->GetChannelID();
    // The length byte is 0 for a read, and the command goes low byte first: 0x0102 is sent as 02
    // 01.
    const unsigned char header[4] = {sODOCommand, uchar(read ? 0 : length), uchar(command & 0xFF),
                                     uchar((command >> 8) & 0xFF)};
    if (!mInterface->WriteSpiDataToSensor(port, 4, header)) {
        qDebug() << "ExecuteODOWriteCmd: Failed to write command";
        return false;
    }
    if (!read && data && length != 0 && !mInterface->WriteSpiDataToSensor(port, length, data)) {
        qDebug() << "ExecuteODOWriteCmd: Failed to write data";
        return false;
    }
    uchar answer[3] = {};
    if (!mInterface->ReadSpiDataFromSensor(port, 3, answer)) {
        qDebug() << "ExecuteODOWriteCmd: Failed to read response header";
        return false;
    }
    // Writes are answered too. The answer starts with its data length, followed by a 16-bit code,
    // low byte first.
    const int answerLength = answer[0];
    const int code = answer[1] | (answer[2] << 8);
    // The length byte can say up to 255, and the buffer below holds 32.
    if (answerLength > sODOMaxData) {
        qDebug().noquote() << QString::asprintf("ExecuteODOWriteCmd: Response data length is too large: %d",
                                                answerLength);
        return false;
    }
    uchar response[sODOMaxData] = {};
    if (answerLength != 0 && !mInterface->ReadSpiDataFromSensor(port, answerLength, response)) {
        qDebug() << "ExecuteODOWriteCmd: Failed to read response data";
        return false;
    }
    // Success is either the code 1 or the command echoed back. The data has been read by now, so a
    // refused command does not leave its answer waiting.
    if (code != 1 && code != command) {
        qDebug().noquote() << QString::asprintf("ExecuteODOWriteCmd: Command failed with response code 0x%x", code);
        return false;
    }
    if (read && data) {
        // A longer answer is cut to the caller's room: 12 bytes received with length 8 copies 8
        // and reports 8. On failure responseLength keeps its old value.
        const int copied = std::min(answerLength, length);
        std::copy_n(response, copied, static_cast<uchar *>(data));
        *responseLength = copied;
    }
    return true;
}
