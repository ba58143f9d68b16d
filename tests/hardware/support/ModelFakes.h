/*
 * Replaces sensors, measurements, USB drivers and interfaces with versions a test can steer and
 * inspect through public fields. Getters return what the test or an earlier setter stored, while
 * other calls leave a trace in a counter or list. The sensor owns its measurements, but
 * interfaces, channels and drivers are held as raw pointers that nothing here deletes.
 * TestInterface differs from the rest by keeping the real base behaviour outside its few
 * overrides.
 */
#pragma once

#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// A measurement that notes the colour given to it.
class FakeMeasurement : public OrvekMeasurement {
public:
    explicit FakeMeasurement(bool internal) : mInternal(internal) {}
    bool IsInternal() const override { return mInternal; }
    bool IsEnabled() const override { return mEnabled; }
    // The colour is stored even when hasPreference is false, so check mHasColor before relying on
    // mColor.
    void SetPreferredColorPreference(bool hasPreference, ZColor color) override {
        mHasColor = hasPreference;
        mColor = color;
    }

    bool mInternal;
    bool mEnabled = true;
    bool mHasColor = false;
    ZColor mColor{0};
};

// A sensor with plain fields; it counts its deletions in a shared counter and owns its
// measurements.
class FakeSensor : public OrvekSensor {
public:
    FakeSensor(int id, int inputs, int *deletions = nullptr) : mID(id), mInputs(inputs), mDeletions(deletions) {}
    // The counter belongs to the test and must outlive the sensor; with a null pointer, deletions
    // go uncounted.
    ~FakeSensor() override {
        if (mDeletions)
            ++*mDeletions;
    }
    int GetID() const override { return mID; }
    ExperimentUID GetEUID() const override { return mEUID; }
    int GetNumInputs() const override { return mInputs; }
    OrvekInterface *GetOrvekInterface() const override { return mInterface; }
    void SetInterface(OrvekInterface *interface) override { mInterface = interface; }
    // Only records the channel: mInputs and mInputs2 keep their values, so GetNumInputs and
    // GetInputChannels answer as before.
    void RemoveInputChannel(Quorv::IInterfaceChannel *channel) override { mRemovedInputs.append(channel); }
    bool IsSensorTurnedOn() const override { return mOn; }
    void SetSensorTurnedOn(bool on) override { mOn = on; }
    void FinalizeMeasurements() override { ++mFinalized; }
    // Replaces whatever the vector held. The pointers stay owned by the sensor and dangle once
    // RemoveAllMeasurements(false) or the destructor runs.
    void GetMeasurements(OrvekMeasurementVector &measurements) const override {
        measurements.clear();
        for (const auto &measurement : mMeasurements)
            measurements.append(measurement.get());
    }
    // Counts the call even when keep is true and the measurements stay.
    void RemoveAllMeasurements(bool keep) override {
        ++mRemoveAllCalls;
        if (!keep)
            mMeasurements.clear();
    }
    bool IsSensorConnected() const override { return mConnected; }
    // Follows the same flag as IsSensorTurnedOn; mConnected has no influence on it.
    bool IsSensorActive() const override { return mOn; }
    bool IsBurstComplete() const override { return mBurstComplete; }
    qint32 GetClass() const override { return mClass; }
    void SetFirstSampleTimeOffset(double seconds) override { mTimeOffset = seconds; }
    Quorv::InterfaceChannelCollection GetInputChannels() const override { return mInputs2; }
    double GetSamplePeriod(bool) const override { return mPeriod; }
    // Accepts any period without rounding or limits, and GetSamplePeriod then returns it whatever
    // its argument.
    bool SetSamplePeriod(double seconds) override {
        mPeriod = seconds;
        return true;
    }
    void StartSampling() override { ++mStarts; }

    int mID;
    int mInputs;
    int *mDeletions;
    ExperimentUID mEUID;
    OrvekInterface *mInterface = nullptr;
    QVector<Quorv::IInterfaceChannel *> mRemovedInputs;
    bool mOn = true;
    int mFinalized = 0;
    int mRemoveAllCalls = 0;
    bool mConnected = true;
    bool mBurstComplete = false;
    qint32 mClass = 0;
    // Starts negative, so an offset of 0 that was set can be told from no call at all.
    double mTimeOffset = -1.0;
    // Independent of the count in mInputs; a test that needs both to agree sets both.
    Quorv::InterfaceChannelCollection mInputs2;
    double mPeriod = 0.5;
    int mStarts = 0;
    std::vector<std::unique_ptr<FakeMeasurement>> mMeasurements;
};

// A USB device with fixed identifiers.
class FakeUsbDriver : public UsbDriver {
public:
    FakeUsbDriver(int vendor, int product, int connection, const QString &port = QString())
        : mVendor(vendor), mProduct(product), mConnection(connection), mPort(port) {}
    int GetVendorID() override { return mVendor; }
    int GetProductID() override { return mProduct; }
    int GetConnectionType() override { return mConnection; }
    QString GetPortName() override { return mPort; }
    // The version block of the maker's devices, so the firmware manager can register them.
    bool VendorRequestIn(int request, int, int, void *data, int length, int *transferred) override {
        const QByteArray reply = request == 0xF2 ? mVersion : QByteArray();
        // Copies no more than the caller's buffer takes: with the default 7-byte version, a length
        // of 4 yields 4 bytes and a length of 64 yields 7. Any other request transfers 0 bytes and
        // returns false.
        const int n = std::min<int>(length, reply.size());
        memcpy(data, reply.constData(), size_t(n));
        if (transferred)
            *transferred = n;
        return request == 0xF2;
    }

    // Two bytes plus the five characters of the text make 7; the explicit length must change with
    // the literal.
    QByteArray mVersion = QByteArray("\x01\x02V1.02", 7);
    int mVendor;
    int mProduct;
    int mConnection;
    QString mPort;
};

// A real interface built from its datasheet, with a USB driver slot and output setters that note
// what they send.
class TestInterface : public OrvekInterface {
public:
    // The type is set before the build. With build false no datasheet is read and mBuilt stays
    // false; otherwise mBuilt keeps the result, which a constructor cannot return.
    explicit TestInterface(ZData::InterfaceType::Enum type, bool build = true) {
        SetInterfaceType(type);
        if (build)
            mBuilt = BuildFromDatasheet(type);
    }
    UsbDriver *GetUsbDriver() const override { return mUsbDriver; }
    bool SetUsbDriver(UsbDriver *driver) override {
        mUsbDriver = driver;
        return true;
    }
    // The attempt is noted before the answer, so mSent also lists calls refused through mAccept.
    // The output itself is not recorded.
    bool SetOutputEnabled(OrvekOutput *) override {
        mSent << "Enabled";
        return mAccept;
    }
    bool SetOutputVoltage(OrvekOutput *) override {
        mSent << "Voltage";
        return mAccept;
    }
    bool SetOutputFrequency(OrvekOutput *) override {
        mSent << "Frequency";
        return mAccept;
    }

    // Puts a sensor on channels by index, as the sensor bookkeeping does.
    void Place(OrvekSensor *sensor, std::initializer_list<int> channels) {
        // Indices are positions in the channel list, not channel numbers; {0, 1} puts the same
        // sensor on the first two channels.
        for (int index : channels)
            GetChannelList().at(index)->SetSensor(sensor);
    }

    bool mBuilt = false;
    UsbDriver *mUsbDriver = nullptr;
    bool mAccept = true;
    QStringList mSent;
};
