/*
 * Keeps numbered polynomial calibrations and subtracts the active one's curve from readings.
 * Activation copies the coefficients and two unit scales out of the map, and the correction works
 * from that copy, so replacing or removing the stored entry has no effect on readings until a
 * calibration is activated again. Activation needs both macros set and attached to measurements;
 * without them values pass through uncorrected.
 */
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "hwresource/DatasheetManager.h"

#include "base/xml/DomUtils.h"

#include <QDomElement>
#include <QStringList>

#include <algorithm>

int OrvekPolynomialOffsetCalibrationData::AddCalData(const CalData &data, int requestedID) {
    if (requestedID >= 0 && !mCalibrations.count(requestedID)) {
        mCalibrations[requestedID] = data;
        return requestedID;
    }
    // mNextID stays at the ID just handed out, and the next call steps past it here. With 10 and
    // 11 taken and 10 requested, the result is 12.
    while (mCalibrations.count(mNextID))
        ++mNextID;
    mCalibrations[mNextID] = data;
    return mNextID;
}

bool OrvekPolynomialOffsetCalibrationData::RemoveCalData(int id) {
    return mCalibrations.erase(id) > 0;
}

bool OrvekPolynomialOffsetCalibrationData::SetCalData(int id, const CalData &data) {
    mCalibrations[id] = data;
    return true;
}

// The pointer leads into the map node, so adding other calibrations leaves it valid; removing this
// ID does not.
OrvekPolynomialOffsetCalibrationData::CalData *OrvekPolynomialOffsetCalibrationData::GetCalData(int id) {
    const auto found = mCalibrations.find(id);
    return found == mCalibrations.end() ? nullptr : &found->second;
}

double OrvekPolynomialOffsetCalibrationData::DoCal(double value, double independent) const {
    // A polynomial of eight terms is kept but not applied.
    if (mUseRawValues || mActiveCount < 1 || mActiveCount > sMaxActiveCoefficients - 1)
        return value;
    // Both values are brought into the calibration's units by division, and the result is scaled
    // back. With coefficients {1, 2}, an independent value of 3 and scales of 1, the loop gives 2,
    // then 2 * 3 + 1 = 7, so a reading of 5 becomes -2.
    const double x = independent / mIndependentScale;
    double p = 0.0;
    for (int i = mActiveCount - 1; i >= 0; --i)
        p = p * x + mActive[i];
    return (value / mDependentScale - p) * mDependentScale;
}

bool OrvekPolynomialOffsetCalibrationData::SetActiveCal(int id) {
    const CalData *data = GetCalData(id);
    const OrvekMeasurement *owner = mOwnerMacro ? mOwnerMacro->GetMeasurement() : nullptr;
    const OrvekMeasurement *input = mInputMacro ? mInputMacro->GetMeasurement() : nullptr;
    // A count of zero is what makes DoCal return its input. The previous mActiveID survives this
    // failure, while a failed unit conversion below leaves the new ID in place.
    if (!data || !owner || !input) {
        mActiveCount = 0;
        return false;
    }
    mActiveID = id;
    // The count may exceed the array. The copy stops at eight terms and DoCal refuses counts above
    // seven, so mActive is not read past its end.
    mActiveCount = data->mCoefficients.size();
    std::fill(std::begin(mActive), std::end(mActive), 0.0);
    std::copy_n(data->mCoefficients.cbegin(), std::min(mActiveCount, int(sMaxActiveCoefficients)), mActive);
    double offset = 0.0;
    const DatasheetManager *units = DatasheetManager::instance();
    if (!units->GetUnitScaleAndOffset(data->mIndependentUnitType, input->GetUnitType(), mIndependentScale, offset) ||
        !units->GetUnitScaleAndOffset(data->mDependentUnitType, owner->GetUnitType(), mDependentScale, offset)) {
        mActiveCount = 0;
        return false;
    }
    return true;
}

bool OrvekPolynomialOffsetCalibrationData::SaveCals(QDomElement &element) const {
    for (const auto &[id, data] : mCalibrations) {
        // Entries below 5 stay out of the document, though the active ID written at the end may
        // still name one of them.
        if (id < 5)
            continue;
        QDomElement child = element.ownerDocument().createElement(QStringLiteral("PolynomialCal"));
        child.setAttribute(QStringLiteral("ID"), id);
        child.setAttribute(QStringLiteral("Name"), data.mName);
        child.setAttribute(QStringLiteral("DateTime"), data.mCreated.toString(Qt::ISODate));
        child.setAttribute(QStringLiteral("DepUnits"), int(data.mDependentUnitType));
        child.setAttribute(QStringLiteral("IndUnits"), int(data.mIndependentUnitType));
        QStringList coefficients;
        for (int i = 0; i < data.mCoefficients.size() && i < sMaxActiveCoefficients; ++i)
            coefficients << QString::number(data.mCoefficients[i], 'g', 12);
        child.setAttribute(QStringLiteral("Coefficients"), coefficients.join(QLatin1Char(',')));
        element.appendChild(child);
    }
    element.setAttribute(QStringLiteral("ActivePolynomialCalID"), mActiveID);
    DomUtils::WriteBool(element, QStringLiteral("UseRawValues"), mUseRawValues);
    return true;
}

bool OrvekPolynomialOffsetCalibrationData::OpenCals(const QDomElement &element) {
    for (QDomElement child = element.firstChildElement(QStringLiteral("PolynomialCal")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("PolynomialCal"))) {
        CalData data;
        data.mName = child.attribute(QStringLiteral("Name"));
        data.mCreated = QDateTime::fromString(child.attribute(QStringLiteral("DateTime")), Qt::ISODate);
        data.mDependentUnitType = ZData::UnitType::Enum(child.attribute(QStringLiteral("DepUnits")).toInt());
        data.mIndependentUnitType = ZData::UnitType::Enum(child.attribute(QStringLiteral("IndUnits")).toInt());
        for (const QString &part :
             child.attribute(QStringLiteral("Coefficients")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            data.mCoefficients.append(part.toDouble());
        // A later child with the same ID replaces the earlier one.
        SetCalData(child.attribute(QStringLiteral("ID")).toInt(), data);
    }
    // Activation has to follow the loop, or the ID would not find its data. Its result is dropped:
    // a failure just means no correction.
    if (element.hasAttribute(QStringLiteral("ActivePolynomialCalID")))
        SetActiveCal(element.attribute(QStringLiteral("ActivePolynomialCalID")).toInt());
    if (element.hasAttribute(QStringLiteral("UseRawValues"))) {
        mUseRawValues = false;
        DomUtils::ReadBool(element, QStringLiteral("UseRawValues"), mUseRawValues);
    }
    return true;
}
