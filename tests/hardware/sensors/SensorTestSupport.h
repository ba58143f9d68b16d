#pragma once

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/support/ModelFakes.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>

// A sensor with just an ID, as the measurement and macro builders see their sensor.
class IDSensor : public FakeSensor {
public:
    explicit IDSensor(int id)
        : FakeSensor(id, 1) {}
};

// A "Sensor" element with one "Measurement" child parsed from the given attributes text.
struct MeasurementElement {
    explicit MeasurementElement(const QString &measurementAttributes,
                                const QString &sensorAttributes = QString()) {
        document.setContent(QStringLiteral("<Sensor %1><Measurement %2/></Sensor>")
                                .arg(sensorAttributes, measurementAttributes));
        element = document.documentElement().firstChildElement();
    }
    QDomDocument document;
    QDomElement element;
};
