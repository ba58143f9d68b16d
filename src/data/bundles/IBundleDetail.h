#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZNullTypelist.h"
#include "data/bundles/ZDataBundleEventArgs.h"

class ZDataInput;

namespace ZData {
class IDataBundle;
}

// The bundle's internal face for frame control and calculations, beside its owner's interface:
// which kind it is, its inputs, and the announcements of its alignment resets and of its release.
class IBundleDetail {
public:
    virtual ~IBundleDetail() = default;

    // 0 one-input, 1 two-dimensional, 2 n-input, 3 FFT, 4 curve fit, 5 histogram.
    virtual int GetBundleType() const = 0;
    virtual unsigned GetNumberOfInputs() const = 0;
    // Null for an index out of range.
    virtual ZDataInput *GetInput(unsigned input) const = 0;
    // The interface the kind shows its owner: the sender of the bundle's events.
    virtual ZData::IDataBundle &GetBundleInterface() = 0;
    // The step of the x the bundle aligns on, from its aligning input (1 without one); a
    // calculation stores its x as an interval when this is positive and finite.
    virtual double GetCurrentAligningInterval() = 0;
    // Samples per second of the aligning input's run, 0 when it is not sampled.
    virtual double GetAligningSampleRate() = 0;

    ZEvent<IBundleDetail &, ZData::ZAlignmentResetEventArgs &> AlignmentReset;
    // Raised as the bundle is destroyed, before anything is torn down.
    ZEvent<IBundleDetail &, ZNullTypelist> Released;
};
