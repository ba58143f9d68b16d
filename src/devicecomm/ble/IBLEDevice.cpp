/*
 * Holds what Bluetooth LE devices share whatever carries them: signal averaging, event delivery,
 * expiry, and the reading of UUIDs and advertised names. Most virtual methods here are refusals
 * that return false, for a transport to override. Readings go through SetRSSI into a five-entry
 * ring with its own mutex, from which the averages and the distance are computed on demand. Events
 * go out through a Delivery, which counts itself on the device so that DetachEventHandler can wait
 * until no other thread is still inside the receiver.
 */
#include "devicecomm/ble/IBLEDevice.h"

#include "base/timers/ZSystemUtility.h"

#include <QChar>
#include <QDebug>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

constexpr int sHistory = 5;
constexpr int sNoReading = 127;

quint64 SystemClock() {
    return static_cast<quint64>(ZSystemUtility::GetTickCountMilliseconds());
}

// Atomic because SetClock may swap the function while other threads call Now.
std::atomic<IBLEDevice::Clock> sClock{&SystemClock};

// The advertised-name code alphabet; -1 outside it.
int CodeValue(QChar c) {
    // Digits give 0 to 9, capitals 10 to 35 and small letters 36 to 61, so a code fits in six
    // bits: 'B' is 11, 'b' is 37.
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 36;
    if (u == '*')
        return 62;
    if (u == '#')
        return 63;
    return -1;
}

bool IsDecimalDigit(QChar c) {
    const ushort u = c.unicode();
    if (u < 128)
        return u >= '0' && u <= '9';
    // Digits of other scripts count too, by their Unicode category.
    return c.category() == QChar::Number_DecimalDigit;
}

// Needs four readable bytes; each is widened before its shift so that the top one cannot overflow
// a signed int.
quint32 LittleEndianWord(const unsigned char *bytes) {
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// Whether text holds the ASCII word anywhere. Every scan report's name is searched for two short
// words; a plain walk over a name of a few characters is several times cheaper than the general
// search.
bool ContainsWord(const QString &text, const char *word, int length) {
    const QChar *chars = text.constData();
    // The bound keeps at + k inside the text, and a text shorter than the word never enters the
    // loop.
    for (int at = 0; at + length <= text.size(); ++at) {
        int k = 0;
        while (k < length && chars[at + k].unicode() == ushort(uchar(word[k])))
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

} // namespace

RSSIAveragingBuffer::RSSIAveragingBuffer() {
    mPairs.reserve(sHistory);
}

void RSSIAveragingBuffer::PushValue(int rssi, int txPower) {
    if (rssi == sNoReading)
        return;
    std::scoped_lock locker(mMutex);
    PushLocked(rssi, txPower);
}

// The caller holds mMutex, which is not recursive; that is why Clear calls this and not PushValue.
// While the ring fills, mWriteIndex equals its size; once five are in, it points at the oldest
// entry, the next to be overwritten.
void RSSIAveragingBuffer::PushLocked(int rssi, int txPower) {
    if (mPairs.size() < sHistory)
        mPairs.append({rssi, txPower});
    else
        mPairs[mWriteIndex] = {rssi, txPower};
    mWriteIndex = (mWriteIndex + 1) % sHistory;
}

int RSSIAveragingBuffer::GetAverageRSSI() const {
    std::scoped_lock locker(mMutex);
    if (mPairs.isEmpty())
        return -64;
    int sum = 0;
    for (const auto &pair : mPairs)
        sum += pair.first;
    // Integer division drops the fraction towards zero: -64 and -65 average to -64.
    return sum / mPairs.size();
}

int RSSIAveragingBuffer::GetAverageTXPower() const {
    std::scoped_lock locker(mMutex);
    if (mPairs.isEmpty())
        return -1;
    int sum = 0;
    for (const auto &pair : mPairs)
        sum += pair.second;
    return sum / mPairs.size();
}

RSSIAveragingBuffer::Stats RSSIAveragingBuffer::GetBufferStats() const {
    std::scoped_lock locker(mMutex);
    if (mPairs.isEmpty())
        return {0, -64, -64, -64};
    // The minimum and maximum start at opposite ends so that the first reading replaces both.
    Stats stats{mPairs.size(), 0, 127, -128};
    int sum = 0;
    for (const auto &pair : mPairs) {
        sum += pair.first;
        stats.minimum = std::min(stats.minimum, pair.first);
        stats.maximum = std::max(stats.maximum, pair.first);
    }
    stats.average = sum / mPairs.size();
    return stats;
}

void RSSIAveragingBuffer::Clear() {
    std::scoped_lock locker(mMutex);
    if (mPairs.isEmpty()) {
        mWriteIndex = 0;
        return;
    }
    // The newest entry sits just before the write index; at index 0 the ring has wrapped and it is
    // the last one.
    const auto newest = mPairs[mWriteIndex == 0 ? mPairs.size() - 1 : mWriteIndex - 1];
    mPairs.clear();
    mWriteIndex = 0;
    PushLocked(newest.first, newest.second);
}

IBLEDevice::IBLEDevice() : mLastSeenTime(Now()) {}

IBLEDevice::~IBLEDevice() = default;

namespace {
// The deliveries this thread is inside of, innermost first.
thread_local const IBLEDevice::Delivery *tInnermostDelivery = nullptr;
} // namespace

IBLEDevice::Delivery::Delivery(IBLEDevice &device) : mDevice(device), mOuter(tInnermostDelivery) {
    // Counted before the receiver is read: a detacher that stores null after this read sees the count.
    ++mDevice.mDeliveries;
    mReceiver = mDevice.mEventHandler.load();
    tInnermostDelivery = this;
}

// The count drops last: from then on a waiting DetachEventHandler may return, so the device is not
// touched again.
IBLEDevice::Delivery::~Delivery() {
    tInnermostDelivery = mOuter;
    --mDevice.mDeliveries;
}

// Null is stored before the count is read, so a delivery starting now either finds no receiver or
// is waited for. Deliveries this thread is inside of are subtracted, or a receiver detaching from
// its own callback would wait for itself: with one here and one on another thread the count is 2,
// and the loop ends at 1.
void IBLEDevice::DetachEventHandler() {
    mEventHandler.store(nullptr);
    int own = 0;
    for (const Delivery *delivery = tInnermostDelivery; delivery; delivery = delivery->mOuter)
        own += &delivery->mDevice == this ? 1 : 0;
    while (mDeliveries.load() > own)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool IBLEDevice::Connect(int) {
    return false;
}

bool IBLEDevice::Disconnect() {
    // Expiry is measured from the disconnection, not from the last report before it.
    mLastSeenTime = Now();
    mIsReady = false;
    mIsConnected = false;
    mInUse = false;
    return false;
}

bool IBLEDevice::IsConnected() {
    return false;
}

bool IBLEDevice::IsExpired(quint64 now) {
    // A clock that went back makes nobody expire.
    const quint64 lastSeen = mLastSeenTime;
    // Testing now > lastSeen first keeps the unsigned difference from wrapping. Last seen at 10000
    // with an expiry of 2000, a device is still listed at 12000 and expires at 12001.
    return !mIsConnected && now > lastSeen && now - lastSeen > mExpiryTime;
}

bool IBLEDevice::EnableNotifications(int, bool) {
    return false;
}

int IBLEDevice::GetRSSI() const {
    return mRSSIBuffer.GetAverageRSSI();
}

double IBLEDevice::GetDistance() const {
    // An average power of -50 and an average RSSI of -70 give 10 ^ (20 / 20) = 10.
    return std::pow(10.0, (double(mRSSIBuffer.GetAverageTXPower()) - double(mRSSIBuffer.GetAverageRSSI())) / 20.0);
}

void IBLEDevice::SetRSSI(int rssi, int txPower) {
    mRSSIBuffer.PushValue(rssi, txPower);
}

RSSIAveragingBuffer::Stats IBLEDevice::GetRSSIStats() const {
    return mRSSIBuffer.GetBufferStats();
}

void IBLEDevice::ClearRSSI() {
    mRSSIBuffer.Clear();
}

bool IBLEDevice::SendData(int, const void *, int, bool) {
    return false;
}

bool IBLEDevice::RecvData(int, void *, int, int &) {
    return false;
}

bool IBLEDevice::RecvData(int, int) {
    return false;
}

void IBLEDevice::OnError(int) {}

// Ids keep the byte order of the written UUID: 18 0D becomes 0x0D18, and the full base-UUID form
// of 180D gives the same id from bytes 2 and 3. A UUID starting with 4A takes bytes 3 and 5, so 12
// and 34 there give 0x4A001234. Other 16-byte UUIDs become the complement of their four words'
// sum, modulo 2^32.
int IBLEDevice::ConvertUuid(const unsigned char *bytes, int length) {
    if (!bytes || length < 2 || length > 16) {
        qDebug() << "IBLEDevice::ConvertUuid: no id for a UUID of" << length << "bytes";
        return 0;
    }
    if (bytes[0] == 0x4A)
        return length < 6 ? 0 : int(0x4A000000u + (unsigned(bytes[3]) << 8) + bytes[5]);
    if (length <= 15)
        return int(unsigned(bytes[1]) << 8 | bytes[0]);
    const quint32 w0 = LittleEndianWord(bytes), w1 = LittleEndianWord(bytes + 4), w2 = LittleEndianWord(bytes + 8),
                  w3 = LittleEndianWord(bytes + 12);
    // The Bluetooth base UUID, whose short form sits in bytes 2 and 3.
    if (w3 == 0xFB349B5Fu)
        return int(unsigned(bytes[3]) << 8 | bytes[2]);
    return int(~(w0 + w1 + w2 + w3));
}

bool IBLEDevice::ProcessName(const QString &advertised, QString &name, int &type, int &subtype, bool &hasLoggedData,
                             bool &statusBit1) {
    const bool polar = ContainsWord(advertised, "Polar", 5);
    if (polar || ContainsWord(advertised, "OHBT_", 5)) {
        name = advertised;
        type = polar ? 24 : 18;
        subtype = 0;
        hasLoggedData = false;
        statusBit1 = false;
        return true;
    }
    const int h = advertised.indexOf(QLatin1Char('-'));
    const int g = advertised.indexOf(QLatin1Char('>'));
    // These sizes make the reads at h - 3, h + 3 and g + 1 below valid.
    if (h < 0 || g < 0 || advertised.size() < h + 4 || advertised.size() < g + 2 || h < 3)
        return false;
    if (!IsDecimalDigit(advertised.at(h - 3)) || !IsDecimalDigit(advertised.at(h + 3)))
        return false;
    // "X 123-456>5" gives the name "X 123-456" and type 1024 + 5 = 1029; a character outside the
    // alphabet gives 1023.
    name = advertised.left(g);
    const int typeCode = CodeValue(advertised.at(g + 1));
    type = typeCode < 0 ? 1023 : 1024 + typeCode;
    subtype = 0;
    int c = 2;
    // The status character is optional; without it both flags keep the caller's values and c stays
    // 2. '3' sets both flags and makes c 1, while '5' sets only hasLoggedData and leaves c at 2.
    // An unknown character counts as 255, which clears hasLoggedData because bit 3 is set.
    if (advertised.size() > g + 2) {
        const int code = CodeValue(advertised.at(g + 2));
        const int v = code < 0 ? 255 : code;
        hasLoggedData = (v & 9) == 1;
        statusBit1 = (v & 2) != 0;
        c = (v & 4) ? 2 : 1;
    }
    if (type == 1029)
        subtype = c;
    return true;
}

quint64 IBLEDevice::Now() {
    return sClock.load()();
}

void IBLEDevice::SetClock(Clock clock) {
    sClock.store(clock ? clock : &SystemClock);
}
