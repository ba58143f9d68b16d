#include "devicecomm/balance/OhausBalanceDriver.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

const QString OhausBalanceDriver::FtdiCableID = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6001");

namespace {
std::atomic<int> sReplyTimeoutMs{OhausBalanceDriver::ReplyTimeoutMs}; // see SetReplyTimeout
} // namespace

void OhausBalanceDriver::SetReplyTimeout(int ms) {
    sReplyTimeoutMs.store(ms);
}

OhausBalanceDriver::OhausBalanceDriver() = default;

OhausBalanceDriver::~OhausBalanceDriver() {
    // Every wait of the polling thread ends on the stop flag, so the wait below is short.
    Disconnect();
}

quint32 OhausBalanceDriver::NowMs() {
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void OhausBalanceDriver::SetSerialPort(ISerialPort *port) {
    std::scoped_lock locker(mDeviceMutex);
    mSerialPort = port;
    mDeviceName = port != nullptr ? port->GetPortName() : QString();
}

void OhausBalanceDriver::SetEventHandler(IOrvekBLEDriverEvents *receiver) {
    mReceiver.store(receiver);
}

QString OhausBalanceDriver::GetPortName() const {
    std::scoped_lock locker(mDeviceMutex);
    return mDeviceName;
}

ISerialPort *OhausBalanceDriver::GetSerialPort() const {
    std::scoped_lock locker(mDeviceMutex);
    return mSerialPort;
}

bool OhausBalanceDriver::HasDevice() const {
    std::scoped_lock locker(mDeviceMutex);
    return mDevice != nullptr;
}

bool OhausBalanceDriver::Connect(const QString &name) {
    if (mStop.load() || isRunning())
        return false; // a driver connects once; the interface makes a new one
    if (mSerialPort != nullptr) {
        if (!mSerialPort->IsPortOpen() && !mSerialPort->OpenPort()) {
            qWarning() << "Ohaus balance failed to open COM port";
            Disconnect();
            return false;
        }
        const bool carriageReturn = mSerialPort->GetHardwareID() == FtdiCableID;
        mCarriageReturnMode.store(carriageReturn);
        const bool set = carriageReturn ? mSerialPort->SetParams(2400, ISerialPort::NoParity, 7, 2)
                                        : mSerialPort->SetParams(9600, ISerialPort::NoParity, 8, 1);
        if (!set) {
            qWarning() << "Ohaus balance failed to set port params";
            Disconnect();
            return false;
        }
        mSerialPort->StartRecvThread(this);
        start(QThread::InheritPriority);
        return true;
    }

    {
        std::scoped_lock locker(mDeviceMutex);
        mDeviceName = name;
    }
    IBLEDevice *device = nullptr;
    if (IBLEScanner *scanner = IBLEScanner::GetInstance())
        device = scanner->GetBLEDevice(name);
    if (device == nullptr) {
        if (BLEDScanner *dongle = BLEDScanner::GetInstance())
            device = dongle->GetBLEDevice(name);
    }
    if (device == nullptr) {
        qWarning().noquote() << "OhausBalanceDriver failed to find BLE device for " + name;
        return false;
    }
    if (!device->Connect(10000)) {
        device->SetEventHandler(nullptr);
        device->mInUse = false;
        qWarning().noquote() << "OhausBalanceDriver failed to connect to " + name;
        return false;
    }
    mCarriageReturnMode.store(false);
    {
        std::scoped_lock locker(mDeviceMutex);
        mDevice = device;
        device->SetEventHandler(this);
        device->EnableNotifications(DataCharacteristic, true);
        device->mInUse = false;
    }
    start(QThread::InheritPriority);
    return true;
}

bool OhausBalanceDriver::Disconnect() {
    mStop.store(true);
    if (mSerialPort != nullptr)
        mSerialPort->StopRecvThread();
    IBLEDevice *linked = nullptr, *device = nullptr;
    std::optional<IBLEDevice::CallScope> inUse;
    {
        std::scoped_lock locker(mDeviceMutex);
        linked = std::exchange(mDevice, nullptr);
        // A lost link being reported: that delivery is waited for too. Either way the device's
        // scanner keeps it until this is done with it.
        device = linked != nullptr ? linked : mReportingDevice;
        if (device != nullptr)
            inUse.emplace(*device);
    }
    if (device != nullptr) {
        // Detached first, so that the link's own report of this disconnection does not come back
        // here, and waited for: a delivery on the transport's thread may be inside this driver, which
        // may be destroyed next. Outside the device lock, which such a delivery may be waiting for.
        device->DetachEventHandler();
        if (linked != nullptr)
            linked->Disconnect();
    }
    inUse.reset();
    WakeThread();
    {
        std::scoped_lock locker(mReplyMutex);
        mReplyArrived.notify_all();
    }
    if (isRunning())
        wait();
    // Done with the port: the driver never touches it again, even from its destructor. A command
    // of another thread ends first (its reply wait ends on the stop flag), and so does the polling
    // thread's last step.
    std::scoped_lock locker(mCommandMutex, mDeviceMutex);
    mSerialPort = nullptr;
    return true;
}

void OhausBalanceDriver::WakeThread() {
    std::scoped_lock locker(mWakeMutex);
    mWoken = true;
    mWake.notify_all();
}

bool OhausBalanceDriver::StartSampling(int periodSeconds) {
    mPeriod.store(std::max(0, periodSeconds));
    mNextDue.store(NowMs() + static_cast<quint32>(std::max(0, periodSeconds)) * 1000u);
    mSampling.store(true);
    WakeThread();
    return true;
}

bool OhausBalanceDriver::StopSampling() {
    mSampling.store(false);
    WakeThread();
    return true;
}

void OhausBalanceDriver::GetSampleData(QVector<double> &out) {
    std::scoped_lock locker(mReadingsMutex);
    out = mReadings;
    mReadings.resize(0); // keeps the capacity
}

bool OhausBalanceDriver::ReadOneSample(void *out, int) {
    QString reply;
    double grams = 0.0;
    const bool read = TakeOneReading(reply) && ParseValue(reply, grams);
    if (!read)
        grams = 0.0;
    std::memcpy(out, &grams, sizeof grams);
    return read;
}

bool OhausBalanceDriver::TakeOneReading(QString &reply) {
    return SendCommand(QStringLiteral("P"), &reply);
}

bool OhausBalanceDriver::SendCommand(const QString &command, QString *reply) {
    std::scoped_lock commandLock(mCommandMutex);
    if (mCommandSent) {
        const quint32 elapsed = NowMs() - mLastCommandTime;
        if (elapsed < static_cast<quint32>(CommandSpacingMs))
            QThread::msleep(CommandSpacingMs - elapsed);
    }
    // The reply target is set before the command goes out, so a quick reply is not dropped.
    if (reply != nullptr) {
        std::scoped_lock locker(mReplyMutex);
        mReplyTarget = reply;
        mReplyFilled = false;
    }
    bool result = false;
    {
        std::scoped_lock locker(mDeviceMutex);
        if (mSerialPort != nullptr) {
            const QByteArray text =
                (command + (mCarriageReturnMode.load() ? QStringLiteral("\r") : QStringLiteral("\r\n"))).toUtf8();
            result = mSerialPort->WriteData(text.constData(), text.size());
        } else if (mDevice != nullptr) {
            const QByteArray text = (command + QStringLiteral("\r\n")).toUtf8();
            result = mDevice->SendData(DataCharacteristic, text.constData(), text.size(), false);
        }
    }
    mLastCommandTime = NowMs();
    mCommandSent = true;
    if (reply != nullptr) {
        std::unique_lock locker(mReplyMutex);
        if (result) {
            const bool arrived = mReplyArrived.wait_for(locker, std::chrono::milliseconds(sReplyTimeoutMs.load()),
                                                        [this] { return mReplyFilled || mStop.load(); });
            if (!arrived || !mReplyFilled) {
                if (!mStop.load())
                    qWarning() << "Timed out waiting for Ohaus response";
                result = false;
            }
        }
        mReplyTarget = nullptr;
    }
    return result;
}

void OhausBalanceDriver::ProcessRecvString(const QString &line) {
    std::scoped_lock locker(mReplyMutex);
    if (mReplyTarget == nullptr || mReplyFilled)
        return; // nobody asked: dropped
    *mReplyTarget = line;
    mReplyFilled = true;
    mReplyArrived.notify_all();
}

void OhausBalanceDriver::OnRecvData(const void *data, int size) {
    if (data == nullptr || size <= 0)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    QVector<QString> lines;
    {
        std::scoped_lock locker(mLineMutex);
        for (int i = 0; i < size; ++i) {
            const char c = static_cast<char>(bytes[i]);
            if (c != '\r' && c != '\n') {
                if (mLineLength < MaxLineLength)
                    mLine[mLineLength++] = c;
                continue;
            }
            if (mLineLength == 0)
                continue; // CR LF ends one line; floods of them end none
            lines.append(QString::fromLatin1(mLine, mLineLength).toLower());
            mLineLength = 0;
        }
    }
    for (const QString &line : std::as_const(lines))
        ProcessRecvString(line);
}

void OhausBalanceDriver::OnRecvData(int, const void *data, int length) {
    OnRecvData(data, length);
}

void OhausBalanceDriver::OnRecvError(int error) {
    OnError(error);
}

void OhausBalanceDriver::OnError(int characteristicId, int error) {
    if (IOrvekBLEDriverEvents *receiver = mReceiver.load())
        receiver->OnError(characteristicId, error);
}

void OhausBalanceDriver::OnError(int error) {
    if (IOrvekBLEDriverEvents *receiver = mReceiver.load())
        receiver->OnError(error);
}

void OhausBalanceDriver::OnDisconnected(int reason) {
    IBLEDevice *device = nullptr;
    {
        // With a reason the device is destroyed once this returns: nothing may keep it.
        std::scoped_lock locker(mDeviceMutex);
        device = std::exchange(mDevice, nullptr);
        if (device != nullptr) {
            device->SetEventHandler(nullptr);
            mReportingDevice = device;
        }
    }
    if (IOrvekBLEDriverEvents *receiver = mReceiver.load())
        receiver->OnInterfaceDisconnected(reason);
    // The report's last step: a Disconnect that found the device here waits for this delivery.
    std::scoped_lock locker(mDeviceMutex);
    if (device != nullptr)
        mReportingDevice = nullptr;
}

bool OhausBalanceDriver::ParseValue(const QString &line, double &grams) {
    QString s = line.trimmed();
    bool negative = false;
    if (s.startsWith(QLatin1Char('-'))) {
        negative = true;
        s = s.mid(1).trimmed();
    }
    const int blank = s.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return false;
    bool ok = false;
    double number = s.left(blank).toDouble(&ok); // QString::toDouble reads the C locale
    if (!ok || !std::isfinite(number))
        return false; // no number: no reading, never 0 g
    if (negative)
        number = -number;
    const QString unit = s.mid(blank).trimmed();
    // Kilograms and milligrams are converted too: "5.0 kg" is 5000 g.
    double factor = 1.0;
    if (unit.contains(QLatin1String("ozt")))
        factor = 31.1034;
    else if (unit.contains(QLatin1String("oz")))
        factor = 28.3495;
    else if (unit.contains(QLatin1String("lb")))
        factor = 453.5923;
    else if (unit.contains(QLatin1String("dwt")))
        factor = 1.55517384;
    else if (unit.contains(QLatin1String("kg")))
        factor = 1000.0;
    else if (unit.contains(QLatin1String("mg")))
        factor = 0.001;
    grams = number * factor;
    return true;
}

void OhausBalanceDriver::run() {
    SendCommand(mCarriageReturnMode.load() ? QStringLiteral("0A") : QStringLiteral("0P"), nullptr);
    while (!mStop.load()) {
        const int period = mPeriod.load();
        const quint32 due = mNextDue.fetch_add(static_cast<quint32>(period) * 1000u);
        {
            std::unique_lock locker(mWakeMutex);
            const auto woken = [this] { return mWoken || mStop.load(); };
            if (!mSampling.load() || period == 0) {
                mWake.wait(locker, woken);
            } else {
                const auto ahead = static_cast<qint32>(due - NowMs());
                if (ahead > 0)
                    mWake.wait_for(locker, std::chrono::milliseconds(ahead), woken);
            }
            mWoken = false;
        }
        if (mStop.load())
            break;
        if (!mSampling.load() || mPeriod.load() == 0)
            continue;
        // A reading that times out or makes no sense is dropped, never recorded as 0 g.
        QString reply;
        double grams = 0.0;
        if (TakeOneReading(reply) && ParseValue(reply, grams)) {
            std::scoped_lock locker(mReadingsMutex);
            mReadings.append(grams);
        }
    }
    // The last step, under the lock Disconnect takes after its wait: all the thread did is ordered
    // before the driver goes, in a way the thread checker sees (QThread::wait it does not).
    std::scoped_lock ended(mCommandMutex);
}
