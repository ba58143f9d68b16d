/*
 * Maps the integer codes for curve fits and for offset choices to fixed "ZPA" texts, using no
 * state, so calls can come in any order.
 */
#include "gui/graph/ZPlotAreaUITextProvider.h"

QString ZPlotAreaUITextProvider::GetCurveFitName(int fit) {
    // The position in this table is the fit code, so a new entry goes at the end: one inserted
    // earlier would shift the text of every code after it.
    static const char *const names[] = {
        "ZPA CurvefitProportionalFit ",          "ZPA CurvefitLinearFit ",
        "ZPA CurvefitQuadraticFit ",             "ZPA CurvefitPolynomialFit ",
        "ZPA CurvefitPowerFit ",                 "ZPA CurvefitInverseFit ",
        "ZPA CurvefitInverseSquareFit ",         "ZPA CurvefitInverseNth ",
        "ZPA CurvefitNaturalExponentialFit ",    "ZPA CurvefitNaturalLogarithmicFit ",
        "ZPA CurvefitBase10ExponentialFit ",     "ZPA CurvefitBase10LogarithmicFit ",
        "ZPA CurvefitInverseExponential ",       "ZPA CurvefitSineFit ",
        "ZPA CurvefitSineSeries ",               "ZPA CurvefitGaussian ",
        "ZPA CurvefitUserDefined ",              "",
        "ZPA CubicFit ",                         "ZPA CurveFitNormalizedGaussian ",
        "ZPA CurveFitDampedSine ",               "ZPA CurveFitWeightedLinear ",
        "ZPA CurveFitCosineSquared",             "ZPA CurvefitInverseFitNoXOffset ",
        "ZPA CurvefitInverseSquareFitNoXOffset ",
    };
    // The bound follows the table's size: with 25 entries, 0 to 24 pass, while -1 and 25 give a
    // null string instead of reading outside the array.
    if (fit < 0 || fit >= int(sizeof names / sizeof *names))
        return QString();
    return QString::fromLatin1(names[fit]);
}

QString ZPlotAreaUITextProvider::GetIncrementOffsetText(int choice) {
    switch (choice) {
    case 2: return QStringLiteral("ZPA Increment Independent Offset");
    case 1: return QStringLiteral("ZPA Increment Dependent Offset");
    case 0: return QStringLiteral("ZPA Increment Both Dependent and Independent Offsets");
    default: return QString();
    }
}

// Unlike the other three offset texts, which give a null string for an unknown choice, this one
// answers with a visible message.
QString ZPlotAreaUITextProvider::GetRemoveOffsetText(int choice) {
    switch (choice) {
    case 2: return QStringLiteral("ZPA Remove Independent Offset");
    case 1: return QStringLiteral("ZPA Remove Dependent Offset");
    case 0: return QStringLiteral("ZPA Remove Both Dependent and Independent Offsets");
    default: return QStringLiteral("ZPA Unexpected Axis for Offset");
    }
}

// The %1 stays in the returned text for the caller to fill with the value, for example through
// QString::arg; the null string for an unknown choice has no such place.
QString ZPlotAreaUITextProvider::GetSetOffsetText(int choice) {
    switch (choice) {
    case 2: return QStringLiteral("ZPA Set Independent Offset to %1");
    case 1: return QStringLiteral("ZPA Set Dependent Offset to %1");
    case 0: return QStringLiteral("ZPA Set Both Offsets to %1");
    default: return QString();
    }
}

QString ZPlotAreaUITextProvider::GetDecrementOffsetText(int choice) {
    switch (choice) {
    case 2: return QStringLiteral("ZPA Decrement Independent Offset");
    case 1: return QStringLiteral("ZPA Decrement Dependent Offset");
    case 0: return QStringLiteral("ZPA Decrement Both Offsets");
    default: return QString();
    }
}
