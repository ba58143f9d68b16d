/*
 * Makes the built-in curve models by type and computes their values, one x at a time or over a
 * whole array. A model keeps no parameters: the caller passes the list to each evaluation, and a
 * list shorter than the model needs gives NaN rather than a read past its end. The polynomial and
 * the sine sum a variable number of terms, set before use. The rest share one template, whose
 * block loop checks the list once and then runs the formula, or for the two Gaussians a split form
 * of it, over the points.
 */
#include "data/analysis/CurveFitFunctions.h"

#include "data/analysis/BlockMath.h"
#include "data/analysis/UserCurveFitFunction.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

// The fallback for models without a faster loop, at one virtual call a point. Each x is read
// before its result is written, so out may be the x array itself.
void ZData::IDataCurveFitFunction::EvaluateBlock(const CurveFit::ParamList &parameters, const double *x,
                                                 std::size_t n, double *out) const {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Evaluate(parameters, x[i]);
}

void ZData::IDataCurveFitFunction::SetNumberOfTerms(unsigned int) {}

// Zero means a model without terms, but a polynomial or sine not yet given a count answers zero
// too.
unsigned int ZData::IDataCurveFitFunction::GetNumberOfTerms() const {
    return 0;
}

void ZData::IDataCurveFitFunction::SetWeighted(bool) {}

bool ZData::IDataCurveFitFunction::IsWeighted() const {
    return false;
}

// The caller owns the new model. A polynomial or sine starts with zero terms and needs
// SetNumberOfTerms before use. A type without a case gives null, so the result must be checked.
ZData::IDataCurveFitFunction *ZData::IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::Func type) {
    // Compared as unsigned: a negative number from a damaged document is no model either.
    switch (static_cast<unsigned int>(type)) {
    case CurveFit::POLYNOMIAL:
        return new PolynomialFunc;
    case CurveFit::POWER:
        return new PowerFunc;
    case CurveFit::INVERSE:
        return new InverseFunc;
    case CurveFit::INVERSE_SQUARE:
        return new InverseSquareFunc;
    case CurveFit::INVERSE_NTH:
        return new InverseNthFunc;
    case CurveFit::EXPONENTIAL:
        return new ExponentialFunc;
    case CurveFit::EXPONENTIAL_BASE_10:
        return new ExponentialBase10Func;
    case CurveFit::EXPONENTIAL_NATURAL:
        return new ExponentialNaturalFunc;
    case CurveFit::INVERSE_EXPONENTIAL:
        return new InverseExponentialFunc;
    case CurveFit::LOG:
        return new LogFunc;
    case CurveFit::LOG_BASE_10:
        return new LogBase10Func;
    case CurveFit::LOG_NATURAL:
        return new LogNaturalFunc;
    case CurveFit::SINE:
        return new SineFunc;
    case CurveFit::GAUSSIAN:
        return new GaussianFunc;
    case CurveFit::GAUSSIAN_NORMALIZED:
        return new GausianNormalizedFunc;
    case CurveFit::SINE_DAMPED:
        return new SineDampedFunc;
    case CurveFit::COSINE_SQUARED:
        return new CosineSquaredFunc;
    default:
        return nullptr; // "USER" has its own factory
    }
}

ZData::IDataUserCurveFitFunction *ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc() {
    return new UserCurveFitFunction;
}

// Parameter k is the coefficient of x to the power k, constant first: 1, 2, 3 at x = 2 give 1 + 4
// + 12 = 17. Parameters beyond the term count are ignored.
double PolynomialFunc::Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const {
    if (static_cast<quint32>(parameters.size()) < mTerms)
        return NaN;
    double sum = 0.0;
    for (quint32 k = 0; k < mTerms; ++k)
        sum += parameters[static_cast<int>(k)].value * std::pow(x, static_cast<double>(k));
    return sum;
}

// A refused count leaves the former one in force; the caller learns of it only from the log or by
// reading the count back.
void PolynomialFunc::SetNumberOfTerms(unsigned int terms) {
    if (terms > static_cast<unsigned int>(INT_MAX)) {
        qWarning() << "PolynomialFunc::SetNumberOfTerms: refusing" << terms << "terms";
        return;
    }
    mTerms = terms;
}

double SineFunc::Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const {
    if (parameters.size() < GetParameterCount())
        return NaN;
    const ZData::CurveFit::Params *p = parameters.constData();
    double sum = p[0].value;
    for (quint32 i = 0; i < mTerms; ++i) {
        // Points one place before the term's own three parameters, past the leading constant: i =
        // 0 reads p[1] to p[3], i = 1 reads p[4] to p[6].
        const ZData::CurveFit::Params *term = p + 3 * static_cast<std::size_t>(i);
        sum += term[1].value * std::sin(term[2].value * x + term[3].value);
    }
    return sum;
}

void SineFunc::SetNumberOfTerms(unsigned int terms) {
    // The largest count allowed is 715827882, whose 3n + 1 is exactly INT_MAX. Dividing the limit
    // avoids multiplying terms, which could wrap.
    if (terms > static_cast<unsigned int>((INT_MAX - 1) / 3)) {
        qWarning() << "SineFunc::SetNumberOfTerms: refusing" << terms << "terms";
        return;
    }
    mTerms = terms;
}

namespace ZData::CurveFit::Formulas {

double Power(const Params *p, double x) {
    return p[0].value + p[1].value * std::pow(x - p[2].value, p[3].value);
}

// At x = p[2] the division by zero gives an infinity, or NaN when p[1] is zero too.
double Inverse(const Params *p, double x) {
    return p[0].value + p[1].value / (x - p[2].value);
}

double InverseSquare(const Params *p, double x) {
    const double d = x - p[2].value;
    return p[0].value + p[1].value / (d * d);
}

double InverseNth(const Params *p, double x) {
    return p[0].value + p[1].value / std::pow(x - p[2].value, p[3].value);
}

// p[4] is the base, p[3] the shift in x and p[2] the rate: 0, 3, 2, 1, 2 at x = 2 give 3 * 2^2 =
// 12.
double Exponential(const Params *p, double x) {
    return p[0].value + p[1].value * std::pow(p[4].value, (x - p[3].value) * p[2].value);
}

double ExponentialBase10(const Params *p, double x) {
    return p[0].value + p[1].value * std::pow(10.0, p[2].value * x);
}

// The rate is negated here but not in ExponentialBase10, so a positive p[2] makes the exponential
// fall with x here and rise there.
double ExponentialNatural(const Params *p, double x) {
    return p[0].value + p[1].value * std::exp(-p[2].value * x);
}

double InverseExponential(const Params *p, double x) {
    return p[0].value + p[1].value * (1.0 - std::exp(-p[2].value * (x - p[3].value)));
}

double Log(const Params *p, double x) {
    return p[0].value + p[1].value * std::log(p[2].value * (x - p[3].value)) / std::log(p[4].value);
}

// Unlike in Log, the factor comes first and the offset last: 2, 1, 0, 5 at x = 100 give 2 * 2 + 5
// = 9.
double LogBase10(const Params *p, double x) {
    return p[0].value * std::log10(p[1].value * (x - p[2].value)) + p[3].value;
}

double LogNatural(const Params *p, double x) {
    return p[0].value * std::log(p[1].value * (x - p[2].value)) + p[3].value;
}

// The width p[2] enters only squared, so its sign does not matter. EvaluateBlock repeats this
// formula in pieces; a change here must be made there as well.
double Gaussian(const Params *p, double x) {
    const double d = x - p[1].value;
    return p[0].value * std::exp(-(d * d) / (2.0 * p[2].value * p[2].value)) + p[3].value;
}

// The centre comes first and the offset second. The width also divides the result unsquared, so a
// negative one turns the peak upside down.
double GaussianNormalized(const Params *p, double x) {
    const double d = x - p[0].value;
    return std::exp(-(d * d) / (2.0 * p[2].value * p[2].value)) / (2.5066282746310002 * p[2].value) + p[1].value;
}

double SineDamped(const Params *p, double x) {
    return p[0].value * std::exp(-p[1].value * x) * std::sin(p[2].value * x + p[3].value) + p[4].value;
}

// The squared cosine lies between 0 and 1, so the curve runs between p[0] and p[0] + p[1].
double CosineSquared(const Params *p, double x) {
    const double c = std::cos(p[2].value * x + p[3].value);
    return p[0].value + p[1].value * (c * c);
}

} // namespace ZData::CurveFit::Formulas

template <ZData::CurveFit::Func Type, int Count, double (*Formula)(const ZData::CurveFit::Params *, double)>
void FixedCurveFitFunc<Type, Count, Formula>::EvaluateBlock(const ZData::CurveFit::ParamList &parameters,
                                                            const double *x, std::size_t n, double *out) const {
    if (parameters.size() < Count) {
        std::fill(out, out + n, NaN);
        return;
    }
    // A copy of the few parameters: the loop then reads nothing that out could alias.
    ZData::CurveFit::Params p[Count];
    std::copy(parameters.constData(), parameters.constData() + Count, p);
    if constexpr (Type == ZData::CurveFit::GAUSSIAN || Type == ZData::CurveFit::GAUSSIAN_NORMALIZED) {
        // The exponent as the formula computes it, the exponentials a block at a time (a fit
        // spends most of its evaluations here), then the rest of the formula.
        const double centre = Type == ZData::CurveFit::GAUSSIAN ? p[1].value : p[0].value;
        const double twoSigmaSquared = 2.0 * p[2].value * p[2].value;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = x[i] - centre;
            out[i] = -(d * d) / twoSigmaSquared;
        }
        // out holds the exponents before this call and their exponentials after it. With 3, 5, 2,
        // 1 at x = 7 the Gaussian's exponent is -4 / 8 = -0.5, and the loop below makes about 3 *
        // 0.6065 + 1 = 2.82. The last digits may differ from Evaluate's.
        ZData::BlockMath::ExpInPlace(out, n);
        if constexpr (Type == ZData::CurveFit::GAUSSIAN) {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = p[0].value * out[i] + p[3].value;
        } else {
            const double scale = 2.5066282746310002 * p[2].value;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = out[i] / scale + p[1].value;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Formula(p, x[i]);
    }
}

// The body of EvaluateBlock is seen only here, so a model used elsewhere needs its instantiation
// in this list, with the same type, count and formula as its alias in the header; without it the
// program does not link.
template class FixedCurveFitFunc<ZData::CurveFit::POWER, 4, ZData::CurveFit::Formulas::Power>;
template class FixedCurveFitFunc<ZData::CurveFit::INVERSE, 3, ZData::CurveFit::Formulas::Inverse>;
template class FixedCurveFitFunc<ZData::CurveFit::INVERSE_SQUARE, 3, ZData::CurveFit::Formulas::InverseSquare>;
template class FixedCurveFitFunc<ZData::CurveFit::INVERSE_NTH, 4, ZData::CurveFit::Formulas::InverseNth>;
template class FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL, 5, ZData::CurveFit::Formulas::Exponential>;
template class FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL_BASE_10, 3, ZData::CurveFit::Formulas::ExponentialBase10>;
template class FixedCurveFitFunc<ZData::CurveFit::EXPONENTIAL_NATURAL, 3, ZData::CurveFit::Formulas::ExponentialNatural>;
template class FixedCurveFitFunc<ZData::CurveFit::INVERSE_EXPONENTIAL, 4, ZData::CurveFit::Formulas::InverseExponential>;
template class FixedCurveFitFunc<ZData::CurveFit::LOG, 5, ZData::CurveFit::Formulas::Log>;
template class FixedCurveFitFunc<ZData::CurveFit::LOG_BASE_10, 4, ZData::CurveFit::Formulas::LogBase10>;
template class FixedCurveFitFunc<ZData::CurveFit::LOG_NATURAL, 4, ZData::CurveFit::Formulas::LogNatural>;
template class FixedCurveFitFunc<ZData::CurveFit::GAUSSIAN, 4, ZData::CurveFit::Formulas::Gaussian>;
template class FixedCurveFitFunc<ZData::CurveFit::GAUSSIAN_NORMALIZED, 3, ZData::CurveFit::Formulas::GaussianNormalized>;
template class FixedCurveFitFunc<ZData::CurveFit::SINE_DAMPED, 5, ZData::CurveFit::Formulas::SineDamped>;
template class FixedCurveFitFunc<ZData::CurveFit::COSINE_SQUARED, 4, ZData::CurveFit::Formulas::CosineSquared>;
