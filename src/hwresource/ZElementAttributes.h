#pragma once

#include <QString>
#include <QStringRef>
#include <QVector>

class QDomElement;

// The attributes of one datasheet element, read once. A sensor's build asks each measurement for
// some fifty attributes, most of them absent; a DOM look-up hashes the name and copies a node for
// each, while this compares a handful of names held side by side. A plain value, any thread.
class ZElementAttributes {
public:
    ZElementAttributes() = default; // empty: no attributes
    explicit ZElementAttributes(const QDomElement &element);

    bool Has(QLatin1String name) const { return Find(name) != nullptr; }
    // The value, or fallback when the element has no such attribute (as QDomElement::attribute).
    QString Value(QLatin1String name, const QString &fallback = QString()) const {
        const QString *value = Find(name);
        return value ? *value : fallback;
    }
    // A flag is on when its value reads as a non-zero whole number; off, or fallback, when absent.
    bool Flag(QLatin1String name, bool fallback = false) const {
        const QString *value = Find(name);
        return value ? ToInt(*value) != 0 : fallback;
    }
    // Value(name).toInt() and Value(name).toDouble(), without copying the value; an absent
    // attribute reads as fallback.
    int Int(QLatin1String name, int fallback = 0) const {
        const QString *value = Find(name);
        return value ? ToInt(*value) : fallback;
    }
    double Double(QLatin1String name) const {
        const QString *value = Find(name);
        return value ? ToDouble(*value) : 0.0;
    }
    int Count() const { return mNames.size(); }

    // QString::toInt() (base 10) and QString::toDouble() of a datasheet's text. Nearly all of them
    // are short plain decimals such as "2", "-12" or "65535.5", read here exactly; Qt's reading,
    // which copies each text into a buffer of its own first, takes the rest.
    static int ToInt(const QString &text) {
        int value = 0;
        return ReadPlainInt(text.constData(), text.size(), value) ? value : text.toInt();
    }
    static int ToInt(const QStringRef &text) {
        int value = 0;
        return ReadPlainInt(text.unicode(), text.size(), value) ? value : text.toInt();
    }
    static double ToDouble(const QString &text) {
        double value = 0.0;
        return ReadPlainDouble(text.constData(), text.size(), value) ? value : text.toDouble();
    }
    static double ToDouble(const QStringRef &text) {
        double value = 0.0;
        return ReadPlainDouble(text.unicode(), text.size(), value) ? value : text.toDouble();
    }

private:
    // Up to nine digits after an optional minus; false for anything else, the empty text included.
    static bool ReadPlainInt(const QChar *chars, int size, int &value);
    // Digits, optionally a point and more digits, after an optional minus: at most 15 digits in
    // all, so the whole of them and the power of ten dividing it are exact doubles and the one
    // division rounds correctly, as Qt does. A negative zero is left to Qt.
    static bool ReadPlainDouble(const QChar *chars, int size, double &value);

    // One bit of 64 for a name, from its length and its first and last characters.
    static quint64 SignatureBit(int size, uint first, uint last) {
        return quint64(1) << ((uint(size) * 5 + first + last * 3) & 63);
    }
    const QString *Find(QLatin1String name) const {
        // Most names asked for are absent: the bits of the names held rule nearly all of them out
        // at once, and the length most of the rest.
        const int size = name.size();
        const uchar *chars = reinterpret_cast<const uchar *>(name.data());
        if (size == 0 || !(mSignatures & SignatureBit(size, chars[0], chars[size - 1])))
            return nullptr;
        for (int i = 0; i < mNames.size(); ++i) {
            if (mNames[i].size() == name.size() && SameLatin1(mNames[i], name))
                return &mValues[i];
        }
        return nullptr;
    }
    // QString's own comparison, inline: names are short and compared very often.
    static bool SameLatin1(const QString &text, QLatin1String name) {
        const QChar *chars = text.constData();
        for (int k = 0; k < name.size(); ++k) {
            if (chars[k].unicode() != uchar(name.data()[k]))
                return false;
        }
        return true;
    }

    QVector<QString> mNames;
    QVector<QString> mValues;
    quint64 mSignatures = 0; // the SignatureBit of each name held
};
