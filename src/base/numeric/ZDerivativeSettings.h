#pragma once
#include "base/numeric/IDerivativeSettings.h"

#include "base/core/ISavable.h"

// The hardware layer's derivative settings, saved in the experiment document as the element
// "Derivative". Owned by the hardware layer; used on the GUI thread.
class ZDerivativeSettings : public IDerivativeSettings, public ISavable {
public:
    ZDerivativeSettings() = default;
    ~ZDerivativeSettings() override;

    int GetAlgorithm() const override { return mAlgorithm; }
    void SetAlgorithm(int algorithm) override { mAlgorithm = algorithm; }
    int GetSpan() const override { return mSpan; }
    void SetSpan(int span) override { mSpan = span; }
    bool GetIsAdaptive() const override { return mAdaptive; }
    void SetIsAdaptive(bool adaptive) override { mAdaptive = adaptive; }

    // Reads the first child "Derivative" of parent; without one nothing changes.
    void Open(QDomElement &parent) override;
    // Appends a child "Derivative" to parent.
    void Save(QDomElement &parent) override;

private:
    int mAlgorithm = 0;
    int mSpan = 5;
    bool mAdaptive = false;
};
