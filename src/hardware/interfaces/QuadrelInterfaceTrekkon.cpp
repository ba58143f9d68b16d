// The Trekkon logger's own recordings: its data-sheet files name the sensors that took part, and
// each log file is replayed as one run through those sensors.
#include "hardware/interfaces/QuadrelInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/numeric/ZPointEx.h"
#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QDebug>
#include <QtEndian>

#include <cfloat>
#include <cstring>

namespace {

// Logs above this size are skipped whole, not cut short, which also bounds the buffer allocated
// from the size the logger reports.
constexpr int MaxLogFileSize = 0x20000;
// Each read must return exactly the piece asked for, the last one being the remainder: a
// 10000-byte log is read as 4096, 4096 and 1808 bytes.
constexpr int LogPieceSize = 4096;

// Little-endian values of a file's bytes; anything past the end reads as 0.
class LogReader {
public:
    explicit LogReader(const QByteArray &bytes) : mBytes(bytes) {}
    // Starts at the highest byte and shifts down to the lowest, so bytes 34 12 give 0x1234
    // whatever the host's byte order. Width may be at most 8.
    quint64 Unsigned(qint64 at, int width) const {
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | Byte(at + i);
        return value;
    }
    // Negative offsets also read as 0; the search for a log's end time relies on this when the
    // file has fewer than 10 bytes.
    quint8 Byte(qint64 at) const { return at >= 0 && at < mBytes.size() ? quint8(mBytes.at(int(at))) : 0; }
    // The bits are assembled first and then copied, which avoids unaligned access into the file.
    double Float32(qint64 at) const {
        const quint32 raw = quint32(Unsigned(at, 4));
        float value = 0;
        memcpy(&value, &raw, sizeof value);
        return value;
    }
    double Float64(qint64 at) const {
        const quint64 raw = Unsigned(at, 8);
        double value = 0;
        memcpy(&value, &raw, sizeof value);
        return value;
    }
    qint64 Size() const { return mBytes.size(); }

private:
    // Only a reference: the byte array must outlive the reader.
    const QByteArray &mBytes;
};

// Counts seconds from local midnight of 1 January 2000. Adding 0.5 before the cut rounds to the
// nearest millisecond, so 1.2346 s becomes 1235 ms.
QDateTime LoggerTime(double seconds) {
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime).addMSecs(qint64(seconds * 1000.0 + 0.5));
}

} // namespace

bool QuadrelInterface::RetrieveLoggedTrekkonData() {
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!mDriver || !hardware)
        return false;
    // The first count is of datasheet files, the second of log files. Both must be nonzero, since
    // a log can only be replayed through sensors named by the datasheets.
    quint16 counts[2] = {};
    if (!mDriver->GetLogFileCounts(counts, 2) || counts[0] == 0 || counts[1] == 0)
        return false;

    OrvekSensorVector sensors;
    for (int n = 0; n < counts[0]; ++n) {
        // File numbers start at 1 and the upper bits give the kind: the first datasheet is 0x1001,
        // the first log 0x2001. The mask keeps the number out of the kind bits.
        const int file = 0x1000 | ((n + 1) & 0xFFF);
        if (!mDriver->SetLogFilePosition(file, 0, 0)) {
            qDebug() << QStringLiteral("RetrieveLoggedTrekkonData: failed to set file position for datasheet file %1").arg(n);
            continue;
        }
        char id[2] = {};
        int actual = 0;
        if (!mDriver->ReadLogFile(file, id, 2, &actual) || actual != 2) {
            qDebug() << QStringLiteral("RetrieveLoggedTrekkonData: Failed to read sensor ID from datasheet file %1").arg(n);
            continue;
        }
        const int sensorID = qFromLittleEndian<quint16>(id);
        if (sensorID == 0)
            continue;
        OrvekSensor *sensor = hardware->FindDisconnectedSensor(sensorID);
        if (!sensor)
            sensor = hardware->CreateSensor(sensorID);
        if (!sensor)
            continue;
        // Found or new, the sensor stays in the layer's list of unconnected sensors, which owns it:
        // finding it took it out of that list.
        hardware->AddUnconnectedSensor(sensor);
        // Several datasheet files may name the same sensor; it is listed once.
        if (!sensors.contains(sensor))
            sensors.append(sensor);
    }
    if (sensors.isEmpty()) {
        qDebug() << "RetrieveLoggedTrekkonData: No valid sensors were found";
        return false;
    }
    // Asked only after usable sensors were found and before any log is read. Answer 0 accepts the
    // download; answer 1 is passed on with the start event of the runs.
    Quorv::DownloadLoggedDataQueryArgs query;
    RaiseHardwareEvent(&Quorv::IQuorv::DownloadLoggedDataQuery, query);
    if (!query.GetAnswer(0))
        return false;
    const bool flag = query.GetAnswer(1);

    for (int n = 0; n < counts[1]; ++n) {
        const int file = 0x2000 | ((n + 1) & 0xFFF);
        int size = 0;
        if (!mDriver->GetLogFileSize(file, &size) || size < 0 || size > MaxLogFileSize) {
            qDebug() << "RetrieveLoggedTrekkonData: Failed to get log file size";
            continue;
        }
        if (!mDriver->SetLogFilePosition(file, 0, 0)) {
            qDebug() << "RetrieveLoggedTrekkonData: Failed to set log file position";
            continue;
        }
        QByteArray bytes(size, '\0');
        bool complete = true;
        for (int at = 0; at < size;) {
            const int piece = std::min(LogPieceSize, size - at);
            int actual = 0;
            // A failed or short read drops the whole log: the unread rest of the buffer is zeros,
            // which the replay would take for blocks.
            if (!mDriver->ReadLogFile(file, bytes.data() + at, piece, &actual) || actual != piece) {
                qDebug() << "RetrieveLoggedTrekkonData: Failed to read log file data";
                complete = false;
                break;
            }
            at += piece;
        }
        if (!complete)
            continue;
        if (!bytes.isEmpty())
            ReplayTrekkonLog(bytes, sensors, flag);
    }
    // Logs skipped above do not change the result; it says that the download was accepted, not
    // that each log was replayed.
    return true;
}

// Walks the file block by block. Time, sensor and period blocks only set state that later data
// blocks use, so the order in the file matters.
void QuadrelInterface::ReplayTrekkonLog(const QByteArray &file, const OrvekSensorVector &sensors, bool flag) {
    const LogReader reader(file);
    OrvekSensor *current = nullptr;
    // Times are in seconds. A zero in first means that no time block has started the run yet.
    double period = 0.0, first = 0.0, now = 0.0, end = 0.0;
    qint64 at = 0;
    while (at < reader.Size()) {
        // A block is a two-byte tag, a length and the payload. The length takes four bytes when
        // the tag's top bit is set, otherwise two, and counts the payload alone.
        const int tag = int(reader.Unsigned(at, 2));
        const bool wide = tag & 0x8000;
        qint64 length = qint64(reader.Unsigned(at + 2, wide ? 4 : 2));
        const qint64 start = at + 2 + (wide ? 4 : 2);
        // A block running past the end is cut to the bytes that remain, so the walk ends after it.
        if (start + length > reader.Size()) {
            qDebug() << "RetrieveLoggedTrekkonData: Block count too large.";
            length = std::max<qint64>(0, reader.Size() - start);
        }
        switch (tag) {
        case 2: {
            const double seconds = double(reader.Unsigned(start, 4));
            // A five-byte payload carries hundredths of a second, otherwise milliseconds follow:
            // 100 s with byte 25, or with the word 250, both give 100.25.
            const double t = length == 5 ? seconds + reader.Byte(start + 4) / 100.0
                                         : seconds + reader.Unsigned(start + 4, 2) / 1000.0;
            if (first == 0.0) {
                if (length == 6) {
                    // Looks ahead for the end time: a closing time block fills the last 10 bytes
                    // (tag, length, six of payload). It counts only if it lies 0 to 1000000 s
                    // after the start; otherwise the end equals the start.
                    const qint64 last = reader.Size() - 10;
                    const double e = double(reader.Unsigned(last + 4, 4)) + reader.Unsigned(last + 8, 2) / 1000.0;
                    const bool valid = last >= 0 && reader.Unsigned(last, 2) == 2 && reader.Unsigned(last + 2, 2) == 6
                                       && e - t >= 0 && e - t <= 1000000;
                    end = valid ? e : t;
                }
                Quorv::StartLoggedDataRunArgs args(LoggerTime(t), LoggerTime(end), flag);
                RaiseHardwareEvent(&Quorv::IQuorv::StartLoggedDataRun, args);
                first = t;
            }
            // Samples are timed from the run's first time block: with a start at 100.25, a block
            // at 101.75 gives 1.5.
            now = t - first;
            break;
        }
        case 3: {
            const int id = int(reader.Unsigned(start, 2));
            // Cleared first, so data of a sensor that is not listed is ignored instead of going to
            // the previous one.
            current = nullptr;
            for (OrvekSensor *sensor : sensors) {
                if (sensor->GetID() == id) {
                    current = sensor;
                    break;
                }
            }
            break;
        }
        // Only remembered here; it reaches the sensor with its next raw data block.
        case 4: period = reader.Float32(start); break;
        case 5: {
            if (!current)
                break;
            // The first byte selects the record: a two-byte measurement ID with a 4-byte float for
            // 1, with an 8-byte double otherwise. The division drops an incomplete last record: 14
            // bytes of payload hold two 6-byte records.
            const bool single = reader.Byte(start) == 1;
            const int recordSize = single ? 6 : 10;
            const qint64 count = (length - 1) / recordSize;
            for (qint64 i = 0; i < count; ++i) {
                const qint64 r = start + 1 + i * recordSize;
                OrvekMeasurement *measurement = current->FindMeasurement(int(reader.Unsigned(r, 2)));
                if (!measurement)
                    continue;
                // Infinities become the largest finite values.
                const double value = std::clamp(single ? reader.Float32(r + 2) : reader.Float64(r + 2), -DBL_MAX, DBL_MAX);
                ZPointEx<double> point(now, value);
                measurement->OnReceiveData(&point, 1);
            }
            break;
        }
        case 6:
        case 7:
        case 8: {
            OrvekMeasurement *measurement = current ? current->FindMeasurement(int(reader.Unsigned(start, 2))) : nullptr;
            OrvekMeasurementMacro *macro = measurement ? measurement->GetMacro() : nullptr;
            // At most 16 coefficients follow the measurement ID, as signed fixed-point numbers
            // with 16 fraction bits: 0x00018000 is 98304 / 65536 = 1.5.
            const qint64 count = std::min<qint64>((length - 2) / 4, 16);
            for (qint64 i = 0; macro && i < count; ++i)
                macro->SetCalibrationCoefficient(int(i), qint32(reader.Unsigned(start + 2 + 4 * i, 4)) / 65536.0);
            break;
        }
        // Raw samples go through the sensor's own decoding, with the period set first. Sensors
        // 1128 and 1129 get the period but not the data.
        case 0x8001:
            if (current) {
                current->SetSamplePeriod(period);
                if (current->GetID() != 1128 && current->GetID() != 1129)
                    current->ProcessData(reinterpret_cast<const unsigned char *>(file.constData() + start), int(length),
                                         false);
            }
            break;
        default: break; // text (1), the ignored word (9) and unknown tags are skipped by their length
        }
        at = start + length;
    }
    Quorv::EndLoggedDataRunArgs args;
    RaiseHardwareEvent(&Quorv::IQuorv::EndLoggedDataRun, args);
}
