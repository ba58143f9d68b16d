#pragma once


// What a bundle tells of itself beyond its owner's interface: which kind of bundle it is.
class IBundleDetail {
public:
    // The kinds of bundle the repository makes.
    enum Kind : int { OneD = 1, TwoD = 2, ND = 3, FFT = 4, Histogram = 5, CurveFit = 6 };

    virtual ~IBundleDetail() = default;
    virtual Kind GetBundleKind() const = 0;
};
