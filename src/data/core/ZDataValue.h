#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

class QDomElement;
class ZStringValue;

namespace ZData {

// Low byte of a value's flag word.
namespace DataValueKind {
enum Enum : quint32 {
    Empty = 0,
    Number = 1,
    Text = 2,      // the kind of a ZStringValue; a ZDataValue of this kind acts as a number
    Imaginary = 3, // the number is the imaginary part
};
} // namespace DataValueKind

// Attribute bits, the upper 24 bits of a value's flag word.
namespace DataValueAttribute {
enum Enum : quint32 {
    Interpolated = 0x100,
    Reference = 0x200, // the number indexes another data series
    Preview = 0x400,
    NegativeRoot = 0x800, // Sqrt gives the negative root
    Selected = 0x10000,
    Excluded = 0x20000,
    NotComparable = 0xF0000000, // any of these bits makes every comparison fail
};
} // namespace DataValueAttribute

} // namespace ZData

// One sample, cell or result: a 32-bit flag word (kind in the low byte, attributes above) and a
// double, packed into the 12-byte record that data-set storage and the memory-mapped caches hold
// unchanged. A plain value: no virtual table, copied freely between threads by its owners.
// Operations never report errors: an impossible result is the empty kind.
#pragma pack(push, 4)
class ZDataValue {
public:
    ZDataValue() = default; // empty
    ZDataValue(double number)
        : mFlags(ZData::DataValueKind::Number)
        , mNumber(number) {}
    // Kind 1 with the attribute bits of attributes; its low byte is ignored.
    ZDataValue(unsigned int attributes, double number)
        : mFlags((attributes & ~KindMask) | ZData::DataValueKind::Number)
        , mNumber(number) {}
    explicit ZDataValue(const ZStringValue &text);

    // Stores a number of kind 1 and keeps the attribute bits.
    ZDataValue &operator=(double number) {
        mFlags = (mFlags & ~KindMask) | ZData::DataValueKind::Number;
        mNumber = number;
        return *this;
    }
    // Reads the text as a number; empty when it is not one.
    ZDataValue &operator=(const ZStringValue &text);

    void SetEmpty() {
        mFlags = 0;
        mNumber = 0.0;
    }

    unsigned int GetFlags() const { return mFlags; }
    void SetFlags(unsigned int flags) { mFlags = flags; }
    unsigned int GetKind() const { return mFlags & KindMask; }
    unsigned int GetAttributes() const { return mFlags & ~KindMask; }
    bool HasAttributes(unsigned int bits) const { return (mFlags & bits & ~KindMask) != 0; }
    void SetAttributes(unsigned int bits) { mFlags |= bits & ~KindMask; }
    void ClearAttributes(unsigned int bits) { mFlags &= ~(bits & ~KindMask); }
    double GetNumber() const { return mNumber; }

    bool IsEmpty() const { return GetKind() == ZData::DataValueKind::Empty; }
    bool IsImaginary() const { return GetKind() == ZData::DataValueKind::Imaginary; }
    // Present, real, no top flag bits and not NaN: what comparisons and statistics accept.
    bool IsComparable() const;

    ZDataValue &operator+=(const ZDataValue &other);
    ZDataValue &operator+=(double x);
    ZDataValue &operator-=(double x);
    ZDataValue &operator*=(double x);
    ZDataValue &operator/=(double x);

    // Calculator functions. An empty operand gives an empty result; a refused operation gives an
    // empty result whose number is NaN.
    static ZDataValue Pow(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue FMod(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue Sq(const ZDataValue &a);
    static ZDataValue Sqrt(const ZDataValue &a);
    static ZDataValue Cube(const ZDataValue &a);
    static ZDataValue Cubert(const ZDataValue &a);
    static ZDataValue Log(const ZDataValue &a);
    static ZDataValue Exp(const ZDataValue &a);
    // 1.0 or 0.0 from the comparison operator of the same sense; never empty.
    static ZDataValue EQ(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue NEQ(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue GTE(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue LTE(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue GT(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue LT(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue NOT(const ZDataValue &a);
    static ZDataValue AND(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue OR(const ZDataValue &a, const ZDataValue &b);
    static ZDataValue XOR(const ZDataValue &a, const ZDataValue &b);

    // The union of v's attribute bits and attributes, without a kind.
    static unsigned int CompositeAttributes(const ZDataValue &v, unsigned int attributes) {
        return (attributes | v.mFlags) & ~KindMask;
    }

    // Stored size of one value; 0 until InitializeEnvironment runs at start-up.
    static quint64 sByteLenOfMembers;
    static void InitializeEnvironment();

    // Writes a record of kind 1; returns 12.
    static unsigned int StoreValueInBuffer(unsigned char *buffer, double number, unsigned int attributes);
    // Copies sByteLenOfMembers bytes; returns that count.
    unsigned int StoreValueInBuffer(unsigned char *buffer) const;
    // Reads sByteLenOfMembers bytes and adds offset to the number whatever the kind, so a stored
    // series shifts by changing one number. Returns the bytes read. The caller guarantees a whole
    // record; RetrieveCheckedValueFromBuffer is for storage that may be short.
    unsigned int RetrieveValueFromBuffer(const unsigned char *buffer, double offset);
    // As above, within available bytes; a short record gives the empty value and 0.
    unsigned int RetrieveCheckedValueFromBuffer(const unsigned char *buffer, std::size_t available,
                                                double offset);

    // The "Value" and "Attribute" attributes of element.
    static void Save(const ZDataValue &value, QDomElement &element);
    static void Open(ZDataValue &value, const QDomElement &element);

private:
    static constexpr quint32 KindMask = 0xFF;
    static constexpr quint32 RecordSize = 12;

    quint32 mFlags = 0;
    double mNumber = 0.0;
};
#pragma pack(pop)

static_assert(sizeof(ZDataValue) == 12, "a data value is its 12-byte stored record");
static_assert(std::is_trivially_copyable_v<ZDataValue>, "storage copies values as blocks");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "stored records are little-endian");
static_assert(std::is_trivially_destructible_v<ZDataValue>, "containers drop values without destroying them");

// The empty value is all zero bytes and a value owns nothing and points nowhere, so containers may
// copy, move and zero values as plain bytes (a copied or detached vector is one memcpy).
Q_DECLARE_TYPEINFO(ZDataValue, Q_PRIMITIVE_TYPE);

Q_DECLARE_METATYPE(ZDataValue)

ZDataValue operator+(const ZDataValue &a, const ZDataValue &b);
ZDataValue operator-(const ZDataValue &a, const ZDataValue &b);
ZDataValue operator*(const ZDataValue &a, const ZDataValue &b);
ZDataValue operator/(const ZDataValue &a, const ZDataValue &b);
ZDataValue operator+(const ZDataValue &a, double x);
ZDataValue operator+(double x, const ZDataValue &a);
ZDataValue operator-(const ZDataValue &a, double x);
ZDataValue operator*(const ZDataValue &a, double x);
ZDataValue operator/(const ZDataValue &a, double x);
ZDataValue operator/(double x, const ZDataValue &a);
ZDataValue operator-(const ZDataValue &a);

namespace ZData {
// The number a value stands for in comparisons and conversions: an imaginary value has no real
// number, so it counts as NaN.
inline double RealNumber(const ZDataValue &value) {
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
}
} // namespace ZData

bool operator==(const ZDataValue &a, const ZDataValue &b);
bool operator!=(const ZDataValue &a, const ZDataValue &b);
bool operator>=(const ZDataValue &a, const ZDataValue &b);
bool operator<=(const ZDataValue &a, const ZDataValue &b);
bool operator>(const ZDataValue &a, const ZDataValue &b);
bool operator<(const ZDataValue &a, const ZDataValue &b);

inline unsigned int ZDataValue::StoreValueInBuffer(unsigned char *buffer, double number,
                                                   unsigned int attributes) {
    const quint32 flags = (attributes & ~KindMask) | ZData::DataValueKind::Number;
    std::memcpy(buffer, &flags, sizeof flags);
    std::memcpy(buffer + sizeof flags, &number, sizeof number);
    return RecordSize;
}

inline unsigned int ZDataValue::StoreValueInBuffer(unsigned char *buffer) const {
    // The object representation is the record; a constant size lets the copy be two moves.
    if (sByteLenOfMembers == RecordSize) {
        std::memcpy(buffer, this, RecordSize);
        return RecordSize;
    }
    const std::size_t length = sByteLenOfMembers < RecordSize ? sByteLenOfMembers : RecordSize;
    std::memcpy(buffer, this, length);
    return static_cast<unsigned int>(length);
}

inline unsigned int ZDataValue::RetrieveValueFromBuffer(const unsigned char *buffer, double offset) {
    if (sByteLenOfMembers == RecordSize) {
        // Field by field: adding the offset to a number just block-copied in would reload it
        // across two stores, which stalls the processor.
        quint32 flags;
        double number;
        std::memcpy(&flags, buffer, sizeof flags);
        std::memcpy(&number, buffer + sizeof flags, sizeof number);
        mFlags = flags;
        mNumber = number + offset;
        return RecordSize;
    }
    const std::size_t length = sByteLenOfMembers < RecordSize ? sByteLenOfMembers : RecordSize;
    std::memcpy(static_cast<void *>(this), buffer, length);
    mNumber += offset;
    return static_cast<unsigned int>(length);
}

inline unsigned int ZDataValue::RetrieveCheckedValueFromBuffer(const unsigned char *buffer,
                                                               std::size_t available, double offset) {
    if (buffer == nullptr || available < sByteLenOfMembers) {
        SetEmpty();
        return 0;
    }
    return RetrieveValueFromBuffer(buffer, offset);
}
