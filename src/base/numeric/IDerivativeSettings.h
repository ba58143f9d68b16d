#pragma once

// The saved choice of how sensor derivatives are computed: an algorithm number of the settings'
// own numbering, a span, and whether the span adapts to the sample rate.
class IDerivativeSettings {
public:
    virtual int GetAlgorithm() const = 0;
    virtual void SetAlgorithm(int algorithm) = 0;
    virtual int GetSpan() const = 0;
    virtual void SetSpan(int span) = 0;
    virtual bool GetIsAdaptive() const = 0;
    virtual void SetIsAdaptive(bool adaptive) = 0;
    virtual ~IDerivativeSettings() = default;
};
