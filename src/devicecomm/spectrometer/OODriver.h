#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>

class UsbDriver;

// The status record a spectrometer reports.
struct OOStatus {
    int mPixelCount = 0;
    int mIntegrationTime = 0; // microseconds
    bool mLampEnabled = false;
    int mTriggerMode = 0;
    int mAcquisitionState = 0;
    bool mTimerSwap = false;
    int mPacketsInSpectrum = 0;
    int mPacketCount = 0;
    bool mHighSpeed = false;
};

// A spectrometer's model, found by the product id of its device.
struct OOModel {
    const char *mName = "";
    int mProductID = 0;
    int mCommandEndpoint = 0; // 0: none
    int mResponseEndpoint = 0;
    int mSpectrumEndpoint = 0;
    int mSecondSpectrumEndpoint = 0; // the first 2048 bytes at high speed; 0: none
    int mPixelCount = 0;
    double mMinimumWavelength = 0.0; // nm; both 0: no limits
    double mMaximumWavelength = 0.0;
};

// Drives a spectrometer through a UsbDriver in one of three protocols: vendor requests (the
// maker's own, also over a Bluetooth serial link), bulk commands (Ocean Optics) or framed packets
// with a CRC (Brolight). Embedded in the spectrometer interface and called from the GUI thread, the
// hardware layer's polling thread and the interface's sample thread: every operation holds the
// driver's mutex for its whole duration. Speaks bytes only.
class OODriver {
public:
    enum Variant { NoVariant = 0, VendorRequest = 1, BulkCommand = 2, Packet = 3 };

    OODriver() = default;
    OODriver(const OODriver &) = delete;
    OODriver &operator=(const OODriver &) = delete;

    // Attaches a device (null detaches) and brings it up: model, status, initialisation. A device
    // of no known model is kept but has no model, so every operation on it fails.
    bool SetUsbDriver(UsbDriver *driver);
    UsbDriver *GetUsbDriver() const;

    bool GetStatus(OOStatus &status);
    bool Initialize();
    // Empty on any failure.
    QString GetSerialNumber();
    // An information string by slot; the text is left unchanged on failure.
    bool GetInfo(int slot, QString &text);
    // The vendor-request model's 256-byte calibration block.
    bool GetInfo(void *buffer, int length, int *received);
    // Refuses times of 0 or less and above 65,535 ms.
    bool SetIntegrationTime(int microseconds);
    bool SetLampState(int lamp, bool on);
    bool SetLampIntensity(int lamp, int intensity);
    bool SetAdcGain(int gain);
    bool SetAdcOffset(int offset);
    // One value per received pixel in percent of full scale; the vector is untouched on failure.
    bool ReadSpectrum(QVector<double> &spectrum);

    int GetPixelCount() const;
    int GetProductID() const;
    int GetVariant() const;
    bool IsHighSpeed() const;
    bool IsLink() const;
    double GetMinimumWavelength() const;
    double GetMaximumWavelength() const;

    // The model of a product id; null when there is none.
    static const OOModel *FindModel(int productID);
    static bool IsIntegrationTimeAcceptable(int microseconds);
    // One packet of the packet variant: 0xAA, 0x00, length (big-endian), command, data, CRC-16/MODBUS
    // over the bytes before it (low byte first), 0x7E.
    static QByteArray BuildBrolightPacket(int command, const void *data, int length);
    static quint16 Crc16Modbus(const unsigned char *bytes, int length);

    static constexpr int BrolightBufferSize = 4352;
    static constexpr int MaxBrolightData = BrolightBufferSize - 8;
    static constexpr int MaxIntegrationTime = 65535 * 1000;

private:
    // These run with the mutex held.
    bool Attached() const { return mUsb.load() && mVariant.load() != NoVariant; }
    bool WriteCommand(const void *bytes, int length);
    bool ReadResponse(void *buffer, int length, int *received);
    bool GetStatusLocked(OOStatus &status);
    bool InitializeLocked();
    bool BrolightRequest(int command, bool query, void *buffer, int length, int *received);
    bool ReadRawSpectrum(QByteArray &raw, int &received);
    void ClearModel();

    // Written under the mutex; the getters read them without it, so that asking which device or
    // model is attached never waits for a spectrum read in progress.
    std::atomic<UsbDriver *> mUsb{nullptr}; // borrowed from its manager
    // A std lock, so that ThreadSanitizer sees it.
    mutable std::mutex mMutex;
    std::atomic<bool> mHighSpeed{false};
    int mResponseEndpoint = 0;
    int mCommandEndpoint = 0;
    int mSpectrumEndpoint = 0;
    int mSecondSpectrumEndpoint = 0;
    std::atomic<int> mPixelCount{0};
    std::atomic<int> mVariant{NoVariant};
    std::atomic<int> mProductID{0};
    std::atomic<bool> mLink{false};
    std::atomic<double> mMinimumWavelength{0.0};
    std::atomic<double> mMaximumWavelength{0.0};
};
