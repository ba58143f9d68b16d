// A sensor's settings in the experiment document.
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

#include <cmath>

namespace {

// Sensors that kept zero on start in documents written before the hardware element had a version.
bool KeepsZeroOnStartInOldDocuments(int sensorID) {
    return sensorID == 131 || sensorID == 206 || sensorID == 208 || sensorID == 1131;
}

} // namespace

// Writes the sensor's settings as attributes of the element and adds one Measurement child per
// measurement. Open reads the same names back, so a renamed attribute loses the setting in
// existing documents.
bool OrvekSensor::Save(QDomElement &element) const {
    element.setAttribute(QStringLiteral("ID"), mSensorID);
    // Shortest round-trip texts: the DOM's own double form loses the last digits.
    DomUtils::WriteDouble(element, QStringLiteral("SamplePeriod"), mCurrentSamplePeriod);
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("EUID"), mEUID.ToString());
    element.setAttribute(QStringLiteral("SensorGain"), mGainIndex);
    element.setAttribute(QStringLiteral("SensorResolution"), mResolution);
    DomUtils::WriteDouble(element, QStringLiteral("DistanceForFullRotation"), mRotationDistance);
    // Without a timing configuration the two attributes are left out, and Open then makes no call
    // to SetUKTimingConfiguration.
    if (mTimingConfigurationType != ZData::UKTimingConfigurationType::None) {
        element.setAttribute(QStringLiteral("UKTimingConfigurationType"), int(mTimingConfigurationType));
        element.setAttribute(QStringLiteral("UKTimingConfigurationMeasMask"), int(mTimingMeasurementMask));
    }
    DomUtils::WriteBool(element, QStringLiteral("SensorZeroOnStart"), mZeroOnStart);
    DomUtils::WriteBool(element, QStringLiteral("UserTurnedSensorOn"), mTurnedOn);
    // A DOM node has to be created by the document it will live in, so the children come from the
    // element's owner.
    QDomDocument document = element.ownerDocument();
    for (const OrvekMeasurement *measurement : mMeasurements) {
        QDomElement child = document.createElement(QStringLiteral("Measurement"));
        // There is a single attribute for the whole sensor: if several measurements qualify, the
        // last one in the list is the one recorded.
        if (measurement->IsISE() && measurement->IsEnabled() && !measurement->IsInternal())
            element.setAttribute(QStringLiteral("ConfiguredISEID"), measurement->GetID());
        measurement->Save(child);
        element.appendChild(child);
    }
    return true;
}

// Restores the settings onto a sensor that already has its ID and measurements. The ID is not read
// here, yet several steps below depend on it.
bool OrvekSensor::Open(QDomElement &element) {
    // A missing or damaged period keeps the datasheet's: a period of 0 would never sample.
    bool ok = false;
    const double period = element.attribute(QStringLiteral("SamplePeriod")).toDouble(&ok);
    if (ok && period > 0.0 && std::isfinite(period))
        mCurrentSamplePeriod = period;
    // Text that is missing or malformed gives a null QUuid, not an error.
    mEUID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    // The saved name replaces the current one only when the locale settings ask for names from the
    // file.
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        mName = element.attribute(QStringLiteral("Name"));
    mGainIndex = element.attribute(QStringLiteral("SensorGain")).toInt();
    // A resolution below 1 or a distance that is not finite keeps the current one: either would
    // reach the angle and position macros as an infinite or undefined factor.
    const int resolution = element.attribute(QStringLiteral("SensorResolution")).toInt();
    if (resolution > 0)
        mResolution = resolution;
    const double distance = element.attribute(QStringLiteral("DistanceForFullRotation")).toDouble();
    if (std::isfinite(distance))
        mRotationDistance = distance;
    DomUtils::ReadBool(element, QStringLiteral("SensorZeroOnStart"), mZeroOnStart);
    // A document without this attribute leaves the on or off state as it was.
    if (element.hasAttribute(QStringLiteral("UserTurnedSensorOn")))
        DomUtils::ReadBool(element, QStringLiteral("UserTurnedSensorOn"), mTurnedOn);
    // These two sensors return to their default period whatever the document says, so this must
    // come after the saved period is read.
    if (mSensorID == 1128 || mSensorID == 1129)
        mCurrentSamplePeriod = mDefaultSamplePeriod;
    // In a document of hardware version 0 or less, zero on start is switched off even if the
    // attribute said otherwise, except for the sensors listed above. It has to follow the ReadBool
    // that it overrides.
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (hardware && hardware->GetDocumentHardwareVersion() <= 0 && !KeepsZeroOnStartInOldDocuments(mSensorID))
        mZeroOnStart = false;
    // Called also when the document's value was refused; the setters then get the value that was
    // kept.
    SetResolution(mResolution);
    SetRotationDistance(mRotationDistance);
    for (QDomElement child = element.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        bool ok = false;
        const int id = child.attribute(QStringLiteral("ID")).toInt(&ok);
        // A child whose ID is not a number, or matches no measurement of this sensor, is skipped
        // and the rest are still opened.
        OrvekMeasurement *measurement = ok ? FindMeasurement(id) : nullptr;
        if (measurement)
            measurement->Open(child);
    }
    // Comes after the measurements have opened, because it changes which of them are internal and
    // visible, and that choice should be the last. A missing mask reads as 0, which brings no
    // measurement into view.
    if (element.hasAttribute(QStringLiteral("UKTimingConfigurationType")))
        SetUKTimingConfiguration(
            static_cast<ZData::UKTimingConfigurationType::Enum>(
                element.attribute(QStringLiteral("UKTimingConfigurationType")).toInt()),
            static_cast<ZData::UKTimingConfigurationEnableMeasurementMask::Enum>(
                element.attribute(QStringLiteral("UKTimingConfigurationMeasMask")).toInt()));
    return true;
}

// Takes just the identity from the element. Unlike Open it sets the sensor ID and takes the name
// without asking the locale settings; a missing ID becomes 0.
bool OrvekSensor::OpenBasicAttributes(QDomElement &element) {
    mSensorID = element.attribute(QStringLiteral("ID")).toInt();
    mEUID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    mName = element.attribute(QStringLiteral("Name"));
    return true;
}
