#pragma once
#include "base/numeric/ZPointEx.h"

#include <QString>
#include <QVector>

namespace ZDerivativeAlgorithm {
enum Enum : int {
    OrvekLegacy = 0,           // slope between the ends of the window
    Averaging = 1,             // difference of the means of the window's halves
    SavitskyGolay = 2,         // Savitzky-Golay convolution, 5 to 13 points
    WeightedSymmetric = 3,     // weighted slopes of point pairs around the centre
    OrvekCalculatorLegacy = 4, // least-squares slope about the centre sample
};
} // namespace ZDerivativeAlgorithm

namespace ZDerivativeOrder {
// The calculator always differentiates once; a calculator that serves a second derivative needs
// more points to finish a stream.
enum Enum : int { None = 0, First = 1, Second = 2 };
} // namespace ZDerivativeOrder

// The span an algorithm works with: clamped to its limits, odd where it needs a centre point.
int ForceSpanRange(ZDerivativeAlgorithm::Enum algorithm, int span);

// Turns a stream of points (x, y), fed in x order, into a stream of derivative points
// (x, dy/dx): it keeps a window of the latest points and yields one derivative per point once the
// window is full (earlier, at some sizes, with prefill). Owned by one user and used on one
// thread at a time; it takes no lock.
class ZDerivativeCalculator {
public:
    ZDerivativeCalculator();
    virtual ~ZDerivativeCalculator();

    // Each setter that changes the algorithm, order or span starts a new stream.
    void SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum algorithm);
    void SetDerivativeOrder(ZDerivativeOrder::Enum order);
    // Spans of 1 or less are refused, but the stream restarts in any case.
    void SetDerivativeSpan(int span);
    int GetDerivativeSpan() const { return mSpan; }
    // With alignment an odd window reports the x of its centre sample instead of the midpoint.
    void SetForceAlignment(bool force);
    // With prefill, a stream yields derivatives over shorter windows before the first full one.
    void SetEnablePrefill(bool enable);
    void Reset();

    // Adds a point; true when out holds a new derivative point.
    bool CalculateDerivative(const ZPointEx<double> &in, ZPointEx<double> &out);
    // One last derivative point from what is left of the window at the end of a stream.
    bool Finalize(ZPointEx<double> &out);

    static QString GetDerivativeString(ZDerivativeAlgorithm::Enum algorithm);

    // First-derivative Savitzky-Golay convolution coefficients (cubic or quartic fit) for unit
    // spacing, oldest point first.
    static const double SavitskyGolay1st5[5];
    static const double SavitskyGolay1st7[7];
    static const double SavitskyGolay1st9[9];
    static const double SavitskyGolay1st11[11];
    static const double SavitskyGolay1st13[13];

private:
    void UpdateLag();

    bool mPrefillEnabled = false;
    bool mForceAlignment = false;
    ZDerivativeAlgorithm::Enum mAlgorithm = ZDerivativeAlgorithm::Averaging;
    ZDerivativeOrder::Enum mOrder = ZDerivativeOrder::None;
    int mSpan = 3;
    int mLag = 0;                       // window index whose x is reported; 0: the midpoint
    QVector<ZPointEx<double>> mHistory; // the window, oldest point first
};
