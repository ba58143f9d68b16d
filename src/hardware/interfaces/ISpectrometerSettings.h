#pragma once

namespace Quorv {

// The settings of a spectrometer interface as the application's controller sees them: integration
// time, averaging, smoothing, the wavelength followed over time and its band, lamps, ADC gain and
// offset, dark and reference calibration and the automatic integration time. Reached through the
// interface's GetSpectrometerSettings; called on the GUI thread.
class ISpectrometerSettings {
public:
    virtual bool SetIntegrationTime(int microseconds) = 0;
    virtual bool SetAveraging(int count) = 0;
    virtual bool SetSmoothingSpan(int span) = 0;
    virtual bool SetTimeAcquisitionWavelength(double nm) = 0;
    virtual bool SetTimeAcquisitionSmoothingSpan(int span) = 0;
    virtual bool SetTimeAcquisitionBandwidth(double nm) = 0;
    virtual bool SetLampState(int lamp, bool on, bool now) = 0;
    virtual bool SetLampIntensity(int lamp, int intensity) = 0;
    virtual bool SetColorTemperature(double kelvin) = 0;
    virtual bool SetReservedFlag(bool flag) = 0;
    virtual bool SetAdcGain(int gain) = 0;
    virtual bool SetAdcOffset(int offset) = 0;
    virtual int GetIntegrationTime() const = 0;
    virtual int GetAveraging() const = 0;
    virtual int GetSmoothingSpan() const = 0;
    virtual double GetTimeAcquisitionWavelength() const = 0;
    virtual int GetTimeAcquisitionSmoothingSpan() const = 0;
    virtual double GetTimeAcquisitionBandwidth() const = 0;
    virtual bool GetLampState(int lamp) const = 0;
    virtual double GetColorTemperature() const = 0;
    virtual bool GetReservedFlag() const = 0;
    virtual int GetAdcGain() const = 0;
    virtual int GetAdcOffset() const = 0;
    virtual bool SaveReference() = 0;
    virtual bool SaveDark() = 0;
    virtual bool HasReference() const = 0;
    virtual bool HasDark() const = 0;
    virtual bool ClearCalibration() = 0;
    // May throw ProgressCancelException when the user cancels its progress display.
    virtual bool AutoSetIntegrationTime() = 0;

protected:
    ~ISpectrometerSettings() = default;
};

} // namespace Quorv
