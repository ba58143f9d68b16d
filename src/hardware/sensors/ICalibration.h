#pragma once

#include "data/core/ZDataDefs.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Quorv {

class IMeasurement;

// What a measurement tells about its calibration: the kinds it supports, its two points, and its
// polynomial calibrations (IDs 0 to 3 the instrument slots kept in the sensor, higher IDs the
// experiment's). Reached through IMeasurement::GetCalibrationInfo; used on the GUI thread.
class ICalibrationInfo {
public:
    // 128 Ysi, 256 constant, 48 polynomial, 8 a fixed and 1 a user two-point calibration, 0 none.
    virtual int GetSupportedCalibrationFlags() = 0;
    // 0 none; for a user two-point calibration 1 to 3 by its datasheet flags; 3 for Ysi.
    virtual int GetPreferredCalibrationType() = 0;
    virtual bool GetCalibrationPoint1(double &input, double &calibrated) = 0;
    virtual bool GetCalibrationPoint2(double &input, double &calibrated) = 0;
    // The factory's points of a two-point calibration.
    virtual bool GetStandardCalibrationPoints(double &input1, double &calibrated1, double &input2,
                                              double &calibrated2) = 0;
    virtual bool CanStoreCalibration() = 0;
    virtual double ReadMeasurementValue() = 0;
    virtual IMeasurement *GetMeasurement() = 0;
    virtual QString GetMeasurementUnitName(bool input) const = 0;
    // The active polynomial calibration's ID (0 without polynomial calibrations).
    virtual int GetCurrentInstrumentCalibration() = 0;
    virtual bool CalibrationCoefficientsDisabled() = 0;
    // Fill the list with the IDs and return their number.
    virtual int EnumerateInstrumentCalibrations(QList<int> &ids) = 0;
    virtual int EnumerateExperimentCalibrations(QList<int> &ids) = 0;
    // An empty instrument slot is named by the empty-slot format.
    virtual bool GetCalibrationName(int id, QString &name) = 0;
    virtual bool GetCalibrationCoefficients(int id, QList<double> &coefficients) = 0;
    virtual bool GetCalibrationUnits(int id, ZData::UnitType::Enum &independent, ZData::UnitType::Enum &dependent) = 0;
    virtual bool GetCalibrationCreationTime(int id, QDateTime &created) = 0;

protected:
    ~ICalibrationInfo() = default;
};

// The calibration of a measurement as the user changes it: two points, the sensor's own stored
// calibration, and the polynomial calibrations with their instrument slots in the sensor's memory.
// The repository also keeps a user-defined measurement's generic type and units here. Changes of
// the polynomial calibrations are announced by the hardware layer's PolynomialCalibrationChanged.
class ICalibration : public ICalibrationInfo {
public:
    virtual bool SetCalibrationPoint1(double input, double calibrated) = 0;
    virtual bool SetCalibrationPoint2(double input, double calibrated) = 0;
    virtual bool RestoreFactoryDefault() = 0;
    // Keeps the current calibration in the sensor.
    virtual bool StoreCalibration() = 0;
    virtual bool DeleteCalibration() = 0;
    virtual bool DisableCalibrationCoefficients() = 0;
    virtual bool RestoreCalibrationCoefficients() = 0;
    // The ID given: the requested one when free and not negative, else the next free from 10 on.
    virtual int AddExperimentCalibration(const QString &name, const QList<double> &coefficients,
                                         ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                         const QDateTime &created, bool activate, int requestedID) = 0;
    virtual bool ChooseInstrumentCalibration(int id) = 0;
    virtual bool RenameInstrumentCalibration(int id, const QString &name) = 0;
    // Experiment calibrations only (IDs above 3).
    virtual bool DeleteInstrumentCalibration(int id) = 0;
    // Copies an experiment calibration into an instrument slot (or empties it) and writes the
    // slots to the sensor.
    virtual bool StoreInstrumentCalibration(int source, int slot) = 0;
    // The name is kept only for the custom type (1000).
    virtual void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString &name) = 0;
    virtual void SetCalibrationUnitType(ZData::UnitType::Enum unit) = 0;
    virtual void SetCustomCalibrationUnit(const QString &unit) = 0;

protected:
    ~ICalibration() = default;
};

} // namespace Quorv
