#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <QVector>

// The virtual interface (type 1) of the digital adapters that sit on smart-sensor ports: the
// inputs of every adapter appear as its channels, so the sensors on them are modelled like any
// other. Each adapter has a record of its inputs; a record outlives its adapter (a returning
// adapter of the same input count takes the first free one) until the inputs are cleared.
// Created on demand and owned by the hardware layer; used on its polling thread.
class QuadrelDigitalInterface : public OrvekInterface {
public:
    QuadrelDigitalInterface();
    ~QuadrelDigitalInterface() override;

    // The number of inputs of an adapter of that sensor ID; 0 for one that is no adapter.
    static int InputCountOf(int sensorID);

    // Registers an adapter, in a free record of its input count or with new channels; false for
    // null, a sensor that is no adapter, or one already registered.
    bool AddAdapter(OrvekSensor *adapter, int port);
    bool AddAdapterAtPosition(OrvekSensor *adapter, int position);
    // The record keeps its place and channels but loses the adapter.
    void RemoveAdapter(OrvekSensor *adapter);
    // False while an input of the adapter holds a sensor or a probe.
    bool CanRemoveAdapter(OrvekSensor *adapter) const;
    int CountAdapters() const;
    int GetAdapterIndex(OrvekSensor *adapter) const;
    // The adapter serving the channel of that number and the channel's input on it; the adapter
    // may be null (a record without adapter). Null for a number outside the channels.
    OrvekSensor *GetAdapterAtChannel(int channelID, int &inputIndex) const;
    OrvekSensor *GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *channel) const;
    OrvekSensor *GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *channel, int &inputIndex) const;
    // The adapter's input channels in input order; empty when absent or its record does not fit.
    OrvekInterfaceChannels GetChannelsForDigitalAdapter(OrvekSensor *adapter) const;
    // The channel serving input (0-based) of an adapter; null when none.
    OrvekInterfaceChannel *GetInputChannel(OrvekSensor *adapter, int input) const;
    // The first input without a sensor of a present adapter; null when none.
    Quorv::IInterfaceChannel *GetFreeChannel() const;
    // Names each input after its adapter's channel text and the input's number.
    void UpdateUniqueChannelIDStrings();
    // Forgets every record; the sensors on the inputs are announced as removed and deleted, and
    // the channels go.
    void ClearAllInputs();
    // Reads the photogate spacing (metres) from an adapter that has one; false, with a debug
    // line, when the read fails or the value is not plausible.
    bool ReadLumenstopCal(OrvekSensor *adapter, double &spacing);
    // Gives the spacing measurements of the photogates on adapters their calibrated value.
    void UpdateFactoryCalibrations();
    // Decodes an adapter's stream from its Quadrel interface into digital events for the timers and
    // counts for counting sensors; false (nothing taken) for an adapter without a fitting record.
    bool ProcessData(OrvekSensor *adapter, const quint8 *bytes, int n, bool single);
    // Removes (kept) every sensor on the adapter's inputs.
    virtual void RemoveTimersForDigitalAdapter(Quorv::ISensor *adapter);

    // OrvekInterface
    // Follows the adapters' inputs being plugged and unplugged, by their validity bits.
    void PollForConnections() override;
    // Starts the sensors on the inputs, resets each record's timing and counts, and programs each
    // adapter's mode from what is plugged into it. Always true.
    bool PreStartSampling() override;
    // Reads one frame from the adapter serving the measurement's channel and decodes it.
    double ReadOneValue(OrvekMeasurement *measurement) override;
    bool ConnectToHardware(const QString &address) override;
    bool IsConnectedToHardware() const override;
    bool IsConnectedToChannel(Quorv::IInterfaceChannel *channel) const override;
    bool KeepDisconnectedInterface() const override;
    bool IsSensorConnected(Quorv::IInterfaceChannel *channel) const override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    void OnSensorAddedOrRemoved() override;
    int GetPortIndex(OrvekSensor *sensor) override;
    bool Open(QDomElement &element) override;
    bool Save(QDomElement &element) override;
    void ResetInterface() override;

private:
    struct Input {
        bool mCounting = false;
        qint32 mCount = 0;
        qint32 mSamplesPerReport = 0;
        qint32 mSamplesAccumulated = 0;
    };
    struct Record {
        OrvekSensor *mAdapter = nullptr; // not owned; null once the adapter has gone
        double mTimeBase = 0.0;
        double mCountMark = 0.0;
        qint32 mLastState = -1;
        qint32 mPort = 0;
        qint32 mFirstChannel = 0;
        qint32 mEventsPerFrame = 0;
        qint32 mFrameSize = 0;
        QVector<Input> mInputs;
    };

    const Record *FindRecord(const OrvekSensor *adapter) const;
    bool Fits(const Record &record) const;
    // The record whose inputs include the channel, and the input; null when none.
    const Record *RecordOfChannel(const Quorv::IInterfaceChannel *channel, int *input) const;
    // Appends a record of that many inputs after the existing ones, with new channels.
    void AppendRecord(OrvekSensor *adapter, int inputs, int port);
    void AppendChannels(int count);
    Record *FindRecord(const OrvekSensor *adapter) {
        return const_cast<Record *>(static_cast<const QuadrelDigitalInterface *>(this)->FindRecord(adapter));
    }
    void SendEvent(double time, int value, int channel, bool set);
    void ReportCount(Record &record, int input);
    void Process7ByteRecords(Record &record, const quint8 *bytes, int n, bool single);
    void Process266Frames(Record &record, const quint8 *bytes, int n);
    void Process2055Records(Record &record, const quint8 *bytes, int n);
    // The mode word an adapter is programmed with, and how many bytes of it the device takes.
    int AdapterMode(Record &record, int &size) const;

    QVector<Record> mRecords;
};
