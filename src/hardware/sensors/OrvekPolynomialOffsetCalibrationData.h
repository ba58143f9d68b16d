#pragma once

#include "data/core/ZDataDefs.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <map>

class OrvekMeasurementMacro;
class QDomElement;

// The named polynomial calibrations of one measurement, one of them active: the active polynomial
// of another measurement's current value (the input) is taken off the measurement's value. IDs 0
// to 3 are the instrument slots kept in the sensor's memory; higher IDs are the experiment's,
// saved with the document. Owned by the macro it corrects; used on the hardware layer's threads
// as its macro is.
class OrvekPolynomialOffsetCalibrationData {
public:
    struct CalData {
        QString mName;
        QDateTime mCreated;
        ZData::UnitType::Enum mIndependentUnitType = ZData::UnitType::None;
        ZData::UnitType::Enum mDependentUnitType = ZData::UnitType::None;
        QVector<double> mCoefficients; // constant term first
    };
    static constexpr int sMaxActiveCoefficients = 8;

    // The ID used: the requested one when free, else the next free one from 10 on.
    int AddCalData(const CalData &data, int requestedID);
    bool RemoveCalData(int id);
    // Inserts or replaces. Always true.
    bool SetCalData(int id, const CalData &data);
    CalData *GetCalData(int id);
    const std::map<int, CalData> &GetCalibrations() const { return mCalibrations; }
    // The value less the active polynomial of the input's value, in the units of each.
    double DoCal(double value, double independent) const;
    // Makes a calibration the active one; false (no correction) when it or a macro is missing, or
    // its units do not convert.
    bool SetActiveCal(int id);
    int GetActiveID() const { return mActiveID; }
    int GetActiveCoefficientCount() const { return mActiveCount; }
    bool GetUseRawValues() const { return mUseRawValues; }
    void SetUseRawValues(bool raw) { mUseRawValues = raw; }
    // The experiment calibrations (IDs 5 and up) as "PolynomialCal" children, and the active ID.
    bool SaveCals(QDomElement &element) const;
    bool OpenCals(const QDomElement &element);

    int GetInputMeasurementID() const { return mInputMeasurementID; }
    void SetInputMeasurementID(int id) { mInputMeasurementID = id; }
    OrvekMeasurementMacro *GetInputMacro() const { return mInputMacro; }
    void SetInputMacro(OrvekMeasurementMacro *macro) { mInputMacro = macro; }
    void SetOwnerMacro(OrvekMeasurementMacro *macro) { mOwnerMacro = macro; }

private:
    int mNextID = 10;
    int mActiveID = 0;
    bool mUseRawValues = false;
    std::map<int, CalData> mCalibrations;
    int mActiveCount = 0;
    double mActive[sMaxActiveCoefficients] = {};
    double mDependentScale = 1.0;
    double mIndependentScale = 1.0;
    int mInputMeasurementID = 0;
    OrvekMeasurementMacro *mInputMacro = nullptr; // not owned
    OrvekMeasurementMacro *mOwnerMacro = nullptr; // not owned
};
