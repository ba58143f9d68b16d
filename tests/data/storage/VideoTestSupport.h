/*
 * Provides a camera and a video measurement for tests that need no hardware. A test sets the
 * public fields to choose the answers, hands the camera to the measurement through mSensor, and
 * afterwards reads mCalls, mRecorded and the written file to see what was asked of the camera.
 */
#pragma once

#include "hardware/sensors/IVideoMeasurement.h"
#include "hardware/sensors/IVideoSensor.h"
#include "support/FakeSensorState.h"

#include <QFile>
#include <QStringList>

// A camera that writes a small file where it is told to record, and logs the calls it gets.
class FakeVideoSensor : public FakeSensorState<Quorv::IVideoSensor> {
public:
    // Fixed values for the inherited fields, so that tests can compare names and IDs literally.
    FakeVideoSensor() {
        mName = QStringLiteral("Cam1");
        mID = 0;
        mEUID = ExperimentUID::FromString(QStringLiteral("{0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f}"));
        mSamplePeriod = 0.0;
    }
    bool IsConnected() const override { return mConnected; }
    void SetPaused(bool paused) override { mCalls << QStringLiteral("paused %1").arg(paused); }
    void SetBuffering(bool buffering) override { mCalls << QStringLiteral("buffering %1").arg(buffering); }
    bool CanRecord() const override { return mCanRecord; }
    QString GetFileSuffix() const override { return mSuffix; }
    // The call and the file name are noted before the file is opened, so they can be checked even
    // when the path cannot be written. An existing file is replaced.
    void RecordToFile(const QString &fileName) override {
        mCalls << QStringLiteral("record");
        mRecorded = fileName;
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly))
            file.write("frames");
    }
    void KeepBufferedVideo() override { mCalls << QStringLiteral("keep"); }
    double GetSyncOffset() const override { return mSyncOffset; }
    // A camera is on while it is connected.
    bool IsSensorOn() const override { return mConnected; }

    QString mSuffix = QStringLiteral(".mp4");
    bool mCanRecord = true;
    double mSyncOffset = 0.25;
    QStringList mCalls;
    QString mRecorded;
};

class FakeVideoMeasurement : public Quorv::IVideoMeasurement {
public:
    QString GetName() const override { return QStringLiteral("Video"); }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override {
        return ZData::GenericMeasurementType::Enum(3);
    }
    ZData::UnitType::Enum GetUnit() const override { return ZData::UnitType::Enum(12); }
    ExperimentUID GetEUID() const override { return mID; }
    Quorv::IVideoSensor *GetVideoSensor() const override { return mSensor; }

    ExperimentUID mID = ExperimentUID::FromString(QStringLiteral("{aa11bb22-cc33-4d44-8e55-ff6677889900}"));
    // Not owned: the test keeps the camera alive as long as the measurement may hand it out. Null
    // means a measurement without a camera.
    Quorv::IVideoSensor *mSensor = nullptr;
};
