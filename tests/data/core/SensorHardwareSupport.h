#pragma once

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "support/FakeQuorvBase.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <deque>

// The hardware of the repository's sensor tests: sensors and measurements a test sets up, owned
// here and listed as the hardware layer lists them.
class SensorHardware : public FakeQuorvBase {
public:
    FakeHardwareSensor &AddSensor(int id, bool on = true) {
        FakeHardwareSensor &sensor = mOwnSensors.emplace_back();
        sensor.mID = id;
        sensor.mOn = on;
        sensor.mEUID = ExperimentUID(uint(id), 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
        mSensors.append(&sensor);
        mSensorsByID.insert(id, &sensor);
        return sensor;
    }
    FakeHardwareMeasurement &AddMeasurement(FakeHardwareSensor &sensor, const QString &name) {
        FakeHardwareMeasurement &measurement = mOwnMeasurements.emplace_back();
        measurement.mSensor = &sensor;
        measurement.mName = name;
        measurement.mShortName = name;
        measurement.mEUID = ExperimentUID(uint(mOwnMeasurements.size()), 8, 8, 8, 8, 8, 8, 8, 8, 8, 8);
        sensor.mMeasurements.append(&measurement);
        return measurement;
    }

    std::deque<FakeHardwareSensor> mOwnSensors;
    std::deque<FakeHardwareMeasurement> mOwnMeasurements;
};

// The sensor measurement the repository makes when the hardware layer announces this measurement.
inline ZSensorMeasurement *BindSensorMeasurement(ZDataRepository &repository, FakeHardwareMeasurement &hardware) {
    auto *measurement = new ZSensorMeasurement(hardware.mEUID);
    EXPECT_TRUE(measurement->ConnectToMeasurement(&hardware));
    measurement->SetLongName(hardware.mName);
    repository._AddDataSource(measurement);
    return measurement;
}
