/*
 * Turns text and numbers into flagged strings and packs them into byte records. The low byte of
 * the flag word is the kind and the higher bits are attributes, so assigning text changes one and
 * keeps the other. Writing and reading share one layout: 4 bytes of flags, 4 of length, then the
 * UTF-16 text.
 */
#include "data/core/ZStringValue.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/strings/QStringHelper.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 KindBits = 0xFF;
constexpr quint32 TextKind = ZData::DataValueKind::Text;
constexpr std::size_t HeaderSize = 8;

} // namespace

ZStringValue::ZStringValue(const QString &text)
    : mFlags(TextKind)
    , mText(text) {}

ZStringValue::ZStringValue(const ZDataValue &value) {
    *this = value;
}

ZStringValue &ZStringValue::operator=(const QString &text) {
    mText = text;
    // Replaces the kind only: flags 0x101 become 0x102.
    mFlags = (mFlags & ~KindBits) | TextKind;
    return *this;
}

ZStringValue &ZStringValue::operator=(const ZDataValue &value) {
    SetEmpty();
    // An empty value leaves no attributes behind either, unlike FormatDataValue, which marks even
    // an empty value as text.
    if (value.IsEmpty())
        return *this;
    const double number = ZData::RealNumber(value);
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(
        std::max(ZDoubleHelper::GetNumberOfSignificantDigits(number), ZData::MaxMeasurementPrecision));
    mText = formatter.FormatString(number);
    mFlags = value.GetAttributes() | TextKind;
    return *this;
}

void ZStringValue::FormatDataValue(const ZDataValue &value, const ZNumberFormatter &formatter) {
    mText = formatter.GetTextualRepresentation(ZData::RealNumber(value));
    mFlags = value.GetAttributes() | TextKind;
}

void ZStringValue::SetEmpty() {
    mFlags = 0;
    mText = QString();
}

// The caller provides room for the whole record: a text of two UTF-16 units takes 4 bytes after
// the header, 12 in all.
unsigned int ZStringValue::StoreValueInBuffer(unsigned char *buffer) const {
    const qint32 length = QStringHelper::GetByteLength(mText);
    std::memcpy(buffer, &mFlags, sizeof mFlags);
    std::memcpy(buffer + sizeof mFlags, &length, sizeof length);
    if (length > 0)
        std::memcpy(buffer + HeaderSize, mText.constData(), static_cast<std::size_t>(length));
    return static_cast<unsigned int>(HeaderSize + static_cast<std::size_t>(length));
}

unsigned int ZStringValue::RetrieveValueFromBuffer(const unsigned char *buffer) {
    // With the largest possible size as the limit, only a null buffer or a negative length is
    // still refused.
    return RetrieveCheckedValueFromBuffer(buffer, static_cast<std::size_t>(-1));
}

unsigned int ZStringValue::RetrieveCheckedValueFromBuffer(const unsigned char *buffer,
                                                          std::size_t available) {
    SetEmpty();
    // Tested before the length, so that the subtraction of HeaderSize below cannot wrap round.
    if (buffer == nullptr || available < HeaderSize)
        return 0;
    quint32 flags = 0;
    qint32 length = 0;
    std::memcpy(&flags, buffer, sizeof flags);
    std::memcpy(&length, buffer + sizeof flags, sizeof length);
    if (length < 0 || static_cast<std::size_t>(length) > available - HeaderSize)
        return 0;
    // An odd last byte is not a whole code unit and is dropped.
    const int units = length / 2;
    QString text(units, Qt::Uninitialized);
    if (units > 0)
        std::memcpy(text.data(), buffer + HeaderSize, static_cast<std::size_t>(units) * 2);
    mFlags = flags;
    mText = text;
    // A dropped odd byte still counts, so that the caller steps to the next record: length 5 gives
    // two units but a span of 13.
    return static_cast<unsigned int>(HeaderSize + static_cast<std::size_t>(length));
}
