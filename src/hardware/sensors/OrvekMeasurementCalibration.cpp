// A measurement's calibrations: Ysi sensors that calibrate themselves on command, two-point macros,
// and polynomial calibrations with their four instrument slots in the sensor's memory.
#include "hardware/sensors/OrvekMeasurement.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DatasheetManager.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace {

using CalData = OrvekPolynomialOffsetCalibrationData::CalData;

// The sensor's calibration block: a header, four slot records and, for sensor 263, the two-point
// calibration of its measurement 4. Little-endian throughout.
constexpr quint16 sBlockMagic = 0x74C5;
// The slot number doubles as the calibration ID, so IDs 0 to 3 are the instrument slots and the
// experiment calibrations start at 4.
constexpr int sSlotCount = 4;
// The header holds the magic at byte 0 and the block size at byte 2; the bytes up to 8 stay zero.
constexpr int sSlotOffset = 8;
// A record holds the two unit types at 0 and 2, the coefficient count at 4, the coefficients from
// 8, the time at 72 and the name from 80. Sixteen name units of two bytes end exactly at 112, so
// no field can grow without moving the slots after it.
constexpr int sSlotSize = 112;
// Eight doubles fill bytes 8 to 71, right up to the time at 72; a ninth would overwrite it.
constexpr int sSlotCoefficients = 8;
constexpr int sSlotNameUnits = 16;
constexpr int sTrailerOffset = sSlotOffset + sSlotCount * sSlotSize; // 456
constexpr int sTwoPointSensorID = 263;
constexpr int sTwoPointMeasurementID = 4;

// The first instrument slot and the first experiment calibration.
constexpr int sLastInstrumentID = 3;

// The exact type is compared, so a class derived from OrvekMacroSimpleCal does not count as
// two-point. Null in gives null out.
OrvekMacroSimpleCal *AsTwoPoint(OrvekMeasurementMacro *macro) {
    return macro && typeid(*macro) == typeid(OrvekMacroSimpleCal) ? static_cast<OrvekMacroSimpleCal *>(macro)
                                                                  : nullptr;
}

// The bits travel through an integer so that the byte order can be set; the target needs no
// alignment.
void PutDouble(uchar *at, double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, at);
}

// Any bit pattern comes back as it was stored, NaN and infinity included, so readers of the block
// test the result with isfinite.
double GetDouble(const uchar *at) {
    const quint64 bits = qFromLittleEndian<quint64>(at);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The two-point calibration of sensor 263's measurement 4, which shares the block.
OrvekMacroSimpleCal *BlockTwoPointMacro(OrvekSensor *sensor) {
    if (!sensor || sensor->GetID() != sTwoPointSensorID)
        return nullptr;
    OrvekMeasurement *measurement = sensor->FindMeasurement(sTwoPointMeasurementID);
    return measurement ? AsTwoPoint(measurement->GetMacro()) : nullptr;
}

// The record must be zeroed beforehand and the data must have at most eight coefficients;
// StoreInstrumentCalibrationsToSensor sees to both. Bytes that are not written here keep their
// zeros.
void WriteSlot(uchar *record, const CalData &data) {
    qToLittleEndian<quint16>(quint16(data.mIndependentUnitType), record);
    qToLittleEndian<quint16>(quint16(data.mDependentUnitType), record + 2);
    qToLittleEndian<quint16>(quint16(data.mCoefficients.size()), record + 4);
    for (int i = 0; i < data.mCoefficients.size(); ++i)
        PutDouble(record + 8 + 8 * i, data.mCoefficients.at(i));
    // An invalid time is stored as 0, which reads back as the start of 1970 in UTC and not as an
    // invalid time.
    const qint64 ms = data.mCreated.isValid() ? data.mCreated.toMSecsSinceEpoch() : 0;
    qToLittleEndian<qint64>(ms, record + 72);
    // A longer name keeps its first sixteen units; a name of sixteen has no terminator.
    const int units = std::min(int(data.mName.size()), sSlotNameUnits);
    // A name of three units leaves the fourth at zero, and ReadSlot stops there.
    for (int i = 0; i < units; ++i)
        qToLittleEndian<quint16>(data.mName.at(i).unicode(), record + 80 + 2 * i);
}

// A slot record as a calibration; false (keep the one it would replace) for an empty or damaged
// slot: a count of 0 or above 8, a coefficient that is not finite, a time out of range.
bool ReadSlot(const uchar *record, CalData &data) {
    const int count = qFromLittleEndian<quint16>(record + 4);
    if (count < 1 || count > sSlotCoefficients)
        return false;
    // Everything is read into locals first, so that data is still unchanged when a later check
    // fails.
    QVector<double> coefficients;
    for (int i = 0; i < count; ++i) {
        const double value = GetDouble(record + 8 + 8 * i);
        if (!std::isfinite(value))
            return false;
        coefficients.append(value);
    }
    const qint64 ms = qFromLittleEndian<qint64>(record + 72);
    // Years 1 to 9999 only: what the document's date-time text can hold.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // The conversion back to milliseconds must give the same number; a count that the date type
    // cannot hold exactly is refused with the slot.
    if (!created.isValid() || created.toMSecsSinceEpoch() != ms || created.date().year() < 1 ||
        created.date().year() > 9999)
        return false;
    QString name;
    for (int i = 0; i < sSlotNameUnits; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(record + 80 + 2 * i);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    data.mName = name;
    data.mCreated = created;
    data.mIndependentUnitType = ZData::UnitType::Enum(qFromLittleEndian<quint16>(record));
    data.mDependentUnitType = ZData::UnitType::Enum(qFromLittleEndian<quint16>(record + 2));
    data.mCoefficients = coefficients;
    return true;
}

} // namespace

// Null when the measurement has no macro or one of another type; the callers below take that as
// having no two-point calibration.
OrvekMacroSimpleCal *OrvekMeasurement::TwoPointMacro() const {
    return AsTwoPoint(mMacro.get());
}

OrvekPolynomialOffsetCalibrationData *OrvekMeasurement::PolynomialData() const {
    return mMacro ? mMacro->GetPolynomialCalibration() : nullptr;
}

// Group 1 decides how two-point calibrations are kept: for its interfaces they are stored and
// removed through the interface, for others there is nothing to remove.
bool OrvekMeasurement::IsInterfaceInGroup1() const {
    const OrvekInterface *interface = mSensor ? mSensor->GetOrvekInterface() : nullptr;
    return interface && DatasheetManager::instance()->IsInterfaceInGroup(interface->GetInterfaceType(), 1);
}

// Sends a single byte to the sensor over SPI. The sensor and its interface are used only after
// FirstChannel has answered true.
bool OrvekMeasurement::WriteYsiCommand(unsigned char command) const {
    int channel = 0;
    if (!FirstChannel(&channel))
        return false;
    return mSensor->GetOrvekInterface()->WriteSpiDataToSensor(channel, 1, &command);
}

// The two IDs depend on the kind: Added and Chosen pass the calibration and the one active before,
// Renamed and Deleted pass the same ID twice, Stored passes the source and the slot. The arguments
// are built only when somebody subscribes.
void OrvekMeasurement::RaisePolynomialCalibrationChanged(int kind, int firstID, int secondID) {
    if (!HasHardwareEventSubscribers(&Quorv::IQuorv::PolynomialCalibrationChanged))
        return;
    Quorv::PolynomialCalibrationChangedEventArgs args(this, Quorv::PolynomialCalibrationChangeKind::Enum(kind),
                                                      firstID, secondID);
    RaiseHardwareEvent(&Quorv::IQuorv::PolynomialCalibrationChanged, args);
}

// The first match wins, so a measurement with both a polynomial and a two-point macro reports the
// polynomial. The answer 48 sets two bits, 16 and 32; the other answers set one bit or none.
int OrvekMeasurement::GetSupportedCalibrationFlags() {
    if (mYsiCalibration)
        return 128;
    if (mConstantCalibration)
        return 256;
    if (PolynomialData())
        return 48;
    if (const OrvekMacroSimpleCal *macro = TwoPointMacro())
        return macro->IsFactory() ? 8 : 1;
    return 0;
}

// Calibration flags 1 and 3 choose the type: both give 1, flag 1 alone gives 2, flag 3 alone gives
// 3 and neither gives 0. A factory calibration gives 0 whatever its flags.
int OrvekMeasurement::GetPreferredCalibrationType() {
    if (mYsiCalibration)
        return 3;
    const OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro || macro->IsFactory())
        return 0;
    if (macro->GetCalFlag(1))
        return macro->GetCalFlag(3) ? 1 : 2;
    return macro->GetCalFlag(3) ? 3 : 0;
}

// For a Ysi sensor the points are fixed at 0 and 100, the same values that the setters accept.
// Otherwise constants 0 and 1 hold the first point as input and calibrated value, and 2 and 3 the
// second. On false the outputs are untouched.
bool OrvekMeasurement::GetCalibrationPoint1(double &input, double &calibrated) {
    if (mYsiCalibration) {
        input = calibrated = 0.0;
        return true;
    }
    const OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    input = macro->GetConstant(0);
    calibrated = macro->GetConstant(1);
    return true;
}

bool OrvekMeasurement::GetCalibrationPoint2(double &input, double &calibrated) {
    if (mYsiCalibration) {
        input = calibrated = 100.0;
        return true;
    }
    const OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    input = macro->GetConstant(2);
    calibrated = macro->GetConstant(3);
    return true;
}

// Constants 4 to 7 hold the standard points in the same order as the current points in 0 to 3.
bool OrvekMeasurement::GetStandardCalibrationPoints(double &input1, double &calibrated1, double &input2,
                                                    double &calibrated2) {
    const OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    input1 = macro->GetConstant(4);
    calibrated1 = macro->GetConstant(5);
    input2 = macro->GetConstant(6);
    calibrated2 = macro->GetConstant(7);
    return true;
}

// A Ysi sensor ignores the input, and the calibrated value must match exactly: 99.9 sends nothing
// and returns false. For a two-point macro only the constants in memory change; StoreCalibration
// is a separate step.
bool OrvekMeasurement::SetCalibrationPoint1(double input, double calibrated) {
    if (mYsiCalibration) {
        // The sensor knows its two points by command: 0x31 its zero, 0x30 its full scale.
        if (calibrated == 0.0)
            return WriteYsiCommand(0x31);
        if (calibrated == 100.0)
            return WriteYsiCommand(0x30);
        return false;
    }
    OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    macro->SetConstant(0, input);
    macro->SetConstant(1, calibrated);
    return true;
}

// The value 100 sends 0x32 here but 0x30 through SetCalibrationPoint1, so the two setters cannot
// stand in for each other on a Ysi sensor.
bool OrvekMeasurement::SetCalibrationPoint2(double input, double calibrated) {
    if (mYsiCalibration)
        return calibrated == 100.0 && WriteYsiCommand(0x32);
    OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    macro->SetConstant(2, input);
    macro->SetConstant(3, calibrated);
    return true;
}

bool OrvekMeasurement::RestoreFactoryDefault() {
    if (mYsiCalibration)
        return mSensor && mSensor->ExecuteODOCmd(48, nullptr, 0, nullptr);
    OrvekMacroSimpleCal *macro = TwoPointMacro();
    if (!macro)
        return false;
    // Constant 4 goes to 0, 5 to 1, 6 to 2 and 7 to 3, which makes the standard points the current
    // ones and leaves the standard ones in place.
    for (int i = 0; i < 4; ++i)
        macro->SetConstant(i, macro->GetConstant(4 + i));
    // In group 1 the stored user calibration has to go too, or it would remain beside the restored
    // points. A failed removal returns false although the constants have already been restored.
    return IsInterfaceInGroup1() ? DeleteCalibration() : true;
}

// Sensor 263 keeps its two points in the calibration block, so it needs no group 1 interface; a
// two-point macro of any other sensor does.
bool OrvekMeasurement::CanStoreCalibration() {
    if (!mSensor)
        return false;
    if (mSensor->GetID() == sTwoPointSensorID)
        return TwoPointMacro() != nullptr;
    return IsInterfaceInGroup1() && TwoPointMacro();
}

// There are two ways to store. A two-point macro of a sensor other than 263 goes through the
// interface's own user calibration; everything else is written as the whole block by the
// measurement that owns the slots.
bool OrvekMeasurement::StoreCalibration() {
    if (!mSensor)
        return false;
    if (mSensor->GetID() != sTwoPointSensorID && TwoPointMacro()) {
        int channel = 0;
        if (!IsInterfaceInGroup1() || !FirstChannel(&channel))
            return false;
        // The interface keeps the sensor's current points itself.
        return mSensor->GetOrvekInterface()->WriteRawUserCalDataToSensor(channel, 0, nullptr);
    }
    // Measurement 1 owns the polynomial slots. For sensor 263 the call also carries the points of
    // measurement 4, because they share the block.
    OrvekMeasurement *slotOwner = mSensor->FindMeasurement(1);
    return slotOwner && slotOwner->StoreInstrumentCalibrationsToSensor();
}

// Having nothing to remove counts as success, so outside group 1 the answer is true without any
// access to the sensor.
bool OrvekMeasurement::DeleteCalibration() {
    if (!IsInterfaceInGroup1())
        return true;
    int channel = 0;
    return FirstChannel(&channel) && mSensor->GetOrvekInterface()->RemoveUserCalForChannel(channel);
}

// The answer 0 without polynomial data is also the ID of the first slot; a caller that must tell
// them apart has to ask for the supported flags first.
int OrvekMeasurement::GetCurrentInstrumentCalibration() {
    const OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    return data ? data->GetActiveID() : 0;
}

bool OrvekMeasurement::CalibrationCoefficientsDisabled() {
    const OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    return data && data->GetUseRawValues();
}

// Only a switch in the polynomial data is set. The coefficients stay, so
// RestoreCalibrationCoefficients can bring them back.
bool OrvekMeasurement::DisableCalibrationCoefficients() {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return false;
    data->SetUseRawValues(true);
    return true;
}

bool OrvekMeasurement::RestoreCalibrationCoefficients() {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return false;
    data->SetUseRawValues(false);
    return true;
}

// All four slots are listed, filled or not; GetCalibrationName supplies a name for an empty one.
// Without polynomial data the list is left as it was.
int OrvekMeasurement::EnumerateInstrumentCalibrations(QList<int> &ids) {
    if (!PolynomialData())
        return 0;
    ids = {0, 1, 2, 3};
    return ids.size();
}

int OrvekMeasurement::EnumerateExperimentCalibrations(QList<int> &ids) {
    const OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return 0;
    ids.clear();
    // IDs above 3 are the experiment calibrations; the slots share the same container and are
    // skipped.
    for (const auto &entry : data->GetCalibrations()) {
        if (entry.first > sLastInstrumentID)
            ids.append(entry.first);
    }
    return ids.size();
}

bool OrvekMeasurement::GetCalibrationName(int id, QString &name) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return false;
    if (const CalData *calibration = data->GetCalData(id)) {
        name = calibration->mName;
        return true;
    }
    if (id < 0 || id > sLastInstrumentID)
        return false;
    // Plain replacement leaves a format without a place marker unchanged, where QString::arg would
    // print a warning.
    name = QString(mEmptyCalibrationFormat).replace(QLatin1String("%1"), QString::number(id));
    return true;
}

bool OrvekMeasurement::GetCalibrationCoefficients(int id, QList<double> &coefficients) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    const CalData *calibration = data ? data->GetCalData(id) : nullptr;
    if (!calibration)
        return false;
    coefficients = QList<double>(calibration->mCoefficients.cbegin(), calibration->mCoefficients.cend());
    return true;
}

bool OrvekMeasurement::GetCalibrationUnits(int id, ZData::UnitType::Enum &independent,
                                           ZData::UnitType::Enum &dependent) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    const CalData *calibration = data ? data->GetCalData(id) : nullptr;
    if (!calibration)
        return false;
    independent = calibration->mIndependentUnitType;
    dependent = calibration->mDependentUnitType;
    return true;
}

bool OrvekMeasurement::GetCalibrationCreationTime(int id, QDateTime &created) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    const CalData *calibration = data ? data->GetCalData(id) : nullptr;
    if (!calibration)
        return false;
    created = calibration->mCreated;
    return true;
}

// The ID to use afterwards is the returned one, which AddCalData decides; requestedID is merely
// passed to it. Without polynomial data the result is 0, and no event is raised.
int OrvekMeasurement::AddExperimentCalibration(const QString &name, const QList<double> &coefficients,
                                               ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                               const QDateTime &created, bool activate, int requestedID) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return 0;
    // This is read before the addition, because activating the new calibration changes it and the
    // event reports the earlier one.
    const int activeBefore = data->GetActiveID();
    CalData calibration;
    calibration.mName = name;
    calibration.mCreated = created;
    calibration.mIndependentUnitType = independent;
    calibration.mDependentUnitType = dependent;
    calibration.mCoefficients = QVector<double>(coefficients.cbegin(), coefficients.cend());
    const int id = data->AddCalData(calibration, requestedID);
    if (activate)
        data->SetActiveCal(id);
    RaisePolynomialCalibrationChanged(Quorv::PolynomialCalibrationChangeKind::Added, id, activeBefore);
    return id;
}

bool OrvekMeasurement::ChooseInstrumentCalibration(int id) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data)
        return false;
    const int activeBefore = data->GetActiveID();
    const bool chosen = data->SetActiveCal(id);
    RaisePolynomialCalibrationChanged(Quorv::PolynomialCalibrationChangeKind::Chosen, id, activeBefore);
    return chosen;
}

// The name changes in place, in memory. A renamed slot reaches the sensor with the next write of
// the block.
bool OrvekMeasurement::RenameInstrumentCalibration(int id, const QString &name) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    CalData *calibration = data ? data->GetCalData(id) : nullptr;
    if (!calibration)
        return false;
    calibration->mName = name;
    RaisePolynomialCalibrationChanged(Quorv::PolynomialCalibrationChangeKind::Renamed, id, id);
    return true;
}

bool OrvekMeasurement::DeleteInstrumentCalibration(int id) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    // Instrument slots are emptied by storing, never deleted here.
    if (!data || id <= sLastInstrumentID)
        return false;
    data->RemoveCalData(id);
    RaisePolynomialCalibrationChanged(Quorv::PolynomialCalibrationChangeKind::Deleted, id, id);
    return true;
}

// The source is an experiment calibration, above 3, or -1. A source above 3 that does not exist
// empties the slot: source 9 without data and slot 2 removes calibration 2, and the block then
// goes out with that record zeroed.
bool OrvekMeasurement::StoreInstrumentCalibration(int source, int slot) {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    if (!data || (source <= sLastInstrumentID && source != -1) || slot < 0 || slot > sLastInstrumentID ||
        !mSensor || !mSensor->GetOrvekInterface())
        return false;
    if (const CalData *calibration = data->GetCalData(source)) {
        // The pointer leads into the container that SetCalData is about to change, so the value is
        // copied first.
        const CalData copy = *calibration;
        data->SetCalData(slot, copy);
    } else if (source == -1) {
        return false;
    } else {
        data->RemoveCalData(slot);
    }
    // Memory is changed and the event raised before the sensor is written. When the write fails,
    // false is returned but the slot keeps its new content.
    RaisePolynomialCalibrationChanged(Quorv::PolynomialCalibrationChangeKind::Stored, source, slot);
    return StoreInstrumentCalibrationsToSensor();
}

// The block is written as a whole, so all four slots must be in memory beforehand; a slot missing
// there is blank on the sensor afterwards.
bool OrvekMeasurement::StoreInstrumentCalibrationsToSensor() {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    int channel = 0;
    if (!data || !FirstChannel(&channel))
        return false;
    // The zeros carry meaning: an unwritten record has a count of 0, which ReadSlot takes for an
    // empty slot, and short names get their terminator from them.
    QByteArray block(sCalibrationBlockSize, '\0');
    auto *bytes = reinterpret_cast<uchar *>(block.data());
    qToLittleEndian<quint16>(sBlockMagic, bytes);
    qToLittleEndian<quint16>(quint16(sCalibrationBlockSize), bytes + 2);
    for (int slot = 0; slot < sSlotCount; ++slot) {
        const CalData *calibration = data->GetCalData(slot);
        // A calibration with more than eight coefficients does not fit the record and would run
        // into the time, so its slot goes out empty.
        if (calibration && calibration->mCoefficients.size() <= sSlotCoefficients)
            WriteSlot(bytes + sSlotOffset + slot * sSlotSize, *calibration);
    }
    // The four constants lie at 456, 464, 472 and 480, so the block size must be at least 488. For
    // other sensors these bytes stay zero.
    if (const OrvekMacroSimpleCal *macro = BlockTwoPointMacro(mSensor)) {
        for (int i = 0; i < 4; ++i)
            PutDouble(bytes + sTrailerOffset + 8 * i, macro->GetConstant(i));
    }
    return mSensor->GetOrvekInterface()->WriteRawUserCalDataToSensor(channel, sCalibrationBlockSize,
                                                                      block.constData());
}

// True means that the block was read, not that a calibration was found. False is left for missing
// polynomial data, no channel or a failed read.
bool OrvekMeasurement::RetrieveInstrumentCalibrationsFromSensor() {
    OrvekPolynomialOffsetCalibrationData *data = PolynomialData();
    int channel = 0;
    if (!data || !FirstChannel(&channel))
        return false;
    QByteArray block(sCalibrationBlockSize, '\0');
    if (!mSensor->GetOrvekInterface()->ReadRawUserCalDataFromSensor(channel, sCalibrationBlockSize, block.data()))
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(block.constData());
    // A sensor that never stored its slots holds something else there.
    if (qFromLittleEndian<quint16>(bytes) != sBlockMagic)
        return true;
    // A slot that ReadSlot refuses keeps the calibration it has in memory, and the other slots are
    // still taken.
    for (int slot = 0; slot < sSlotCount; ++slot) {
        CalData calibration;
        if (ReadSlot(bytes + sSlotOffset + slot * sSlotSize, calibration))
            data->SetCalData(slot, calibration);
    }
    if (OrvekMacroSimpleCal *macro = BlockTwoPointMacro(mSensor)) {
        double points[4];
        bool finite = true;
        for (int i = 0; i < 4; ++i) {
            points[i] = GetDouble(bytes + sTrailerOffset + 8 * i);
            finite = finite && std::isfinite(points[i]);
        }
        // The points are taken together or not at all: one bad value would otherwise pair a new
        // point with an old one and give a wrong line.
        if (finite) {
            for (int i = 0; i < 4; ++i)
                macro->SetConstant(i, points[i]);
        }
    }
    return true;
}
