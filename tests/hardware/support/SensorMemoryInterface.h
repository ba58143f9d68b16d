#pragma once

#include "hardware/support/ModelFakes.h"

#include "hardware/interfaces/OrvekInterfaceChannel.h"

#include <QByteArray>
#include <QDomDocument>
#include <QMap>
#include <QStringList>

#include <cstring>

// An interface built from its test datasheet whose sensors have memory: a user-calibration block
// per channel number, and a processor that records the bytes written to it and answers reads from
// a prepared byte queue. Logs each transfer as "<operation> <channel> <size>".
class SensorMemoryInterface : public TestInterface {
public:
    explicit SensorMemoryInterface(ZData::InterfaceType::Enum type) : TestInterface(type) {}

    bool ReadRawUserCalDataFromSensor(int channel, int size, void *data) override {
        mLog << QStringLiteral("read cal %1 %2").arg(channel).arg(size);
        const QByteArray memory = mUserCal.value(channel);
        // A short memory fails as the device's short read does.
        if (mFailReads || memory.size() < size)
            return false;
        std::memcpy(data, memory.constData(), size_t(size));
        return true;
    }
    bool WriteRawUserCalDataToSensor(int channel, int size, const void *data) override {
        mLog << QStringLiteral("write cal %1 %2").arg(channel).arg(size);
        if (mFailWrites)
            return false;
        if (size > 0)
            mUserCal[channel] = QByteArray(static_cast<const char *>(data), size);
        return true;
    }
    bool RemoveUserCalForChannel(int channel) override {
        mLog << QStringLiteral("remove cal %1").arg(channel);
        return !mFailWrites;
    }
    bool WriteSpiDataToSensor(int channel, int size, const void *data) override {
        mLog << QStringLiteral("spi write %1 %2").arg(channel).arg(size);
        mSpiWritten.append(QByteArray(static_cast<const char *>(data), size));
        return mSpiWritten.size() != mFailSpiWrite;
    }
    bool ReadSpiDataFromSensor(int channel, int size, void *data) override {
        mLog << QStringLiteral("spi read %1 %2").arg(channel).arg(size);
        if (mSpiAnswers.size() < size)
            return false;
        std::memcpy(data, mSpiAnswers.constData(), size_t(size));
        mSpiAnswers.remove(0, size);
        return true;
    }
    bool ReadSensorDatasheet(int, QDomElement &element) override {
        if (mDatasheet.isEmpty())
            return false;
        QDomDocument document;
        document.setContent(mDatasheet);
        element = document.documentElement();
        return true;
    }
    bool IsConnectedToHardware() const override { return true; }

    // Places a new sensor on the channels at these indices; the interface owns it.
    OrvekSensor *PlaceNew(const QString &datasheet, std::initializer_list<int> indices) {
        QDomDocument document;
        document.setContent(datasheet);
        auto *sensor = new OrvekSensor();
        sensor->BuildFromDatasheet(document.documentElement());
        OrvekInterfaceChannels channels;
        for (int index : indices)
            channels.append(GetChannelList().at(index));
        AddSensorInfo(channels, sensor, channels.size());
        return sensor;
    }

    QMap<int, QByteArray> mUserCal; // by channel number
    bool mFailReads = false;
    bool mFailWrites = false;
    QList<QByteArray> mSpiWritten;
    int mFailSpiWrite = -1; // the 1-based write that fails
    QByteArray mSpiAnswers;
    QString mDatasheet;
    QStringList mLog;
};
