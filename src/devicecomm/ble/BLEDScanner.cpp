/*
 * Runs the serial conversation with the Bluetooth LE dongle and keeps the list of peripherals it
 * reports. A receive thread cuts the byte stream into packets: responses are handled there and
 * release the sender blocked in BgLibOutput, while events are queued for an event thread that
 * finds the device concerned under the list lock and passes the message on. One command is in
 * flight at a time, and since the receive thread delivers its response, a command sent from that
 * thread would wait in vain. A third, short-lived thread switches to active scanning for some
 * seconds. mStop ends the loops, and whoever sets it must also wake the sleepers.
 */
#include "devicecomm/ble/BLEDScanner.h"

#include "devicecomm/ble/BgApi.h"
#include "devicecomm/serial/SerialPort.h"

#include <QDebug>
#include <QTextCodec>

#include <chrono>
#include <cstring>

std::atomic<BLEDScanner *> BLEDScanner::sInstance{nullptr};

namespace {

// One packet: the 4-byte header and up to 255 payload bytes, with room to spare.
constexpr int sBufferSize = 288;
constexpr quint16 sPolarCompany = 0x006B;
constexpr int sScanInterval = 75, sScanWindow = 50;

// Serialises creation and destruction of the single instance.
std::mutex sCreationMutex;
std::atomic<BLEDScanner::Factory> sFactory{nullptr};
std::atomic<int> sResponseTimeoutMs{5000};

// The library's output hook is a plain function pointer without an object, so the scanner is
// looked up on each call; without one the bytes are dropped.
void ForwardOutput(quint8 len1, const quint8 *data1, quint16 len2, const quint8 *data2) {
    if (BLEDScanner *scanner = BLEDScanner::sInstance.load())
        scanner->BgLibOutput(len1, data1, len2, data2);
}

// Least significant byte first: 16 02 gives 0x0216.
quint16 ReadU16(const quint8 *bytes) {
    return quint16(bytes[0] | bytes[1] << 8);
}

BLEDDevice::Address ReadAddress(const quint8 *bytes) {
    BLEDDevice::Address address;
    std::memcpy(address.data(), bytes, address.size());
    return address;
}

// Strict UTF-8: a name that is not valid UTF-8 is no name.
bool DecodeUtf8(const quint8 *bytes, int length, QString &text) {
    // The name ends at its first zero byte: four bytes 'A' 'B' 0 'x' count as two.
    const void *zero = std::memchr(bytes, 0, size_t(length));
    if (zero)
        length = int(static_cast<const quint8 *>(zero) - bytes);
    // Looked up once: the codec registry takes a lock on every lookup.
    static QTextCodec *const utf8 = QTextCodec::codecForMib(106);
    QTextCodec::ConverterState state;
    text = utf8->toUnicode(reinterpret_cast<const char *>(bytes), length, &state);
    // The second test catches a sequence cut off at the end, such as a last byte 0xC3 whose
    // continuation is missing.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

template <typename Body> bool BLEDScanner::Worker::StartIfIdle(Body body) {
    std::unique_lock lock(mMutex);
    if (mRunning)
        return false;
    // The last thread has finished its body but is still joinable, and assigning over a joinable
    // std::thread terminates the program. Joining under the lock cannot hang: after clearing
    // mRunning the thread does not take the mutex again.
    if (mThread.joinable())
        mThread.join();
    // Set before the thread exists, so a second caller or WaitFor sees it as running from the
    // start.
    mRunning = true;
    mThread = std::thread([this, body] {
        body();
        {
            std::scoped_lock done(mMutex);
            mRunning = false;
        }
        mDone.notify_all();
    });
    return true;
}

bool BLEDScanner::Worker::IsRunning() {
    std::scoped_lock lock(mMutex);
    return mRunning;
}

// True at once when nothing runs, false when time runs out. The thread is not joined here.
bool BLEDScanner::Worker::WaitFor(int ms) {
    std::unique_lock lock(mMutex);
    return mDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !mRunning; });
}

void BLEDScanner::Worker::Join() {
    std::thread thread;
    {
        std::scoped_lock lock(mMutex);
        // Moved out so that the join happens without the mutex, which the ending thread needs to
        // clear mRunning; joining with it held would deadlock.
        thread = std::move(mThread);
    }
    if (thread.joinable())
        thread.join();
}

BLEDScanner::BLEDScanner() : mBuffer(new quint8[sBufferSize]) {
    bglib_output.store(&ForwardOutput);
}

BLEDScanner::~BLEDScanner() {
    // Devices go first, while port and threads can still carry the disconnect commands their
    // destructors send.
    DestroyAllDevices();
    // Stopping first: the receive thread then takes the closed port for the end, not a failure.
    mStop = true;
    if (ISerialPort *port = mSerialPort.load(); port && port->IsPortOpen())
        port->ClosePort();
    StopActiveScan();
    mScanning = false;
    WakeEventThread();
    // The timed wait serves only the warning; the join after it waits as long as it takes.
    if (!mEventThread.WaitFor(5000))
        qWarning() << "BLEDScanner: the event thread is slow to end";
    mEventThread.Join();
    ReleaseSender();
    if (!mRecvThread.WaitFor(5000))
        qWarning() << "BLEDScanner: the receive thread is slow to end";
    mRecvThread.Join();
    mActiveScanThread.Join();
    // Deleted after the joins, because all three threads may use the port up to their end.
    delete mSerialPort.exchange(nullptr);
    // Clears the hook only if it still points here, leaving one installed by someone else in
    // place.
    ble_output_hook ours = &ForwardOutput;
    bglib_output.compare_exchange_strong(ours, nullptr);
}

BLEDScanner *BLEDScanner::GetInstance() {
    if (BLEDScanner *scanner = sInstance.load())
        return scanner;
    std::scoped_lock lock(sCreationMutex);
    // Tested again under the lock: two threads may both have found no instance above, and the
    // second must take the one the first created.
    if (!sInstance.load()) {
        const Factory factory = sFactory.load();
        sInstance.store(factory ? factory() : new BLEDScanner);
    }
    return sInstance.load();
}

void BLEDScanner::FreeInstance() {
    std::scoped_lock lock(sCreationMutex);
    // Kept reachable while it shuts down: its threads route the last messages through it.
    delete sInstance.load();
    sInstance.store(nullptr);
}

void BLEDScanner::SetFactory(Factory factory) {
    sFactory.store(factory);
}

void BLEDScanner::SetResponseTimeout(int ms) {
    sResponseTimeoutMs.store(ms);
}

bool BLEDScanner::StartScan() {
    mPortName = SerialPort::GetBluegigaSerialPortName();
    qDebug().noquote() << "Dongle serial port name: " + mPortName;
    if (mPortName.isEmpty())
        return false;
    // Undoes the stop left by a failed start or a failed port; otherwise the new threads would end
    // at once.
    mStop = false;
    if (!mEventThread.IsRunning()) {
        // The receive thread opens the port itself, which is why the loop below has to poll for
        // it.
        mRecvThread.StartIfIdle([this] { RecvThreadProc(); });
        mEventThread.StartIfIdle([this] { EventThreadProc(); });
    }
    if (mScanning)
        return true;
    ZBLEScanner::StartScan();
    // 21 checks with 20 pauses of 100 ms between them give the port about 2 s to open.
    for (int check = 0; check < 21; ++check) {
        ISerialPort *port = mSerialPort.load();
        if (port && port->IsPortOpen()) {
            mPolarSeen = false;
            ble_cmd_gap_set_scan_parameters(sScanInterval, sScanWindow, 0);
            ble_cmd_gap_discover(1);
            return true;
        }
        if (check < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    qWarning() << "BLEDScanner::StartScan: Failed to open BLED device";
    // Ends the threads just started, so that a later StartScan can begin again from idle.
    mStop = true;
    mScanning = false;
    WakeEventThread();
    return false;
}

bool BLEDScanner::StopScan() {
    if (mScanning) {
        ZBLEScanner::StopScan();
        // Comes before the end of the procedure because the active scan thread, while winding
        // down, may start a discovery of its own.
        StopActiveScan();
        ble_cmd_gap_end_procedure();
    }
    return true;
}

void BLEDScanner::StopActiveScan() {
    // The thread looks at the countdown between sleeps of one second. The wait is bounded, so a
    // thread still busy with its last commands is left to finish by itself.
    mActiveScanCountdown = 0;
    mActiveScanThread.WaitFor(1000);
}

bool BLEDScanner::DoSyncAdvert(const QString &name) {
    QByteArray data;
    const QByteArray utf8 = name.toUtf8().left(253);
    // The length counts the type byte and the trailing digit besides the name: "AB" gives 04 09 41
    // 42 30, where 4 = 2 + 2.
    data.append(char(utf8.size() + 2));
    data.append(char(0x09));
    data.append(utf8);
    data.append('0');
    // Fetches the pointer anew for each command, since changing the array may move its storage.
    const auto bytes = [&data] { return reinterpret_cast<const quint8 *>(data.constData()); };
    ble_cmd_gap_set_adv_data(0, data.size(), bytes());
    ble_cmd_gap_set_adv_parameters(50, 50, 7);
    ble_cmd_gap_set_mode(4, 0);
    // Ten rounds of 200 ms, about 2 s in all, with the last character of the name running from 0
    // to 9.
    for (int k = 0; k < 10; ++k) {
        data[data.size() - 1] = char('0' + k);
        ble_cmd_gap_set_adv_data(0, data.size(), bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ble_cmd_gap_set_mode(0, 0);
    return true;
}

void BLEDScanner::GetAvailableDevices(QVector<BLEDeviceInfo> &devices) {
    std::scoped_lock locker(mListMutex);
    // Expired devices go first, under the same lock, so none of them is described below. The
    // results are added to whatever the caller's vector already holds.
    RemoveExpiredDevices();
    for (int i = mDeviceList.size() - 1; i >= 0; --i) {
        auto *device = static_cast<BLEDDevice *>(mDeviceList[i]);
        devices.append(DescribeDevice(device, device->IsConnected(), device->GetServiceIds(),
                                      device->GetCharacteristicIds()));
    }
    SortByName(devices);
}

void BLEDScanner::BgLibOutput(quint8 headerLength, const quint8 *header, quint16 dataLength, const quint8 *data) {
    ISerialPort *port = mSerialPort.load();
    // With no open port the command is dropped silently; a caller that expects an event runs into
    // its own time-out.
    if (!port || !port->IsPortOpen())
        return;
    // Held until the response is in or given up. Responses are not matched to commands, so a
    // second command in flight could be released by the first one's answer.
    std::scoped_lock sending(mSendMutex);
    {
        std::scoped_lock lock(mResponseMutex);
        // Set before writing, because the response can arrive before the wait begins; set
        // afterwards, it would erase that answer and the sender would sit out the time-out.
        mAwaitingResponse = true;
    }
    bool written = true;
    if (headerLength)
        written = port->WriteData(header, headerLength);
    if (written && dataLength)
        written = port->WriteData(data, dataLength);
    std::unique_lock lock(mResponseMutex);
    // After a failed write no answer can be expected, so the wait is skipped.
    if (written)
        mResponseCondition.wait_for(lock, std::chrono::milliseconds(sResponseTimeoutMs.load()),
                                    [this] { return !mAwaitingResponse || mStop; });
    if (mAwaitingResponse && !mStop)
        qWarning() << "BLEDScanner::BgLibOutput: Timed out waiting for response";
    mAwaitingResponse = false;
}

void BLEDScanner::ReleaseSender() {
    {
        std::scoped_lock lock(mResponseMutex);
        mAwaitingResponse = false;
    }
    mResponseCondition.notify_all();
}

// The empty lock is needed because mStop is set without this mutex. An event thread that has just
// tested its condition holds the mutex until it sleeps, so the notification cannot fall in between
// and be lost.
void BLEDScanner::WakeEventThread() {
    { std::scoped_lock lock(mEventMutex); }
    mEventCondition.notify_all();
}

void BLEDScanner::RecvThreadProc() {
    // Created on the first run and kept for later ones; the destructor deletes it.
    if (!mSerialPort.load())
        mSerialPort.store(new SerialPort);
    ISerialPort *port = mSerialPort.load();
    if (!port->IsPortOpen() && !port->OpenPort(mPortName)) {
        qWarning().noquote() << QStringLiteral("BLEDScanner::run: Could not open serial port %1").arg(mPortName);
        return;
    }
    if (!port->SetParams(115200, ISerialPort::NoParity, 8, 1)) {
        qWarning() << "BLEDScanner::run: Could not set baud rate";
        // Closed again so that the next run opens and configures it from the start.
        port->ClosePort();
        return;
    }
    while (!mStop) {
        int size = 0;
        if (!ReadNextPacket(size))
            return;
        if (size > 0)
            Dispatch(mBuffer.get(), size);
    }
}

// Collects partial reads until count bytes are there: for a header of 4, one byte and then three.
// No data is not an error, just a pause of 1 ms. A failed read while mStop is set is the ordinary
// end; otherwise the port has failed and the devices are told.
bool BLEDScanner::ReadBytes(quint8 *into, int count) {
    ISerialPort *port = mSerialPort.load();
    int have = 0;
    while (have < count) {
        int got = 0;
        if (!port->ReadData(into + have, count - have, &got, 1)) {
            if (!mStop)
                OnPortFailed();
            return false;
        }
        if (mStop)
            return false;
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        have += got;
    }
    return true;
}

bool BLEDScanner::ReadNextPacket(int &size) {
    size = 0;
    quint8 *buffer = mBuffer.get();
    if (!ReadBytes(buffer, 4))
        return false;
    // The length has 11 bits, the upper three in the first byte: 0x01 and 0x2C announce 256 + 44 =
    // 300 bytes.
    const int announced = (buffer[0] & 0x07) << 8 | buffer[1];
    if (buffer[0] & 0x07) {
        // Longer than any message we take: drain it so the stream stays framed.
        qWarning() << "BLEDScanner::ReadNextPacket: discarded a packet announcing" << announced << "bytes";
        // The buffer has 284 bytes behind the header, so 300 bytes are drained as 284 and 16. Size
        // stays 0, which tells the caller there is nothing to dispatch.
        for (int left = announced; left > 0;) {
            const int chunk = std::min(left, sBufferSize - 4);
            if (!ReadBytes(buffer + 4, chunk))
                return false;
            left -= chunk;
        }
        return true;
    }
    // At most 255 bytes here, so header and payload take up to 259 of the 288 bytes.
    if (!ReadBytes(buffer + 4, announced))
        return false;
    size = 4 + announced;
    return true;
}

void BLEDScanner::Dispatch(const quint8 *packet, int size) {
    const ble_header header{packet[0], packet[1], packet[2], packet[3]};
    // The top bit of the first byte marks an event; without it the packet is a response to the
    // pending command.
    if (header.type_hilen & 0x80) {
        {
            std::scoped_lock lock(mEventMutex);
            // A deep copy, because the next packet overwrites the shared buffer.
            const QByteArray copy(reinterpret_cast<const char *>(packet), size);
            // A completed procedure releases a waiting user ahead of queued scan reports, but
            // never ahead of the events it completes: the user would read a half table.
            int at = mEventQueue.size();
            // Steps back over trailing events of class 6 only: with classes 4, 6, 6 queued, the
            // completion goes in at index 1, behind the class 4 event.
            if (header.cls == 4 && header.command == 1)
                while (at > 0 && quint8(mEventQueue[at - 1][2]) == 6)
                    --at;
            mEventQueue.insert(at, copy);
        }
        mEventCondition.notify_all();
        return;
    }
    const ble_msg *msg = ble_get_msg_hdr(header);
    if (!msg)
        qWarning().noquote() << QStringLiteral("Warning: Message not found:%1:%2").arg(header.cls).arg(header.command);
    else if (!ble_check_payload(msg, packet + 4, size - 4))
        qWarning() << "BLEDScanner: dropped a short response" << header.cls << header.command;
    else
        msg->handler(packet + 4, size - 4);
    // Done after the handler, so an error it reports is delivered before the sender goes on.
    // Unknown and short responses release the sender too, sparing it the time-out.
    ReleaseSender();
}

void BLEDScanner::EventThreadProc() {
    while (!mStop) {
        QByteArray packet;
        {
            std::unique_lock lock(mEventMutex);
            // The mutex is released before the handler runs, so the receive thread can go on
            // queueing while a handler waits for the list lock.
            mEventCondition.wait(lock, [this] { return !mEventQueue.isEmpty() || mStop; });
            // Awake with an empty queue means mStop is set.
            if (mEventQueue.isEmpty())
                break;
            packet = mEventQueue.takeFirst();
        }
        if (mStop || packet.size() <= 3)
            continue;
        const auto *bytes = reinterpret_cast<const quint8 *>(packet.constData());
        const ble_header header{bytes[0], bytes[1], bytes[2], bytes[3]};
        const ble_msg *msg = ble_get_msg_hdr(header);
        if (!msg)
            qWarning().noquote() << QStringLiteral("Warning: Event not found:%1:%2").arg(header.cls).arg(header.command);
        else if (!ble_check_payload(msg, bytes + 4, packet.size() - 4))
            qWarning() << "BLEDScanner: dropped a short event" << header.cls << header.command;
        else
            msg->handler(bytes + 4, packet.size() - 4);
    }
    std::scoped_lock lock(mEventMutex);
    // Events left over from this run must not reach the handlers of the next one.
    mEventQueue.clear();
}

void BLEDScanner::OnPortFailed() {
    qWarning() << "BLEDScanner::ReadNextPacket: read data failed";
    if (ISerialPort *port = mSerialPort.load())
        port->ClosePort();
    mStop = true;
    mScanning = false;
    mActiveScanCountdown = 0;
    // Sleepers are released before the list lock is taken: its holder may be waiting for a
    // response that this very thread would have delivered.
    WakeEventThread();
    ReleaseSender();
    std::scoped_lock locker(mListMutex);
    while (!mDeviceList.isEmpty()) {
        auto *device = static_cast<BLEDDevice *>(mDeviceList.last());
        // Off the list before it is told and disposed of, so the loop shrinks the list and no
        // lookup can find a device being destroyed.
        UnlistDevice(device);
        device->OnSerialPortError(-1);
        DisposeDevice(device);
    }
}

void BLEDScanner::ActiveScanThreadProc() {
    if (!mScanning)
        return;
    qDebug() << "Start active scan";
    ble_cmd_gap_end_procedure();
    ble_cmd_gap_set_scan_parameters(sScanInterval, sScanWindow, 1);
    ble_cmd_gap_discover(1);
    // fetch_sub returns the value before subtracting: a countdown of 5 sleeps at 5, 4, 3, 2 and 1,
    // about 5 s, then ends at 0. That last step leaves -1, hence the reset below.
    while (mActiveScanCountdown.fetch_sub(1) >= 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    mActiveScanCountdown = 0;
    qDebug() << "Stop active scan";
    ble_cmd_gap_end_procedure();
    ble_cmd_gap_set_scan_parameters(sScanInterval, sScanWindow, 0);
    // Goes back to passive discovery unless scanning was stopped in the meantime.
    if (mScanning)
        ble_cmd_gap_discover(1);
}

// Six bytes fill the low 48 bits, so different addresses get different keys: 01 02 03 04 05 06
// gives 0x010203040506.
quint64 BLEDScanner::AddressKey(const BLEDDevice::Address &address) {
    quint64 key = 0;
    for (quint8 byte : address)
        key = key << 8 | byte;
    return key;
}

// The caller holds the list lock, as for the other lookups and list changes here.
BLEDDevice *BLEDScanner::FindBLEDevice(const BLEDDevice::Address &address) {
    const auto found = mDevicesByAddress.find(AddressKey(address));
    return found == mDevicesByAddress.end() ? nullptr : found->second;
}

void BLEDScanner::ListDevice(BLEDDevice *device) {
    mDeviceList.append(device);
    // The first device listed at an address is the one found there, as a walk of the list would.
    mDevicesByAddress.emplace(AddressKey(device->GetAddress()), device);
}

// Takes the device out of the list and the address index without destroying it; DisposeDevice is
// the caller's next step. The device must be listed.
void BLEDScanner::UnlistDevice(BLEDDevice *device) {
    mDeviceList.removeAt(mDeviceList.lastIndexOf(device));
    OnDeviceUnlisted(device);
}

void BLEDScanner::OnDeviceUnlisted(IBLEDevice *unlisted) {
    auto *device = static_cast<BLEDDevice *>(unlisted);
    const auto found = mDevicesByAddress.find(AddressKey(device->GetAddress()));
    // A device that was not the first at its address has no index entry, so the entry of the other
    // one stays.
    if (found == mDevicesByAddress.end() || found->second != device)
        return;
    mDevicesByAddress.erase(found);
    // Another device at the same address, if any, is found there now.
    for (IBLEDevice *listed : std::as_const(mDeviceList)) {
        auto *other = static_cast<BLEDDevice *>(listed);
        if (other != device && other->GetAddress() == device->GetAddress()) {
            mDevicesByAddress.emplace(found->first, other);
            break;
        }
    }
}

// Unlinked devices hold -1 and cannot match, since the dongle's connection numbers come from a
// single unsigned byte.
BLEDDevice *BLEDScanner::FindBLEDevice(int connection) {
    for (int i = mDeviceList.size() - 1; i >= 0; --i)
        if (static_cast<BLEDDevice *>(mDeviceList[i])->GetConnection() == connection)
            return static_cast<BLEDDevice *>(mDeviceList[i]);
    return nullptr;
}

void BLEDScanner::ble_evt_system_boot(const quint8 *, int) {
    // A restarted dongle will not answer the command it was given before, so the sender is let go.
    ReleaseSender();
}

void BLEDScanner::ble_evt_connection_status(const quint8 *payload, int) {
    std::scoped_lock locker(mListMutex);
    // Looked up by address, because the device learns its connection number from this very
    // message.
    if (BLEDDevice *device = FindBLEDevice(ReadAddress(payload + 2)))
        device->OnConnectionStatus(payload[0], payload[1]);
}

void BLEDScanner::ble_evt_connection_disconnected(const quint8 *payload, int) {
    const int reason = ReadU16(payload + 1);
    std::scoped_lock locker(mListMutex);
    BLEDDevice *device = FindBLEDevice(int(payload[0]));
    if (!device)
        return;
    // Called while the device is still alive, so its receiver hears of the loss before the device
    // is disposed of below.
    device->OnConnectionDisconnected(reason);
    // A link the host ended, or one that never came up, keeps the device listed.
    if (reason != 0x0216 && reason != 0x023E) {
        UnlistDevice(device);
        DisposeDevice(device);
    }
}

void BLEDScanner::ble_evt_attclient_procedure_completed(const quint8 *payload, int) {
    std::scoped_lock locker(mListMutex);
    if (BLEDDevice *device = FindBLEDevice(int(payload[0])))
        device->OnProcedureCompleted();
}

void BLEDScanner::ble_evt_attclient_group_found(const quint8 *payload, int) {
    std::scoped_lock locker(mListMutex);
    if (BLEDDevice *device = FindBLEDevice(int(payload[0])))
        device->OnGroupFound(ReadU16(payload + 1), ReadU16(payload + 3), payload + 6, payload[5]);
}

void BLEDScanner::ble_evt_attclient_find_information_found(const quint8 *payload, int) {
    std::scoped_lock locker(mListMutex);
    if (BLEDDevice *device = FindBLEDevice(int(payload[0])))
        device->OnFindInformationFound(ReadU16(payload + 1), payload + 4, payload[3]);
}

void BLEDScanner::ble_evt_attclient_attribute_value(const quint8 *payload, int) {
    std::scoped_lock locker(mListMutex);
    if (BLEDDevice *device = FindBLEDevice(int(payload[0])))
        device->OnAttributeValue(ReadU16(payload + 1), payload + 5, payload[4]);
}

void BLEDScanner::ble_rsp_attclient_read_by_handle(const quint8 *payload, int) {
    const int result = ReadU16(payload + 1);
    // Success needs no action: the value follows as an attribute value event. Other results go to
    // the device as an error.
    if (result == 0)
        return;
    std::scoped_lock locker(mListMutex);
    if (BLEDDevice *device = FindBLEDevice(int(payload[0])))
        device->OnError(result);
}

void BLEDScanner::ble_rsp_attclient_attribute_write(const quint8 *payload, int length) {
    ble_rsp_attclient_read_by_handle(payload, length);
}

void BLEDScanner::ble_evt_gap_scan_response(const quint8 *payload, int) {
    // Signed: the byte 0xC4 means -60.
    const int rssi = qint8(payload[0]);
    const BLEDDevice::Address sender = ReadAddress(payload + 2);
    const bool publicAddress = payload[8] == 0;
    const int dataLength = payload[10];
    const quint8 *data = payload + 11;

    QString name;
    int type = 0, subtype = 0;
    bool hasLoggedData = false, statusBit1 = false, nameAccepted = false, hasTxPower = false;
    int txPower = 0;
    // Walks entries of a length byte, a kind byte and a value, the length covering kind and value:
    // 02 0A 04 is kind 0x0A with value 4, and the next entry starts 3 bytes on. Listed devices are
    // changed only after the loop, so a report dropped halfway leaves them as they were.
    for (int at = 0; at < dataLength;) {
        const int length = data[at];
        if (length == 0)
            break; // padding
        // With 31 bytes of data, an entry at 28 of length 3 would end at 32 and is refused.
        if (at + 1 + length > dataLength) {
            qDebug() << "BLEDScanner: dropped a scan report whose advertising data runs past its end";
            return;
        }
        const int kind = data[at + 1];
        const quint8 *value = data + at + 2;
        const int valueLength = length - 1;
        if (kind == 0xFF) {
            if (valueLength < 2 || ReadU16(value) != sPolarCompany)
                return;
            mPolarSeen = true;
            // Supplies a name for reports that carry none. nameAccepted stays false, so the name
            // of a device already listed is not replaced by it.
            IBLEDevice::ProcessName(QStringLiteral("Polar"), name, type, subtype, hasLoggedData, statusBit1);
        } else if (kind == 0x0A && valueLength >= 1) {
            txPower = qint8(value[0]);
            hasTxPower = true;
        } else if (kind == 0x09) {
            QString advertised;
            if (!DecodeUtf8(value, valueLength, advertised)) {
                qDebug() << "BLEDScanner: dropped a scan report whose name is not UTF-8";
                return;
            }
            if (!IBLEDevice::ProcessName(advertised, name, type, subtype, hasLoggedData, statusBit1))
                return;
            nameAccepted = true;
        }
        at += 1 + length;
    }

    std::unique_lock locker(mListMutex);
    if (mPolarSeen) {
        bool strapListed = false;
        for (IBLEDevice *device : std::as_const(mDeviceList))
            strapListed = strapListed || device->mName == QLatin1String("Polar");
        // Starts a run of about 5 s, and a later report starts another while such a device is
        // listed. It needs its own thread: its commands block for responses, and this one holds
        // the list lock.
        if (strapListed && !mActiveScanThread.IsRunning()) {
            mActiveScanCountdown = 5;
            mActiveScanThread.StartIfIdle([this] { ActiveScanThreadProc(); });
        } else if (!strapListed && mActiveScanThread.IsRunning()) {
            mActiveScanCountdown = 0;
        }
    }
    if (BLEDDevice *device = FindBLEDevice(sender)) {
        // The list lock orders these for every reader; the stores need no fence of their own.
        device->mLastSeenTime.store(IBLEDevice::Now(), std::memory_order_relaxed);
        // Reports without a name entry leave name, subtype and the logged data flag alone.
        if (nameAccepted) {
            device->mInterfaceSubType = subtype;
            device->mHasLoggedData.store(hasLoggedData, std::memory_order_relaxed);
            if (device->mName != name)
                device->mName = name;
        }
        if (hasTxPower)
            device->SetRSSI(rssi, txPower);
        return;
    }
    // An unknown sender is listed only once a report gives it a name.
    if (name.isEmpty())
        return;
    locker.unlock();
    // Built and filled in without the lock; no other thread can see the device until ListDevice
    // publishes it.
    auto *device = new BLEDDevice(sender, publicAddress);
    device->mName = name;
    device->mInterfaceType = type;
    device->mInterfaceSubType = subtype;
    device->mHasLoggedData = hasLoggedData;
    device->mExpiryTime = DeviceExpiryMs;
    device->SetRSSI(rssi, hasTxPower ? txPower : 0);
    locker.lock();
    ListDevice(device);
}
