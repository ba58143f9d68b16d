// A measurement's user settings and experiment calibrations in the experiment document.
#include "hardware/sensors/OrvekMeasurement.h"

#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>
#include <QUuid>

#include <typeinfo>

namespace {

// The typeid comparison asks for exactly OrvekMacroConstant: a macro of a class derived from it
// does not count, and null gives false.
bool IsConstantMacro(const OrvekMeasurementMacro *macro) {
    return macro && typeid(*macro) == typeid(OrvekMacroConstant);
}

} // namespace

bool OrvekMeasurement::Save(QDomElement &element) const {
    element.setAttribute(QStringLiteral("ID"), mID);
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("EUID"), mEUID.ToString());
    // Bit 0 is set when mInternal is false, bit 1 when the measurement is enabled: internal and
    // enabled gives 0 + 2 = 2, not internal and disabled gives 1. Open takes the same two bits
    // apart.
    if (mISE)
        element.setAttribute(QStringLiteral("ConfiguredISEState"), (mInternal ? 0 : 1) + (IsEnabled() ? 2 : 0));
    const OrvekMeasurementMacro *macro = mMacro.get();
    // A value kept on the sensor stays out of the document; Open applies the same test before it
    // reads one.
    if (!mStoreValueOnSensor && IsConstantMacro(macro))
        DomUtils::WriteDouble(element, QStringLiteral("Value"), GetConstantValue());
    if (macro && macro->CanChangeSign() && macro->GetChangeSign())
        DomUtils::WriteBool(element, QStringLiteral("ChangeSign"), true);
    if (const OrvekPolynomialOffsetCalibrationData *polynomial = macro ? macro->GetPolynomialCalibration() : nullptr)
        polynomial->SaveCals(element);
    return true;
}

bool OrvekMeasurement::Open(QDomElement &element) {
    // The identity is replaced unconditionally; text that is no UUID gives a null QUuid.
    mEUID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        mName = element.attribute(QStringLiteral("Name"));
    if (mISE && element.hasAttribute(QStringLiteral("ConfiguredISEState"))) {
        const int state = element.attribute(QStringLiteral("ConfiguredISEState")).toInt();
        mInternal = (state & 1) == 0;
        SetDisabled((state & 2) == 0);
    }
    OrvekMeasurementMacro *macro = mMacro.get();
    if (!mStoreValueOnSensor && IsConstantMacro(macro) && element.hasAttribute(QStringLiteral("Value")))
        SetConstantValue(element.attribute(QStringLiteral("Value")).toDouble());
    if (element.hasAttribute(QStringLiteral("ChangeSign"))) {
        bool changeSign = false;
        DomUtils::ReadBool(element, QStringLiteral("ChangeSign"), changeSign);
        // A saved flag is dropped when the macro is missing or cannot change its sign.
        if (macro && macro->CanChangeSign())
            macro->SetChangeSign(changeSign);
    }
    OrvekPolynomialOffsetCalibrationData *polynomial = macro ? macro->GetPolynomialCalibration() : nullptr;
    // OpenCals runs only when there is a PolynomialCal child, so a document without one leaves the
    // present calibrations alone.
    if (polynomial && !element.firstChildElement(QStringLiteral("PolynomialCal")).isNull())
        polynomial->OpenCals(element);
    return true;
}
