/*
 * Converts geometry, number formats, check lists, booleans and text to or from attributes of DOM
 * elements. Writers that take a parent obtain the element to fill from WriteSetup, and the
 * matching readers find it again through FirstChild. Most numbers are read through ReadDouble and
 * ReadInt, which pass the converted value to a setter before reporting success. Readers chain
 * these calls with short-circuit operators, so the first bad attribute ends the read and earlier
 * values stay applied. The text, double and boolean helpers at the end work directly on the
 * element they are given.
 */
#include "base/xml/DomUtils.h"

#include "base/xml/ZCheckListWithStateType.h"

#include "base/locale/ZNumberFormatter.h"

#include <QDomDocument>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

// These strings are part of the stored format and are shared by writers and readers. Changing one
// means that values in existing documents are no longer found or recognised.
const QString DomUtils::TrueText = QStringLiteral("TRUE");
const QString DomUtils::FalseText = QStringLiteral("FALSE");
const QString DomUtils::NameText = QStringLiteral("Name");
const QString DomUtils::IndexText = QStringLiteral("Index");
const QString DomUtils::EnabledText = QStringLiteral("Enabled");
const QString DomUtils::LeftText = QStringLiteral("Left");
const QString DomUtils::TopText = QStringLiteral("Top");
const QString DomUtils::WidthText = QStringLiteral("Width");
const QString DomUtils::HeightText = QStringLiteral("Height");
const QString DomUtils::XText = QStringLiteral("X");
const QString DomUtils::YText = QStringLiteral("Y");

namespace {

// Reads one double attribute; the converted value (0 when it fails) reaches the setter either way.
template <typename Setter> bool ReadDouble(const QDomElement &element, const QString &attribute, Setter set) {
    bool ok = false;
    const double value = element.attribute(attribute, QString()).toDouble(&ok);
    set(value);
    return ok;
}

// Reads one integer attribute; the converted value (0 when it fails) reaches the setter either way.
template <typename Setter> bool ReadInt(const QDomElement &element, const QString &attribute, Setter set) {
    bool ok = false;
    // Whole decimal numbers only: "12.5" fails and hands 0 to the setter.
    const int value = element.attribute(attribute, QString()).toInt(&ok, 10);
    set(value);
    return ok;
}

QDomElement FirstChild(const QDomElement &parent, const QString &name) {
    // Qt takes an empty tag name to mean any child element. Without this test a reader given an
    // empty name would pick up whatever child comes first.
    if (name.isEmpty() || parent.isNull())
        return QDomElement();
    return parent.firstChildElement(name);
}

} // namespace

QDomElement DomUtils::WriteSetup(QDomElement &parent, const QString &name) {
    // Tested before the null check, so an empty name with a null parent returns that null parent;
    // callers catch both cases with one isNull test.
    if (name.isEmpty())
        return parent;
    if (parent.isNull())
        return QDomElement();
    // The new node has to come from the document that owns the parent. QDomElement is a handle to
    // a shared node, so attributes that callers set on the returned copy appear in the tree.
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

bool DomUtils::WriteRect(QDomElement &parent, const QString &name, const QRectF &rect) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(LeftText, rect.left());
    element.setAttribute(TopText, rect.top());
    element.setAttribute(WidthText, rect.width());
    element.setAttribute(HeightText, rect.height());
    return true;
}

bool DomUtils::ReadRect(const QDomElement &parent, const QString &name, QRectF &rect) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // Edges move with the opposite edge kept, so a partial read leaves what older documents
    // expect; a complete read then sets the stored values exactly, which moving edges in
    // floating point would not.
    double left = 0, top = 0, width = 0, height = 0;
    // The order of the chain matters for a partial read. Take a rectangle at (0, 0) sized 10 by
    // 10, a stored Left of 4 and no Top: setLeft gives left 4 and width 6, the failed Top sets 0,
    // and the read stops with the height still 10.
    const bool complete = ReadDouble(element, LeftText, [&](double v) { rect.setLeft(left = v); }) &&
                          ReadDouble(element, TopText, [&](double v) { rect.setTop(top = v); }) &&
                          ReadDouble(element, WidthText, [&](double v) { rect.setWidth(width = v); }) &&
                          ReadDouble(element, HeightText, [&](double v) { rect.setHeight(height = v); });
    if (complete)
        rect = QRectF(left, top, width, height);
    return complete;
}

bool DomUtils::WriteSize(QDomElement &parent, const QString &name, const QSizeF &size) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(WidthText, size.width());
    element.setAttribute(HeightText, size.height());
    return true;
}

bool DomUtils::ReadSize(const QDomElement &parent, const QString &name, QSizeF &size) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // Height is not looked at when the width fails, so the size then has width 0 and its previous
    // height.
    return ReadDouble(element, WidthText, [&size](double v) { size.setWidth(v); }) &&
           ReadDouble(element, HeightText, [&size](double v) { size.setHeight(v); });
}

bool DomUtils::WritePoint(QDomElement &parent, const QString &name, const QPointF &point) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(XText, point.x());
    element.setAttribute(YText, point.y());
    return true;
}

bool DomUtils::ReadPoint(const QDomElement &parent, const QString &name, QPointF &point) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // With X stored as 3 and Y missing, the point becomes (3, 0) and the result is false.
    return ReadDouble(element, XText, [&point](double v) { point.setX(v); }) &&
           ReadDouble(element, YText, [&point](double v) { point.setY(v); });
}

bool DomUtils::WriteNumberFormatter(QDomElement &parent, const QString &name,
                                    const ZNumberFormatter &formatter) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    double rangeLower = 0, rangeUpper = 0, zeroLower = 0, zeroUpper = 0;
    formatter.GetAllowedRanges(rangeLower, rangeUpper);
    formatter.GetZeroLevelThresholds(zeroLower, zeroUpper);
    // The casts to qlonglong in this method select one integer overload of setAttribute, whatever
    // enum or integer type the getter returns.
    element.setAttribute(QStringLiteral("OutputFormatMode"),
                         static_cast<qlonglong>(formatter.GetNumericOutputFormatMode()));
    element.setAttribute(QStringLiteral("FixedDecimals"),
                         static_cast<qlonglong>(formatter.GetFixedPrecision()));
    element.setAttribute(QStringLiteral("SignificantFigures"),
                         static_cast<qlonglong>(formatter.GetSignificantFigures()));
    element.setAttribute(QStringLiteral("EngineeringNotation"),
                         static_cast<qlonglong>(formatter.GetEngineeringNotationDecimals()));
    element.setAttribute(QStringLiteral("ScientificNotation"),
                         static_cast<qlonglong>(formatter.GetScientificNotationDigitsCount()));
    element.setAttribute(QStringLiteral("RangeLower"), rangeLower);
    element.setAttribute(QStringLiteral("RangeUpper"), rangeUpper);
    element.setAttribute(QStringLiteral("Resolution"), formatter.mAccuracy);
    // Flags are stored as numbers because ReadNumberFormatter reads them with ReadInt and takes
    // any non-zero value as set.
    element.setAttribute(
        QStringLiteral("SNThresholdAllowed"),
        static_cast<qlonglong>(formatter.GetAllowAutoTransitionToScientificNotation() ? 1 : 0));
    element.setAttribute(QStringLiteral("SNLowerExponent"),
                         static_cast<qlonglong>(formatter.GetLowerScientificTransitionThresholdExponent()));
    element.setAttribute(QStringLiteral("SNUpperExponent"),
                         static_cast<qlonglong>(formatter.GetUpperScientificTransitionThresholdExponent()));
    element.setAttribute(QStringLiteral("ZLThresholdAllowed"),
                         static_cast<qlonglong>(formatter.GetAllowZeroThresholdDetection() ? 1 : 0));
    element.setAttribute(QStringLiteral("ZLLowerValue"), zeroLower);
    element.setAttribute(QStringLiteral("ZLUpperValue"), zeroUpper);
    return true;
}

bool DomUtils::ReadNumberFormatter(const QDomElement &parent, const QString &name,
                                   ZNumberFormatter &formatter) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    ZNumberFormatter &f = formatter;

    // Every mode is applied as stored, engineering notation too, so a saved setting survives
    // saving and opening. A number that names no mode counts as unreadable.
    bool ok = false;
    // Read without ReadInt because the number must be checked before it is cast to the enum and
    // handed to the formatter.
    const int mode = element.attribute(QStringLiteral("OutputFormatMode"), QString()).toInt(&ok, 10);
    // The test relies on the order of the enumerators: a mode whose value lies outside these two
    // limits is refused, so a mode added beyond them needs the limits moved.
    const bool known = ok && mode >= NumericOutputFormatMode::ScientificNotation &&
                       mode <= NumericOutputFormatMode::DateTimeMilliseconds;
    // An unreadable mode still sets mode 0 before the failure is returned, just as the other
    // readers store 0 for a bad attribute.
    f.SetNumericOutputFormatMode(static_cast<NumericOutputFormatMode::Enum>(known ? mode : 0));
    if (!known)
        return false;
    // The first failure skips the remaining settings, while those already handed to the formatter
    // stay in place.
    if (!ReadInt(element, QStringLiteral("FixedDecimals"), [&f](int v) { f.SetFixedPrecision(v); }) ||
        !ReadInt(element, QStringLiteral("SignificantFigures"),
                 [&f](int v) { f.SetSignificantFigures(v); }) ||
        !ReadInt(element, QStringLiteral("EngineeringNotation"),
                 [&f](int v) { f.SetEngineeringNotationDecimals(v); }) ||
        !ReadInt(element, QStringLiteral("ScientificNotation"),
                 [&f](int v) { f.SetScientificNotationDigitsCount(v); }))
        return false;

    // Each bound is only taken on its own side of the other, so the order follows the stored
    // range: a range wholly above or below the current one is restored as well.
    double lower = 0;
    // The bounds are collected in locals first, so that they can be applied together once both are
    // known. If this one fails, lower is 0 by now and the upper bound is not touched.
    if (!ReadDouble(element, QStringLiteral("RangeLower"), [&lower](double v) { lower = v; })) {
        f.SetAllowedRangeLower(lower);
        return false;
    }
    double upper = 0;
    // With a lower bound of 5 and an unreadable upper one, the formatter is asked for 5 and then
    // for 0, one bound at a time.
    if (!ReadDouble(element, QStringLiteral("RangeUpper"), [&upper](double v) { upper = v; })) {
        f.SetAllowedRangeLower(lower);
        f.SetAllowedRangeUpper(upper);
        return false;
    }
    // The stored range comes back as it was, equal bounds too; crossed bounds were never saved by
    // a formatter, and the formatter keeps its own range.
    if (!(lower <= upper))
        return false;
    f.SetAllowedRanges(lower, upper);

    // The mode, digit counts and range are already applied at this point, so a failure in this
    // chain leaves them changed along with the settings read before the bad one.
    return ReadDouble(element, QStringLiteral("Resolution"), [&f](double v) { f.SetAccuracy(v); }) &&
           ReadInt(element, QStringLiteral("SNThresholdAllowed"),
                   [&f](int v) { f.SetAllowAutoTransitionToScientificNotation(v != 0); }) &&
           ReadInt(element, QStringLiteral("SNLowerExponent"),
                   [&f](int v) { f.SetScientificNotationExponentLowerTransitionThreshold(v); }) &&
           ReadInt(element, QStringLiteral("SNUpperExponent"),
                   [&f](int v) { f.SetScientificNotationExponentUpperTransitionThreshold(v); }) &&
           ReadInt(element, QStringLiteral("ZLThresholdAllowed"),
                   [&f](int v) { f.SetAllowZeroThresholdDetection(v != 0); }) &&
           ReadDouble(element, QStringLiteral("ZLLowerValue"),
                      [&f](double v) { f.SetZeroLevelLowerThreshold(v); }) &&
           ReadDouble(element, QStringLiteral("ZLUpperValue"),
                      [&f](double v) { f.SetZeroLevelUpperThreshold(v); });
}

bool DomUtils::ReadCheckListWithStateType(const QDomElement &parent, const QString &name,
                                          ZCheckListWithStateType &list) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // "NumberOfNames" is not needed: the items are counted as they are read.
    list.mEnabled = element.attribute(EnabledText).toInt(nullptr, 10) != 0;
    const QString itemTag = QStringLiteral("CheckedItem");
    for (QDomElement item = element.firstChildElement(itemTag); !item.isNull();
         item = item.nextSiblingElement(itemTag)) {
        // Conversion failures are not reported in this method: a missing or malformed index counts
        // as 0, and an unreadable check mark as unchecked.
        const int index = item.attribute(IndexText).toInt(nullptr, 10);
        // Inserting replaces an earlier state with the same index, whereas names are always
        // appended. Two items with index 2 therefore leave two names but one state, that of the
        // later item.
        list.mStates.insert(index, item.attribute(QStringLiteral("IsChecked")).toInt(nullptr, 10) != 0);
        list.mNames.append(item.attribute(NameText));
    }
    return true;
}

QString DomUtils::XmlSafeText(const QString &text) {
    QString safe;
    safe.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // A QChar is one UTF-16 unit, so a character beyond U+FFFF arrives as two. The pair D83D
        // DE00 is kept whole, while D83D without a low surrogate after it is dropped.
        if (c.isHighSurrogate()) {
            if (i + 1 < size && text.at(i + 1).isLowSurrogate()) {
                safe.append(c);
                // Advancing i consumes the low half here; otherwise the next pass would take it
                // for an unpaired surrogate and drop it.
                safe.append(text.at(++i));
            }
            continue;
        }
        // A low surrogate that gets this far had no high one before it.
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            continue;
        safe.append(c);
    }
    return safe;
}

void DomUtils::WriteText(QDomElement &element, const QString &name, const QString &text) {
    // Forbidden characters are dropped, not replaced, so the text read back can be shorter than
    // the one passed in.
    element.setAttribute(name, XmlSafeText(text));
}

void DomUtils::WriteDouble(QDomElement &element, const QString &name, double value) {
    // Qt's own double attribute keeps 16 digits, which does not always give the same double back,
    // and both forms drop the sign of a negative zero, which reads back as a different value.
    if (value == 0.0 && std::signbit(value)) {
        element.setAttribute(name, QStringLiteral("-0"));
        return;
    }
    // The shortest form uses only the digits needed: 0.1 stays "0.1", while the sum 0.1 + 0.2
    // becomes "0.30000000000000004", which 16 digits would shorten to 0.3.
    element.setAttribute(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

bool DomUtils::WriteBool(QDomElement &element, const QString &name, bool value) {
    if (element.isNull() || name.isEmpty())
        return false;
    element.setAttribute(name, value ? TrueText : FalseText);
    return true;
}

bool DomUtils::ReadBool(const QDomElement &element, const QString &name, bool &value) {
    if (element.isNull() || name.isEmpty())
        return false;
    const QString text = element.attribute(name, QString());
    if (text.isEmpty())
        return false;
    // The comparison is case-sensitive, so "true" gives false although the read itself succeeds.
    value = text == TrueText || text == QLatin1String("1");
    return true;
}
