/*
 * Runs a spectrometer over USB: it attaches a device, reads its status and texts, sets exposure,
 * lamps and converter values, and turns raw spectra into percentages. SetUsbDriver looks up the
 * product id in a model table and copies the row into members; the variant chosen there steers the
 * switch in the later operations. Public operations lock the mutex and check Attached before they
 * use the device pointer, while the private helpers rely on the caller having done both.
 * ReadSpectrum fetches bytes through ReadRawSpectrum, then decodes them by product id.
 */
#include "devicecomm/spectrometer/OODriver.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QByteArray>
#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

// Besides finding a table row, these two ids choose the protocol in SetUsbDriver and the pixel
// scale in ReadSpectrum.
constexpr int sOrvekProduct = 0x0020;
constexpr int sBrolightProduct = 0x8866;

// Rows are initialised by position, so their order must follow the fields of OOModel. Product ids
// must stay unique, because FindModel returns the first match. The packet variant reads its
// spectra through the response endpoint, and the vendor-request variant sends no bulk commands,
// hence its command endpoint of 0.
const OOModel sModels[] = {
    {"USB650", 0x1014, 0x02, 0x87, 0x82, 0, 2048, 0.0, 0.0},
    {"USB2000", 0x1002, 0x02, 0x87, 0x82, 0, 2048, 0.0, 0.0},
    {"HR4000", 0x1012, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"USB2000+", 0x101E, 0x01, 0x81, 0x82, 0x86, 2048, 0.0, 0.0},
    {"USB4000", 0x1022, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"Amadeus", 0x1030, 0x01, 0x81, 0x82, 0, 2048, 0.0, 0.0},
    {"Orvek", sOrvekProduct, 0, 0x82, 0x82, 0, 3694, 380.0, 950.0},
    {"Brolight", sBrolightProduct, 0x03, 0x81, 0x03, 0x81, 2048, 0.0, 0.0},
};

// The first two models count in milliseconds and pack their status and spectra differently.
bool IsMillisecondModel(int product) {
    return product == 0x1014 || product == 0x1002;
}

// Low byte first: 0xA0, 0x86 gives 0x86A0, or 34464. The caller must make sure that offset + 1 is
// still inside the buffer.
int Word(const unsigned char *b, int offset) {
    return b[offset] | (b[offset + 1] << 8);
}

// The text of a zero-terminated buffer, up to its first zero.
QString AsciiUpToZero(const char *text, int length) {
    // strnlen stops at length, so a buffer without a zero is not read past its end.
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, static_cast<size_t>(length))));
}

QString Utf8UpToZero(const char *text, int length) {
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, static_cast<size_t>(length))));
}

} // namespace

const OOModel *OODriver::FindModel(int productID) {
    for (const OOModel &model : sModels) {
        if (model.mProductID == productID)
            return &model;
    }
    return nullptr;
}

// The upper limit is 65535 ms in microseconds, so after the division by 1000 the value still fits
// the two bytes sent to the millisecond models.
bool OODriver::IsIntegrationTimeAcceptable(int microseconds) {
    return microseconds > 0 && microseconds <= MaxIntegrationTime;
}

// Bits are taken lowest first, which is why the register shifts right and uses the reflected
// polynomial 0xA001. No bytes give 0xFFFF. The single byte 0xFF turns the start value into 0xFF00,
// and eight shifts without a set low bit leave 0x00FF.
quint16 OODriver::Crc16Modbus(const unsigned char *bytes, int length) {
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

QByteArray OODriver::BuildBrolightPacket(int command, const void *data, int length) {
    // An empty array signals a refusal. It can't be mistaken for a packet, since even one without
    // data has 8 bytes.
    if (length < 0 || length > MaxBrolightData || (length > 0 && !data))
        return QByteArray();
    // Five bytes go before the data and three after it. The length field holds this total, not the
    // data length: 5 data bytes make 13, with the CRC at 10 and 11 and the end mark at 12.
    const int total = length + 8;
    QByteArray packet(total, '\0');
    auto *p = reinterpret_cast<unsigned char *>(packet.data());
    p[0] = 0xAA;
    p[1] = 0x00;
    p[2] = static_cast<unsigned char>(total >> 8);
    p[3] = static_cast<unsigned char>(total & 0xFF);
    p[4] = static_cast<unsigned char>(command);
    if (length > 0)
        memcpy(p + 5, data, static_cast<size_t>(length));
    // The CRC covers everything before itself, so the header and data must be in place by now.
    const quint16 crc = Crc16Modbus(p, total - 3);
    p[total - 3] = static_cast<unsigned char>(crc & 0xFF);
    p[total - 2] = static_cast<unsigned char>(crc >> 8);
    p[total - 1] = 0x7E;
    return packet;
}

// Resetting the variant makes Attached return false, so operations fail until a model is set
// again. The caller holds the mutex.
void OODriver::ClearModel() {
    mHighSpeed = false;
    mResponseEndpoint = mCommandEndpoint = mSpectrumEndpoint = mSecondSpectrumEndpoint = 0;
    mPixelCount = 0;
    mVariant = NoVariant;
    mProductID = 0;
    mLink = false;
    mMinimumWavelength = 0.0;
    mMaximumWavelength = 0.0;
}

// On failure the driver pointer is kept. If the status or the initialisation fails, the model
// stays set as well, so later calls can still reach the device.
bool OODriver::SetUsbDriver(UsbDriver *driver) {
    {
        std::scoped_lock locker(mMutex);
        mUsb = driver;
        // No operation may run on the model of a device that is gone.
        ClearModel();
        if (!driver)
            return true;
        const int product = driver->GetProductID();
        const OOModel *model = FindModel(product);
        if (!model) {
            qDebug() << "OODriver::SetUsbDriver: no spectrometer model for product id" << Qt::hex << product;
            return false;
        }
        mProductID = product;
        mCommandEndpoint = model->mCommandEndpoint;
        mResponseEndpoint = model->mResponseEndpoint;
        mSpectrumEndpoint = model->mSpectrumEndpoint;
        mSecondSpectrumEndpoint = model->mSecondSpectrumEndpoint;
        mPixelCount = model->mPixelCount;
        mMinimumWavelength = model->mMinimumWavelength;
        mMaximumWavelength = model->mMaximumWavelength;
        // Any table model other than these two speaks bulk commands. A new row with another
        // protocol needs its own case here.
        mVariant = product == sOrvekProduct      ? VendorRequest
                   : product == sBrolightProduct ? Packet
                                                 : BulkCommand;
        mLink = driver->GetConnectionType() == 2;
        if (mVariant == Packet)
            driver->SetEpTimeout(mResponseEndpoint, 1100);
    }
    // The block above has released the mutex because GetStatus and Initialize lock it themselves,
    // and a std::mutex must not be locked twice by the same thread.
    OOStatus status;
    if (!GetStatus(status))
        return false;
    {
        // ReadRawSpectrum uses this flag to decide whether a spectrum comes in two parts. It stays
        // false for packet devices, whose status is only a default record.
        std::scoped_lock locker(mMutex);
        mHighSpeed = status.mHighSpeed;
    }
    return Initialize();
}

UsbDriver *OODriver::GetUsbDriver() const {
    return mUsb;
}

int OODriver::GetPixelCount() const {
    return mPixelCount;
}

int OODriver::GetProductID() const {
    return mProductID;
}

int OODriver::GetVariant() const {
    return mVariant;
}

bool OODriver::IsHighSpeed() const {
    return mHighSpeed;
}

bool OODriver::IsLink() const {
    return mLink;
}

double OODriver::GetMinimumWavelength() const {
    return mMinimumWavelength;
}

double OODriver::GetMaximumWavelength() const {
    return mMaximumWavelength;
}

// A partly sent command counts as a failure. Callers must have checked Attached, as the pointer is
// used without a test.
bool OODriver::WriteCommand(const void *bytes, int length) {
    int sent = 0;
    return mUsb.load()->BulkWriteRequest(mCommandEndpoint, bytes, length, &sent) && sent == length;
}

// Success may still mean fewer bytes than asked for, so callers have to look at the received
// count.
bool OODriver::ReadResponse(void *buffer, int length, int *received) {
    return mUsb.load()->BulkReadRequest(mResponseEndpoint, buffer, length, received);
}

bool OODriver::GetStatus(OOStatus &status) {
    std::scoped_lock locker(mMutex);
    return GetStatusLocked(status);
}

bool OODriver::GetStatusLocked(OOStatus &status) {
    if (!Attached())
        return false;
    // No exchange takes place for this variant: the caller gets a default record, with a pixel
    // count of 0, and success.
    if (mVariant == Packet) {
        status = OOStatus();
        return true;
    }
    unsigned char b[16] = {};
    int received = 0;
    if (mVariant == VendorRequest) {
        if (!mUsb.load()->VendorRequestIn(0xFE, 0, 0, b, 16, &received))
            return false;
    } else {
        const unsigned char command = 0xFE;
        if (!WriteCommand(&command, 1) || !ReadResponse(b, 16, &received))
            return false;
    }
    // A shorter answer would leave fields of bytes that never came.
    if (received < 16)
        return false;
    // Filled separately and copied at the end, so the caller's record is unchanged on failure.
    OOStatus result;
    result.mPixelCount = Word(b, 0);
    if (IsMillisecondModel(mProductID)) {
        // Converted to microseconds, so that both layouts report the same unit.
        result.mIntegrationTime = Word(b, 2) * 1000;
        result.mLampEnabled = b[4] != 0;
        result.mTriggerMode = b[5];
        // Two flags are packed into one number from 0 to 3: byte 6 adds 1 and byte 8 adds 2.
        result.mAcquisitionState = (b[6] != 0) + 2 * (b[8] != 0);
        result.mTimerSwap = b[7] != 0;
    } else {
        // The time is 32 bits, low word first: bytes A0 86 01 00 give 0x000186A0, or 100000
        // microseconds. The unsigned casts keep the shift of the high word clear of signed
        // overflow.
        result.mIntegrationTime =
            static_cast<int>(static_cast<quint32>(Word(b, 2)) | (static_cast<quint32>(Word(b, 4)) << 16));
        result.mLampEnabled = b[6] != 0;
        result.mTriggerMode = b[7];
        result.mAcquisitionState = b[8];
        result.mPacketsInSpectrum = b[9];
        result.mPacketCount = b[11];
        result.mHighSpeed = b[14] != 0;
    }
    status = result;
    return true;
}

bool OODriver::Initialize() {
    std::scoped_lock locker(mMutex);
    return InitializeLocked();
}

bool OODriver::InitializeLocked() {
    if (!Attached())
        return false;
    switch (mVariant) {
    case VendorRequest:
        return mUsb.load()->VendorRequestOut(0x01, 0, 0, nullptr, 0);
    case BulkCommand: {
        const unsigned char command = 0x01;
        return WriteCommand(&command, 1);
    }
    // Packet devices get no initialisation command, so this step succeeds for them.
    default:
        return true;
    }
}

QString OODriver::GetSerialNumber() {
    std::scoped_lock locker(mMutex);
    if (!Attached())
        return QString();
    char buffer[65] = {};
    int received = 0;
    switch (mVariant) {
    case VendorRequest:
    case BulkCommand: {
        int start = 0;
        if (mVariant == VendorRequest) {
            if (!mUsb.load()->VendorRequestIn(0x08, 0, 0, buffer, 64, &received))
                return QString();
        } else {
            const unsigned char command = 0x08;
            if (!WriteCommand(&command, 1) || !ReadResponse(buffer, 64, &received))
                return QString();
            // The answer to the bulk command has one byte before the text, which is skipped. An
            // answer of that byte alone yields an empty string.
            start = 1;
        }
        // Limits the text to 63 bytes and keeps the terminator inside the buffer.
        received = std::clamp(received, 0, 63);
        buffer[received] = '\0';
        if (start >= received)
            return QString();
        return AsciiUpToZero(buffer + start, received - start);
    }
    case Packet: {
        if (!BrolightRequest(1, true, buffer, 64, &received))
            return QString();
        buffer[63] = '\0';
        const QString text = Utf8UpToZero(buffer, std::clamp(received, 0, 63));
        // The number stands between the tag and a carriage return: in "SN:AB12\r" the tag is at 0
        // and the end at 7, so 4 characters from 3 are taken, "AB12". Without the carriage return
        // the result is empty rather than a possibly cut number.
        const int tag = text.indexOf(QLatin1String("SN:"));
        if (tag < 0)
            return QString();
        const int end = text.indexOf(QLatin1Char('\r'), tag + 3);
        if (end < 0)
            return QString();
        return text.mid(tag + 3, end - tag - 3);
    }
    default:
        return QString();
    }
}

bool OODriver::GetInfo(int slot, QString &text) {
    std::scoped_lock locker(mMutex);
    if (!Attached())
        return false;
    char buffer[129] = {};
    int received = 0;
    switch (mVariant) {
    case VendorRequest:
    case BulkCommand:
        if (mVariant == VendorRequest) {
            if (!mUsb.load()->VendorRequestIn(0x05, slot, 0, buffer, 128, &received))
                return false;
        } else {
            const unsigned char command[2] = {0x05, static_cast<unsigned char>(slot)};
            if (!WriteCommand(command, 2) || !ReadResponse(buffer, 128, &received))
                return false;
        }
        // Bytes that never came stay zero, so they end the text.
        buffer[18] = '\0';
        // The text begins after two leading bytes and has at most 16, ended by the zero just set
        // at 18.
        text = Utf8UpToZero(buffer + 2, 16);
        return true;
    case Packet:
        // The slot plays no part here; this variant returns the same text request for any slot.
        if (!BrolightRequest(7, true, buffer, 128, &received))
            return false;
        buffer[127] = '\0';
        text = Utf8UpToZero(buffer, 127);
        return true;
    default:
        return false;
    }
}

bool OODriver::GetInfo(void *buffer, int length, int *received) {
    std::scoped_lock locker(mMutex);
    // Cleared before the checks, so a refused call also reports 0 bytes.
    if (received)
        *received = 0;
    if (!Attached() || mVariant != VendorRequest)
        return false;
    return mUsb.load()->VendorRequestIn(0x05, 0, 0xA500, buffer, length, received);
}

bool OODriver::SetIntegrationTime(int microseconds) {
    std::scoped_lock locker(mMutex);
    if (!Attached())
        return false;
    if (!IsIntegrationTimeAcceptable(microseconds)) {
        qDebug() << "OODriver::SetIntegrationTime: refused" << microseconds << "us";
        return false;
    }
    int value = microseconds;
    if (IsMillisecondModel(mProductID))
        value /= 1000;
    switch (mVariant) {
    case VendorRequest:
        // The time is split into 16-bit halves: 100000 is sent as 0x86A0 and 1.
        return mUsb.load()->VendorRequestOut(0x02, value & 0xFFFF, value >> 16, nullptr, 0);
    case BulkCommand: {
        const unsigned char command[5] = {0x02, static_cast<unsigned char>(value & 0xFF),
                                          static_cast<unsigned char>((value >> 8) & 0xFF),
                                          static_cast<unsigned char>((value >> 16) & 0xFF),
                                          static_cast<unsigned char>((value >> 24) & 0xFF)};
        // Millisecond models take only the two low bytes of the time after the command byte, the
        // others all four.
        return WriteCommand(command, IsMillisecondModel(mProductID) ? 3 : 5);
    }
    case Packet: {
        // Times outside 4 ms to 1 s are moved to the nearer limit without an error, so the device
        // may expose for another time than was asked for.
        value = std::clamp(value, 4000, 1000000);
        // High byte first, with the top bit of the first byte set and the lowest bit of the time
        // cleared: 1000000 is 0x0F4240 and goes out as 8F 42 40.
        const unsigned char data[5] = {static_cast<unsigned char>((value >> 16) | 0x80),
                                       static_cast<unsigned char>((value >> 8) & 0xFF),
                                       static_cast<unsigned char>(value & 0xFE), 0x01, 0x11};
        // The cast is needed because the buffer parameter serves both directions; with query false
        // it is only read.
        return BrolightRequest(3, false, const_cast<unsigned char *>(data), 5, nullptr);
    }
    default:
        return false;
    }
}

bool OODriver::SetLampState(int lamp, bool on) {
    std::scoped_lock locker(mMutex);
    if (!Attached())
        return false;
    switch (mVariant) {
    case VendorRequest:
        return mUsb.load()->VendorRequestOut(0x03, on ? 1 : 0, lamp, nullptr, 0);
    case BulkCommand: {
        const unsigned char command[3] = {0x03, static_cast<unsigned char>(on ? 2 : 0),
                                          static_cast<unsigned char>(lamp)};
        // Lamp 0 is addressed by leaving out the lamp byte.
        return WriteCommand(command, lamp == 0 ? 2 : 3);
    }
    case Packet: {
        if (lamp != 7)
            return false;
        // The sense is inverted in this protocol: 0 switches on, 1 switches off.
        unsigned char data = on ? 0 : 1;
        return BrolightRequest(0x31, false, &data, 1, nullptr);
    }
    default:
        return false;
    }
}

bool OODriver::SetLampIntensity(int lamp, int intensity) {
    std::scoped_lock locker(mMutex);
    // Attached comes first, so the pointer is not used without a device.
    return Attached() && mVariant == VendorRequest &&
           mUsb.load()->VendorRequestOut(0x22, intensity, lamp, nullptr, 0);
}

bool OODriver::SetAdcGain(int gain) {
    std::scoped_lock locker(mMutex);
    return Attached() && mVariant == VendorRequest &&
           mUsb.load()->VendorRequestOut(0x20, gain, 0, nullptr, 0);
}

bool OODriver::SetAdcOffset(int offset) {
    std::scoped_lock locker(mMutex);
    return Attached() && mVariant == VendorRequest &&
           mUsb.load()->VendorRequestOut(0x21, offset, 0, nullptr, 0);
}

// With query true, buffer receives the answer's data; with query false, it supplies the data to
// send. An answer is read in both cases, so that it does not remain queued and get taken for the
// answer to the next request.
bool OODriver::BrolightRequest(int command, bool query, void *buffer, int length, int *received) {
    if (received)
        *received = 0;
    if (length < 0 || (!query && length > MaxBrolightData)) {
        qDebug("OODriver: refused Brolight request 0x%02x with %d data bytes", command, length);
        return false;
    }
    const QByteArray packet = BuildBrolightPacket(command, query ? nullptr : buffer, query ? 0 : length);
    int sent = 0;
    if (packet.isEmpty() ||
        !mUsb.load()->BulkWriteRequest(mCommandEndpoint, packet.constData(), packet.size(), &sent) ||
        sent != packet.size()) {
        qDebug("Failed to write Brolight request packet: 0x%02x", command);
        return false;
    }
    QByteArray answer(BrolightBufferSize, '\0');
    int got = 0;
    if (!mUsb.load()->BulkReadRequest(mResponseEndpoint, answer.data(), answer.size(), &got) || got < 8) {
        qDebug("Failed to read Brolight response packet: 0x%02x", command);
        return false;
    }
    if (query) {
        // The frame's 8 bytes are not data. An answer of 4109 bytes holds 4101, of which no more
        // than length are copied.
        const int count = std::min(length, got - 8);
        if (count > 0 && buffer)
            memcpy(buffer, answer.constData() + 5, static_cast<size_t>(count));
        if (received)
            *received = std::max(count, 0);
    }
    return true;
}

bool OODriver::ReadRawSpectrum(QByteArray &raw, int &received) {
    received = 0;
    const int bytes = 2 * mPixelCount;
    // The 10 spare bytes make room for the longest reads below: one byte beyond the pixels for
    // bulk commands, 5 for packets.
    raw = QByteArray(2 * (mPixelCount + 5), '\0');
    unsigned char *buffer = reinterpret_cast<unsigned char *>(raw.data());
    switch (mVariant) {
    case VendorRequest:
        // Over the link the spectrum is itself the answer to the vendor request. Otherwise the
        // request only triggers it, and the data follow on the bulk endpoint.
        if (mLink)
            return mUsb.load()->VendorRequestIn(0x09, 0, 0, buffer, bytes, &received);
        return mUsb.load()->VendorRequestOut(0x09, 0, 0, nullptr, 0) &&
               mUsb.load()->BulkReadRequest(mSpectrumEndpoint, buffer, bytes, &received);
    case BulkCommand: {
        const unsigned char command[2] = {0x09, 0x00};
        if (!WriteCommand(command, 2))
            return false;
        if (mSecondSpectrumEndpoint != 0 && mHighSpeed) {
            int first = 0, second = 0;
            if (!mUsb.load()->BulkReadRequest(mSecondSpectrumEndpoint, buffer, 2048, &first))
                return false;
            // The rest lands after 2048 bytes: a shorter first part would leave a gap of bytes
            // that never came.
            if (first != 2048)
                return false;
            // Both parts together ask for one byte more than the pixels need: with 3840 pixels,
            // 2048 + 5633 = 7681 bytes.
            if (!mUsb.load()->BulkReadRequest(mSpectrumEndpoint, buffer + 2048, bytes - 2047, &second))
                return false;
            received = first + second;
            return true;
        }
        return mUsb.load()->BulkReadRequest(mSpectrumEndpoint, buffer, bytes + 1, &received);
    }
    case Packet: {
        // The answer's data: 5 bytes before the pixel words.
        const int wanted = bytes + 5;
        bool ok = BrolightRequest(4, true, buffer, wanted, &received);
        // One retry after a failure. BrolightRequest resets the received count, so nothing of the
        // first attempt is counted.
        if (!ok)
            ok = BrolightRequest(4, true, buffer, wanted, &received);
        return ok;
    }
    default:
        return false;
    }
}

bool OODriver::ReadSpectrum(QVector<double> &spectrum) {
    // Held during the whole transfer, so other operations wait until the spectrum is in.
    std::scoped_lock locker(mMutex);
    if (!Attached() || mPixelCount <= 0)
        return false;
    QByteArray raw;
    int received = 0;
    if (!ReadRawSpectrum(raw, received))
        return false;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(raw.constData());
    if (mVariant == Packet) {
        // Skips the bytes before the pixel words. A shorter answer makes the count negative, which
        // the next step turns into 0.
        received -= 5;
        b += 5;
    }
    // The odd byte of a bulk read is dropped; nothing beyond the model's pixels is kept.
    const int n = std::min(std::max(received, 0) / 2, mPixelCount.load());
    if (n <= 0)
        return false;

    if (IsMillisecondModel(mProductID)) {
        // Blocks of 128 bytes: 64 low bytes, then the 64 high bytes of the same pixels. Only whole
        // blocks carry values.
        const int blocks = n / 64;
        if (blocks == 0)
            return false;
        spectrum.resize(blocks * 64);
        double *out = spectrum.data();
        for (int j = 0; j < blocks; ++j) {
            const unsigned char *block = b + j * 128;
            for (int k = 0; k < 64; ++k)
                out[j * 64 + k] = (block[64 + k] * 256 + block[k]) / 40.96;
        }
        return true;
    }
    // The size follows what arrived and can be smaller than the pixel count, so callers should go
    // by the vector's size.
    spectrum.resize(n);
    double *out = spectrum.data();
    // The 14-bit values are offset by half their range: 0x2000 wraps to 0, 0 becomes 8192 or about
    // 50 percent, and 0x1FFF becomes 16383, which is 100 percent.
    if (mProductID == 0x1012) {
        for (int i = 0; i < n; ++i)
            out[i] = ((Word(b, 2 * i) + 0x2000) & 0x3FFF) / 163.83;
    } else if (mProductID == sOrvekProduct || mProductID == sBrolightProduct) {
        // On this scale 4095 is 100 percent.
        for (int i = 0; i < n; ++i)
            out[i] = Word(b, 2 * i) / 40.95;
    } else {
        // For the remaining models 32767 is 100 percent.
        for (int i = 0; i < n; ++i)
            out[i] = Word(b, 2 * i) / 327.67;
    }
    return true;
}
