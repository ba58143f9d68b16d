#pragma once

#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/numeric/ZDerivativeCalculator.h"

#include <limits>

// The concrete macros that the factory creates from a measurement's datasheet "Type". Raw decoders
// read their bytes from the current sample; conversion macros work on the current points of their
// input macros with the constants c0 ... c15. Owned by their measurement.

// Yields nothing; a data size without a decoder is its raw size, whose bytes it skips so that the
// later fields of the sample decode at their own offsets.
class OrvekMacroNone : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;

protected:
    bool CanCalcProcBlock() const override { return true; }
    void CalcProcBlock(const BlockSamples &samples) override;
};

// Raw decoders: little-endian bytes of the current sample to a number.
class OrvekMacroRawDecoder : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;

protected:
    virtual double Decode(const unsigned char *bytes) const = 0;
    // Decode of count fields stride bytes apart, one call for a whole block.
    virtual void DecodeBlock(const unsigned char *first, int stride, int count, double *out) const = 0;
    bool CanCalcProcBlock() const override { return true; }
    void CalcProcBlock(const BlockSamples &samples) override;
};

#define ORVEK_RAW_DECODER(Name)                                                                              \
    class Name : public OrvekMacroRawDecoder {                                                               \
    public:                                                                                                  \
        using OrvekMacroRawDecoder::OrvekMacroRawDecoder;                                                    \
                                                                                                             \
    protected:                                                                                               \
        double Decode(const unsigned char *bytes) const override;                                            \
        void DecodeBlock(const unsigned char *first, int stride, int count, double *out) const override;     \
    };
ORVEK_RAW_DECODER(OrvekMacroRawDigital0)
ORVEK_RAW_DECODER(OrvekMacroRawDigital1)
ORVEK_RAW_DECODER(OrvekMacroRawDigital2)
ORVEK_RAW_DECODER(OrvekMacroRaw2sComp2)
ORVEK_RAW_DECODER(OrvekMacroRawDigital4)
ORVEK_RAW_DECODER(OrvekMacroRawFloat4)
ORVEK_RAW_DECODER(OrvekMacroRawFloat8)
ORVEK_RAW_DECODER(OrvekMacroRawAnalog1)
ORVEK_RAW_DECODER(OrvekMacroRawAnalog2)
ORVEK_RAW_DECODER(OrvekMacroRawAnalog4)
ORVEK_RAW_DECODER(OrvekMacroDirect4)
#undef ORVEK_RAW_DECODER

// Two-point calibration: (c0, c1) and (c2, c3) are the raw and calibrated values of the two points,
// c4 ... c7 the factory's points that a restore returns to.
class OrvekMacroSimpleCal : public OrvekMeasurementMacro {
public:
    OrvekMacroSimpleCal(OrvekMeasurement *measurement, bool factory);
    bool ResetMacro() override;
    void CalcProc() override;

    bool IsFactory() const { return mFactory; }
    bool GetCalFlag(int index) const { return mCalFlags[index]; } // 0 to 3
    void SetCalFlag(int index, bool flag) { mCalFlags[index] = flag; }
    bool IsDelayed() const { return mDelayed; }
    void SetDelayed(bool delayed) { mDelayed = delayed; }
    // The current points become the factory's.
    void CopyPointsToStandard();

protected:
    // A delayed calibration carries each sample into the next.
    bool CanCalcProcBlock() const override { return !mDelayed && Input(0) && Input(0) != this; }
    void CalcProcBlock(const BlockSamples &samples) override;

private:
    // The line through the two points, recomputed only when a point changed.
    void UpdateLine();

    bool mCalFlags[4] = {false, false, false, false};
    double mLinePoints[4] = {0.0, 0.0, 0.0, 0.0};
    double mSlope = std::numeric_limits<double>::quiet_NaN();
    double mIntercept = 0.0;
    bool mDelayed = false;
    ZPointEx<double> mPrevious;
    bool mHavePrevious = false;
    bool mFactory;
};

// Counts per gate time (c0 seconds), scaled by c1.
class OrvekMacroRate : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    bool ResetMacro() override;
    void CalcProc() override;
    bool HasRegularTimeInterval() override { return false; }

private:
    double mElapsed = 0.0;
    double mSum = 0.0;
    bool mLowSeen = false;
};

class OrvekMacroUSoundPos : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    bool HasRegularTimeInterval() override { return mInterpolate && AllInputsHaveRegularTimeInterval(); }
    bool IsFirstValueOnInterval() override { return mInterpolate && AllInputsHaveFirstValueOnTimeInterval(); }
    bool GetInterpolate() const { return mInterpolate; }
    bool ResetMacro() override;
    void CalcProc() override;

private:
    bool mInterpolate = true; // the factory turns it on
    bool mHavePrevious = false;
    ZPointEx<double> mPreviousInput;
};

class OrvekMacroRotaryPos : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    bool HasRegularTimeInterval() override { return !mEventDriven; }
    bool GetZeroOnStart() const { return mZeroOnStart; }
    void SetZeroOnStart(bool zero) { mZeroOnStart = zero; }
    bool IsEventDriven() const { return mEventDriven; }
    void SetEventDriven(bool eventDriven) { mEventDriven = eventDriven; }
    bool ResetMacro() override;
    void CalcProc() override;

private:
    bool mStarted = false;
    double mPosition = 0.0;
    bool mZeroOnStart = true;
    bool mEventDriven = false;
};

// A streaming derivative of its input, with the hardware layer's derivative settings.
class OrvekMacroDerivative : public OrvekMeasurementMacro {
public:
    OrvekMacroDerivative(OrvekMeasurement *measurement, int rawSize);
    ZDerivativeCalculator &GetCalculator() { return mCalculator; }
    // Set while the manager drains the calculator at the end of a run.
    void SetFinalizing(bool finalizing) { mFinalizing = finalizing; }
    bool ResetMacro() override;
    void CalcProc() override;
    bool IsFirstValueOnInterval() override;
    // The sensor's sample rate in hertz; 50 without a sensor or period.
    double GetSensorSampleRate() const;
    // The span the adaptive setting takes at a rate: wide for the settings' span.
    int GetDynamicSpan(double rate, bool wide) const;

private:
    ZDerivativeCalculator mCalculator;
    bool mFinalizing = false;
};

// 2 - log10 of a transmittance in percent, clamped to 0.1 ... 100.
class OrvekMacroAbsorbance : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
};

// value = c0 x input + c1.
class OrvekMacroLinearConv : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;

protected:
    bool CanCalcProcBlock() const override { return Input(0) && Input(0) != this; }
    void CalcProcBlock(const BlockSamples &samples) override;
};

// A thermistor on a divider of scale K (c0 x 1000), with three range thresholds.
class OrvekMacroTemperature : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    // K and the thresholds from c0, in 64-bit integers: any datasheet value stays defined.
    void SetDividerScale(double c0);
    qint64 GetK() const { return mK; }
    qint64 GetThreshold(int index) const { return mThresholds[index]; } // 0 to 2
    void CalcProc() override;

private:
    qint64 mK = 0;
    qint64 mThresholds[3] = {0, 0, 0};
};

// The legacy analog line's thermistor.
class OrvekMacroKQTemperature : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
};

// The period of a periodic input, from peak to peak: c0 and c1 are the hysteresis levels in percent
// of the window's range, c2 the window in seconds (and the earliest result), c3 the numerator.
class OrvekMacroPeriod : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    bool HasRegularTimeInterval() override { return false; }
    bool ResetMacro() override;
    void CalcProc() override;
    int GetWindowLength() const { return int(mRing.size()); }

private:
    int mWritten = 0;
    std::vector<ZPointEx<double>> mRing;
    int mLastPeakIndex = 0;
    double mMaximum = 0.0;
    double mMinimum = 0.0;
};

// a x b x c0 + a x c1 + b x c2, its magnitude when c3 > 0.
class OrvekMacro2InCombo : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
};

class OrvekMacro2InVector : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
};

class OrvekMacro3InVector : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
};

// Hands on the point of the input chosen by SetIndex; nothing before the first valid choice.
class OrvekMacroSelect : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override;
    void SetIndex(int index);
    int GetIndex() const { return mIndex; }
    OrvekMeasurementMacro *GetSelected() const { return mSelected; }

private:
    int mIndex = 0;
    OrvekMeasurementMacro *mSelected = nullptr; // not owned
};

// A constant: its point's value, always valid.
class OrvekMacroConstant : public OrvekMeasurementMacro {
public:
    using OrvekMeasurementMacro::OrvekMeasurementMacro;
    void CalcProc() override { mValid = true; }
};

// A user's timer: the events the user appends are the tests of its detector, and each completed
// sequence yields its duration at the detector's event time. Owned by its measurement on the
// custom-timer sensor; the digital interface hands it out as a Quorv::ICustomTimer.
class OrvekMacroCustomTimer : public OrvekMeasurementMacro, public Quorv::ICustomTimer {
public:
    OrvekMacroCustomTimer(OrvekMeasurement *measurement, int rawSize);
    // No channel keeps listing a deleted timer.
    ~OrvekMacroCustomTimer() override;

    // Quorv::ICustomTimer
    int NumEvents() override;
    bool GetEvent(int index, Quorv::IInterfaceChannel *&channel, Quorv::DigitalTimer::EventType &type) override;
    bool AppendEvent(Quorv::IInterfaceChannel *channel, Quorv::DigitalTimer::EventType type) override;
    bool ClearEvents() override;
    Quorv::IMeasurement *GetMeasurement() override;
    void UpdateInterfaceChannel(int fromChannelID, Quorv::IInterfaceChannel *to) override;
    bool IsConnected() const override;
};
