#pragma once

#include <QDomElement>
#include <QString>

class QPointF;
class QRectF;
class QSizeF;
class ZCheckListWithStateType;
class ZNumberFormatter;

// Writes the values that many savers share (geometry, booleans, check lists) into the elements
// of the experiment document and reads them back, with fixed attribute names and text forms.
// Stateless and re-entrant; a document is used by one thread at a time.
class DomUtils {
public:
    DomUtils() = delete;

    static const QString TrueText;
    static const QString FalseText;
    static const QString NameText;
    static const QString IndexText;
    static const QString EnabledText;
    static const QString LeftText;
    static const QString TopText;
    static const QString WidthText;
    static const QString HeightText;
    static const QString XText;
    static const QString YText;

    // A new child element "name" of parent, appended last; the parent itself for an empty name.
    static QDomElement WriteSetup(QDomElement &parent, const QString &name);

    // Writers return false, writing nothing, when there is no element to write to. Readers look
    // at the first child element "name" only and return true when every value converted; a
    // failed reader keeps what it read before the bad attribute, stores 0 from that one and
    // leaves the rest untouched.
    static bool WriteRect(QDomElement &parent, const QString &name, const QRectF &rect);
    static bool ReadRect(const QDomElement &parent, const QString &name, QRectF &rect);
    static bool WriteSize(QDomElement &parent, const QString &name, const QSizeF &size);
    static bool ReadSize(const QDomElement &parent, const QString &name, QSizeF &size);
    static bool WritePoint(QDomElement &parent, const QString &name, const QPointF &point);
    static bool ReadPoint(const QDomElement &parent, const QString &name, QPointF &point);

    // The formatter's fourteen settings as attributes; booleans as 1 or 0.
    static bool WriteNumberFormatter(QDomElement &parent, const QString &name,
                                     const ZNumberFormatter &formatter);
    static bool ReadNumberFormatter(const QDomElement &parent, const QString &name,
                                    ZNumberFormatter &formatter);

    // Reads into a freshly created list: items are added to what it holds.
    static bool ReadCheckListWithStateType(const QDomElement &parent, const QString &name,
                                           ZCheckListWithStateType &list);

    // The text without the characters XML 1.0 forbids (control characters other than tab, line
    // feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF): Qt writes them raw, and
    // other readers then reject the whole document.
    static QString XmlSafeText(const QString &text);
    // The attribute "name" of the element itself, as XmlSafeText of text.
    static void WriteText(QDomElement &element, const QString &name, const QString &text);
    // The attribute "name" of the element itself with as many digits as bring the same double
    // back ("nan", "inf" and "-inf" for the others); QString::toDouble reads it.
    static void WriteDouble(QDomElement &element, const QString &name, double value);

    // The attribute "name" of the element itself: "TRUE" or "FALSE".
    static bool WriteBool(QDomElement &element, const QString &name, bool value);
    // "TRUE" and "1" are true, any other text false; a missing or empty attribute returns false
    // and leaves value alone.
    static bool ReadBool(const QDomElement &element, const QString &name, bool &value);
};
