/*
 * Turns the dongle's asynchronous commands and events into blocking calls for one Bluetooth LE
 * peripheral. Connect sends a command, then sleeps on a condition variable until the scanner hands
 * over the event that completes the step or ends the link. The events in between fill two tables,
 * services and characteristics, which translate ids into attribute handles for outgoing requests
 * and handles back into ids for incoming values. The procedure flags and the tables have separate
 * mutexes, so events can fill the tables while a user waits for a step.
 */
#include "devicecomm/ble/BLEDDevice.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/BgApi.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace {

// This limit holds per step, not per Connect: a first connection that finds two services takes
// four steps, so up to 12 s at 3000 ms each.
std::atomic<int> sProcedureTimeoutMs{3000};

constexpr int sOhausDataCharacteristic = 0x6EC399CD;
constexpr int sOhausService = 0x70C399CD;
constexpr int sHeartRateService = 0x0D18;
constexpr int sHeartRateMeasurement = 0x372A;

// The dongle gives UUIDs least significant byte first; ids are made from the written order.
QByteArray Reversed(const quint8 *uuid, int length) {
    // The constructor copies the bytes, so the packet itself keeps its order; 00 28 comes back as
    // 28 00.
    QByteArray bytes(reinterpret_cast<const char *>(uuid), length);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

bool WasScanning() {
    BLEDScanner *scanner = BLEDScanner::sInstance.load();
    return scanner && scanner->IsScanning();
}

} // namespace

BLEDDevice::BLEDDevice(const Address &address, bool publicAddress) : mAddress(address), mPublicAddress(publicAddress) {}

// Sends a disconnect command if the link is still up, so a destroyed device leaves no connection
// behind in the dongle.
BLEDDevice::~BLEDDevice() {
    Disconnect();
}

void BLEDDevice::SetProcedureTimeout(int ms) {
    sProcedureTimeoutMs.store(ms);
}

// An id qualifies by its top byte alone, for instance 0x4A5C0001 >> 24 == 0x4A, or by equality
// with one of the two listed services.
bool BLEDDevice::IsServiceOfInterest(int id) {
    return (quint32(id) >> 24) == 0x4A || id == sOhausService || id == sHeartRateService;
}

// Has to run before the command is sent. Run afterwards, it could wipe out a quick answer; left
// out, the completion of the previous step would pass for this one.
void BLEDDevice::ClearProcedureFlag() {
    std::scoped_lock lock(mProcedureMutex);
    mProcedureCompleted = false;
    mLinkEnded = false;
}

// Sets the flag under the mutex so that a waiter between testing its condition and falling asleep
// cannot miss the notification.
void BLEDDevice::EndProcedureWait() {
    {
        std::scoped_lock lock(mProcedureMutex);
        mLinkEnded = true;
    }
    mProcedureCondition.notify_all();
}

// An answer that came before the wait began is found in the flag, so the call returns at once. A
// link that ended counts as failure even if the step had completed.
bool BLEDDevice::WaitForProcedureCompleted() {
    std::unique_lock lock(mProcedureMutex);
    mProcedureCondition.wait_for(lock, std::chrono::milliseconds(sProcedureTimeoutMs.load()),
                                 [this] { return mProcedureCompleted || mLinkEnded; });
    return mProcedureCompleted && !mLinkEnded;
}

void BLEDDevice::ClearTables() {
    std::scoped_lock lock(mTableMutex);
    mServices.clear();
    mCharacteristics.clear();
}

bool BLEDDevice::Connect(int) {
    // The scanner may drop the device while this waits on the link; it is kept until this returns.
    const CallScope running(*this);
    // A link left up by a failed discovery goes on to discover.
    const bool linked = mConnection >= 0;
    // A link that is up and fully discovered needs no dongle traffic; only the flags and the time
    // are refreshed.
    if (linked && mIsReady) {
        mIsConnected = true;
        mLastSeenTime = Now();
        return true;
    }
    const bool wasScanning = WasScanning();
    const auto fail = [&](const char *why) {
        qWarning() << why;
        // Partial tables would pass for a discovery done; the next Connect discovers again.
        ClearTables();
        mIsReady = false;
        // Ends the procedure under way, such as an unanswered connection attempt, before discovery
        // starts again.
        if (wasScanning) {
            ble_cmd_gap_end_procedure();
            ble_cmd_gap_discover(1);
        }
        return false;
    };
    if (!linked) {
        ClearProcedureFlag();
        ble_cmd_gap_connect_direct(mAddress.data(), mPublicAddress ? 0 : 1, 10, 50, 500, 0);
        if (!WaitForProcedureCompleted())
            return fail("Timed out waiting for connection");
    }
    // Tables from an earlier connection are reused, so a reconnection costs only the linking step.
    // They are read under the lock because the event thread writes them.
    bool discovered;
    {
        std::scoped_lock lock(mTableMutex);
        discovered = !mServices.isEmpty();
    }
    if (!discovered) {
        ClearProcedureFlag();
        // 0x2800, the primary service declaration, least significant byte first; the range 1 to
        // 0xFFFF spans all attribute handles.
        static const quint8 primaryService[2] = {0x00, 0x28};
        ble_cmd_attclient_read_by_group_type(mConnection, 1, 0xFFFF, 2, primaryService);
        if (!WaitForProcedureCompleted())
            return fail("Timed out waiting for service discovery");
        // Works on a copy because OnFindInformationFound takes the table lock on the event thread:
        // holding it across the waits below would block the very events being waited for.
        QVector<ServiceRecord> services;
        {
            std::scoped_lock lock(mTableMutex);
            services = mServices;
        }
        for (const ServiceRecord &service : std::as_const(services)) {
            ClearProcedureFlag();
            ble_cmd_attclient_find_information(mConnection, service.start, service.end);
            if (!WaitForProcedureCompleted())
                return fail("Timed out waiting for characteristic discovery");
        }
        // Set once each service has answered, so a discovery broken off halfway is not taken as
        // ready by the shortcut at the top.
        mIsReady = true;
    }
    if (wasScanning)
        ble_cmd_gap_discover(1);
    mIsConnected = true;
    mLastSeenTime = Now();
    return true;
}

// Does not wait for the link to go. IsConnected turns false at once, while mConnection keeps its
// number until the scanner reports the disconnection.
bool BLEDDevice::Disconnect() {
    if (mConnection >= 0)
        ble_cmd_connection_disconnect(mConnection);
    mIsConnected = false;
    mLastSeenTime = Now();
    return true;
}

// Both conditions count: during discovery the link is already up, but the device is not yet
// usable.
bool BLEDDevice::IsConnected() {
    return mConnection >= 0 && mIsConnected;
}

// Returns 0 for an unknown handle. That is unambiguous because records with id 0 are not stored.
int BLEDDevice::FindCharID(int handle) const {
    std::scoped_lock lock(mTableMutex);
    for (const CharacteristicRecord &record : mCharacteristics)
        if (record.handle == handle)
            return record.id;
    return 0;
}

int BLEDDevice::FindAttrHandle(int id) const {
    if (id == 0)
        return 0;
    std::scoped_lock lock(mTableMutex);
    for (const CharacteristicRecord &record : mCharacteristics)
        if (record.id == id)
            return record.handle;
    return 0;
}

QVector<int> BLEDDevice::GetServiceIds() const {
    std::scoped_lock lock(mTableMutex);
    QVector<int> ids;
    for (const ServiceRecord &record : mServices)
        ids.append(record.id);
    return ids;
}

QVector<int> BLEDDevice::GetCharacteristicIds() const {
    std::scoped_lock lock(mTableMutex);
    QVector<int> ids;
    for (const CharacteristicRecord &record : mCharacteristics)
        ids.append(record.id);
    return ids;
}

bool BLEDDevice::EnableNotifications(int characteristicId, bool) {
    const int handle = FindAttrHandle(characteristicId);
    if (handle == 0)
        return false;
    // The configuration descriptor is taken to follow the value directly.
    static const quint8 on[2] = {0x01, 0x00};
    // A value at handle 20 has its descriptor written at 21; 01 00 is the little-endian
    // notification bit. True means the command was issued, not that the peripheral accepted it.
    ble_cmd_attclient_write_command(mConnection, handle + 1, 2, on);
    return true;
}

bool BLEDDevice::SendData(int characteristicId, const void *data, int length, bool) {
    const int handle = FindAttrHandle(characteristicId);
    // An empty write may come with a null pointer; a null pointer with a length is refused.
    if (handle == 0 || length < 0 || length > 255 || (length > 0 && !data))
        return false;
    ble_cmd_attclient_write_command(mConnection, handle, length, static_cast<const quint8 *>(data));
    return true;
}

// Reading into a caller's buffer is not offered; buffer and count stay untouched. The other
// overload starts a read whose value arrives through OnAttributeValue, or whose refusal arrives
// through OnError.
bool BLEDDevice::RecvData(int, void *, int, int &) {
    return false;
}

bool BLEDDevice::RecvData(int characteristicId, int) {
    const int handle = FindAttrHandle(characteristicId);
    if (handle == 0)
        return false;
    ble_cmd_attclient_read_by_handle(mConnection, handle);
    return true;
}

void BLEDDevice::OnError(int error) {
    if (auto receiver = Receiver())
        receiver->OnError(error);
}

void BLEDDevice::OnSerialPortError(int error) {
    // Reset first, so that Disconnect below finds no link and sends nothing to the failed port.
    mConnection = -1;
    EndProcedureWait(); // no answer comes through a failed port
    Disconnect();
    if (auto receiver = Receiver())
        receiver->OnDisconnected(error);
}

void BLEDDevice::OnConnectionStatus(int connection, int flags) {
    mConnection = connection;
    {
        std::scoped_lock lock(mProcedureMutex);
        // Bits 0 and 2 must both be set: flags 0x01 keep the connecting step waiting, 0x05
        // completes it. The connection number is stored in either case.
        if (mProcedureCompleted || (flags & 0x05) != 0x05)
            return;
        mProcedureCompleted = true;
    }
    mProcedureCondition.notify_all();
}

void BLEDDevice::OnConnectionDisconnected(int reason) {
    // Cleared before the waiter wakes, so that a new Connect links afresh instead of using the
    // dead connection.
    mConnection = -1;
    mIsConnected = false;
    EndProcedureWait(); // a step waiting on this link is answered no more
    if (auto receiver = Receiver())
        receiver->OnDisconnected(reason == 0x0216 ? 0 : reason);
}

void BLEDDevice::OnProcedureCompleted() {
    {
        std::scoped_lock lock(mProcedureMutex);
        if (mProcedureCompleted)
            return;
        mProcedureCompleted = true;
    }
    mProcedureCondition.notify_all();
}

void BLEDDevice::OnGroupFound(int start, int end, const quint8 *uuid, int length) {
    const QByteArray bytes = Reversed(uuid, length);
    const int id = ConvertUuid(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    // Services dropped here cost Connect no characteristic step later.
    if (id == 0 || !IsServiceOfInterest(id))
        return;
    std::scoped_lock lock(mTableMutex);
    mServices.append({id, start, end});
}

void BLEDDevice::OnFindInformationFound(int handle, const quint8 *uuid, int length) {
    const QByteArray bytes = Reversed(uuid, length);
    const int id = ConvertUuid(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    // The size test comes first, so the two leading bytes exist when they are read.
    const bool ours = bytes.size() == 16 && quint8(bytes[0]) == 0x4A && quint8(bytes[1]) == 0x5C;
    if (id == 0 || !(ours || id == sOhausDataCharacteristic || id == sHeartRateMeasurement))
        return;
    std::scoped_lock lock(mTableMutex);
    mCharacteristics.append({id, handle});
}

void BLEDDevice::OnAttributeValue(int handle, const quint8 *value, int length) {
    // The table lock is free again before the receiver is called, so the receiver may itself look
    // up handles, as SendData does.
    const int id = FindCharID(handle);
    if (id == 0)
        return;
    if (auto receiver = Receiver())
        receiver->OnRecvData(id, value, length);
}
