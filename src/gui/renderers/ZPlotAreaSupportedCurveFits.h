#pragma once

// The fit types a plot area, a render set and a renderer list. Saved in documents as integers, so
// values never change.
enum ZPlotAreaSupportedCurveFits : int {
    ProportionalFit = 0,
    LinearFit = 1,
    QuadraticFit = 2,
    PolynomialFit = 3,
    PowerFit = 4,
    InverseFit = 5,
    InverseSquareFit = 6,
    InverseNth = 7,
    NaturalExponentialFit = 8,
    NaturalLogarithmicFit = 9,
    Base10ExponentialFit = 10,
    Base10LogarithmicFit = 11,
    InverseExponential = 12,
    SineFit = 13,
    SineSeries = 14,
    Gaussian = 15,
    UserDefined = 16,
    NoFit = 17,
    CubicFit = 18,
    NormalizedGaussian = 19,
    DampedSine = 20,
    WeightedLinear = 21,
    CosineSquared = 22,
    InverseFitNoXOffset = 23,
    InverseSquareFitNoXOffset = 24,
};
