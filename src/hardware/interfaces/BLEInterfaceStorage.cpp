// What a wireless device keeps: its log, calibrations, range and constant records, battery and
// clock state, and the weather sensor's declination.
#include "hardware/interfaces/BLEInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/geomag/GeomagnetismLibrary.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/module/ZModuleInstance.h"
#include "firmware/OrvekFirmwareDevice.h"
#include "firmware/OrvekFirmwareMgr.h"

#include <QDate>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int kNimbrel3 = 1024;
constexpr int kPH = 1026;
constexpr int kTrackster = 1029;
constexpr int kCurrent = 1032;
constexpr int kCurrentModule = 1035;
constexpr int kLumenstop = 1048;
// The three sensor numbers from here on are compared with a sensor's GetID, while the ones above
// them are compared with GetInterfaceType.
constexpr int kConstantSensor = 2033;
constexpr int kMagneticSensor = 2045;
constexpr int kLumenstopSensor = 2055;
// Base of a run of records, one per channel: channel 0 uses record 12 and channel 7 uses 19, right
// below the range record at 20. The save and restore loops stop at eight channels for that reason.
constexpr int kUserCalRecord = 12;
constexpr int kRangeRecord = 20;
constexpr int kConstantRecord = 28;
constexpr int kIseRecord = 29;
constexpr int kLogFlagRecord = 31;
// A mask of bits 0, 1, 2, 7 and 8. One of them set in a measurement's supported flags is enough
// for its two calibration points to be saved.
constexpr int kCalibrationFlags = 0x187;

// The geoid grid, read once; null when the file is missing.
std::mutex sGeoidMutex;
QString sGeoidPath = QStringLiteral("/usr/share/proj/egm96_15.gtx");
std::unique_ptr<float[]> sGeoid;
// Tells "not tried yet" from "tried and not found", so a missing file is looked for once and not
// at each declination. Guarded by sGeoidMutex, like the path and the grid.
bool sGeoidTried = false;

// Writes the four bytes low byte first whatever the host's own order, so that stored records can
// be read back on another machine. TakeFloat is its inverse.
void AppendFloat(QByteArray &bytes, float value) {
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

// The address needs no alignment: record values start two bytes into a record, after its type and
// ID.
float TakeFloat(const quint8 *at) {
    return qFromLittleEndian<float>(at);
}

} // namespace

// Forgets both the loaded grid and an earlier failed attempt, so the next
// HandleMagneticDeclination loads from the new path.
void BLEInterface::SetGeoidPath(const QString &path) {
    std::scoped_lock lock(sGeoidMutex);
    sGeoidPath = path;
    sGeoid.reset();
    sGeoidTried = false;
}

// Reads up to size bytes and shortens the array to what the device delivered. A read of nothing
// counts as a failure, which is why callers may take at(0) after true without checking the length.
// The contents mean nothing after false.
bool BLEInterface::ReadRecord(int record, QByteArray &bytes, int size) {
    if (!mDriver)
        return false;
    bytes = QByteArray(size, '\0');
    int actual = 0;
    if (!mDriver->ReadNVR(record, bytes.data(), size, actual) || actual <= 0)
        return false;
    bytes.truncate(std::min(actual, size));
    return true;
}

// Logging.

bool BLEInterface::StartDataLogging(const QVector<double> &periods, bool flag) {
    if (!mDriver)
        return false;
    const OrvekInterfaceChannels channels = GetChannelList();
    bool configured = true;
    if (!periods.isEmpty()) {
        // Ends at the shorter of the two lists, or at the first configuration the device refuses.
        for (int i = 0; i < channels.size() && i < periods.size() && configured; ++i) {
            OrvekInterfaceChannel *channel = channels.at(i);
            // The period is looked up by the channel's own number and falls back to its position
            // when that number lies outside the list. With two periods, a channel numbered 1 at
            // position 0 takes the second one; a channel numbered 5 there takes the first.
            const int number = channel ? channel->GetChannelID() : i;
            const double period = number >= 0 && number < periods.size() ? periods.at(number) : periods.at(i);
            OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
            // A channel without an active sensor is still configured, with period 0, so that a
            // setting from an earlier run does not stay in force.
            const bool sampling = sensor && sensor->IsSensorActive();
            configured = mDriver->SetSampleConfig(i, sampling ? quint32(period) : 0, 2, false);
        }
    } else if (!channels.isEmpty()) {
        // Without a list, channel 0 alone is configured. An empty channel gets 10000; a sensor's
        // period is turned from seconds into microseconds, 0.5 s becoming 500000, and rounded so
        // that a product just below a whole number does not lose one. An inactive sensor gets 0.
        OrvekSensor *sensor = SensorAt(0);
        quint32 period = 10000;
        if (sensor)
            period = sensor->IsSensorActive() ? quint32(std::lround(sensor->GetSamplePeriod(true) * 1e6)) : 0;
        configured = mDriver->SetSampleConfig(0, period, 2, false);
    }
    if (!configured) {
        qDebug() << "StartDataLogging:Failed to set sample rate";
        return false;
    }
    // The calibrations are stored ahead of the log because ExportLoggedData restores them from the
    // device before it converts the logged samples.
    if (!SaveUserCalsToDevice()) {
        qDebug() << "StartDataLogging: Failed to save calibration info";
        return false;
    }
    const quint8 one = 1;
    // Marks the device as holding new logged data; DeleteLoggedData removes this record again. It
    // has to be accepted before logging is started.
    if (!mDriver->WriteNVR(kLogFlagRecord, &one, 1)) {
        qDebug() << "StartDataLogging: Failed to indicate new logged data";
        return false;
    }
    if (!mDriver->StartLogging(NowMs(), flag)) {
        qDebug() << "StartDataLogging: Failed to start logging";
        return false;
    }
    return true;
}

// Adds up the bytes per second of the sensors that are turned on and divides the capacity by the
// sum. Each sample costs its raw size plus 2 bytes: two sensors with 2-byte samples every 0.1 s
// use 40 bytes per second each, so 80000 bytes last 1000 s. The capacity is the one last stored,
// and with no rate the answer is 0.
double BLEInterface::GetLoggingDuration(const QVector<double> &periods) const {
    double rate = 0.0;
    const OrvekInterfaceChannels channels = GetChannelList();
    for (int i = 0; i < channels.size(); ++i) {
        OrvekSensor *sensor = channels.at(i) ? channels.at(i)->GetOrvekSensor() : nullptr;
        if (!sensor || !sensor->IsSensorTurnedOn())
            continue;
        // A list shorter than the channels yields 0 from value() for the rest, and the test below
        // then leaves those sensors out, which also avoids a division by zero.
        const double period = periods.isEmpty() ? sensor->GetSamplePeriod(true) : periods.value(i);
        if (period > 0)
            rate += (sensor->GetRawSampleSize() + 2) / period;
    }
    return rate > 0 ? mLogCapacity / rate : 0.0;
}

// Listeners can cancel through the event's arguments, and a cancel is turned into pending error 2.
// ExportLoggedData ignores the return value and watches mErrorPending in its loops instead.
bool BLEInterface::RaiseHarvestProgress(int progress, bool done, bool failed) {
    Quorv::HarvestDataProgressEventArgs args(this, progress, done, failed);
    RaiseHardwareEvent(&Quorv::IQuorv::HarvestDataProgress, args);
    if (args.IsCancelled())
        SetPendingError(2);
    return !args.IsCancelled();
}

bool BLEInterface::ExportLoggedData(bool previewOnly) {
    if (!mDriver)
        return false;
    // A full export ends the logging and puts the stored calibrations back before any sample is
    // converted. A preview does neither, so the device goes on logging.
    if (!previewOnly) {
        mDriver->StopLogging();
        if (!RestoreUserCalsFromDevice()) {
            qDebug() << "ExportLoggedData: Failed to restore calibration info";
            return false;
        }
    }
    bool logging = false, flagged = false;
    int loggedBytes = 0, capacity = 0;
    mDriver->GetLogStatus(logging, flagged, loggedBytes, capacity);
    // Kept for GetLoggingDuration, and refreshed by a preview as well.
    mLogCapacity = capacity;
    if (!previewOnly)
        RaiseHarvestProgress(-1, false, false);
    const OrvekInterfaceChannels channels = GetChannelList();
    // Two bytes are no more than one block header, so such a log has nothing to decode. A size
    // above the capacity is refused before a buffer of that size is allocated.
    if (loggedBytes > 2 && capacity >= loggedBytes) {
        QByteArray log(loggedBytes, '\0');
        // Bytes waiting per channel: a sample may begin in one block and end in a later one of the
        // same channel.
        std::vector<QByteArray> streams(size_t(channels.size()));
        std::vector<int> sampleSizes(size_t(channels.size()), 2);
        for (int i = 0; i < channels.size(); ++i) {
            // At least 1, because the walk below divides by this size.
            if (OrvekSensor *sensor = SensorAt(i))
                sampleSizes[size_t(i)] = std::max(sensor->GetRawSampleSize(), 1);
        }
        QElapsedTimer timer;
        timer.start();
        // At least 1, since a burst of 0 would leave the offset where it is and the loop would not
        // end.
        const int burst = std::max(mDriver->GetRecommendedBurstSize(true), 1);
        for (int offset = 0; offset < loggedBytes && !mErrorPending.load();) {
            // The last burst is cut to what is left. 1000 bytes in bursts of 400 arrive as 400,
            // 400 and 200, and progress is reported as 20, 40 and 50.
            const int chunk = std::min(burst, loggedBytes - offset);
            bool failed = false;
            // Two steps per burst: the device copies a piece of the log into its burst RAM, then
            // DoBurstReadTransfer fetches that RAM. The 4 selects the log as the source, where the
            // calibration code passes 3 for numbered records.
            if (!mDriver->XferBurstRam(true, 4, quint32(offset), chunk, nullptr)) {
                qDebug().noquote() << QString::asprintf("Failed to copy burst of %d bytes of data to flash addr 0x%06d",
                                                        chunk, offset);
                failed = true;
            } else if (!mDriver->DoBurstReadTransfer(log.data() + offset, chunk)) {
                qDebug().noquote() << QString::asprintf("Failed to send burst of %d bytes of data to RAM", chunk);
                failed = true;
            }
            if (failed) {
                SetPendingError(2);
                if (!previewOnly)
                    RaiseHarvestProgress(0, true, true);
                break;
            }
            offset += chunk;
            // A preview fetches the first burst and no more; the rest of the buffer stays zero.
            if (previewOnly)
                break;
            // The download fills the first half of the progress bar. The 64-bit product matters
            // for logs above some 42 million bytes, where 50 times the offset no longer fits an
            // int.
            RaiseHarvestProgress(int(qint64(offset) * 50 / loggedBytes), false, false);
        }
        qDebug().noquote() << QString::asprintf("***** Download time: %d ms", int(timer.elapsed()));

        // Sensors are started before the walk hands them logged samples. A preview skips this
        // step.
        if (!previewOnly) {
            for (int i = 0; i < channels.size(); ++i) {
                if (OrvekSensor *sensor = SensorAt(i))
                    sensor->StartSampling();
            }
        }
        const auto *bytes = reinterpret_cast<const quint8 *>(log.constData());
        int offset = 0;
        // The log is a chain of blocks, each made of a tag byte, a length byte and the data. For
        // example 04 05 00 40 42 0F 00 is tag 4 with five data bytes: channel 0 and a period of
        // 1000000 microseconds, or 1 s. The next block starts 7 bytes further on.
        while (offset + 2 <= loggedBytes && !mErrorPending.load()) {
            const int tag = bytes[offset];
            // A length byte cannot hold 256, so 0 stands for it. The length is therefore at least
            // 1 and the walk always moves forward.
            const int length = bytes[offset + 1] == 0 ? 256 : bytes[offset + 1];
            const int data = offset + 2;
            // A block running past what was logged is cut short: the walk ends.
            if (data + length > loggedBytes)
                break;
            const quint8 *block = bytes + data;
            // The minimum lengths in these branches keep the fixed-size reads inside the block.
            // This block holds the start time and clears the offset; a later block with tag 5 sets
            // the offset again, and GetLoggingTimeStamp returns the sum of both.
            if (tag == 2 && length >= 8) {
                mLogStartTime = qFromLittleEndian<qint64>(block);
                mLogTimeOffset = 0;
            } else if (tag == 4 && length >= 5) {
                OrvekSensor *sensor = SensorAt(block[0]);
                if (sensor) {
                    // The channel number takes the first byte, the period in microseconds the next
                    // four. A period of 0 means the sensor was not logged, so it is turned off.
                    const quint32 periodUs = qFromLittleEndian<quint32>(block + 1);
                    sensor->SetCurrentSamplePeriod(periodUs / 1e6);
                    sensor->SetDecimationFactor(1);
                    sensor->SetSensorTurnedOn(periodUs != 0);
                }
            } else if (tag == 5 && length >= 4) {
                mLogTimeOffset = qFromLittleEndian<qint32>(block);
            } else if (tag >= 64 && tag <= 68) {
                // Tags 64 to 68 carry samples of channels 0 to 4. The two vectors below are
                // indexed without a check of their own, so SensorAt has to give null for a channel
                // outside the list.
                const int channel = tag - 64;
                OrvekSensor *sensor = SensorAt(channel);
                if (sensor) {
                    // Decoding fills the second half of the progress bar: a block at offset 500 of
                    // 1000 reports 75.
                    if (!previewOnly)
                        RaiseHarvestProgress(int(qint64(offset) * 50 / loggedBytes) + 50, false, false);
                    QByteArray &stream = streams[size_t(channel)];
                    stream.append(reinterpret_cast<const char *>(block), length);
                    const int size = sampleSizes[size_t(channel)];
                    // Hands over whole samples only. With 4-byte samples and 10 bytes waiting, 8
                    // are processed and 2 stay in the stream until the channel's next block
                    // completes them.
                    const int whole = stream.size() / size * size;
                    if (whole > 0) {
                        sensor->ProcessData(reinterpret_cast<const quint8 *>(stream.constData()), whole, false);
                        stream.remove(0, whole);
                    }
                    if (previewOnly)
                        break;
                }
            } else if (tag != 1 && tag != 3 && tag != 2 && tag != 4 && tag != 5) {
                // Tags 1 and 3, and known tags with too little data, are passed over without a
                // message; other tags are reported here.
                qDebug().noquote() << QString::asprintf("Unknown block at addr %06x: tag=0x%02x, len=%d", offset, tag,
                                                        length);
            }
            // Every block is stepped over by its length, understood or not, so an unknown tag does
            // not upset the ones after it.
            offset = data + length;
        }
    }
    if (!previewOnly)
        RaiseHarvestProgress(100, true, false);
    return !mErrorPending.load();
}

// The result is that of removing the flag record StartDataLogging wrote; the outcome of the two
// calls before it is not looked at.
bool BLEInterface::DeleteLoggedData() {
    if (!mDriver)
        return false;
    mDriver->ClearLoggedDataMark();
    mDriver->StopLogging();
    return mDriver->DeleteNVR(kLogFlagRecord);
}

// One sensor that may not be removed, or one output a listener wants to keep, is enough to hold on
// to the interface. Otherwise the stored flag decides.
bool BLEInterface::KeepDisconnectedInterface() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (!channel)
            continue;
        if (OrvekSensor *sensor = channel->GetOrvekSensor()) {
            if (!sensor->CanRemoveSensor())
                return true;
        }
        if (Quorv::IOutput *output = channel->GetOutput()) {
            // Outputs are asked about only when somebody listens; with no subscriber an output is
            // no reason to keep the interface.
            if (hardware && hardware->CanRemoveOutput.GetDelegateCount() > 0) {
                Quorv::OutputQueryEventArgs args(output);
                hardware->CanRemoveOutput.Raise(*hardware, args);
                if (!args.GetAnswer())
                    return true;
            }
        }
    }
    return mKeepWhenDisconnected;
}

// Stored calibrations.

bool BLEInterface::SaveUserCalForChannel(int channel) {
    OrvekSensor *sensor = SensorAt(channel);
    if (!mDriver || !sensor)
        return false;
    // Records are packed back to back in two forms: type 1 is type, ID and four floats, 18 bytes;
    // type 2 is type, ID and one float, 6 bytes. Six records of type 1 fill the 108 bytes exactly.
    // One that does not fit is left out whole, though a shorter one may still follow: at 96 bytes
    // there is no room for 18 but there is for 6.
    QByteArray records;
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements()) {
        if (!measurement)
            continue;
        // Whole records only, and no more than the restore takes back.
        double in1 = 0, out1 = 0, in2 = 0, out2 = 0;
        if ((measurement->GetSupportedCalibrationFlags() & kCalibrationFlags) &&
            measurement->GetCalibrationPoint1(in1, out1) && measurement->GetCalibrationPoint2(in2, out2) &&
            records.size() + 18 <= MaxUserCalBytes) {
            records.append(char(1));
            records.append(char(measurement->GetID()));
            AppendFloat(records, float(in1));
            AppendFloat(records, float(out1));
            AppendFloat(records, float(in2));
            AppendFloat(records, float(out2));
        }
        // Independent of the points above, so one measurement can leave both a type 1 and a type 2
        // record.
        if (measurement->IsOffsetZero() && records.size() + 6 <= MaxUserCalBytes) {
            records.append(char(2));
            records.append(char(measurement->GetID()));
            AppendFloat(records, float(measurement->GetOffsetZeroValue()));
        }
    }
    // Having nothing to store counts as success, and the device is not written to.
    if (records.isEmpty())
        return true;
    // The order is fixed: the bytes go into the device's burst RAM first, then the device copies
    // them into the channel's record, 14 for channel 2.
    if (!mDriver->DoBurstWriteTransfer(records.constData(), int(records.size()))) {
        qDebug() << "Failed to write user cal data to the burst RAM";
        return false;
    }
    if (!mDriver->XferBurstRam(false, 3, quint32(kUserCalRecord + channel), int(records.size()), nullptr)) {
        qDebug() << "Failed to transfer user calibration data to the non-volatile storage";
        return false;
    }
    return true;
}

bool BLEInterface::RestoreUserCalForChannel(int channel) {
    OrvekSensor *sensor = SensorAt(channel);
    if (!mDriver || !sensor)
        return false;
    int available = 0;
    // Asks for up to 128 bytes and learns the real length in available. The range check must stay
    // ahead of the second transfer, which writes that many bytes into a fixed array of 108.
    if (!mDriver->XferBurstRam(true, 3, quint32(kUserCalRecord + channel), 128, &available) || available < 1 ||
        available > MaxUserCalBytes) {
        qDebug() << "Failed to Read burst RAM";
        return false;
    }
    quint8 bytes[MaxUserCalBytes] = {};
    if (!mDriver->DoBurstReadTransfer(bytes, available)) {
        qDebug() << "Failed to read user cal data from the burst RAM";
        return false;
    }
    // Each record is applied as soon as it is read, so a false return further on can leave earlier
    // records of the channel in force.
    for (int at = 0; at < available;) {
        const int type = bytes[at];
        // Size 0 marks an unknown type. Without its size the start of the next record cannot be
        // found, so the restore ends there.
        const int size = type == 1 ? 18 : type == 2 ? 6 : 0;
        if (size == 0) {
            qDebug().noquote() << QString::asprintf("Warning: Unexpected user cal data restore: chan=%d, type=0x%02x",
                                                    channel, type);
            return false;
        }
        if (at + size > available)
            return false; // a record cut short
        const int id = bytes[at + 1];
        // The ID must belong to the sensor now on this channel; records saved for a sensor with
        // other measurements end the restore.
        OrvekMeasurement *measurement = sensor->FindMeasurement(id);
        if (!measurement) {
            qDebug().noquote() << QString::asprintf("Warning: Unexpected user cal measurement restore ID: chan=%d, id=%d",
                                                    channel, id);
            return false;
        }
        const quint8 *values = bytes + at + 2;
        if (type == 1) {
            const float in1 = TakeFloat(values), out1 = TakeFloat(values + 4);
            const float in2 = TakeFloat(values + 8), out2 = TakeFloat(values + 12);
            // All four numbers are checked before either point is set, so a damaged record cannot
            // replace one point and leave the other.
            if (!std::isfinite(in1) || !std::isfinite(out1) || !std::isfinite(in2) || !std::isfinite(out2))
                return false;
            measurement->SetCalibrationPoint1(in1, out1);
            measurement->SetCalibrationPoint2(in2, out2);
        } else {
            const float offset = TakeFloat(values);
            if (!std::isfinite(offset))
                return false;
            measurement->SetOffsetZeroValue(offset);
        }
        at += size;
    }
    return true;
}

bool BLEInterface::SaveUserCalsToDevice() {
    if (!mDriver)
        return false;
    // Channel results are not collected: a false return from here on means the range or the ISE
    // record could not be written.
    const int channels = std::min<int>(8, int(GetChannelList().size()));
    for (int channel = 0; channel < channels; ++channel)
        SaveUserCalForChannel(channel);
    // A result of -1 means there is no range or its value matches none of the choices, and the
    // stored record is then left alone.
    const int range = GetCurrentRangeIndex(0);
    if (range >= 0) {
        const quint8 byte = quint8(range);
        if (!mDriver->WriteNVR(kRangeRecord, &byte, 1)) {
            qDebug() << "Failed to write the current range to the non-volatile storage";
            return false;
        }
    }
    if (GetInterfaceType() == kPH) {
        if (OrvekSensor *sensor = SensorAt(0)) {
            // The ID of the first visible measurement is stored and the loop ends, since the
            // record has room for one. RestoreUserCalsFromDevice switches that one on again.
            for (Quorv::IMeasurement *measurement : sensor->ISEMeasurements()) {
                auto *orvek = static_cast<OrvekMeasurement *>(measurement);
                if (!orvek->IsVisible())
                    continue;
                const quint8 id = quint8(orvek->GetID());
                if (!mDriver->WriteNVR(kIseRecord, &id, 1)) {
                    qDebug() << "Failed to write the ISE meas ID to the non-volatile storage";
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

// Stores the first measurement that is both enabled and visible, where SaveUserCalsToDevice asks
// for visible alone. If none qualifies, the record keeps its old ID and the call still succeeds.
bool BLEInterface::UpdateStoredSensorProperties() {
    if (!mDriver || GetInterfaceType() != kPH)
        return false;
    OrvekSensor *sensor = SensorAt(0);
    if (!sensor)
        return false;
    for (Quorv::IMeasurement *measurement : sensor->ISEMeasurements()) {
        auto *orvek = static_cast<OrvekMeasurement *>(measurement);
        if (!orvek->IsEnabled() || !orvek->IsVisible())
            continue;
        const quint8 id = quint8(orvek->GetID());
        if (!mDriver->WriteNVR(kIseRecord, &id, 1)) {
            qDebug() << "Failed to write the ISE meas ID to the non-volatile storage";
            return false;
        }
        return true;
    }
    return true;
}

bool BLEInterface::RestoreUserCalsFromDevice() {
    if (!mDriver)
        return false;
    const int channels = std::min<int>(8, int(GetChannelList().size()));
    // A channel without a sensor or a stored record returns false, which is ignored so that the
    // remaining channels are still restored.
    for (int channel = 0; channel < channels; ++channel)
        RestoreUserCalForChannel(channel);
    QByteArray record;
    if (ReadRecord(kRangeRecord, record, 1))
        SetCurrentRange(0, quint8(record.at(0)));
    else
        qDebug() << "Warning: Failed to read the current range from the non-volatile storage";
    // Makes the measurement with the stored ID the one that is enabled and visible and turns the
    // others off. Those already in the right state are skipped, so listeners are asked about real
    // changes only.
    if (GetInterfaceType() == kPH && SensorAt(0) && ReadRecord(kIseRecord, record, 1)) {
        OrvekSensor *sensor = SensorAt(0);
        const int active = quint8(record.at(0));
        for (Quorv::IMeasurement *measurement : sensor->ISEMeasurements()) {
            auto *orvek = static_cast<OrvekMeasurement *>(measurement);
            const bool on = orvek->GetID() == active;
            if (orvek->IsEnabled() == on && orvek->IsVisible() == on)
                continue;
            // Listeners can refuse each change; a refused measurement stays as it is and the loop
            // goes on.
            Quorv::MeasurementQueryEventArgs args(orvek, true);
            RaiseHardwareEvent(&Quorv::IQuorv::CanRemoveMeasurement, args);
            if (args.GetAnswer())
                sensor->ConfigureSensorMeasurmentEnabled(orvek->GetID(), on, on, false, false);
        }
    }
    return true;
}

bool BLEInterface::RemoveUserCalForChannel(int channel) {
    // The bounds matter because the channel is added to a record number: -1 would delete record
    // 11.
    if (!mDriver || channel < 0 || channel >= GetChannelList().size())
        return false;
    return mDriver->DeleteNVR(kUserCalRecord + channel);
}

// Appends to values and leaves what the caller already had there. The count means 16-byte groups
// on one device type and single 4-byte floats on the others, so the limit of 64 allows 1024 or 256
// bytes, and it always fits the command's one count byte.
bool BLEInterface::ReadSensorFactoryCalData(int channel, int count, QVector<double> &values) {
    OrvekSensor *sensor = SensorAt(channel);
    if (!mDriver || count <= 0 || count > 64)
        return false;
    if (GetInterfaceType() == kNimbrel3) {
        const quint8 command[] = {0xCB, 0x01, quint8(count), 0};
        std::vector<quint8> reply(size_t(count) * 16);
        if (!mDriver->XferQuadrelSpiData(channel, command, sizeof command, reply.data(), int(reply.size()))) {
            qDebug() << "Failed to read factory calibration data from the sensor\n";
            return false;
        }
        if (sensor && sensor->GetID() == kLumenstopSensor) {
            // This sensor's reply begins with one double and the rest is not used. The reply has
            // at least 16 bytes because count is at least 1.
            values.append(qFromLittleEndian<double>(reply.data()));
            return true;
        }
        // The values are 32-bit fixed-point numbers with 16 fraction bits: a raw 98304 becomes
        // 1.5. Each group gives four of them.
        for (size_t i = 0; i + 4 <= reply.size(); i += 4)
            values.append(qFromLittleEndian<qint32>(reply.data() + i) / 65536.0);
        return true;
    }
    if (!mDriver->XferBurstRam(true, 3, quint32(2 + channel), count * 4, nullptr)) {
        qDebug() << "Failed to transfer calibration data from non-volatile storage to burst RAM";
        return false;
    }
    std::vector<quint8> bytes(size_t(count) * 4);
    if (!mDriver->DoBurstReadTransfer(bytes.data(), int(bytes.size()))) {
        qDebug() << "Failed to read cal data from the burst RAM";
        return false;
    }
    // Collected apart from values, so a group refused below leaves the caller's list unchanged.
    QVector<double> read;
    for (int i = 0; i < count; ++i)
        read.append(TakeFloat(bytes.data() + 4 * i));
    // Every four floats are two points, x1, y1, x2, y2; one to three left over at the end are
    // passed on unchecked. The finite tests are needed beside the comparisons because NaN compares
    // as different even from itself.
    for (int i = 0; i + 4 <= count; i += 4) {
        const double x1 = read[i], y1 = read[i + 1], x2 = read[i + 2], y2 = read[i + 3];
        // Equal points give no line, and damaged memory gives no numbers.
        if (!(x1 != x2) || !(y1 != y2) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
            !std::isfinite(y2)) {
            qDebug().noquote() << QString::asprintf("Invalid calibration values: %f->%f, %f->%f", x1, y1, x2, y2);
            return false;
        }
    }
    values += read;
    return true;
}

bool BLEInterface::ReadRawUserCalDataFromSensor(int channel, int size, void *buffer) {
    if (!mDriver || GetInterfaceType() != kNimbrel3 || size <= 0)
        return false;
    // The size follows the two command bytes with its low byte first: 300 is sent as 2C 01.
    const quint8 command[] = {0xCB, 0xC5, quint8(size), quint8(size >> 8)};
    if (!mDriver->XferQuadrelSpiData(channel, command, sizeof command, buffer, size)) {
        qDebug() << "Failed to read user calibration data from the sensor\n";
        return false;
    }
    return true;
}

bool BLEInterface::WriteRawUserCalDataToSensor(int channel, int size, const void *data) {
    if (!mDriver)
        return false;
    // Other device types take no raw bytes here: the record is built from the sensor's own
    // measurements, and size and data are not used.
    if (GetInterfaceType() != kNimbrel3) {
        SaveUserCalForChannel(channel);
        return true;
    }
    QByteArray command = QByteArray::fromHex("c3c5");
    command.append(char(size & 0xFF)).append(char((size >> 8) & 0xFF));
    command.append(static_cast<const char *>(data), size);
    if (!mDriver->XferQuadrelSpiData(channel, command.constData(), int(command.size()), nullptr, 0)) {
        qDebug() << "Failed to write user calibration data to the sensor\n";
        return false;
    }
    return true;
}

int BLEInterface::GetCurrentRangeIndex(int channel) const {
    OrvekSensor *sensor = SensorAt(channel);
    if (!sensor || !sensor->SupportsRange())
        return -1;
    OrvekMeasurement *range = sensor->FindRangeMeasurement();
    if (!range)
        return -1;
    QStringList names;
    QVector<double> values;
    bool custom = false;
    if (!range->GetConstantValues(names, values, custom))
        return -1;
    // The comparison is exact, so a constant that is not literally among the offered values gives
    // -1, the same answer as having no range.
    return int(values.indexOf(range->GetConstantValue()));
}

bool BLEInterface::SetCurrentRange(int channel, int index) {
    OrvekSensor *sensor = SensorAt(channel);
    if (index < 0 || !mDriver || !sensor || !sensor->SupportsRange())
        return false;
    sensor->SetSelectMacroInput(index);
    const int type = GetInterfaceType();
    // The device numbers ranges differently from the index. Index 0 becomes 1 and index 1 becomes
    // 2, except on the two current types, where 0 becomes 3 and any other index 4.
    const int range = type == kCurrent || type == kCurrentModule ? (index != 0 ? 4 : 3) : index + 1;
    return mDriver->SetRange(channel, range);
}

bool BLEInterface::SetGain(OrvekSensor *sensor, int gain, int input) {
    const int channel = ChannelOf(sensor);
    // Nothing below tests sensor for null, so a null one has to be caught here by its channel
    // number.
    if (channel < 0 || !mDriver)
        return false;
    if (sensor->IsAnalogAdapter()) {
        const quint8 bytes[] = {9, quint8(gain)};
        return mDriver->XferQuadrelSpiData(channel, bytes, sizeof bytes, nullptr, 0);
    }
    // This sensor's command has a third byte for the input. Sensors that match neither case need
    // no command, and the call succeeds for them.
    if (sensor->GetID() == 243) {
        const quint8 bytes[] = {9, quint8(gain), quint8(input)};
        return mDriver->XferQuadrelSpiData(channel, bytes, sizeof bytes, nullptr, 0);
    }
    return true;
}

// Like the three methods after it, a thin wrapper: XferQuadrelSpiData takes the bytes to send,
// then the place for the reply, and null with size 0 leaves that half out.
bool BLEInterface::TareSensor(int channel) {
    const quint8 tare = 14;
    return mDriver && mDriver->XferQuadrelSpiData(channel, &tare, 1, nullptr, 0);
}

bool BLEInterface::ReadOneSpiSampleFromSensor(int channel, int size, void *buffer) {
    const quint8 read = 33;
    return mDriver && mDriver->XferQuadrelSpiData(channel, &read, 1, buffer, size);
}

bool BLEInterface::ReadSpiDataFromSensor(int channel, int size, void *buffer) {
    return mDriver && mDriver->XferQuadrelSpiData(channel, nullptr, 0, buffer, size);
}

bool BLEInterface::WriteSpiDataToSensor(int channel, int size, const void *data) {
    return mDriver && mDriver->XferQuadrelSpiData(channel, data, size, nullptr, 0);
}

bool BLEInterface::SetDigitalAdapterMode(OrvekSensor *sensor, int mode, int size) {
    if (!mDriver)
        return false;
    if (GetInterfaceType() == kLumenstop)
        return mDriver->SetLumenstopMode(mode);
    if (GetInterfaceType() == kNimbrel3) {
        const quint8 bytes[] = {9, quint8(mode), quint8(mode >> 8)};
        // The size counts the mode's bytes, and the command byte is added to it: 1 sends the low
        // byte, 2 sends both. The clamp keeps the length within the three-byte array.
        return mDriver->XferQuadrelSpiData(ChannelOf(sensor), bytes, std::clamp(size + 1, 0, 3), nullptr, 0);
    }
    return false;
}

// Asks the device in one of several ways depending on the sensor's ID. A result of -1 means there
// is no answer: no sensor, channel or driver, a failed transfer or an unsupported size.
int BLEInterface::GetValidityBits(OrvekSensor *sensor) {
    const int channel = ChannelOf(sensor);
    if (!sensor || !mDriver || channel < 0)
        return -1;
    if (sensor->GetID() == kLumenstopSensor) {
        const int status = mDriver->GetLumenstopStatus();
        if (status == -1)
            return -1;
        // The two results differ only in the bit of value 4, which follows status bit 0x10.
        return (status & 0x10) ? 15 : 11;
    }
    if (sensor->GetID() == 1128) {
        quint8 sample[7] = {};
        if (!mDriver->ReadOneSample(channel, sample, 7))
            return -1;
        // Bits 4 and 5 of the fifth byte: 0x30 gives 3.
        return (sample[4] >> 4) & 3;
    }
    const int size = sensor->GetValidityBitsSize();
    if (size <= 0 || size > 8)
        return -1;
    quint8 bytes[8] = {};
    const quint8 command = 64;
    if (!mDriver->XferQuadrelSpiData(channel, &command, 1, bytes, size))
        return -1;
    if (sensor->GetID() == 1129)
        return (bytes[0] >> 4) & 3;
    // Puts the bytes together with the first one lowest, so 34 12 becomes 0x1234. The result keeps
    // the low 32 bits, whatever the size.
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return int(quint32(value));
}

// Constants.

bool BLEInterface::ReadConstantValueFromSensor(double &value) {
    if (!mDriver || !mDriver->XferBurstRam(true, 3, kConstantRecord, 8, nullptr))
        return false;
    quint8 bytes[8] = {};
    if (!mDriver->DoBurstReadTransfer(bytes, 8))
        return false;
    // Set only after both transfers succeeded, so the caller's value survives a failure.
    value = qFromLittleEndian<double>(bytes);
    return true;
}

bool BLEInterface::WriteConstantValueToSensor(double value) {
    if (!mDriver)
        return false;
    char bytes[8];
    qToLittleEndian(value, bytes);
    // The burst RAM must be filled before the device copies it into the record; if the first step
    // fails, the copy is not asked for and the record keeps its old value.
    return mDriver->DoBurstWriteTransfer(bytes, 8) && mDriver->XferBurstRam(false, 3, kConstantRecord, 8, nullptr);
}

bool BLEInterface::RemoveConstantValueFromSensor() {
    return mDriver && mDriver->DeleteNVR(kConstantRecord);
}

bool BLEInterface::RestoreConstantsFromDevice() {
    if (!mDriver)
        return false;
    const int channels = std::min<int>(8, int(GetChannelList().size()));
    for (int channel = 0; channel < channels; ++channel) {
        OrvekSensor *sensor = SensorAt(channel);
        if (!sensor || sensor->GetID() != kConstantSensor)
            continue;
        // The device has a single record for a constant, so the first matching sensor with such a
        // measurement takes it and the loop ends.
        OrvekMeasurement *constant = sensor->FindMeasurementByConstType(5);
        if (!constant)
            continue;
        double value = 0;
        // Erased memory reads as NaN: the constant keeps its value.
        if (ReadConstantValueFromSensor(value) && std::isfinite(value))
            constant->SetConstantValue(value);
        break;
    }
    return true;
}

// Battery, time and declination.

int BLEInterface::GetBatteryPercent(bool *charging, bool *full) {
    if (charging)
        qDebug() << "Charging has not been defined in the firmware yet.";
    if (full)
        qDebug() << "Full has not been defined in the firmware yet.";
    // The last value stored, atomic because the driver's callbacks run on their own thread; the
    // device is not asked.
    return mBatteryPercent.load();
}

bool BLEInterface::DetermineTimeOffset(unsigned *) {
    if (!mDriver)
        return false;
    // Set before the driver is called, because the completion can arrive on the notification
    // thread before that call returns.
    mSyncPending.store(true);
    mSyncStartTime = QDateTime::fromMSecsSinceEpoch(NowMs());
    return mDriver->SyncStartSyncEvents(200, 31000, 0);
}

void BLEInterface::HandleMagneticDeclination(double longitude, double latitude, double altitudeKm) {
    // Cleared first, so each early return below leaves it off as well.
    mDeclinationPending = false;
    // Only a place on Earth has a declination.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(altitudeKm) || latitude < -90 ||
        latitude > 90 || longitude < -180 || longitude > 360)
        return;
    const QString path = ZModuleInstance::GetCommonResourcePath() + QStringLiteral("/WorldMagneticModel/WMM.COF");
    MAG_MagneticModel *models[1] = {nullptr};
    if (!MAG_robustReadMagModels(QFile::encodeName(path).constData(), models, 1)) {
        qDebug() << "WMM.COF not found.  Magnetic Declenation can not be found.";
        return;
    }
    const int nMax = std::max(models[0]->nMax, 0);
    // The size is the number of coefficient pairs up to the model's degree: degree 12 needs 13 *
    // 14 / 2 = 91. This second model receives the coefficients moved to today's date, while the
    // first keeps those of the file.
    MAG_MagneticModel *timed = MAG_AllocateModelMemory((nMax + 1) * (nMax + 2) / 2);
    if (!timed) {
        qDebug() << "Magnetic model not loaded or timed magnetic model can't allocate memory.";
        MAG_FreeMagneticModelMemory(models[0]);
        return;
    }
    MAG_Ellipsoid ellipsoid;
    MAG_Geoid geoid;
    MAG_SetDefaults(&ellipsoid, &geoid);
    {
        std::scoped_lock lock(sGeoidMutex);
        if (!sGeoidTried) {
            // Set before the attempt, so a file that cannot be loaded is not tried again until
            // SetGeoidPath is called.
            sGeoidTried = true;
            if (!sGeoidPath.isEmpty())
                sGeoid.reset(MAG_LoadGeoidGtx(QFile::encodeName(sGeoidPath).constData()));
        }
        // Lent to the library's structure; sGeoid goes on owning the grid, so it must not be freed
        // through geoid.
        geoid.GeoidHeightBuffer = sGeoid.get();
        geoid.Geoid_Initialized = sGeoid ? 1 : 0;
    }
    MAG_CoordGeodetic geodetic;
    geodetic.lambda = longitude;
    geodetic.phi = latitude;
    geodetic.HeightAboveGeoid = altitudeKm;
    geodetic.UseGeoid = 1;
    MAG_ConvertGeoidToEllipsoidHeight(&geodetic, &geoid);
    const QDate today = QDateTime::fromMSecsSinceEpoch(NowMs()).date();
    MAG_Date date{today.year(), today.month(), today.day(), 0.0};
    char error[255] = {};
    // Fills in the decimal year, roughly year.5 in early July, which MAG_TimelyModifyMagneticModel
    // needs; it therefore has to come before that call.
    MAG_DateToYear(&date, error);
    MAG_CoordSpherical spherical;
    MAG_GeodeticToSpherical(ellipsoid, geodetic, &spherical);
    MAG_TimelyModifyMagneticModel(date, models[0], timed);
    MAG_GeoMagneticElements elements, errors;
    const bool computed = MAG_Geomag(ellipsoid, spherical, geodetic, timed, &elements) == 1;
    if (computed) {
        MAG_CalculateGridVariation(geodetic, &elements);
        MAG_WMMErrorCalc(elements.H, &errors);
    }
    // Both models are released before the result is judged, so the return below leaks nothing.
    MAG_FreeMagneticModelMemory(timed);
    MAG_FreeMagneticModelMemory(models[0]);
    if (!computed || !std::isfinite(elements.Decl))
        return;
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (!sensor || sensor->GetID() != kMagneticSensor)
            continue;
        if (OrvekMeasurement *constant = sensor->FindMeasurementByConstType(2))
            constant->SetConstantValue(elements.Decl);
        // The search ends at the first magnetic sensor, even when it has no constant of this kind.
        break;
    }
}

// Device extras.

void BLEInterface::GetTracksterColor() {
    if (GetInterfaceType() != kTrackster || !mDriver)
        return;
    QByteArray record;
    // A missing record or a stored 0 leaves the subtype as it is. Otherwise 1 stays 1 and any
    // other value becomes 2.
    if (!ReadRecord(10, record, 1) || record.at(0) == 0)
        return;
    const auto previous = GetInterfaceSubType();
    const auto subtype = static_cast<ZData::InterfaceSubType::Enum>(quint8(record.at(0)) == 1 ? 1 : 2);
    if (subtype == previous)
        return;
    // The event comes last, when the subtype is already changed and the hardware layer has been
    // told to generate the ID strings anew.
    SetInterfaceSubType(subtype);
    SetUniqueIDString(QStringLiteral("?"));
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->GenerateUniqueInterfaceIDStrings();
    if (HasHardwareEventSubscribers(&Quorv::IQuorv::InterfaceSubtypeChanged)) {
        Quorv::InterfaceSubtypeChangedEventArgs args(this, previous, subtype);
        RaiseHardwareEvent(&Quorv::IQuorv::InterfaceSubtypeChanged, args);
    }
}

bool BLEInterface::SetOutputVoltage(OrvekOutput *output) {
    if (!output || !mDriver)
        return false;
    // The limits keep the value within a signed byte, and the fraction is dropped: 49.9 is sent as
    // 49, and -100 as 0x9C.
    const double percent = std::clamp(output->GetOutputVoltage(), -100.0, 100.0);
    quint8 command[2] = {0xA6, quint8(qint8(percent))};
    return mDriver->XferAccessoryCmd(command, 2);
}

bool BLEInterface::SetOutputEnabled(OrvekOutput *output) {
    return mDriver && SetOutputVoltage(output);
}

bool BLEInterface::CO2ProbeCalZero() {
    return mDriver && mDriver->CO2ProbeCalZero();
}

void BLEInterface::Sleep() {
    if (!mUsbDriver)
        ConnectToHardware(QString());
}

QString BLEInterface::GetConnectionDebugInfo() const {
    BleConnectionInfo info;
    if (!mDriver || !mDriver->GetBleConnectionInfo(info))
        return QString();
    return QString::asprintf("tx/rx=%d/%d interval=%dms heap=%d", info.mMaxRecvPacket, info.mMaxSendPacket,
                             info.mConnIntervalMs, info.mHeap);
}

QString BLEInterface::GetFirmwareVersion() const {
    if (!mDriver)
        return QString();
    OrvekFirmwareDevice device(nullptr);
    // Both links are set before the information is loaded through them. The USB one is null over
    // Bluetooth, and the driver stays owned by this class.
    device.SetUsbDriver(mUsbDriver);
    device.SetBleDriver(mDriver.get());
    device.LoadFirmwareInfo();
    return device.GetFirmwareVersionString();
}

bool BLEInterface::StartFirmwareUpgrade() {
    if (!mDriver)
        return false;
    // Hands the device to the firmware manager by plain pointer. True means it was handed over,
    // not that an upgrade has finished.
    OrvekFirmwareMgr::Instance()->OnDeviceAdded(mUsbDriver, mDriver.get());
    return true;
}
