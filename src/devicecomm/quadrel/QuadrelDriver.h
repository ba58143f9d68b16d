#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CQueue;
class QuadrelDriver;
class UsbDriver;

// The file information record of a logger's file system: the payload of an open request and the
// reply of an information request. Little-endian on the wire, 540 bytes.
struct _FSFileInfo {
    quint32 mOpenParam1 = 0; // 0 for experiment files; 100 when writing sensor datasheets
    quint32 mOpenParam2 = 0;
    quint32 mReserved = 0;
    quint32 mSize = 0;       // bytes, in a reply
    quint32 mCreate = 0;     // 1 opens for writing, creating the file
    quint8 mUnused[8] = {};
    char16_t mName[256] = {}; // UTF-16, terminated by a zero unit

    QString GetName() const {
        int n = 0;
        while (n < 256 && mName[n])
            ++n;
        return QString::fromUtf16(mName, n);
    }
};
static_assert(sizeof(_FSFileInfo) == 540, "the record's layout is the device's");

// The stream thread of a driver: it only runs the driver's loop.
class QuadrelThread : public QThread {
public:
    explicit QuadrelThread(QuadrelDriver *driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    QuadrelDriver *mDriver; // owns this thread
};

// The command layer of a Quadrel interface or logger on one UsbDriver: every operation is a vendor
// request, sent as a control transfer until the command endpoints are known and framed on two bulk
// endpoints after. The driver also owns the sampling stream: its thread reads the stream endpoint
// and sorts the bytes into one queue per channel, which the interface drains while it polls.
// Owned by its interface. Requests come from the polling thread, the firmware code and, after a
// failed stream read, the stream thread: each request holds the driver's request mutex for its
// whole exchange, so frames of two threads never interleave. Speaks bytes only.
class QuadrelDriver {
public:
    // Codes of the last stream failure.
    enum SampleError { NoError = 0, StreamReadError = 1, HardwareOverflow = 2, HostOverflow = 3, BadStream = 4 };

    explicit QuadrelDriver(bool startThread);
    ~QuadrelDriver();
    QuadrelDriver(const QuadrelDriver &) = delete;
    QuadrelDriver &operator=(const QuadrelDriver &) = delete;

    void SetUsbDriver(UsbDriver *usb) { mUsb.store(usb); }
    UsbDriver *GetUsbDriver() const { return mUsb.load(); }
    void StartSampleThread();

    // Transport.
    bool GetCmdEndpoints();
    bool VendorRequestIn(int request, int value, int index, void *buffer, int length, int *actual);
    bool VendorRequestOut(int request, int value, int index, const void *data, int length);
    bool CreateSampleQueues(long count);

    // Sensor commands (request 0xC6) and numbered sensor buffers (0xC3).
    bool SendCommand(quint16 port, quint16 command);
    bool SendWrCommand(quint16 port, const void *data, quint16 length);
    bool SendWrCommand(quint16 port, quint8 command, const void *data, quint16 length);
    bool SendWrCommand(quint16 port, quint8 command, quint8 argument, const void *data, quint16 length);
    bool SendWrCommand(quint16 port, quint8 command, quint8 argument1, quint8 argument2, const void *data,
                       quint16 length);
    bool SendRdCommand(quint16 port, void *buffer, quint16 length, int *actual = nullptr);
    bool SendRdCommand(quint16 port, quint8 command, void *buffer, quint16 length, int *actual = nullptr);
    bool GetValidMeasurements(quint16 port, unsigned long length, quint64 *mask);
    bool WriteBuffer(quint16 port, quint16 buffer, const void *data, long length);
    bool ReadBuffer(quint16 port, quint16 buffer, void *data, long length, int *actual);

    // Sensors and sampling.
    // The sensor's ID once read four times alike; 0 for none or no answer.
    int GetSensorID(quint16 port);
    // Reads the datasheet from sensor memory and hands the bytes to the importer (the catalogue's),
    // five tries each for the header and for the whole sheet.
    bool GetSensorDataSheet(quint16 port, const std::function<bool(const QByteArray &)> &import);
    bool GetOneSample(quint16 port, void *buffer, long length, int *actual);
    bool SetSampleConfig(quint16 port, long period, long size, bool flag1, bool flag2, bool periodInMilliseconds,
                         long flag3);
    // One word per sample queue; 0xFFFF leaves a channel out.
    bool StartSampling(const quint16 *words);
    bool StopSampling(quint16 port, unsigned long value);
    bool GetLogFileCounts(quint16 *counts, int n);
    bool GetLogFileSize(int file, int *size);
    bool SetLogFilePosition(int file, int position, int index);
    bool ReadLogFile(int file, char *buffer, int length, int *actual);
    bool SetHostControlsSampling(bool on);
    bool GetConnectedSensors(int &bits);
    bool SensorDetected(quint16 port, bool *detected);
    bool GetFirmwareVersion(long &major, long &minor, char *text, long textSize);
    bool ReadBatteryLevel(int &level, bool &flag1, bool &flag2);
    bool GetSampleData(long channel, void *buffer, long max, int unit, long *taken);
    long GetLastSampleError() const { return mLastSampleError.load(); }
    bool IsSamplingActive() const { return mSamplingActive.load(); }
    bool DoTBSPrep();

    // The logger's file system (request 0x90).
    int FSOpen(const QString &path, int p1, int p2, int create);
    bool FSClose(int handle);
    bool FSRead(int handle, void *buffer, int length, int *actual);
    bool FSWrite(int handle, const void *data, int length);
    bool FSGetFileInfo(int handle, _FSFileInfo *info, bool first = false, bool second = false);
    int FSGetNextFileInDir(int handle);
    bool FSDelete(const QString &path);

    // The EZ-USB bridge.
    bool LoadFirmware(long length, long address, quint8 *data);
    bool ReadFirmware(long length, long address, quint8 *data);
    bool AnchorReset(bool hold);
    bool IsFirmwareValid();

    // The JTAG port.
    bool SendJTAGBit(bool tms, bool tdi, bool *tdo);
    bool SendJTAGBits(long count, const quint8 *first, const quint8 *second, quint8 *out);

    // Maintenance (request 0xFB, the sub-command in the index's high byte).
    bool WriteLCD(long line, const char *text, long length);
    bool ReadRam(void *buffer, long address, long length, int *actual);
    bool WriteRam(const void *data, long address, long length);
    bool ReadFlash(void *buffer, long address, long length, int *actual);
    bool WriteFlash(const void *data, long address, long length);
    bool EraseFlashSector(long address);
    bool SendPowerCmd(quint8 command);
    bool EraseFlash();
    bool ReadXData(void *buffer, long address, long length, int *actual);
    bool CopyRamToFlash(quint32 destination, quint32 source, quint32 length);
    bool ResetHardware();
    bool WriteSerialFifo(const void *data, long length);
    bool ReadSerialFifo(void *buffer, long length, int *actual);
    bool CopyRamToFPGA(quint32 a, quint32 b, quint32 c);
    bool ExecuteCode(quint32 address);
    bool GetCopyStatus(int *status);
    bool WriteVyxMSP430Cmd(long value, bool flag, const void *data, long length);
    bool CopyRamToVYXMSP430(quint32 a, quint32 b, quint32 c);
    bool ReadVyxMSP430Response(long *length, void *buffer, long size, int *actual);
    bool GetAllVYXFirmwareVersions(quint32 &version1, quint32 &version2, quint32 &version3);
    bool GoBootLoader(int mode);
    bool GetCpldFpgaVersion(int which, int *version);
    bool WritePSOCFlash(int block, int value, int length, const void *data);
    bool WritePSOCFlashFast(int block, int value, int length, const void *data);

    // The stream thread's loop; returns when the exit request is set.
    void SampleThread();
    // The stream thread's last act: a release of the wake mutex, which the destructor takes after
    // the thread has ended. QThread's own ending is invisible to the thread sanitizer.
    void SampleThreadEnded();

    static constexpr int StreamEndpoint = 0x82;
    static constexpr long QueueCapacity = 0x40000;
    static constexpr int StreamReadSize = 4096;
    static constexpr int MaxFSPathUnits = 255;

private:
    bool FramedRequestIn(UsbDriver *usb, int request, int value, int index, void *buffer, int length, int *actual);
    bool FramedRequestOut(UsbDriver *usb, int request, int value, int index, const void *data, int length);
    bool ReadStatus(UsbDriver *usb, quint16 &replyLength);
    // A 0xFB request whose index carries the sub-command and the address's third byte.
    bool MaintenanceIn(int command, long address, void *buffer, long length, int *actual);
    bool MaintenanceOut(int command, long address, const void *data, long length);
    bool SendThreeWords(int command, quint32 a, quint32 b, quint32 c);
    // Sorts stream bytes into the channel queues; run by the stream thread under the queue mutex.
    void QueueMultichannelData(const quint8 *bytes, long count);
    void StopOnStreamError(SampleError code, const char *text);
    void Wake();

    std::atomic<UsbDriver *> mUsb{nullptr}; // the interface's, borrowed from its manager
    std::atomic<quint32> mCmdOutEndpoint{0};
    std::atomic<quint32> mCmdInEndpoint{0};
    std::atomic<bool> mSamplingActive{false};
    std::atomic<long> mLastSampleError{NoError};
    std::atomic<bool> mStopCarriesByte{false};
    std::atomic<bool> mDrainAfterStop{false};
    std::unique_ptr<QuadrelThread> mThread;
    // A std lock, so that ThreadSanitizer sees it; held for the whole of every request.
    std::mutex mRequestMutex;
    // Guards the sample queues and the stream parser.
    mutable std::mutex mQueueMutex;
    std::mutex mWakeMutex;
    std::condition_variable mWakeCondition;
    bool mWakePending = false; // under mWakeMutex
    std::atomic<bool> mExitRequest{false};
    std::atomic<bool> mStopRequest{false};
    std::atomic<int> mImmediateReads{0};
    std::vector<std::unique_ptr<CQueue>> mSampleQueues; // under mQueueMutex
    // The stream parser, under mQueueMutex: 4 signature, 3 channel, 2 and 1 length, 0 block data.
    qint64 mStreamState = 4;
    qint64 mBlockRemaining = 0;
    quint8 mStreamChannel = 0;

    // Shared by every driver: each framed request takes the next number of its direction.
    static std::atomic<quint16> sInSequence;
    static std::atomic<quint16> sOutSequence;
    static std::atomic<quint16> sOpenTransaction;
};
