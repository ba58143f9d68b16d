/*
 * Implements the calculator's value: a number with flags whose low byte is its kind (empty, real
 * number or imaginary) and whose other bits are attributes. Operators on two values go through
 * Combine, those with a plain double through CombineReal, and the comparisons through Classify and
 * CompareNumbers. The named functions first settle empty and imaginary operands, mostly through
 * BothReal or Real. Problems are reported in the result as an empty value, never by an exception
 * thrown here, and computed results carry their operands' attributes along.
 */
#include "data/core/ZDataValue.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZStringValue.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDomElement>
#include <QLocale>

#include <cmath>

using ZData::DataValueKind::Empty;
using ZData::DataValueKind::Imaginary;
using ZData::DataValueKind::Number;

// Zero until InitializeEnvironment sets it to RecordSize.
quint64 ZDataValue::sByteLenOfMembers = 0;

namespace {

constexpr quint32 KindBits = 0xFF;
// A value with one of the top four flag bits set is above this limit and does not count as
// comparable.
constexpr quint32 LargestComparableFlags = 0x0FFFFFFF;

quint32 AttributesOf(const ZDataValue &v) {
    return v.GetFlags() & ~KindBits;
}

// Swaps the low byte and leaves the attributes alone: flags 0x1203 become 0x1200 combined with the
// new kind.
quint32 WithKind(quint32 flags, quint32 kind) {
    return (flags & ~KindBits) | kind;
}

ZDataValue Make(quint32 flags, double number) {
    // The flags replace whatever the constructor set, so callers must pass the kind as well as the
    // attributes.
    ZDataValue v(number);
    v.SetFlags(flags);
    return v;
}

// Empty with a NaN number: the calculator's answer to an operation it cannot do.
ZDataValue Refused() {
    return Make(0, ZDoubleHelper::Nan);
}

int CompareNumbers(const ZDataValue &a, const ZDataValue &b) {
    // All six comparison operators get their number test here, so they share one epsilon.
    return ZDoubleHelper::Compare(a.GetNumber(), b.GetNumber(), ZData::MaxMeasurementEpsilon);
}

enum class Op { Add, Subtract, Multiply, Divide };

double Apply(Op op, double a, double b) {
    switch (op) {
    case Op::Add:
        return a + b;
    case Op::Subtract:
        return a - b;
    case Op::Multiply:
        return a * b;
    case Op::Divide:
        return a / b;
    }
    return a;
}

ZDataValue Combine(const ZDataValue &a, const ZDataValue &b, Op op) {
    // A real and an imaginary operand do not combine, because one number cannot hold both parts of
    // their sum. The same rule is applied to products and quotients.
    if (a.IsEmpty() || b.IsEmpty() || a.IsImaginary() != b.IsImaginary())
        return ZDataValue();
    // Both operands are real or both imaginary at this point, so the first one's kind serves for a
    // sum or difference; from the second only the attributes are added.
    quint32 flags = a.GetFlags() | AttributesOf(b);
    double number = Apply(op, a.GetNumber(), b.GetNumber());
    if (a.IsImaginary()) {
        // i*a times i*b is -a*b, and i*a over i*b is a/b: both real.
        if (op == Op::Multiply) {
            // Traced for 2i times 3i: Apply gives 6, the sign turns it into -6, and the kind
            // becomes Number. 6i over 3i gives 2 with no change of sign. Dividing by zero is not
            // refused: the result holds IEEE infinity or NaN.
            number = -number;
            flags = WithKind(flags, Number);
        } else if (op == Op::Divide) {
            flags = WithKind(flags, Number);
        }
    }
    return Make(flags, number);
}

// A plain double has no imaginary part, so only real values combine with it.
ZDataValue CombineReal(const ZDataValue &a, double number) {
    // The callers have already computed number, even from an empty or imaginary value; in those
    // cases it is dropped here.
    if (a.IsEmpty() || a.IsImaginary())
        return ZDataValue();
    return Make(WithKind(a.GetFlags(), Number), number);
}

// The comparison table shared by the operators. Returns true when the two sides are comparable
// numbers and leaves the answer for the other cases in result.
struct Sides {
    bool bothEmpty;
    bool oneEmpty;
    bool imaginaryDiffers;
    bool bothImaginary;
    bool comparable;
};

Sides Classify(const ZDataValue &a, const ZDataValue &b) {
    Sides s{};
    s.bothEmpty = a.IsEmpty() && b.IsEmpty();
    s.oneEmpty = a.IsEmpty() != b.IsEmpty();
    s.imaginaryDiffers = a.IsImaginary() != b.IsImaginary();
    s.bothImaginary = a.IsImaginary() && b.IsImaginary();
    s.comparable = a.IsComparable() && b.IsComparable();
    return s;
}

// The comparisons other than != answer false in every case that is not two comparable numbers,
// except that two empty values count as equal.
bool OrderedCompare(const ZDataValue &a, const ZDataValue &b, bool emptyAnswer, bool (*test)(int)) {
    const Sides s = Classify(a, b);
    // The order of the tests matters: two empty values must be settled first, since they are not
    // comparable and would otherwise give false. The caller passes true for ==, >= and <=, and
    // false for > and <.
    if (s.bothEmpty)
        return emptyAnswer;
    if (s.oneEmpty || s.imaginaryDiffers || s.bothImaginary || !s.comparable)
        return false;
    return test(CompareNumbers(a, b));
}

// The result is a Number even when an operand is empty: EQ of two empty values is 1 and EQ of an
// empty value and 5 is 0. AND, OR and XOR differ, as they return empty there.
ZDataValue Truth(const ZDataValue &a, const ZDataValue &b, bool truth) {
    return Make(WithKind(a.GetFlags() | b.GetFlags(), Number), truth ? 1.0 : 0.0);
}

// The shortest text that reads back to the same double, so saving loses no precision. Qt drops the
// sign of a negative zero.
QString ShortestText(double x) {
    if (x == 0.0 && std::signbit(x))
        return QStringLiteral("-0");
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

bool NonZero(double x) {
    return x != 0.0; // NaN counts as non-zero
}

// Shared start of the two-operand functions: empty when an operand is, refused when one is
// imaginary. Returns false when the result is settled.
bool BothReal(const ZDataValue &a, const ZDataValue &b, ZDataValue &result) {
    // Empty is tested before imaginary, so an empty operand paired with an imaginary one gives a
    // plain empty value and not the refused NaN. The result is written only when false is
    // returned.
    if (a.IsEmpty() || b.IsEmpty()) {
        result = ZDataValue();
        return false;
    }
    if (a.IsImaginary() || b.IsImaginary()) {
        result = Refused();
        return false;
    }
    return true;
}

bool Real(const ZDataValue &a, ZDataValue &result) {
    // Passing the operand twice applies the two-operand rules to a single one.
    return BothReal(a, a, result);
}

quint32 UnionFlags(const ZDataValue &a, const ZDataValue &b) {
    return WithKind(a.GetFlags() | b.GetFlags(), Number);
}

} // namespace

ZDataValue::ZDataValue(const ZStringValue &text) {
    *this = text;
}

ZDataValue &ZDataValue::operator=(const ZStringValue &text) {
    // Emptied first, so that each early return below leaves an empty value and not the old number.
    SetEmpty();
    if (text.IsEmpty())
        return *this;
    const QString string = text.GetString();
    // A blank text holds no number; the parser would read it as 0.
    if (string.trimmed().isEmpty())
        return *this;
    bool error = false;
    const double number = ZNumberFormatter::StringToNumber(string, &error);
    if (error)
        return *this;
    // The text's attributes are kept; only its kind is replaced by Number.
    mFlags = WithKind(text.GetFlags(), Number);
    mNumber = number;
    return *this;
}

bool ZDataValue::IsComparable() const {
    // NaN has no place in an ordering, so it is excluded, while infinities pass. The flags are
    // compared as one unsigned number, which tests the top four bits in a single step.
    return !IsEmpty() && !IsImaginary() && mFlags <= LargestComparableFlags && !std::isnan(mNumber);
}

ZDataValue &ZDataValue::operator+=(const ZDataValue &other) {
    // Three outcomes: matching kinds add up and merge attributes, an empty right side empties this
    // value, and an empty left side stays empty. A real and an imaginary side leave this value as
    // it was, where a + b would give an empty one.
    if (!IsEmpty() && !other.IsEmpty() && IsImaginary() == other.IsImaginary()) {
        mFlags |= AttributesOf(other);
        mNumber += other.mNumber;
    } else if (other.IsEmpty()) {
        SetEmpty();
    }
    return *this;
}

ZDataValue &ZDataValue::operator+=(double x) {
    // An empty or imaginary value is left unchanged by the compound operators with a double,
    // whereas a + x returns an empty value for it.
    if (!IsEmpty() && !IsImaginary())
        mNumber += x;
    return *this;
}

ZDataValue &ZDataValue::operator-=(double x) {
    if (!IsEmpty() && !IsImaginary())
        mNumber -= x;
    return *this;
}

ZDataValue &ZDataValue::operator*=(double x) {
    if (!IsEmpty() && !IsImaginary())
        mNumber *= x;
    return *this;
}

ZDataValue &ZDataValue::operator/=(double x) {
    // A zero divisor leaves infinity or NaN in the number; the flags do not change.
    if (!IsEmpty() && !IsImaginary())
        mNumber /= x;
    return *this;
}

ZDataValue operator+(const ZDataValue &a, const ZDataValue &b) {
    return Combine(a, b, Op::Add);
}

ZDataValue operator-(const ZDataValue &a, const ZDataValue &b) {
    return Combine(a, b, Op::Subtract);
}

ZDataValue operator*(const ZDataValue &a, const ZDataValue &b) {
    return Combine(a, b, Op::Multiply);
}

ZDataValue operator/(const ZDataValue &a, const ZDataValue &b) {
    return Combine(a, b, Op::Divide);
}

ZDataValue operator+(const ZDataValue &a, double x) {
    return CombineReal(a, a.GetNumber() + x);
}

ZDataValue operator+(double x, const ZDataValue &a) {
    return CombineReal(a, x + a.GetNumber());
}

ZDataValue operator-(const ZDataValue &a, double x) {
    return CombineReal(a, a.GetNumber() - x);
}

ZDataValue operator*(const ZDataValue &a, double x) {
    return CombineReal(a, a.GetNumber() * x);
}

ZDataValue operator/(const ZDataValue &a, double x) {
    return CombineReal(a, a.GetNumber() / x);
}

ZDataValue operator/(double x, const ZDataValue &a) {
    return CombineReal(a, x / a.GetNumber());
}

ZDataValue operator-(const ZDataValue &a) {
    return CombineReal(a, -a.GetNumber());
}

bool operator==(const ZDataValue &a, const ZDataValue &b) {
    return OrderedCompare(a, b, true, [](int c) { return c == 0; });
}

// Values of disagreeing kind-3 status are neither equal nor unequal; an imaginary or NaN value is
// unequal to everything of its own status.
bool operator!=(const ZDataValue &a, const ZDataValue &b) {
    const Sides s = Classify(a, b);
    if (s.bothEmpty)
        return false;
    // An empty value is unequal to a real one, but against an imaginary one both == and != are
    // false.
    if (s.oneEmpty)
        return !a.IsImaginary() && !b.IsImaginary();
    if (s.imaginaryDiffers)
        return false;
    // NaN is therefore unequal even to itself, as in IEEE arithmetic, and so are two imaginary
    // values with the same number.
    if (s.bothImaginary || !s.comparable)
        return true;
    return CompareNumbers(a, b) != 0;
}

// Not the opposite of <: for NaN, imaginary or mixed operands both are false, so one must not be
// rewritten as the negation of the other.
bool operator>=(const ZDataValue &a, const ZDataValue &b) {
    return OrderedCompare(a, b, true, [](int c) { return c >= 0; });
}

bool operator<=(const ZDataValue &a, const ZDataValue &b) {
    return OrderedCompare(a, b, true, [](int c) { return c <= 0; });
}

bool operator>(const ZDataValue &a, const ZDataValue &b) {
    return OrderedCompare(a, b, false, [](int c) { return c > 0; });
}

bool operator<(const ZDataValue &a, const ZDataValue &b) {
    return OrderedCompare(a, b, false, [](int c) { return c < 0; });
}

ZDataValue ZDataValue::Pow(const ZDataValue &a, const ZDataValue &b) {
    ZDataValue result;
    // A negative base with a fractional exponent makes std::pow return NaN. The result then has
    // the kind Number and is not the empty value Refused gives.
    if (BothReal(a, b, result))
        result = Make(UnionFlags(a, b), std::pow(a.mNumber, b.mNumber));
    return result;
}

ZDataValue ZDataValue::FMod(const ZDataValue &a, const ZDataValue &b) {
    ZDataValue result;
    // The remainder takes the sign of the first operand: -7 and 3 give -1. A zero divisor gives
    // NaN.
    if (BothReal(a, b, result))
        result = Make(UnionFlags(a, b), std::fmod(a.mNumber, b.mNumber));
    return result;
}

ZDataValue ZDataValue::Sq(const ZDataValue &a) {
    // Real is not used here because an imaginary operand has an answer: 3i squared is -9, a real
    // number. Cube refuses the same operand.
    if (a.IsEmpty())
        return ZDataValue();
    const double square = a.mNumber * a.mNumber;
    // (i*a) squared is -a*a.
    return Make(WithKind(a.mFlags, Number), a.IsImaginary() ? -square : square);
}

ZDataValue ZDataValue::Sqrt(const ZDataValue &a) {
    ZDataValue result;
    if (!Real(a, result))
        return result;
    // The root of the magnitude, but a zero keeps its sign: IEEE's root of -0 is -0.
    double root = a.mNumber == 0.0 ? a.mNumber : std::sqrt(std::fabs(a.mNumber));
    // The attribute selects the negative of the two roots. WithKind keeps it in the result's
    // flags, so a second Sqrt on that result takes the negative root again.
    if (a.HasAttributes(ZData::DataValueAttribute::NegativeRoot))
        root = -root;
    // For -9 the root is 3 and the kind Imaginary, meaning 3i; Sq turns that back into -9.
    return Make(WithKind(a.mFlags, a.mNumber < 0.0 ? Imaginary : Number), root);
}

ZDataValue ZDataValue::Cube(const ZDataValue &a) {
    ZDataValue result;
    if (Real(a, result))
        result = Make(WithKind(a.mFlags, Number), std::pow(a.mNumber, 3.0));
    return result;
}

ZDataValue ZDataValue::Cubert(const ZDataValue &a) {
    ZDataValue result;
    if (!Real(a, result))
        return result;
    constexpr double third = 0.3333333333333333;
    // std::pow gives NaN for a negative base with this exponent, so the root is taken of the
    // magnitude and negated: -8 becomes about -2.
    const double root = a.mNumber >= 0.0 ? std::pow(a.mNumber, third) : -std::pow(-a.mNumber, third);
    return Make(WithKind(a.mFlags, Number), root);
}

ZDataValue ZDataValue::Log(const ZDataValue &a) {
    ZDataValue result;
    if (!Real(a, result))
        return result;
    // Natural logarithm. Zero passes this test and gives minus infinity as a Number; only values
    // below zero are refused.
    if (a.mNumber < 0.0)
        return Refused();
    return Make(WithKind(a.mFlags, Number), std::log(a.mNumber));
}

ZDataValue ZDataValue::Exp(const ZDataValue &a) {
    ZDataValue result;
    // A large operand overflows to infinity, which is returned as a Number.
    if (Real(a, result))
        result = Make(WithKind(a.mFlags, Number), std::exp(a.mNumber));
    return result;
}

ZDataValue ZDataValue::EQ(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a == b);
}

// Not simply the inverse of EQ: for a real and an imaginary operand both return 0.
ZDataValue ZDataValue::NEQ(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a != b);
}

ZDataValue ZDataValue::GTE(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a >= b);
}

ZDataValue ZDataValue::LTE(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a <= b);
}

ZDataValue ZDataValue::GT(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a > b);
}

ZDataValue ZDataValue::LT(const ZDataValue &a, const ZDataValue &b) {
    return Truth(a, b, a < b);
}

ZDataValue ZDataValue::NOT(const ZDataValue &a) {
    ZDataValue result;
    // NaN is not equal to 0, so NOT gives 0 for it, in agreement with NonZero.
    if (Real(a, result))
        result = Make(WithKind(a.mFlags, Number), a.mNumber == 0.0 ? 1.0 : 0.0);
    return result;
}

ZDataValue ZDataValue::AND(const ZDataValue &a, const ZDataValue &b) {
    ZDataValue result;
    // Both operands must be real before either is looked at: AND of 0 and an empty value is empty,
    // not 0. OR and XOR follow the same rule.
    if (BothReal(a, b, result))
        result = Make(UnionFlags(a, b), NonZero(a.mNumber) && NonZero(b.mNumber) ? 1.0 : 0.0);
    return result;
}

ZDataValue ZDataValue::OR(const ZDataValue &a, const ZDataValue &b) {
    ZDataValue result;
    if (BothReal(a, b, result))
        result = Make(UnionFlags(a, b), NonZero(a.mNumber) || NonZero(b.mNumber) ? 1.0 : 0.0);
    return result;
}

ZDataValue ZDataValue::XOR(const ZDataValue &a, const ZDataValue &b) {
    ZDataValue result;
    // Compares truth values, not numbers: 2 and 5 are both non-zero, so the result is 0.
    if (BothReal(a, b, result))
        result = Make(UnionFlags(a, b), NonZero(a.mNumber) != NonZero(b.mNumber) ? 1.0 : 0.0);
    return result;
}

void ZDataValue::InitializeEnvironment() {
    // Written once before worker threads exist; a repeated start-up does not write again.
    if (sByteLenOfMembers != RecordSize)
        sByteLenOfMembers = RecordSize;
}

void ZDataValue::Save(const ZDataValue &value, QDomElement &element) {
    // The number is written even for an empty value; the flags, saved in decimal with the kind
    // included, tell on opening what it is.
    element.setAttribute(QStringLiteral("Value"), ShortestText(value.mNumber));
    element.setAttribute(QStringLiteral("Attribute"), QString::number(value.mFlags));
}

void ZDataValue::Open(ZDataValue &value, const QDomElement &element) {
    bool ok = false;
    const double number = element.attribute(QStringLiteral("Value")).toDouble(&ok);
    value.mNumber = ok ? number : 0.0;
    const uint flags = element.attribute(QStringLiteral("Attribute")).toUInt(&ok, 10);
    // The two attributes fall back separately: a damaged number becomes 0 and keeps its flags,
    // while damaged flags become 0, which makes the value empty, as in Refused.
    value.mFlags = ok ? flags : 0;
}
