#pragma once

#include "hardware/interfaces/ISpectrometerSettings.h"
#include "hardware/interfaces/OrvekInterface.h"

#include "base/numeric/ZPointEx.h"
#include "devicecomm/spectrometer/OODriver.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class OODataThread;
class ZSavitskyGolaySmoothHelper;

// The hardware layer's interface for a spectrometer (types 12, 20 and 27): one channel for the
// spectrometer sensor, the settings the controller changes, dark and reference calibration with
// its cache file, and a sample thread that acquires, averages and smooths spectra and derives the
// dark-corrected, transmittance, absorbance and relative spectra and the five time series at the
// chosen wavelength. PollForData hands them to the sensor's ten measurements.
//
// Threads: settings on the GUI thread, polls on the hardware layer's polling thread, acquisition on
// the sample thread. Everything the sample thread reads is atomic or changes under the acquisition
// mutex (curves and calibrations are built aside and swapped in); lock order: thread mutex,
// acquisition mutex, series mutex, the driver's mutex. Owned by the hardware layer.
class OOInterface : public OrvekInterface, public Quorv::ISpectrometerSettings {
public:
    explicit OOInterface(ZData::InterfaceType::Enum type);
    // Stops and joins the sample thread.
    ~OOInterface() override;

    // OrvekInterface
    bool IsConnectedToHardware() const override { return mDriver.GetUsbDriver() != nullptr; }
    UsbDriver *GetUsbDriver() const override { return mDriver.GetUsbDriver(); }
    QString GetSerialNumber() const override;
    bool KeepDisconnectedInterface() const override { return true; }
    Quorv::ISpectrometerSettings *GetSpectrometerSettings() override { return this; }
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    bool StopSampling() override;
    bool Open(QDomElement &element) override;
    bool Save(QDomElement &element) override;
    bool SetUsbDriver(UsbDriver *driver) override;

    bool IsSampling() const { return mSampling.load(); }
    // Stores and sends the time at once; true whatever the device answered, false for a time
    // out of range.
    bool SetIntegrationTimeNow(int microseconds);

    // Quorv::ISpectrometerSettings
    bool SetIntegrationTime(int microseconds) override;
    bool SetAveraging(int count) override;
    bool SetSmoothingSpan(int span) override;
    bool SetTimeAcquisitionWavelength(double nm) override;
    bool SetTimeAcquisitionSmoothingSpan(int span) override;
    bool SetTimeAcquisitionBandwidth(double nm) override;
    bool SetLampState(int lamp, bool on, bool now) override;
    bool SetLampIntensity(int lamp, int intensity) override;
    bool SetColorTemperature(double kelvin) override;
    bool SetReservedFlag(bool flag) override;
    bool SetAdcGain(int gain) override;
    bool SetAdcOffset(int offset) override;
    int GetIntegrationTime() const override { return mIntegrationTime.load(); }
    int GetAveraging() const override { return mAveraging.load(); }
    int GetSmoothingSpan() const override { return mSmoothingSpan.load(); }
    double GetTimeAcquisitionWavelength() const override { return mTimeAcquisitionWavelength.load(); }
    int GetTimeAcquisitionSmoothingSpan() const override { return mTimeAcquisitionSmoothingSpan.load(); }
    double GetTimeAcquisitionBandwidth() const override { return mTimeAcquisitionBandwidth; }
    bool GetLampState(int lamp) const override;
    double GetColorTemperature() const override { return mColorTemperature.load(); }
    bool GetReservedFlag() const override { return mReservedFlag; }
    int GetAdcGain() const override { return mAdcGain; }
    int GetAdcOffset() const override { return mAdcOffset; }
    bool SaveReference() override;
    bool SaveDark() override;
    bool HasReference() const override;
    bool HasDark() const override;
    bool ClearCalibration() override;
    bool AutoSetIntegrationTime() override;

    // The largest value of one spectrum taken with this integration time, away from the 20 pixels
    // at each end; 0 for a failed read or a spectrum of 40 values or fewer.
    double GetMaxSpectrumValue(int microseconds);
    // The mean over the time-acquisition band of the spectrum, Savitzky-Golay smoothed when a span
    // is set; 0 when the band does not fit.
    double GetAverageOfSmoothedData(const QVector<double> &spectrum);

    // What the sample thread runs.
    void SampleThread();
    // One acquisition on the calling thread, as the sample thread makes it at each sample time;
    // for callers that pace acquisitions themselves (benchmarks). False when the read failed.
    bool AcquireOnce();

    // Copies for callers on other threads.
    struct Spectra {
        QVector<double> mCurrent, mDarkCorrected, mAbsorbance, mTransmittance, mRelative;
        QVector<double> mWavelengths, mBlackbody, mDark, mReference;
        int mFirstValidPixel = 0;
        int mLastValidPixel = 0;
    };
    Spectra GetSpectra() const;
    int GetTimeAcquisitionPixel() const { return mTimeAcquisitionPixel.load(); }
    int GetTimeAcquisitionHalfWidth() const { return mHalfWidth.load(); }
    QString GetCalibrationFileName() const { return mCalibrationFileName; }
    const OODriver &GetDriver() const { return mDriver; }

    // Adds the rows of types 12, 20 and 27 to the interface creation table.
    static void RegisterInterfaceClasses();

    // The wait before dark and reference are read; tests shorten it.
    static void SetCalibrationSettleTime(int milliseconds);
    // The pause between switching the lamps on and the first spectrum; tests shorten it.
    static void SetLampSettleTime(int milliseconds);

    static constexpr quint32 sCalibrationMagic = 0x469AC327;

private:
    // Run with the acquisition mutex held.
    bool BuildWavelengthTable();
    void ComputeValidRange();
    // The pixel nearest the wavelength inside the valid range; false (pixel kept) outside it.
    bool PlaceTimeAcquisitionPixel(double nm);
    QVector<double> BuildBlackbody(int kelvin) const;
    void Acquire(double period);
    void Boxcar(QVector<double> &spectrum, int span);
    bool ReadCalibrationSpectrum(QVector<double> &into);
    double SamplePeriodOfSensor() const;
    OrvekSensor *GetSpectrometerSensor() const;
    void Wake();
    void RaiseReadError();
    // The staging path of a "FileName" that names a plain file in "data"; empty otherwise.
    static QString CheckedCalibrationPath(const QString &fileName);

    OODriver mDriver;
    std::unique_ptr<OODataThread> mThread;
    // std locks, so that ThreadSanitizer sees them.
    mutable std::mutex mSeriesMutex;
    mutable std::mutex mAcquisitionMutex;
    std::mutex mThreadMutex;
    std::condition_variable mWake;
    bool mWakeRequested = false; // under the thread mutex
    std::atomic<bool> mStop{false};
    std::atomic<bool> mSampling{false};
    std::atomic<bool> mError{false};
    std::atomic<bool> mNewSpectrum{false};
    std::atomic<bool> mPendingIntegrationTime{false};
    // Monotonic: a time of day wraps at midnight. Both under the thread mutex.
    QElapsedTimer mClock;
    qint64 mNextSampleTime = 0;             // ms since the clock started
    std::atomic<double> mSamplePeriod{1.0}; // seconds, taken from the sensor at the start
    int mTimeSampleCounter = 0;             // under the series mutex
    QString mSerialNumber;
    QString mCalibrationFileName;
    double mLastKeepAliveTime = 0.0;

    std::atomic<int> mIntegrationTime{50000};
    std::atomic<double> mTimeAcquisitionWavelength{
        500.0}; // set on the GUI thread, read when a device arrives
    std::atomic<int> mTimeAcquisitionPixel{0};
    double mTimeAcquisitionBandwidth = 0.0;
    std::atomic<int> mHalfWidth{0};
    std::atomic<int> mTimeAcquisitionSmoothingSpan{-1};
    std::atomic<int> mAveraging{1};
    std::atomic<int> mSmoothingSpan{0};
    std::atomic<bool> mLampStates[8] = {};
    bool mReservedFlag = false;
    std::atomic<int> mColorTemperature{3100};
    int mAdcGain = 1;
    int mAdcOffset = 0;

    // Under the acquisition mutex.
    int mRingCount = 0;
    int mFirstValidPixel = 0;
    int mLastValidPixel = 0;
    QVector<QVector<double>> mRing;
    QVector<double> mSum;
    QVector<double> mCurrent, mDarkCorrected, mTransmittance, mAbsorbance, mRelative;
    QVector<double> mWavelengths;
    QVector<double> mBlackbody;
    QVector<double> mDark;
    QVector<double> mReference;
    // The wavelengths of a calibration read from a document, saved with it while the device's own
    // table is missing (no device attached since).
    QVector<double> mStoredWavelengths;
    std::unique_ptr<ZSavitskyGolaySmoothHelper> mSmoother;
    QVector<double> mScratch; // the boxcar's copy of the spectrum it smooths

    // The points of the five spectra being delivered; filled under the acquisition mutex and used
    // on the polling thread only.
    std::vector<ZPointEx<double>> mDelivery[5];

    // Time series as (time, value) pairs, by measurement: raw, dark-corrected, absorbance,
    // transmittance, relative. Under the series mutex.
    QList<double> mSeries[5];

    static std::atomic<int> sCalibrationSettleTime;
    static std::atomic<int> sLampSettleTime;
};
