#pragma once

#include <QMetaType>
#include <QString>

#include <cstddef>

class ZDataValue;
class ZNumberFormatter;

// The text counterpart of ZDataValue: the same flag word (kind 2 when it holds text, 0 when
// empty) and a QString. Text columns, string caches and table cells hold these; storage keeps
// them as variable-length records of flag word, byte length and UTF-16 text.
class ZStringValue {
public:
    ZStringValue() = default; // empty, null text
    ZStringValue(const QString &text);
    // The number as text, with at least ZData::MaxMeasurementPrecision digits.
    explicit ZStringValue(const ZDataValue &value);

    // Stores the text with kind 2 and keeps the attribute bits.
    ZStringValue &operator=(const QString &text);
    ZStringValue &operator=(const ZDataValue &value);

    // The text of value under the caller's formatter; an empty value is formatted from its number.
    void FormatDataValue(const ZDataValue &value, const ZNumberFormatter &formatter);

    void SetEmpty();

    QString GetString() const { return mText; }
    // The text without a copy, for a reader that only looks at it while the value lives.
    const QString &GetStringRef() const { return mText; }
    unsigned int GetFlags() const { return mFlags; }
    void SetFlags(unsigned int flags) { mFlags = flags; }
    unsigned int GetKind() const { return mFlags & 0xFF; }
    unsigned int GetAttributes() const { return mFlags & ~0xFFu; }
    bool IsEmpty() const { return GetKind() == 0; }

    // Writes the record: flag word, signed 32-bit byte length L, L bytes of UTF-16. Returns 8 + L.
    unsigned int StoreValueInBuffer(unsigned char *buffer) const;
    // Reads one record; returns the bytes it spans. A record with a negative length is damaged:
    // the value is empty and the result 0. The caller guarantees the whole record is readable.
    unsigned int RetrieveValueFromBuffer(const unsigned char *buffer);
    // As above within available bytes: a record that is short or claims more text than there is
    // gives the empty value and 0.
    unsigned int RetrieveCheckedValueFromBuffer(const unsigned char *buffer, std::size_t available);

private:
    quint32 mFlags = 0;
    QString mText;
};

Q_DECLARE_METATYPE(ZStringValue)
