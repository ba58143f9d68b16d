/*
 * Applies one function to y values as they are read through an adapter chain, and its inverse to y
 * values as they are written. A read fetches from upstream first and hands the value to the
 * current processor only when that succeeded; x values pass untouched in both directions. An edit
 * turns the typed y into the number to be stored and leaves the rest to the base class. Processors
 * are shared static objects, so changing the calculation only swaps a pointer. The last part
 * builds display names and units from class-wide formats and has no effect on the numbers.
 */
#include "data/bundles/ZQuickCalcAdapter.h"

#include "data/core/ZDataValue.h"

#include <QDomElement>

#include <cmath>

// Shared by the whole class, so one setter call changes the names shown for all quick calcs. The
// key is the calculation type as an int.
QMap<int, QString> ZQuickCalcAdapter::sFormats;
QString ZQuickCalcAdapter::sUnitCharsRequiringDelimiter;
QString ZQuickCalcAdapter::sUnitDelimiterFormatString;

// Stops at the first match. With no characters to look for the loop does not run and the answer is
// false, so an unset list means no delimiters.
bool containsAnyChars(const QString &text, const QString &chars) {
    for (const QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}

// ---- processors ----

namespace {

// A flags word is greater than this exactly when one of its top four bits is set, so a single
// comparison tests all four.
constexpr quint32 LargestProcessedFlags = 0x0FFFFFFF;
constexpr quint32 KindBits = 0xFF;

// A range read's loop: a plain number (kind 1, no top flag bits) inside the function's simple
// domain takes the function inline and keeps its attributes; every other value goes through the
// processor's own ProcessData, so both paths give the same answers.
template <typename Domain, typename Function>
void ProcessEach(const ZQuickCalcProcessor &processor, ZDataValue *values, int n, Domain inDomain, Function f) {
    // Domain and function are template parameters, so the compiler can inline them and a plain
    // number costs no virtual call. Values are replaced in place.
    for (int i = 0; i < n; ++i) {
        ZDataValue &value = values[i];
        const quint32 flags = value.GetFlags();
        const double x = value.GetNumber();
        if ((flags & KindBits) == ZData::DataValueKind::Number && flags <= LargestProcessedFlags &&
            inDomain(flags, x))
            value = f(x);
        else
            processor.ProcessData(value);
    }
}

// NaN is the one number that differs from itself. The unused flags parameter keeps the signature
// ProcessEach calls. A build option that assumes there are no NaNs would make this test always
// true.
bool NotNan(quint32, double x) {
    return x == x;
}

} // namespace

// The seven real calculations bring their own version, so this loop serves the stub.
void ZQuickCalcProcessor::ProcessRange(ZDataValue *values, int n) const {
    for (int i = 0; i < n; ++i)
        ProcessData(values[i]);
}

void ZQuickCalcSquaredProcessor::ProcessRange(ZDataValue *values, int n) const {
    ProcessEach(*this, values, n, NotNan, [](double x) { return x * x; });
}

void ZQuickCalcCubedProcessor::ProcessRange(ZDataValue *values, int n) const {
    ProcessEach(*this, values, n, NotNan, [](double x) { return x * x * x; });
}

// The test needs the flags as well as the number: a plain 9 takes the quick root 3, while a 9
// marked NegativeRoot has to reach ProcessData to come back as -3. NaN fails the comparison and
// goes there too.
void ZQuickCalcSqrtProcessor::ProcessRange(ZDataValue *values, int n) const {
    // A negative number has an imaginary root and a marked one a negative root: ProcessData's.
    ProcessEach(
        *this, values, n,
        [](quint32 flags, double x) { return x >= 0.0 && !(flags & ZData::DataValueAttribute::NegativeRoot); },
        [](double x) { return std::sqrt(x); }); // the root of -0 is -0, as the data value's
}

// Zero stays on the quick path and gives an infinity by IEEE division, with the sign of the zero.
void ZQuickCalcInverseProcessor::ProcessRange(ZDataValue *values, int n) const {
    ProcessEach(*this, values, n, NotNan, [](double x) { return 1.0 / x; });
}

void ZQuickCalcInverseSqProcessor::ProcessRange(ZDataValue *values, int n) const {
    ProcessEach(*this, values, n, NotNan, [](double x) { return 1.0 / (x * x); });
}

void ZQuickCalcNegateProcessor::ProcessRange(ZDataValue *values, int n) const {
    ProcessEach(*this, values, n, NotNan, [](double x) { return -x; });
}

// Zero passes the test, and std::log gives minus infinity for it.
void ZQuickCalcNaturalLogProcessor::ProcessRange(ZDataValue *values, int n) const {
    // Below zero the logarithm is refused (empty): ProcessData's.
    ProcessEach(*this, values, n, [](quint32, double x) { return x >= 0.0; }, [](double x) { return std::log(x); });
}

ZData::DataError::Enum ZQuickCalcSquaredProcessor::ProcessData(ZDataValue &value) const {
    // Also an imaginary root: its square gives back the negative number it came from.
    if (value.IsImaginary() || IsProcessed(value))
        value = ZDataValue::Sq(value);
    // A value that fails the test above is left as it was and still reports NoError, so
    // unprocessed cells do not turn a read into an error. The other processors do the same.
    return ZData::DataError::NoError;
}

// A typed 9 is stored as 3. A typed -9 gets an imaginary root, which is why ProcessData also
// accepts imaginary values: squaring it gives -9 again.
ZData::DataError::Enum ZQuickCalcSquaredProcessor::ProcessInverseData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = ZDataValue::Sqrt(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcCubedProcessor::ProcessData(ZDataValue &value) const {
    // Two products, as a range read computes it (within an ulp of the power function's cube).
    if (IsProcessed(value))
        value = value.GetNumber() * value.GetNumber() * value.GetNumber();
    return ZData::DataError::NoError;
}

// Cubing keeps the sign (-2 gives -8), so the way back needs no mark such as the square root's.
ZData::DataError::Enum ZQuickCalcCubedProcessor::ProcessInverseData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = ZDataValue::Cubert(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcSqrtProcessor::ProcessData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = ZDataValue::Sqrt(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcSqrtProcessor::ProcessInverseData(ZDataValue &value) const {
    if (!IsProcessed(value))
        return ZData::DataError::NoError;
    // The sign must be taken before the next line overwrites the value. A typed -3 is stored as 9
    // with the mark, a typed 3 as 9 without it.
    const bool negative = value.GetNumber() < 0.0;
    value = ZDataValue::Sq(value);
    // Marked so that reading it back through the root gives the negative number typed.
    if (negative)
        value.SetAttributes(ZData::DataValueAttribute::NegativeRoot);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcInverseProcessor::ProcessData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = 1.0 / value;
    return ZData::DataError::NoError;
}

// One over x is its own inverse: a typed 4 is stored as 0.25 and reads back as 4.
ZData::DataError::Enum ZQuickCalcInverseProcessor::ProcessInverseData(ZDataValue &value) const {
    return ProcessData(value);
}

ZData::DataError::Enum ZQuickCalcInverseSqProcessor::ProcessData(ZDataValue &value) const {
    if (value.IsImaginary() || IsProcessed(value))
        value = 1.0 / ZDataValue::Sq(value);
    return ZData::DataError::NoError;
}

// A typed 0.25 has the root 0.5 and is stored as 2, which reads back as 1 / 4 = 0.25.
ZData::DataError::Enum ZQuickCalcInverseSqProcessor::ProcessInverseData(ZDataValue &value) const {
    // The root of a negative number is imaginary, and one over it empty.
    if (IsProcessed(value))
        value = 1.0 / ZDataValue::Sqrt(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcNegateProcessor::ProcessData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = -value;
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZQuickCalcNaturalLogProcessor::ProcessData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = ZDataValue::Log(value);
    return ZData::DataError::NoError;
}

// A typed 0 is stored as 1. The exponential of a real number is not negative, so what is stored
// stays in the range the logarithm accepts.
ZData::DataError::Enum ZQuickCalcNaturalLogProcessor::ProcessInverseData(ZDataValue &value) const {
    if (IsProcessed(value))
        value = ZDataValue::Exp(value);
    return ZData::DataError::NoError;
}

// ---- the adapter ----

const ZQuickCalcProcessor *ZQuickCalcAdapter::CreateProcessor(ZData::QuickCalcType::Enum type) {
    // Function statics are built once, on first use, and live until the program exits. Callers get
    // a shared pointer they must not delete, and it stays valid for a reader even after the
    // adapter has switched to another type.
    static const ZQuickCalcProcessor stub;
    static const ZQuickCalcSquaredProcessor squared;
    static const ZQuickCalcCubedProcessor cubed;
    static const ZQuickCalcSqrtProcessor root;
    static const ZQuickCalcInverseProcessor inverse;
    static const ZQuickCalcInverseSqProcessor inverseSquared;
    static const ZQuickCalcNegateProcessor negate;
    static const ZQuickCalcNaturalLogProcessor log;
    switch (type) {
    case ZData::QuickCalcType::Squared:
        return &squared;
    case ZData::QuickCalcType::Cubed:
        return &cubed;
    case ZData::QuickCalcType::SquareRoot:
        return &root;
    case ZData::QuickCalcType::Inverse:
        return &inverse;
    case ZData::QuickCalcType::InverseSquared:
        return &inverseSquared;
    case ZData::QuickCalcType::Negate:
        return &negate;
    case ZData::QuickCalcType::NaturalLog:
        return &log;
    }
    // Any number without a case ends here, such as the -1 of the default constructor, and its
    // values pass unchanged.
    return &stub;
}

ZQuickCalcAdapter::ZQuickCalcAdapter()
    : ZDataAdapter(sRank)
    , mProcessor(CreateProcessor(ZData::QuickCalcType::Enum(-1))) {}

ZQuickCalcAdapter::ZQuickCalcAdapter(unsigned rank, ZData::QuickCalcType::Enum type)
    : ZDataAdapter(rank)
    , mProcessor(CreateProcessor(type))
    , mType(int(type)) {}

// There is nothing to delete: the processor is one of CreateProcessor's statics and may be in use
// by other adapters.
ZQuickCalcAdapter::~ZQuickCalcAdapter() = default;

// The number is kept as given, even an unknown one, so Save writes back what Open read. Value
// reads depend on the processor pointer alone; a range already being processed finishes with the
// old function.
void ZQuickCalcAdapter::SetType(int type) {
    mType.store(type);
    mProcessor.store(CreateProcessor(ZData::QuickCalcType::Enum(type)), std::memory_order_release);
}

// Pattern of the single-value reads: without upstream there is no connection, an upstream error is
// returned as it is, and only a good value goes through the function.
ZData::DataError::Enum ZQuickCalcAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataAtIndex(index, value);
    return result != ZData::DataError::NoError ? result : Processor()->ProcessData(value);
}

ZData::DataError::Enum ZQuickCalcAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                              QVector<ZDataValue> &values) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(first, count, values);
    if (result != ZData::DataError::NoError)
        return result;
    // The smaller of count and vector size keeps the loop inside both: a count of 100 with 80
    // values processes 80. The non-const data() detaches a shared QVector, so other holders of the
    // same buffer do not see the changed numbers. The processor is fetched once, so one range does
    // not mix two functions.
    Processor()->ProcessRange(values.data(), std::min(int(count), values.size()));
    return ZData::DataError::NoError;
}

// The search runs upstream on the untouched x; only the y found goes through the function.
ZData::DataError::Enum ZQuickCalcAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                  ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataByIndependentVar(x, index, value);
    return result != ZData::DataError::NoError ? result : Processor()->ProcessData(value);
}

ZData::DataError::Enum ZQuickCalcAdapter::GetCurrentDataValue(ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetCurrentDataValue(value);
    return result != ZData::DataError::NoError ? result : Processor()->ProcessData(value);
}

ZData::DataError::Enum ZQuickCalcAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->EvaluateAt(x, y);
    return result != ZData::DataError::NoError ? result : Processor()->ProcessData(y);
}

// The base class goes first and the function works on what it leaves. There is no error return, so
// ProcessData's answer is dropped.
void ZQuickCalcAdapter::TransformAttributeValueOut(ZDataValue &value) const {
    ZDataAdapter::TransformAttributeValueOut(value);
    Processor()->ProcessData(value);
}

// Edits: the typed value goes in through the inverse; what the inverse answers is not asked.

ZData::DataError::Enum ZQuickCalcAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    // The typed y is const, so the inverse works on a copy. With Squared a typed 9 is passed on as
    // 3.
    ZDataValue stored = y;
    Processor()->ProcessInverseData(stored);
    return ZDataAdapter::SetDataAtIndex(index, x, stored);
}

ZData::DataError::Enum ZQuickCalcAdapter::SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) {
    ZDataValue stored = y;
    Processor()->ProcessInverseData(stored);
    return ZDataAdapter::SetDataByOrderedIndependentValue(x, stored);
}

ZData::DataError::Enum ZQuickCalcAdapter::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    ZDataValue stored = y;
    Processor()->ProcessInverseData(stored);
    return ZDataAdapter::AppendDataValue(x, stored);
}

ZData::DataError::Enum ZQuickCalcAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    ZDataValue stored = y;
    Processor()->ProcessInverseData(stored);
    return ZDataAdapter::InsertDataAtIndex(index, x, stored);
}

ZData::DataError::Enum ZQuickCalcAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    ZDataValue stored = y;
    Processor()->ProcessInverseData(stored);
    return ZDataAdapter::ModifyDataAtIndex(index, x, stored);
}

// Works in place and fetches the processor once, so a type change in the middle of a range cannot
// split it between two inverses.
void ZQuickCalcAdapter::ProcessInverseRange(QVector<ZDataValue> &ys) const {
    const ZQuickCalcProcessor *processor = Processor();
    for (ZDataValue &y : ys)
        processor->ProcessInverseData(y);
}

// The caller's ys hold the stored numbers afterwards, not the typed ones. Passing the same vector
// in again would apply the inverse twice: with Squared, 81 becomes 9 and then 3.
ZData::DataError::Enum ZQuickCalcAdapter::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    ProcessInverseRange(ys);
    return ZDataAdapter::AppendDataRange(xs, ys);
}

ZData::DataError::Enum ZQuickCalcAdapter::InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                                 QVector<ZDataValue> &ys) {
    ProcessInverseRange(ys);
    return ZDataAdapter::InsertDataRangeAtIndex(index, xs, ys);
}

ZData::DataError::Enum ZQuickCalcAdapter::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                                 QVector<ZDataValue> &ys) {
    ProcessInverseRange(ys);
    return ZDataAdapter::ModifyDataRangeAtIndex(index, xs, ys);
}

ZData::DataError::Enum ZQuickCalcAdapter::ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) {
    ProcessInverseRange(ys);
    return ZDataAdapter::ModifyDependentDataRangeAtIndex(index, ys);
}

// The type is taken from the processor in use, so the copy calculates as this one does at this
// moment. The object comes from new and is handed over as a raw pointer.
ZDataAdapter *ZQuickCalcAdapter::CopyAdapter() {
    return new ZQuickCalcAdapter(GetRank(), ZData::QuickCalcType::Enum(Processor()->GetQuickCalcType()));
}

// Carries the type number as its parameter, the same int that SetAdapterParameter1 accepts.
ZAdapterToken ZQuickCalcAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::QuickCalc, int(GetRank()),
                         QVariant(mType.load()));
}

// A QVariant that cannot be converted gives 0, which selects the stub.
void ZQuickCalcAdapter::SetAdapterParameter1(const QVariant &value) {
    SetType(value.toInt());
}

void ZQuickCalcAdapter::Save(QDomElement &element) {
    ZDataAdapter::Save(element);
    // Open reads this attribute by the same name; renaming one side alone would lose the type of
    // saved documents.
    element.setAttribute(QStringLiteral("QuickCalcType"), mType.load());
}

void ZQuickCalcAdapter::Open(QDomElement &element) {
    ZDataAdapter::Open(element);
    // Missing or unreadable: 0, an unknown type whose values pass unchanged.
    SetType(element.attribute(QStringLiteral("QuickCalcType")).toInt());
}

// ---- display texts ----

void ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Enum type, const QString &format) {
    // A second format for the same type replaces the first. The text goes where the format has %1.
    sFormats.insert(int(type), format);
}

void ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(const QString &characters) {
    sUnitCharsRequiringDelimiter = characters;
}

void ZQuickCalcAdapter::SetUnitDelimiterFormatString(const QString &format) {
    sUnitDelimiterFormatString = format;
}

// Afterwards names and units come back as given, except that a logarithm's unit is still empty.
void ZQuickCalcAdapter::ResetFormats() {
    sFormats.clear();
    sUnitCharsRequiringDelimiter.clear();
    sUnitDelimiterFormatString.clear();
}

// With the format 1/%1, the delimiter format (%1) and a slash among the listed characters, the
// unit m/s becomes 1/(m/s), while s becomes 1/s.
QString ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString &text, bool isUnit) {
    if (isUnit) {
        // A logarithm has no unit; negating keeps it.
        if (type == ZData::QuickCalcType::NaturalLog)
            return QString();
        // An empty unit stays empty; otherwise the format 1/%1 would show a bare 1/ for data
        // without a unit.
        if (type == ZData::QuickCalcType::Negate || text.isEmpty())
            return text;
    }
    const auto format = sFormats.constFind(int(type));
    if (format == sFormats.cend())
        return text;
    QString inner = text;
    // Only units get delimiters, and only when both the character list and the delimiter format
    // have been set.
    if (isUnit && containsAnyChars(text, sUnitCharsRequiringDelimiter) && !sUnitDelimiterFormatString.isEmpty()) {
        inner = sUnitDelimiterFormatString;
        inner.replace(QLatin1String("%1"), text);
    }
    // The replacement works on a copy, so the stored format keeps its marker for the next call. It
    // fills every %1 in the format and does not scan the inserted text again.
    QString result = format.value();
    result.replace(QLatin1String("%1"), inner);
    return result;
}
