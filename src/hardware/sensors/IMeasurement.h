#pragma once

#include "hardware/sensors/ICalibration.h"
#include "hardware/sensors/MeasurementEventArgs.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/numeric/ZColor.h"
#include "data/core/ZDataDefs.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Quorv {

class IDataStreamProvider;
class ISensor;

// A measurement of a sensor as the rest of the system sees it: names, units, ranges, number format
// and preferred colour. The repository binds a sensor measurement to it and connects the run's data
// sets to its data stream. Owned by its sensor; used on the hardware layer's polling thread.
class IMeasurement {
public:
    virtual ~IMeasurement() = default;

    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetSymbolName() const = 0;
    virtual QString GetDescription() const = 0;
    // The custom entry's name, or the name.
    virtual QString GetCustomName() const = 0;
    virtual int GetID() const = 0;
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    virtual QString GetMeasurementTypeName() const = 0;
    virtual ExperimentUID GetEUID() const = 0;
    virtual IDataStreamProvider *GetDataStreamProvider() = 0;
    virtual void SetName(const QString &name) = 0;
    virtual ISensor *GetSensor() const = 0;
    virtual ZData::UnitType::Enum GetUnitType() const = 0;
    virtual ZData::UnitType::Enum GetIndependentUnitType() const = 0;
    virtual ZData::UnitType::Enum GetDefaultUnitType() const = 0;
    virtual bool GetSelectableUnitTypes(QVector<ZData::UnitType::Enum> &types) const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsValid() const = 0;
    virtual double GetMinimum() const = 0;
    virtual double GetMaximum() const = 0;
    virtual double GetTypicalMinimum() const = 0;
    virtual double GetTypicalMaximum() const = 0;
    virtual double GetResolution() const = 0;
    virtual double GetDisplayDigitsCount() const = 0;
    virtual double GetAccuracy() const = 0;
    virtual int GetNumericOutputFormatMode() const = 0;
    virtual int GetConstantType() const = 0;
    virtual void SetDisabled(bool disabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsInternal() const = 0;
    virtual bool IsISE() const = 0;
    virtual bool IsDefaultMeasurement() const = 0;
    virtual bool IsPreferredMeasurement() const = 0;
    virtual bool HasColorPreference() const = 0;
    virtual ZColor GetPreferredColor() const = 0;
    // The macro's sensor-protocol kind; -1 without a macro.
    virtual int GetQuadrelMeasType() const = 0;
    // The channel qualifier that tells it from an equal measurement of another sensor, and whether
    // that text is a title (a tag letter) rather than a port name.
    virtual QString GetUniqueChannelIDString() const = 0;
    virtual bool IsUniqueChannelIDStringATitle() const = 0;
    // Enabled and valid: its sensor delivers it.
    virtual bool IsActive() const = 0;
    // False while its data delivery is suspended.
    virtual bool IsDataDeliveryEnabled() const = 0;
    // While suppressed the measurement passes no new data on, whatever its sensor delivers. Set
    // from any thread; the sample thread reads it with every block.
    virtual void SetDataSuppressed(bool suppressed) = 0;
    virtual bool IsDataSuppressed() const = 0;
    virtual ICalibration *GetCalibration() = 0;

    // The data stream's time base.
    virtual ZData::IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool HasRegularTimeInterval() const = 0;
    // The sample period when the values come at a regular interval, else 0.
    virtual double GetRegularTimeInterval() const = 0;
    virtual bool IsFirstValueOnInterval() const = 0;
    virtual double GetIndependentVariableDefaultAccuracy() const = 0;
    // A constant's value, which may live in the sensor's or the interface's memory.
    virtual void SetConstantValue(double value) = 0;
    virtual double GetConstantValue() const = 0;
    // Back to the datasheet's value.
    virtual void RestoreConstantValue() = 0;
    // The choices of a constant; true when there is one.
    virtual bool GetConstantValues(QStringList &names, QVector<double> &values, bool &hasCustom) const = 0;
    virtual bool IsConstantEditable() const = 0;
    // Averages the last count values; false without a macro.
    virtual bool SetSmoothing(int count) = 0;
    // The latest value while sampling, else a single reading of the sensor.
    virtual double ReadOneValue() = 0;
    // The calibration part, for those that only read it.
    virtual ICalibrationInfo *GetCalibrationInfo() = 0;
    // The measurement whose values this one converts; null when none.
    virtual IMeasurement *GetInputMeasurement() const = 0;

    ZEvent<IMeasurement &, MeasurementPreferredColorChangedEventArgs &> PreferredColorChanged;
    ZEvent<IMeasurement &, MeasurementNumFmtDigitsCountChangedEventArgs &> NumFmtDigitsCountChanged;
};

} // namespace Quorv
