#pragma once

#include <vector>

// The oscillometric analysis of an arm cuff's pressure, one sample at a time (100 samples a second):
// a moving mean of N1 samples follows the cuff pressure, the centred input minus it is the pulse
// oscillation, a moving mean of N2 of those smooths it. Once the cuff deflates, the positive
// half-waves are the pulse peaks; once the cuff is at 70 or less, the largest peak gives the mean
// arterial pressure and the peaks where the amplitude fell to 0.65 and 0.6 of it before and after
// give the systolic and diastolic pressures. Held by its equation operation.
class BPCalc {
public:
    BPCalc() { Init(1, 1); }

    void Init(int length1, int length2);
    void AddDataPoint(double pressure);

    double GetTimeOffset() const { return mTimeOffset; }
    const std::vector<double> &GetRaw() const { return mRaw; }
    const std::vector<double> &GetBaseline() const { return mBaseline; }
    const std::vector<double> &GetOscillation() const { return mOscillation; }
    const std::vector<double> &GetSmoothed() const { return mSmoothed; }
    // Pairs of time and amplitude, in order of detection.
    const std::vector<double> &GetPeaks() const { return mPeaks; }
    bool IsDeflating() const { return mDeflating; }
    double GetMAP() const { return mMAP; }
    double GetMAPTime() const { return mMAPTime; }
    double GetSystolic() const { return mSystolic; }
    double GetSystolicTime() const { return mSystolicTime; }
    double GetDiastolic() const { return mDiastolic; }
    double GetDiastolicTime() const { return mDiastolicTime; }
    double GetPulseRate() const { return mPulseRate; }

private:
    void Analyse();
    // The baseline at a peak's time, or false when the time falls outside the baseline.
    bool BaselineAt(double time, double *value) const;

    int mN2 = 1;
    int mN1 = 1;
    std::vector<double> mRing1;
    std::vector<double> mRing2;
    std::vector<double> mRaw;
    std::vector<double> mBaseline;
    std::vector<double> mOscillation;
    std::vector<double> mSmoothed;
    std::vector<double> mPeaks;
    double mTimeOffset = 0.0;
    double mPeakAmplitude = 0.0;
    double mPeakTime = 0.0;
    bool mInPulse = false;
    bool mDeflating = false;
    int mMaximumIndex = 0;
    double mFallingCount = 0.0;
    double mMAP = 0.0, mMAPTime = 0.0;
    double mSystolic = 0.0, mSystolicTime = 0.0;
    double mDiastolic = 0.0, mDiastolicTime = 0.0;
    double mPulseRate = 0.0;
};
