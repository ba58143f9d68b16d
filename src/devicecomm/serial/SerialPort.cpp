/*
 * Runs a serial line over a non-blocking terminal descriptor and finds such terminals through the
 * device folder and sysfs. Opening records the name and hardware ID, checks that the file is a
 * terminal and swaps it into mDescriptor, where -1 means closed. mLock keeps reads, writes, the
 * swap and closing apart, so no descriptor is closed under a running read or write. The receive
 * thread polls a duplicate of the descriptor together with an eventfd, reads through ReadData and
 * passes the bytes on; on a failure it closes the port before reporting. The Bluetooth variant
 * picks a terminal by device name and puts it in raw mode.
 */
#include "devicecomm/serial/SerialPort.h"

#include "devicecomm/bluetooth/BlueZDevices.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Built on first use and returned by reference, which is how SetDeviceFolder replaces it. No lock
// guards it or SysfsRoot, so both are to be set before other threads use ports.
QString &DeviceFolder() {
    static QString folder = QStringLiteral("/dev");
    return folder;
}

QString &SysfsRoot() {
    static QString root = QStringLiteral("/sys");
    return root;
}

// Filters by prefix alone: ttyUSB0 passes, ttyS0 does not.
bool IsSerialTerminalName(const QString &name) {
    return name.startsWith(QLatin1String("cu.")) || name.startsWith(QLatin1String("ttyUSB")) ||
           name.startsWith(QLatin1String("ttyACM")) || name.startsWith(QLatin1String("rfcomm"));
}

} // namespace

void SerialPort::SetDeviceFolder(const QString &folder) {
    DeviceFolder() = folder;
}

QString SerialPort::GetDeviceFolder() {
    return DeviceFolder();
}

void SerialPort::SetSysfsRoot(const QString &root) {
    SysfsRoot() = root;
}

QString SerialPort::GetSysfsRoot() {
    return SysfsRoot();
}

// Reads at most 64 bytes and drops the line feed that ends a sysfs attribute, so "0403\n" compares
// equal to "0403".
QString SerialPort::ReadSysfsText(const QString &relativePath) {
    QFile file(SysfsRoot() + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(64)).trimmed();
}

SerialPort::SerialPort() {
    // One eventfd serves every start and stop of the receive thread. If it cannot be made it stays
    // -1, which each use checks for and poll ignores.
    mWakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SerialPort::~SerialPort() {
    // The receive thread may be reading through the virtual table: it ends before anything goes.
    StopRecvThread();
    ClosePort();
    // Closed last, because the receive thread polls it until StopRecvThread has returned.
    if (mWakeDescriptor >= 0)
        ::close(mWakeDescriptor);
}

bool SerialPort::OpenPort(const QString &name) {
    // Done before any check, so the name stays recorded when opening fails and OpenPort() can try
    // it again. It takes mLock itself and therefore has to run outside the locked block below.
    Identify(name);
    const QString path = DeviceFolder() + QLatin1Char('/') + name;
    qInfo().noquote() << QStringLiteral("Opening Com Port '%1'").arg(path);
    // The name is a device of the folder, never a path that leads elsewhere.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
        qWarning().noquote() << QStringLiteral("Failed to open Com Port '%1'").arg(path);
        return false;
    }
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier and later reads from waiting for data.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("Failed to open Com Port '%1'").arg(path);
        return false;
    }
    if (!isatty(fd)) {
        qWarning().noquote() << QStringLiteral("Failed to open Com Port '%1'").arg(path) << "(not a terminal)";
        ::close(fd);
        return false;
    }
    {
        // The swap and the close of the old descriptor share one lock, so ReadData and WriteData
        // cannot be left using a number that has just been closed.
        std::unique_lock<std::mutex> locker(mLock);
        const int old = mDescriptor.exchange(fd);
        if (old >= 0)
            ::close(old); // an open port opened again takes the new device
    }
    return IsPortOpen();
}

// Starts from the terminal's current settings, so the line speed is kept and only the processing
// flags, character size and parity change. Takes mLock, so the caller must not hold it.
bool SerialPort::SetRawMode() {
    std::unique_lock<std::mutex> locker(mLock);
    const int fd = mDescriptor.load();
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CREAD | CLOCAL;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        qWarning() << "Serial Port: cannot set raw mode:" << errno;
        return false;
    }
    return true;
}

bool SerialPort::OpenPort() {
    const QString name = GetPortName();
    return name.isEmpty() ? false : OpenPort(name);
}

bool SerialPort::IsPortOpen() const {
    return mDescriptor.load() >= 0;
}

QString SerialPort::GetPortName() {
    std::unique_lock<std::mutex> locker(mLock); // the receive thread empties it when the line fails
    return mPortName;
}

// Fills the settings from zero: 9600 baud, even parity, 7 data bits and 1 stop bit give CREAD,
// CLOCAL, PARENB and CS7 plus the rate. On a refusal the settings have already been overwritten
// and must not be applied.
bool SerialPort::BuildTermios(int baudRate, Parity parity, int dataBits, int stopBits, termios *settings) {
    std::memset(settings, 0, sizeof *settings);
    if (parity < NoParity || parity > OddParity || dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2)) {
        qWarning() << "SerialPort::SetParams: refusing parity" << int(parity) << "data bits" << dataBits
                   << "stop bits" << stopBits;
        return false;
    }
    // Receiver on and modem lines ignored: without them a port reads nothing or hangs up.
    settings->c_cflag = CREAD | CLOCAL;
    if (parity == EvenParity)
        settings->c_cflag |= PARENB;
    else if (parity == OddParity)
        settings->c_cflag |= PARENB | PARODD;
    // Indexed by data bits less 5, so 7 picks sizes[2], CS7. The range check above keeps the index
    // within 0 to 3.
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    settings->c_cflag |= sizes[dataBits - 5];
    if (stopBits == 2)
        settings->c_cflag |= CSTOPB;
    // A rate the terminal does not know would leave B0, which hangs the line up.
    if (baudRate <= 0 || cfsetspeed(settings, static_cast<speed_t>(baudRate)) != 0) {
        qWarning() << "SerialPort::SetParams: refusing the rate" << baudRate;
        return false;
    }
    return true;
}

// Replaces the whole terminal setting instead of merging with the current one. The input, output
// and local flags become zero, which also turns off echo and line editing, and VMIN and VTIME
// become zero, so a read of an idle line may return 0 bytes.
bool SerialPort::SetParams(int baudRate, Parity parity, int dataBits, int stopBits) {
    const int fd = mDescriptor.load();
    if (fd < 0)
        return false;
    termios settings;
    if (!BuildTermios(baudRate, parity, dataBits, stopBits, &settings))
        return false;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// A second call finds -1 and does nothing. The port name is forgotten here, while the hardware ID
// stays until the next Identify.
void SerialPort::ClosePort() {
    std::unique_lock<std::mutex> locker(mLock);
    const int fd = mDescriptor.load();
    if (fd < 0)
        return;
    mPortName.clear();
    // Both purges run with mLock held, and the mutex is not recursive: an override or change that
    // locks it there would deadlock.
    PurgeInput();
    PurgeOutput();
    ::close(fd);
    mDescriptor.store(-1);
}

void SerialPort::PurgeInput() {
    const int fd = mDescriptor.load();
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
}

// The timeout is ignored: the read returns at once, or after a 1 ms pause when it got 0 bytes. The
// count is written only when the result is true, so a caller must not use it after a failure.
bool SerialPort::ReadData(void *buffer, int size, int *count, int) {
    std::unique_lock<std::mutex> locker(mLock);
    const int fd = mDescriptor.load();
    if (fd < 0 || size < 0 || (!buffer && size > 0))
        return false;
    const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
    if (got == 0) {
        // A terminal whose other end went away reads 0 and reports a hang-up.
        pollfd p{fd, POLLIN, 0};
        // A read of 0 bytes is ambiguous, since an idle line can give it too; only the poll flags
        // tell the two apart. A request for 0 bytes returns 0 on a healthy line as well and skips
        // the test.
        if (size > 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            qWarning() << "Serial Port Read Error:" << EPIPE << "(hang-up)";
            // Set after the logging, which might change errno, so that the receive thread can log
            // the cause.
            errno = EPIPE;
            return false;
        }
        // Released before the pause so that a writer or ClosePort need not wait for it. The pause
        // keeps a caller that reads in a loop from spinning.
        locker.unlock();
        QThread::usleep(1000);
        if (count)
            *count = 0;
        return true;
    }
    if (got < 0) {
        // No data yet, or a signal came in: neither is a fault of the line, so the caller gets
        // success with a count of 0.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (count)
                *count = 0;
            return true;
        }
        qWarning() << "Serial Port Read Error:" << errno;
        return false;
    }
    if (count)
        *count = static_cast<int>(got);
    return true;
}

// Makes one write call and does not retry. If the terminal takes 40 of 100 bytes the result is
// false although those 40 are on their way, so sending the whole block again would repeat them.
bool SerialPort::WriteData(const void *data, int size) {
    std::unique_lock<std::mutex> locker(mLock);
    const int fd = mDescriptor.load();
    if (fd < 0 || size < 0 || (!data && size > 0))
        return false;
    const ssize_t put = ::write(fd, data, static_cast<size_t>(size));
    if (put < 0 || put < size) {
        qWarning() << "Serial Port Write Error:" << errno;
        return false;
    }
    return true;
}

// Refuses a null receiver and a second start while the thread runs. The receiver must stay alive
// until StopRecvThread returns.
bool SerialPort::StartRecvThread(ISerialPortEvents *receiver) {
    if (isRunning() || !receiver)
        return false;
    mReceiver = receiver;
    mStop.store(false);
    uint64_t drain = 0;
    // An earlier StopRecvThread leaves the eventfd signalled, which would wake the new thread's
    // poll at once. The first read resets the counter to zero, and the next fails because the
    // eventfd is non-blocking, which ends the loop.
    while (mWakeDescriptor >= 0 && ::read(mWakeDescriptor, &drain, sizeof drain) > 0) {
    }
    // Set before the start, so that a stop coming right after it waits for the thread's last
    // store.
    mReceiving.store(true);
    start(QThread::InheritPriority);
    return true;
}

// Has to be called from another thread than the receive thread: mReceiving is cleared only when
// run() ends, so a call from inside OnRecvData would wait for itself. Without a started thread it
// returns at once.
bool SerialPort::StopRecvThread() {
    // Stored before the eventfd is signalled, so the woken thread finds the flag set.
    mStop.store(true);
    if (mWakeDescriptor >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(mWakeDescriptor, &one, sizeof one);
    }
    if (!wait(2000)) {
        // A receiver still busy: the receiver may not be dropped while the thread can call it.
        qWarning() << "SerialPort::StopRecvThread: waiting for the receive thread of" << GetPortName();
        wait();
    }
    while (mReceiving.load(std::memory_order_acquire))
        QThread::yieldCurrentThread(); // the thread has returned; its last store is on its way
    mReceiver = nullptr;
    return true;
}

void SerialPort::run() {
    qInfo().noquote() << "Start Recv Thread on " + GetPortName();
    // The thread waits on its own copy of the descriptor, so a close elsewhere cannot leave it
    // waiting on a number the system hands to another file.
    const int own = ::fcntl(mDescriptor.load(), F_DUPFD_CLOEXEC, 0);
    // Longer bursts reach the receiver in pieces: 250 waiting bytes can come as 100, 100 and 50,
    // so a receiver has to join packets itself.
    char buffer[100];
    bool failed = own < 0;
    while (!failed && !mStop.load()) {
        pollfd waits[2] = {{own, POLLIN, 0}, {mWakeDescriptor, POLLIN, 0}};
        // The 100 ms limit also bounds the time until mStop is noticed when there is no eventfd.
        const int ready = ::poll(waits, 2, 100);
        if (ready < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        if (mStop.load())
            break;
        if (ready <= 0)
            continue;
        if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Data that arrived before the hang-up is still handed on.
            int count = 0;
            // Ends when ReadData reports the hang-up or finds nothing more; either way the line
            // counts as failed.
            while (ReadData(buffer, sizeof buffer, &count, 100) && count > 0 && mReceiver)
                mReceiver->OnRecvData(buffer, count);
            failed = true;
            break;
        }
        int count = 0;
        if (!ReadData(buffer, sizeof buffer, &count, 100)) {
            failed = true;
            break;
        }
        if (count > 0 && mReceiver)
            mReceiver->OnRecvData(buffer, count);
    }
    if (own >= 0)
        ::close(own);
    if (failed) {
        qWarning() << "Serial thread recv failed: err=" << errno;
        // Closes before reporting, so the receiver already sees IsPortOpen() false inside
        // OnRecvError.
        ClosePort();
        if (mReceiver)
            mReceiver->OnRecvError(1);
    }
    // Pairs with the acquire load in StopRecvThread. No member may be touched after this store.
    mReceiving.store(false, std::memory_order_release);
}

// Appends without clearing the list, and leaves it alone when the folder is missing. QDir::System
// is needed because device nodes are not regular files.
void SerialPort::GetAvailablePortNames(QStringList &names) {
    QDir folder(DeviceFolder());
    if (!folder.exists())
        return;
    const QStringList entries = folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries)
        if (IsSerialTerminalName(entry))
            names.append(entry);
}

QString FindChildDevice(const QString &sysfsDevicePath) {
    QDir device(sysfsDevicePath);
    if (!device.exists())
        return QString();
    // Symbolic links are skipped because sysfs links lead out of the device's own subtree. Sorting
    // by name makes the result repeatable.
    const QStringList children = device.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &child : children) {
        // A modem's terminal sits in a "tty" folder, as in 1-2:1.0/tty/ttyACM0, while a USB
        // adapter's sits directly below the interface, as in 1-2:1.0/ttyUSB0.
        if (child == QLatin1String("tty")) {
            const QStringList ttys = QDir(device.filePath(child)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            if (!ttys.isEmpty())
                return ttys.first();
            continue;
        }
        if (child.startsWith(QLatin1String("ttyACM")) || child.startsWith(QLatin1String("ttyUSB")))
            return child;
        // Interfaces of the device ("1-2:1.0") hold its terminals.
        if (child.contains(QLatin1Char(':'))) {
            const QString found = FindChildDevice(device.filePath(child));
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

// Keyed by terminal name, with at most one terminal for each adapter. Interface entries such as
// "1-2:1.0" have no idVendor, read as empty and drop out at the first comparison.
QMap<QString, QString> SerialPort::GetFtdiTerminals() {
    QMap<QString, QString> terminals;
    QDir devices(SysfsRoot() + QStringLiteral("/bus/usb/devices"));
    const QStringList entries = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString attributes = QStringLiteral("bus/usb/devices/") + entry;
        if (ReadSysfsText(attributes + QStringLiteral("/idVendor")).compare(QLatin1String("0403"), Qt::CaseInsensitive) != 0)
            continue;
        const QString product = ReadSysfsText(attributes + QStringLiteral("/idProduct")).toLower();
        if (product != QLatin1String("6001") && product != QLatin1String("6015"))
            continue;
        const QString path = devices.filePath(entry);
        // The entries are links into the device tree, so they are resolved before the search; an
        // empty result falls back to the link itself.
        const QString canonical = QDir(path).canonicalPath();
        const QString tty = FindChildDevice(canonical.isEmpty() ? path : canonical);
        if (!tty.isEmpty())
            terminals.insert(tty, QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_") + product);
    }
    return terminals;
}

QString SerialPort::GetHardwareID() {
    std::unique_lock<std::mutex> locker(mLock);
    return mHardwareID;
}

void SerialPort::Identify(const QString &name) {
    // The sysfs scan runs before the lock is taken, so reads and writes are not held up by it. A
    // terminal that is no listed FTDI adapter gets an empty ID.
    const QString id = GetFtdiTerminals().value(name);
    std::unique_lock<std::mutex> locker(mLock);
    mPortName = name;
    mHardwareID = id;
}

// Vendor and product must both match. A matching dongle without a terminal is passed over and the
// search goes on.
QString SerialPort::GetBluegigaSerialPortName() {
    QDir devices(SysfsRoot() + QStringLiteral("/bus/usb/devices"));
    const QStringList entries = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString path = devices.filePath(entry);
        const QString attributes = QStringLiteral("bus/usb/devices/") + entry;
        if (ReadSysfsText(attributes + QStringLiteral("/idVendor")).compare(QLatin1String("2458"), Qt::CaseInsensitive) != 0 ||
            ReadSysfsText(attributes + QStringLiteral("/idProduct")).compare(QLatin1String("0001"), Qt::CaseInsensitive) != 0)
            continue;
        const QString tty = FindChildDevice(QDir(path).canonicalPath().isEmpty() ? path : QDir(path).canonicalPath());
        if (!tty.isEmpty())
            return tty;
    }
    return QString();
}

bool MacBTSerialPort::OpenPort(const QString &name) {
    QStringList terminals;
    GetAvailablePortNames(terminals);
    mDeviceName = name;
    qInfo().noquote() << QStringLiteral("Opening Bluetooth Com Port '%1'").arg(name);
    QString found;
    // An empty name is kept out because every string contains it, and the first terminal would
    // match.
    if (!name.isEmpty())
        for (const QString &terminal : std::as_const(terminals))
            if (terminal.contains(name)) {
                found = terminal;
                break;
            }
    if (found.isEmpty())
        found = BlueZDevices::FindBoundTerminal(BlueZDevices::FindAddress(name));
    mTerminalName = found;
    // A link carries binary packets: a terminal left in its line mode would hold them back until a
    // line feed and echo the device's answers back to it.
    if (!SerialPort::OpenPort(found))
        return false;
    if (SetRawMode())
        return true;
    // A terminal that cannot be made raw is closed again, so false always leaves the port closed.
    ClosePort();
    return false;
}

bool MacBTSerialPort::OpenPort() {
    // The base class holds the terminal's name; the overridden GetPortName would give the device
    // name instead.
    const QString terminal = SerialPort::GetPortName();
    if (terminal.isEmpty())
        return false;
    if (!OpenPort(terminal))
        return false;
    mDeviceName = terminal; // from here on the terminal's name is the port name
    return true;
}
