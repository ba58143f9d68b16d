#pragma once

#include "devicecomm/usb/UsbBackend.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"
#include "devicecomm/usb/UsbDriverMgr.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtEndian>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Simulated spectrometers behind the USB backend seam: the maker's vendor-request model, the
// bulk-command models and the packet model, each answering its protocol from its own state, and
// the maker's model once more behind a Bluetooth serial link (a driver of connection type 2).
// Every transfer is written to a log in a short text form ("in 0xfe v0 i0 16", "write 0x02 [09 00]",
// "read 0x82 4097"), so that tests compare exact transfers. Spectra are counts from a function of
// pixel, integration time and read number, encoded as the model sends them; the raw bytes of the
// last spectrum are kept for outside checks. A device may instead see light: a lamp spectrum through
// a blank or a sample, switched by its white lamps, over a dark level. Faults are switched on per
// device. Thread-safe.
class SpectrometerSimulator : public UsbBackend {
public:
    struct Device {
        quint32 key = 0;
        int vendor = 0;
        int product = 0;
        int pixels = 0;
        int fullScale = 4095;
        bool highSpeed = false;
        bool plugged = true;
        QByteArray serial = "SIM0001";
        QStringList info;            // information strings by slot (Brolight: slot 0 is its text)
        QByteArray calibrationBlock; // the maker's 256-byte block
        // Counts of a pixel, 0 to fullScale.
        std::function<int(int pixel, int integrationUs, int read)> counts;
        // Light through the holder, when `lamp` is set, in place of `counts`: the white lamps (0
        // and 3 to 7) give lamp(nm) counts per millisecond of integration through the sample's
        // transmittance (0 to 1) while it is in the holder, or through a blank; every read adds the
        // dark level and a ripple of (3 read) mod 7 counts, so that reads differ.
        struct Optics {
            std::function<double(double nm)> lamp;
            std::function<double(double nm)> sample;
            double dark = 0.0;
            bool sampleIn = false;
            // A reaction in the holder: the sample's absorbance times reaction(seconds since
            // reactionStart), taken once a spectrum, e.g. exp(-k t) + c for a first-order decay.
            std::function<double(double seconds)> reaction;
            std::chrono::steady_clock::time_point reactionStart{};
            // With a period, the reaction's time of a spectrum is not the clock's but the time the
            // program's sample thread was to take it: its place among that thread's reads since
            // the white light came on (sampling starts with the lamps) times the period, n / rate
            // for a time run. A busy machine takes the reads late, which says nothing of what the
            // program makes of them.
            double reactionPeriod = 0.0;
        };
        Optics optics;
        // What each kept spectrum saw: with keepHistory, one entry per entry of `history`.
        struct Exposure {
            int read = 0;
            int integrationUs = 0;
            bool lit = false;    // a white lamp was on
            qint64 litMs = -1;   // since the white light came on, -1 while off
            bool sampleIn = false;
            bool guiThread = false; // asked by the application's own thread, not a sample thread
            double strength = 1.0;  // the reaction's factor on the sample's absorbance
            double reactionSeconds = -1.0; // the reaction's time when the spectrum was taken, -1 without one
        };
        QList<Exposure> exposures;
        std::chrono::steady_clock::time_point litSince{};
        int litSampleReads = 0; // spectra read by a sample thread since the white light came on
        // State the commands leave.
        int integrationUs = 0;
        bool lamps[8] = {};
        int lampIntensity = 0;
        int adcGain = 0;
        int adcOffset = 0;
        int initializations = 0;
        int reads = 0;
        QByteArray lastSpectrum;   // the pixel words (or blocks) of the last spectrum sent
        QList<QByteArray> history; // every spectrum sent, in order, when keepHistory
        bool keepHistory = false;
        // Faults.
        int statusLength = 16;        // bytes of the status answer
        int spectrumBytes = -1;       // cut every spectrum to this many bytes (-1: whole)
        int firstReadBytes = -1;      // cut the high-speed first part to this many bytes
        int packetAnswerLength = -1;  // cut every packet answer to this many bytes
        bool silent = false;          // every transfer times out
        bool linked = false;          // reached through a link driver, not the bus
        bool pendingSpectrum = false; // the packet model's next answer is a spectrum
        // Answers pending on each IN endpoint.
        std::map<int, QByteArray> pending;
    };

    static constexpr int Timeout = -7;

    // A device of a model by product id, with sensible identity, information and spectra.
    Device &AddModel(int product, bool highSpeed = false) {
        std::scoped_lock lock(mMutex);
        auto device = std::make_unique<Device>();
        device->key = ++mNextKey;
        device->product = product;
        device->highSpeed = highSpeed;
        switch (product) {
        case 0x0020:
            device->vendor = 0x0945;
            device->pixels = 3694;
            device->fullScale = 4095;
            device->calibrationBlock = CalibrationBlock({340.0, 0.2, -1.5e-5, 1.0e-9});
            break;
        case 0x8866:
            device->vendor = 0x8866;
            device->pixels = 2048;
            device->fullScale = 4095;
            device->info << QStringLiteral("C0:190.25\nC1:0.4375\nC2:-2.5e-05\nC3:1.5e-09\nModel:KV1\n");
            break;
        default:
            device->vendor = 0x2457;
            device->pixels = (product == 0x1012 || product == 0x1022) ? 3840 : 2048;
            device->fullScale = (product == 0x1014 || product == 0x1002) ? 4095
                                : product == 0x1012                      ? 16383
                                                                         : 32767;
            device->info << QStringLiteral("OOI") << QStringLiteral("339.52") << QStringLiteral("0.3712")
                         << QStringLiteral("-1.625e-05") << QStringLiteral("-2.5e-10");
            break;
        }
        device->counts = [fullScale = device->fullScale, pixels = device->pixels](int pixel, int us,
                                                                                  int read) {
            // A lamp-like hump that grows with the integration time and saturates.
            const double x = (pixel - 0.45 * pixels) / (0.2 * pixels);
            const double level = 0.05 + 0.9 * std::exp(-x * x);
            const double value = fullScale * level * std::min(1.5, us / 100000.0) + (read % 5);
            return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(fullScale)));
        };
        Device &added = *device;
        mDevices.push_back(std::move(device));
        return added;
    }

    Device *Find(quint32 key) {
        for (const auto &device : mDevices)
            if (device->key == key)
                return device.get();
        return nullptr;
    }

    // Runs a change of a device's state under the simulator's lock.
    void Change(quint32 key, const std::function<void(Device &)> &change) {
        std::scoped_lock lock(mMutex);
        if (Device *device = Find(key))
            change(*device);
    }
    template <class T> T Read(quint32 key, const std::function<T(const Device &)> &read) {
        std::scoped_lock lock(mMutex);
        Device *device = Find(key);
        return device ? read(*device) : T();
    }

    std::vector<std::string> TakeLog() {
        std::scoped_lock lock(mMutex);
        std::vector<std::string> log;
        log.swap(mLog);
        return log;
    }
    void SetLogging(bool on) {
        std::scoped_lock lock(mMutex);
        mLogging = on;
    }

    // Called on the reading thread, without the lock, before a spectrum is served; a test may
    // block here to act while a read is in flight. Returning false makes the read fail.
    std::function<bool(quint32 key)> mBeforeSpectrum;

    // The maker's calibration block: signature, type 3, the coefficients' byte length, doubles.
    static QByteArray CalibrationBlock(const std::vector<double> &coefficients,
                                       quint32 signature = 0x0CA1DA4A, int type = 3, int length = -1) {
        // Filled in a plain array: GCC's overflow check cannot see the size of a QByteArray's data.
        std::array<unsigned char, 256> block{};
        unsigned char *b = block.data();
        qToLittleEndian<quint32>(signature, b);
        qToLittleEndian<quint16>(static_cast<quint16>(type), b + 4);
        qToLittleEndian<quint16>(static_cast<quint16>(length < 0 ? 8 * coefficients.size() : length), b + 6);
        for (size_t i = 0; i < coefficients.size() && 8 + 8 * i + 8 <= block.size(); ++i)
            memcpy(b + 8 + 8 * i, &coefficients[i], 8);
        return QByteArray(reinterpret_cast<const char *>(b), int(block.size()));
    }

    static quint16 Crc(const unsigned char *bytes, int length) {
        quint16 crc = 0xFFFF;
        for (int i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
        }
        return crc;
    }

    // UsbBackend
    bool IsInitialized() const override { return true; }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        std::scoped_lock lock(mMutex);
        devices.clear();
        for (const auto &device : mDevices)
            if (device->plugged && !device->linked)
                devices.push_back({device->key, device->vendor, device->product});
        return true;
    }
    UsbHandle *Open(quint32 key) override {
        return reinterpret_cast<UsbHandle *>(static_cast<quintptr>(key));
    }
    void Close(UsbHandle *) override {}
    bool ClaimInterface(UsbHandle *, int) override { return true; }
    void ReleaseInterface(UsbHandle *, int) override {}
    int ControlTransfer(UsbHandle *handle, quint8 type, quint8 request, quint16 value, quint16 index,
                        unsigned char *data, quint16 length, unsigned int) override {
        return Control(KeyOf(handle), type, request, value, index, data, length);
    }
    int BulkTransfer(UsbHandle *handle, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int) override {
        return Bulk(KeyOf(handle), endpoint, data, length, transferred);
    }
    int ClearHalt(UsbHandle *, quint8) override { return 0; }
    bool HasHotplug() const override { return false; }
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

    // The maker's model behind a Bluetooth serial link: vendor requests and bulk reads only.
    class LinkDriver : public UsbDriver {
    public:
        LinkDriver(SpectrometerSimulator *simulator, quint32 key)
            : mSimulator(simulator)
            , mKey(key) {}
        int GetVendorID() override { return 0x0945; }
        int GetProductID() override { return 0x0020; }
        QString GetPortName() override { return QStringLiteral("Spectrometer-SIM"); }
        int GetConnectionType() override { return 2; }
        bool VendorRequestIn(int request, int value, int index, void *buffer, int length,
                             int *transferred) override {
            if (transferred)
                *transferred = 0;
            if (!IsTransferAcceptable(buffer, length, true))
                return false;
            const int result =
                mSimulator->Control(mKey, 0xC2, static_cast<quint8>(request), static_cast<quint16>(value),
                                    static_cast<quint16>(index), static_cast<unsigned char *>(buffer),
                                    static_cast<quint16>(length));
            if (result < 0)
                return false;
            if (transferred)
                *transferred = result;
            return true;
        }
        bool VendorRequestOut(int request, int value, int index, const void *buffer, int length) override {
            if (!IsTransferAcceptable(buffer, length, true))
                return false;
            return mSimulator->Control(
                       mKey, 0x42, static_cast<quint8>(request), static_cast<quint16>(value),
                       static_cast<quint16>(index),
                       const_cast<unsigned char *>(static_cast<const unsigned char *>(buffer)),
                       static_cast<quint16>(length)) == length;
        }
        bool BulkReadRequest(int endpoint, void *buffer, int length, int *transferred) override {
            int moved = 0;
            const int result = mSimulator->Bulk(mKey, static_cast<quint8>(endpoint),
                                                static_cast<unsigned char *>(buffer), length, &moved);
            if (transferred)
                *transferred = moved;
            return result == 0;
        }

    private:
        SpectrometerSimulator *mSimulator;
        quint32 mKey;
    };

    // A manager that reports the link's driver once, and its removal when the device is
    // unplugged; it owns the driver.
    class LinkManager : public UsbDriverMgr {
    public:
        LinkManager(SpectrometerSimulator *simulator, quint32 key)
            : mSimulator(simulator)
            , mKey(key) {}
        ~LinkManager() override { LinkManager::Reset(nullptr, nullptr); }
        bool CheckDevices(UsbDriverEventHandler *handler) override {
            const bool plugged = mSimulator->Read<bool>(mKey, [](const Device &d) { return d.plugged; });
            if (plugged && !mDriver) {
                mDriver = std::make_unique<LinkDriver>(mSimulator, mKey);
                if (handler)
                    handler->OnDeviceAdded(mDriver.get());
            } else if (!plugged && mDriver) {
                Reset(handler, nullptr);
            }
            return true;
        }
        bool Reset(UsbDriverEventHandler *handler, UsbDriver *) override {
            if (mDriver && handler)
                handler->OnDeviceRemoved(mDriver.get());
            mDriver.reset();
            return true;
        }
        bool ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) override {
            return Reset(handler, driver);
        }
        bool GetAllDevices(std::vector<UsbDriver *> &devices, int) override {
            if (mDriver)
                devices.push_back(mDriver.get());
            return true;
        }
        UsbDriver *ConnectDevice(UsbDriverEventHandler *, const QString &) override { return nullptr; }
        UsbDriver *GetDriver() const { return mDriver.get(); }

    private:
        SpectrometerSimulator *mSimulator;
        quint32 mKey;
        std::unique_ptr<LinkDriver> mDriver;
    };

    // The maker's model reached only through a link.
    Device &AddLinkedModel() {
        Device &device = AddModel(0x0020);
        std::scoped_lock lock(mMutex);
        device.linked = true;
        return device;
    }

private:
    static quint32 KeyOf(UsbHandle *handle) {
        return static_cast<quint32>(reinterpret_cast<quintptr>(handle));
    }

    static QString Hex(const unsigned char *data, int length) {
        QStringList bytes;
        for (int i = 0; i < std::min(length, 32); ++i)
            bytes << QString::asprintf("%02x", data[i]);
        if (length > 32)
            bytes << QStringLiteral("...");
        return bytes.join(QLatin1Char(' '));
    }

    void Log(const QString &entry) { mLog.push_back(entry.toStdString()); }

    // The wavelength of a pixel from the calibration the model itself reports, built as the
    // program builds it: information slots 1 to 4, the calibration block's doubles or the
    // "C0:" to "C3:" lines of the device text.
    static double Wavelength(const Device &d, int pixel) {
        std::vector<double> c;
        if (d.vendor == 0x0945) {
            const int count = qFromLittleEndian<quint16>(d.calibrationBlock.constData() + 6) / 8;
            for (int i = 0; i < count && 8 + 8 * i + 8 <= d.calibrationBlock.size(); ++i) {
                double value = 0.0;
                memcpy(&value, d.calibrationBlock.constData() + 8 + 8 * i, 8);
                c.push_back(value);
            }
        } else if (d.vendor == 0x8866) {
            for (const QString &line : d.info.value(0).split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1Char('C')) && line.contains(QLatin1Char(':')))
                    c.push_back(line.section(QLatin1Char(':'), 1).toDouble());
        } else {
            for (int slot = 1; slot <= 4; ++slot)
                c.push_back(d.info.value(slot).toDouble());
        }
        double nm = 0.0, power = 1.0;
        for (double coefficient : c) {
            nm += coefficient * power;
            power *= pixel;
        }
        return nm;
    }

    static bool IsLit(const Device &d) {
        return d.lamps[0] || d.lamps[3] || d.lamps[4] || d.lamps[5] || d.lamps[6] || d.lamps[7];
    }
    static void SetLamp(Device &d, int lamp, bool on) {
        const bool wasLit = IsLit(d);
        d.lamps[lamp] = on;
        if (!wasLit && IsLit(d)) {
            d.litSince = std::chrono::steady_clock::now();
            d.litSampleReads = 0;
        }
    }

    // Pixel words (or the two old models' byte blocks) of one spectrum.
    QByteArray Spectrum(Device &d) {
        QByteArray bytes;
        const int read = d.reads++;
        double strength = 1.0, reactionSeconds = -1.0;
        std::vector<int> counts(static_cast<size_t>(d.pixels));
        const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        const int litSampleRead = IsLit(d) && !gui ? d.litSampleReads++ : -1;
        if (d.optics.lamp) {
            const bool lit = IsLit(d);
            const double ms = d.integrationUs / 1000.0;
            const double ripple = (3 * read) % 7;
            if (d.optics.reaction) {
                reactionSeconds =
                    d.optics.reactionPeriod > 0.0 && litSampleRead >= 0
                        ? litSampleRead * d.optics.reactionPeriod
                        : std::chrono::duration<double>(std::chrono::steady_clock::now() - d.optics.reactionStart).count();
                strength = d.optics.reaction(reactionSeconds);
            }
            for (int i = 0; i < d.pixels; ++i) {
                double value = d.optics.dark + ripple;
                if (lit) {
                    const double nm = Wavelength(d, i);
                    double through = d.optics.sampleIn && d.optics.sample ? d.optics.sample(nm) : 1.0;
                    if (strength != 1.0 && d.optics.sampleIn)
                        through = std::pow(through, strength);
                    value += d.optics.lamp(nm) * ms * through;
                }
                counts[static_cast<size_t>(i)] =
                    static_cast<int>(std::lround(std::clamp(value, 0.0, static_cast<double>(d.fullScale))));
            }
        } else {
            for (int i = 0; i < d.pixels; ++i)
                counts[static_cast<size_t>(i)] = d.counts(i, d.integrationUs, read);
        }
        if (d.product == 0x1014 || d.product == 0x1002) {
            // Blocks of 64 low bytes, then their 64 high bytes: whole blocks only.
            const int blocks = (d.pixels + 63) / 64;
            bytes.fill('\0', 128 * blocks + 1);
            for (int i = 0; i < d.pixels; ++i) {
                const int block = i / 64, k = i % 64;
                bytes[block * 128 + k] = static_cast<char>(counts[static_cast<size_t>(i)] & 0xFF);
                bytes[block * 128 + 64 + k] = static_cast<char>(counts[static_cast<size_t>(i)] >> 8);
            }
            bytes.resize(2 * d.pixels + 1);
            auto *b = reinterpret_cast<unsigned char *>(bytes.data());
            b[2 * d.pixels] = 0x69; // the end-of-spectrum byte
        } else {
            const bool bulk = d.vendor == 0x2457;
            bytes.resize(2 * d.pixels + (bulk ? 1 : 0));
            auto *b = reinterpret_cast<unsigned char *>(bytes.data());
            for (int i = 0; i < d.pixels; ++i) {
                int word = counts[static_cast<size_t>(i)];
                if (d.product == 0x1012)
                    word = (word + 0x2000) & 0x3FFF;
                qToLittleEndian<quint16>(static_cast<quint16>(word), b + 2 * i);
            }
            if (bulk)
                b[2 * d.pixels] = 0x69;
        }
        d.lastSpectrum = bytes;
        if (d.keepHistory) {
            d.history.append(bytes);
            const bool lit = IsLit(d);
            const qint64 litMs =
                lit ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - d.litSince)
                          .count()
                    : -1;
            d.exposures.append({read, d.integrationUs, lit, litMs, d.optics.sampleIn, gui, strength, reactionSeconds});
        }
        if (d.spectrumBytes >= 0)
            bytes.truncate(d.spectrumBytes);
        return bytes;
    }

    QByteArray Status(const Device &d) {
        QByteArray status(16, '\0');
        auto *b = reinterpret_cast<unsigned char *>(status.data());
        qToLittleEndian<quint16>(static_cast<quint16>(d.pixels), b);
        if (d.product == 0x1014 || d.product == 0x1002) {
            qToLittleEndian<quint16>(static_cast<quint16>(d.integrationUs / 1000), b + 2);
            b[4] = d.lamps[0];
        } else {
            qToLittleEndian<quint32>(static_cast<quint32>(d.integrationUs), b + 2);
            b[6] = d.lamps[0];
            b[14] = d.highSpeed;
        }
        status.truncate(d.statusLength);
        return status;
    }

    QByteArray InfoAnswer(const Device &d, int slot, int command) {
        QByteArray answer(2, '\0');
        answer[0] = static_cast<char>(command);
        answer[1] = static_cast<char>(slot);
        if (slot >= 0 && slot < d.info.size())
            answer += d.info.at(slot).toUtf8();
        return answer;
    }

    static int Give(const QByteArray &answer, unsigned char *data, int length) {
        const int n = std::min<int>(answer.size(), length);
        if (n > 0)
            memcpy(data, answer.constData(), static_cast<size_t>(n));
        return n;
    }

    bool SpectrumAllowed(quint32 key) {
        std::function<bool(quint32)> hook;
        {
            std::scoped_lock lock(mMutex);
            hook = mBeforeSpectrum;
        }
        return !hook || hook(key);
    }

public:
    int Control(quint32 key, quint8 type, quint8 request, quint16 value, quint16 index, unsigned char *data,
                quint16 length) {
        const bool in = type & 0x80;
        if (in && request == 0x09 && !SpectrumAllowed(key))
            return Timeout;
        std::scoped_lock lock(mMutex);
        if (mLogging)
            Log(QString::asprintf("%s 0x%02x v%u i%u %u", in ? "in" : "out", request, value, index, length) +
                (!in && length ? QStringLiteral(" [") + Hex(data, length) + QStringLiteral("]") : QString()));
        Device *d = Find(key);
        if (!d || !d->plugged || d->silent)
            return Timeout;
        if (in) {
            switch (request) {
            case 0xFE:
                return Give(Status(*d), data, length);
            case 0x08:
                return Give(d->serial, data, length);
            case 0x05:
                if (index == 0xA500)
                    return Give(d->calibrationBlock, data, length);
                return Give(InfoAnswer(*d, value, 0x05), data, length);
            case 0x09:
                return Give(Spectrum(*d), data, length);
            default:
                return Timeout;
            }
        }
        switch (request) {
        case 0x01:
            ++d->initializations;
            break;
        case 0x02:
            d->integrationUs = value | (index << 16);
            break;
        case 0x03:
            if (index < 8)
                SetLamp(*d, index, value != 0);
            break;
        case 0x09:
            d->pending[0x82] = Spectrum(*d);
            break;
        case 0x20:
            d->adcGain = value;
            break;
        case 0x21:
            d->adcOffset = value;
            break;
        case 0x22:
            d->lampIntensity = value;
            break;
        default:
            return Timeout;
        }
        return length;
    }

    int Bulk(quint32 key, quint8 endpoint, unsigned char *data, int length, int *transferred) {
        *transferred = 0;
        const bool in = endpoint & 0x80;
        bool spectrumRead = false;
        if (in) {
            std::scoped_lock lock(mMutex);
            Device *d = Find(key);
            spectrumRead = d && (d->vendor == 0x8866 ? endpoint == 0x81 && d->pendingSpectrum
                                                     : endpoint == 0x82 || endpoint == 0x86);
        }
        if (spectrumRead && !SpectrumAllowed(key))
            return Timeout;
        std::scoped_lock lock(mMutex);
        if (mLogging)
            Log(in ? QString::asprintf("read 0x%02x %d", endpoint, length)
                   : QString::asprintf("write 0x%02x [", endpoint) + Hex(data, length) + QStringLiteral("]"));
        Device *d = Find(key);
        if (!d || !d->plugged || d->silent)
            return Timeout;
        if (in) {
            auto it = d->pending.find(endpoint);
            if (it == d->pending.end())
                return Timeout;
            *transferred = Give(it->second, data, length);
            d->pending.erase(it);
            if (d->vendor == 0x8866)
                d->pendingSpectrum = false;
            return 0;
        }
        *transferred = length;
        if (d->vendor == 0x8866)
            Packet(*d, data, length);
        else
            Command(*d, data, length);
        return 0;
    }

private:
    void Command(Device &d, const unsigned char *c, int length) {
        if (length < 1)
            return;
        const int response = (d.product == 0x1014 || d.product == 0x1002) ? 0x87 : 0x81;
        switch (c[0]) {
        case 0x01:
            ++d.initializations;
            break;
        case 0x02: {
            quint32 value = 0;
            for (int i = 1; i < length && i < 5; ++i)
                value |= static_cast<quint32>(c[i]) << (8 * (i - 1));
            d.integrationUs =
                static_cast<int>((d.product == 0x1014 || d.product == 0x1002) ? value * 1000 : value);
            break;
        }
        case 0x03:
            if (length >= 2)
                SetLamp(d, length >= 3 ? std::min<int>(c[2], 7) : 0, c[1] != 0);
            break;
        case 0x05:
            d.pending[response] = InfoAnswer(d, length >= 2 ? c[1] : 0, 0x05);
            break;
        case 0x08:
            d.pending[response] = QByteArray(1, '\x08') + d.serial;
            break;
        case 0x09: {
            QByteArray spectrum = Spectrum(d);
            if (d.highSpeed && (d.product == 0x1012 || d.product == 0x101E || d.product == 0x1022)) {
                QByteArray first = spectrum.left(2048);
                if (d.firstReadBytes >= 0)
                    first.truncate(d.firstReadBytes);
                d.pending[0x86] = first;
                d.pending[0x82] = spectrum.mid(2048);
            } else {
                d.pending[0x82] = spectrum;
            }
            break;
        }
        case 0xFE:
            d.pending[response] = Status(d);
            break;
        default:
            break;
        }
    }

    void Answer(Device &d, int command, const QByteArray &payload) {
        d.pendingSpectrum = false;
        QByteArray packet(5, '\0');
        const int total = payload.size() + 8;
        packet[0] = static_cast<char>(0xAA);
        packet[2] = static_cast<char>(total >> 8);
        packet[3] = static_cast<char>(total & 0xFF);
        packet[4] = static_cast<char>(command);
        packet += payload;
        const quint16 crc = Crc(reinterpret_cast<const unsigned char *>(packet.constData()), packet.size());
        packet += static_cast<char>(crc & 0xFF);
        packet += static_cast<char>(crc >> 8);
        packet += static_cast<char>(0x7E);
        if (d.packetAnswerLength >= 0)
            packet.truncate(d.packetAnswerLength);
        d.pending[0x81] = packet;
    }

    void Packet(Device &d, const unsigned char *p, int length) {
        // A packet that is not well formed gets no answer.
        if (length < 8 || p[0] != 0xAA || p[1] != 0 || ((p[2] << 8) | p[3]) != length ||
            p[length - 1] != 0x7E)
            return;
        if (Crc(p, length - 3) != (p[length - 3] | (p[length - 2] << 8)))
            return;
        const int command = p[4];
        const unsigned char *data = p + 5;
        const int size = length - 8;
        switch (command) {
        case 1:
            Answer(d, command, "Model:KV1\rSN:" + d.serial + "\rFW:1.2\r");
            break;
        case 7:
            Answer(d, command, d.info.value(0).toUtf8());
            break;
        case 3:
            if (size >= 3)
                d.integrationUs = ((data[0] & 0x7F) << 16) | (data[1] << 8) | data[2];
            Answer(d, command, QByteArray());
            break;
        case 4: {
            QByteArray payload(5, '\0');
            payload += Spectrum(d);
            Answer(d, command, payload);
            d.pendingSpectrum = true;
            break;
        }
        case 0x31:
            if (size >= 1)
                SetLamp(d, 7, data[0] == 0);
            Answer(d, command, QByteArray());
            break;
        default:
            break;
        }
    }

    std::mutex mMutex;
    std::vector<std::unique_ptr<Device>> mDevices;
    std::vector<std::string> mLog;
    bool mLogging = true;
    quint32 mNextKey = 0;
};
