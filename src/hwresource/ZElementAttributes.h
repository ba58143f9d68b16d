#pragma once

#include <QString>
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
    // A flag is on when its value reads as a non-zero whole number.
    bool Flag(QLatin1String name) const {
        const QString *value = Find(name);
        return value && value->toInt() != 0;
    }
    int Count() const { return mNames.size(); }

private:
    const QString *Find(QLatin1String name) const {
        // Most names asked for are absent: the length alone rules nearly all of them out.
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
};
