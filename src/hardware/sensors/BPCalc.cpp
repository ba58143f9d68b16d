/*
 * Estimates blood pressure and pulse rate from cuff pressure samples taken 0.01 s apart. Each
 * sample passes through a moving mean that gives the baseline, then a second one that smooths the
 * oscillation around it. Once the baseline has been falling long enough, pulses in the smoothed
 * signal are stored as peaks, and the analysis compares their amplitudes to pick the baseline
 * pressures to report. Init sizes both windows and clears all state for a new measurement.
 */
#include "hardware/sensors/BPCalc.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double Mean(const std::vector<double> &values) {
    return std::accumulate(values.cbegin(), values.cend(), 0.0) / double(values.size());
}

} // namespace

void BPCalc::Init(int length1, int length2) {
    mN1 = std::max(1, length1);
    mN2 = std::max(1, length2);
    // Half of both windows, in seconds: lengths 100 and 20 give 0.6.
    mTimeOffset = (mN1 + mN2) * 0.01 * 0.5;
    mRing1.assign(size_t(mN1), 0.0);
    mRing2.assign(size_t(mN2), 0.0);
    mRaw.clear();
    mBaseline.clear();
    mOscillation.clear();
    mSmoothed.clear();
    mPeaks.clear();
    mPeakAmplitude = mPeakTime = 0.0;
    mInPulse = mDeflating = false;
    mMaximumIndex = 0;
    mFallingCount = 0.0;
    mMAP = mMAPTime = mSystolic = mSystolicTime = mDiastolic = mDiastolicTime = mPulseRate = 0.0;
}

void BPCalc::AddDataPoint(double pressure) {
    const size_t i = mRaw.size();
    mRaw.push_back(pressure);
    mRing1[i % size_t(mN1)] = pressure;
    if (i + 1 < size_t(mN1))
        return;

    const double baseline = Mean(mRing1);
    mBaseline.push_back(baseline);
    const size_t f = mBaseline.size() - 1;
    // The ring holds raw samples f to f + mN1 - 1, so this slot is the middle one, level with the
    // centre of the mean.
    const double oscillation = mRing1[(f + size_t(mN1 / 2)) % size_t(mN1)] - baseline;
    mOscillation.push_back(oscillation);
    mRing2[f % size_t(mN2)] = oscillation;
    if (f + 1 < size_t(mN2))
        return;
    mSmoothed.push_back(Mean(mRing2));

    if (f > 49) {
        // Needs 200 consecutive samples below the baseline of 0.5 s earlier; one flat or rising
        // comparison restarts the count. Once set, mDeflating stays set until Init.
        if (mBaseline[f] - mBaseline[f - 50] >= 0) {
            mFallingCount = 0.0;
        } else if (++mFallingCount >= 200) {
            mDeflating = true;
        }
    }
    if (!mDeflating || mSmoothed.size() < 3)
        return;

    const size_t c = mSmoothed.size() - 1;
    const double w = mSmoothed[c];
    const double b = mSmoothed[c - 1];
    const double now = double(c) * 0.01;
    // A pulse runs from an upward zero crossing to the next downward one, tracking its maximum.
    if (b <= 0 && w > 0 && !mInPulse) {
        mInPulse = true;
        mPeakAmplitude = w;
        mPeakTime = now + mTimeOffset;
    } else if (mInPulse) {
        if (w < 0 && b >= 0) {
            const double earliest = mPeaks.size() < 2 ? 0.2 : mPeaks[mPeaks.size() - 2] + 0.2;
            mInPulse = false;
            if (mPeakAmplitude > 0.1 && mPeakAmplitude < 1 && now > earliest) {
                // Stored flat as time, amplitude pairs, so even indexes are times.
                mPeaks.push_back(mPeakTime);
                mPeaks.push_back(mPeakAmplitude);
            }
        } else if (w > mPeakAmplitude) {
            mPeakAmplitude = w;
            mPeakTime = now + mTimeOffset;
        }
    }
    if (mSystolic != 0 && mDiastolic != 0)
        return; // final
    if (c % 100 == 0 && mBaseline.back() <= 70)
        Analyse();
}

bool BPCalc::BaselineAt(double time, double *value) const {
    // Undoes the offset added to peak times to recover the baseline index.
    const double k = std::trunc((time - mTimeOffset) / 0.01);
    if (!(k >= 0 && k < double(mBaseline.size())))
        return false;
    *value = mBaseline[size_t(k)];
    return true;
}

void BPCalc::Analyse() {
    mMAP = mSystolic = mDiastolic = mPulseRate = 0.0;
    mMaximumIndex = 0;
    if (mPeaks.empty())
        return;
    double largest = 0.0;
    for (size_t j = 0; j + 1 < mPeaks.size(); j += 2) {
        // On a tie the earlier peak wins.
        if (mPeaks[j + 1] > largest) {
            largest = mPeaks[j + 1];
            mMaximumIndex = int(j);
        }
    }
    const int count = int(mPeaks.size());
    const int top = mMaximumIndex;
    // The largest peak must have neighbours on both sides.
    if (top > 1 && top < count - 2) {
        const double peakTime = mPeaks[size_t(top)];
        const double peakAmplitude = mPeaks[size_t(top) + 1];
        // Uses the one interval before the largest peak: 0.8 s gives 75 per minute.
        mPulseRate = 60.0 / (peakTime - mPeaks[size_t(top) - 2]);
        if (BaselineAt(peakTime, &mMAP))
            mMAPTime = peakTime;
        // Walks back to the nearest peak under 65% of the largest: below 0.52 for a maximum of
        // 0.8.
        for (int j = top - 2; j >= 0; j -= 2) {
            if (mPeaks[size_t(j) + 1] < 0.65 * peakAmplitude) {
                if (BaselineAt(mPeaks[size_t(j)], &mSystolic))
                    mSystolicTime = mPeaks[size_t(j)];
                break;
            }
        }
        // Same search forwards at 60%; if it finds nothing yet, a later call retries with more
        // peaks.
        for (int j = top + 2; j + 1 < count; j += 2) {
            if (mPeaks[size_t(j) + 1] < 0.6 * peakAmplitude) {
                if (BaselineAt(mPeaks[size_t(j)], &mDiastolic))
                    mDiastolicTime = mPeaks[size_t(j)];
                break;
            }
        }
    }
    // The pressures are kept only in pairs.
    if (mSystolic == 0 || mDiastolic == 0)
        mSystolic = mDiastolic = 0.0;
}
