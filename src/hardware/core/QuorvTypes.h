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

} // namespace Quorv
