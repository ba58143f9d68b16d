/*
 * Declares the built-in curve models as classes behind the common curve-fit interface. The objects
 * hold settings, not parameters: a term count for the two variable models, a weighting flag for
 * the polynomial, and nothing for the fixed ones, whose type, parameter count and formula are
 * template arguments. A caller sizes its parameter list by GetParameterCount, after
 * SetNumberOfTerms where that applies, and passes it to Evaluate or EvaluateBlock, which answer
 * NaN for a list that is too short.
 */
#pragma once

#include "data/analysis/IDataCurveFitFunction.h"

#include <limits>

// The seventeen built-in fit models, made by IDataCurveFitFunction::CreateCurveFitFunc. Only the
// polynomial and the sine have a number of terms; only the polynomial a weighted option (read for
// a straight line, which the engine then weights by the data's error values).

class PolynomialFunc final : public ZData::IDataCurveFitFunction {
public:
    ZData::CurveFit::Func GetFunctionType() const override { return ZData::CurveFit::POLYNOMIAL; }
    double Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const override;
    // One coefficient for each term, the constant among them: a straight line has 2 terms, a
    // polynomial of degree n has n + 1.
    int GetParameterCount() const override { return static_cast<int>(mTerms); }
    // Refuses a count that GetParameterCount could not report.
    void SetNumberOfTerms(unsigned int terms) override;
    unsigned int GetNumberOfTerms() const override { return mTerms; }
    // Only stored for others to read; Evaluate gives the same values either way.
    void SetWeighted(bool weighted) override { mWeighted = weighted; }
    bool IsWeighted() const override { return mWeighted; }

private:
    // Zero until SetNumberOfTerms is called. An empty parameter list is then long enough, and
    // Evaluate gives 0, not NaN.
    quint32 mTerms = 0;
    bool mWeighted = false;
};

class SineFunc final : public ZData::IDataCurveFitFunction {
public:
    ZData::CurveFit::Func GetFunctionType() const override { return ZData::CurveFit::SINE; }
    double Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const override;
    // One constant and three parameters for each sine, so 2 terms need 7. The unsigned result fits
    // an int because SetNumberOfTerms bounds mTerms.
    int GetParameterCount() const override { return static_cast<int>(3 * mTerms + 1); }
    // Refuses a count whose 3n + 1 parameters GetParameterCount could not report.
    void SetNumberOfTerms(unsigned int terms) override;
    unsigned int GetNumberOfTerms() const override { return mTerms; }

private:
    // With zero terms one parameter is still needed, and the model is that constant.
    quint32 mTerms = 0;
};

// A model of a fixed number of parameters, computed by Formula on a list known to hold them.
template <ZData::CurveFit::Func Type, int Count, double (*Formula)(const ZData::CurveFit::Params *, double)>
class FixedCurveFitFunc final : public ZData::IDataCurveFitFunction {
public:
    ZData::CurveFit::Func GetFunctionType() const override { return Type; }
    double Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const override {
        // Formula reads through a bare pointer and cannot check the length itself, so this test
        // must come first. Parameters past Count are ignored.
        if (parameters.size() < Count)
            return std::numeric_limits<double>::quiet_NaN();
        return Formula(parameters.constData(), x);
    }
    // Defined beside the formulas, so that the loop inlines them.
    void EvaluateBlock(const ZData::CurveFit::ParamList &parameters, const double *x, std::size_t n,
                       double *out) const override;
    int GetParameterCount() const override { return Count; }
};

namespace ZData::CurveFit::Formulas {
// Declared ahead of the aliases below, which name them as template arguments. Each reads p
// unchecked, up to the count in its alias, so the two must change together. The order of the
// parameters is each formula's own: the offset is first in Power, last in Gaussian and second in
// GaussianNormalized.
double Power(const Params *p, double x);
double Inverse(const Params *p, double x);
double InverseSquare(const Params *p, double x);
double InverseNth(const Params *p, double x);
double Exponential(const Params *p, double x);
double ExponentialBase10(const Params *p, double x);
double ExponentialNatural(const Params *p, double x);
double InverseExponential(const Params *p, double x);
double Log(const Params *p, double x);
double LogBase10(const Params *p, double x);
double LogNatural(const Params *p, double x);
double Gaussian(const Params *p, double x);
double GaussianNormalized(const Params *p, double x);
double SineDamped(const Params *p, double x);
double CosineSquared(const Params *p, double x);
} // namespace ZData::CurveFit::Formulas

using PowerFunc = FixedCurveFitFunc<ZData::CurveFit::POWER, 4, ZData::CurveFit::Formulas::Power>;
using InverseFunc = FixedCurveFitFunc<ZData::CurveFit::INVERSE, 3, ZData::CurveFit::Formulas::Inverse>;
using InverseSquareFunc = FixedCurveFitFunc<ZData::CurveFit::INVERSE_SQUARE, 3, ZData::CurveFit::Formulas::InverseSquare>;
using InverseNthFunc = FixedCurveFitFunc<ZData::CurveFit::INVERSE_NTH, 4, ZData::CurveFit::Formulas::InverseNth>;
using ExponentialFunc = FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL, 5, ZData::CurveFit::Formulas::Exponential>;
using ExponentialBase10Func = FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL_BASE_10, 3, ZData::CurveFit::Formulas::ExponentialBase10>;
using ExponentialNaturalFunc = FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL_NATURAL, 3, ZData::CurveFit::Formulas::ExponentialNatural>;
using InverseExponentialFunc = FixedCurveFitFunc<ZData::CurveFit::INVERSE_EXPONENTIAL, 4, ZData::CurveFit::Formulas::InverseExponential>;
using LogFunc = FixedCurveFitFunc<ZData::CurveFit::LOG, 5, ZData::CurveFit::Formulas::Log>;
using LogBase10Func = FixedCurveFitFunc<ZData::CurveFit::LOG_BASE_10, 4, ZData::CurveFit::Formulas::LogBase10>;
using LogNaturalFunc = FixedCurveFitFunc<ZData::CurveFit::LOG_NATURAL, 4, ZData::CurveFit::Formulas::LogNatural>;
using GaussianFunc = FixedCurveFitFunc<ZData::CurveFit::GAUSSIAN, 4, ZData::CurveFit::Formulas::Gaussian>;
using GausianNormalizedFunc = FixedCurveFitFunc<ZData::CurveFit::GAUSSIAN_NORMALIZED, 3, ZData::CurveFit::Formulas::GaussianNormalized>;
using SineDampedFunc = FixedCurveFitFunc<ZData::CurveFit::SINE_DAMPED, 5, ZData::CurveFit::Formulas::SineDamped>;
using CosineSquaredFunc = FixedCurveFitFunc<ZData::CurveFit::COSINE_SQUARED, 4, ZData::CurveFit::Formulas::CosineSquared>;
