#pragma once

#include "data/core/ZDataDefs.h"

class ZDataValue;

namespace ZData {

class IDataBundle2D;

// The spectrum operations of a bundle that shows the amplitude spectrum of a measurement recorded
// against time: input 0 the bin frequencies, input 1 their amplitudes, read as the points of its
// IDataBundle2D. The caller that shows the spectrum chooses the sample size N from the visible
// frequency range, doubles or halves it and normalises the amplitudes. GUI thread.
class IDataBundleFFT {
public:
    virtual ~IDataBundleFFT() = default;

    // Divides the amplitudes by the peak, and recomputes.
    virtual void SetNormalization(bool normalise) = 0;
    virtual void IncreaseSampleSize() = 0;
    virtual void DecreaseSampleSize() = 0;
    // N, the samples per transform.
    virtual unsigned GetIdealSampleRequired() const = 0;
    virtual bool GetNormalization() const = 0;
    // The source's rows at the last change seen.
    virtual unsigned GetLastBuffPos() const = 0;
    // Chooses N so that about 220 bins fill the visible frequency range.
    virtual void SetBinSizeBasedOnXAxis(double axisMinimum, double axisMaximum, const ZDataValue &samplingFrequency,
                                        bool force) = 0;
    // Samples counted since the last recompute cycle.
    virtual unsigned GetBuffPosSize() const = 0;
    virtual bool IsWindowFilling() const = 0;
    // New samples needed before the next recompute.
    virtual unsigned GetCurrentSampleRequired() const = 0;
    virtual void CycleUpdateMode() = 0;
    virtual bool GetSpareFlag() const = 0;
    virtual int GetUpdateMode() const = 0;
    virtual void ResetBufferCounters() = 0;
    virtual void CalculateFFTWithExistingData() = 0;
    // The point of the bin in which the frequency falls; InvalidIndex beyond the spectrum.
    virtual DataError::Enum GetDataAtFrequency(double frequency, ZDataValue &binFrequency,
                                               ZDataValue &amplitude) const = 0;
    virtual void SetMaxPossibleNumberOfSamples(int maximum) = 0;
    // N as the largest power-of-two multiple of the minimum not above count.
    virtual bool SetBinCount(unsigned count) = 0;
    virtual IDataBundle2D *GetSourceBundle() const = 0;
};

} // namespace ZData
