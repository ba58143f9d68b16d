#pragma once

#include <QMap>
#include <QVector>

namespace Quorv {

class IInterface;
class IInterfaceChannel;
class IMeasurement;
class ISensor;

using SensorCollection = QVector<ISensor *>;
// For a sensor: the channels it occupies, in input order.
using InterfaceChannelCollection = QVector<IInterfaceChannel *>;
using InterfaceCollection = QVector<IInterface *>;
using MeasurementCollection = QVector<IMeasurement *>;
// Removed sensors with the channels they occupied, kept for restoring them.
using SensorChannelMap = QMap<ISensor *, InterfaceChannelCollection>;

// The result of writing a dissolved-oxygen sensor's cap coefficients.
namespace ODOCapCoeffErrorCode {
enum Enum : int {
    Success = 0,
    NoInterface = -1, // no interface or input channel, or a write to the sensor failed
    NotODOSensor = -2,
    InvalidHexDigits = -3,
    WrongDataLength = -4,
    ChecksumError = -5,
    InvalidSerialNumber = -6, // month or year, or a serial number of more than six digits
};
} // namespace ODOCapCoeffErrorCode

} // namespace Quorv
