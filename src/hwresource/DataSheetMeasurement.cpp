/*
 * Reads one measurement record and writes it as XML attributes. Load follows the record's byte
 * order and asks the owning datasheet for the version, which decides how the flag byte is read,
 * and for the number format; Save then turns the stored values into text.
 */
#include "hwresource/DataSheetMeasurement.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetText.h"

#include "base/io/CMemParser.h"

#include <QDomElement>

namespace {

// Kinds above 4 share one name, so their number cannot be told from the saved element.
QString DisplayName(int kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("None");
    case 1:
        return QStringLiteral("Digits");
    case 2:
        return QStringLiteral("Graph");
    case 3:
        return QStringLiteral("Table");
    case 4:
        return QStringLiteral("Meter");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

bool DataSheetMeasurement::Load(CMemParser *parser) {
    mID = parser->ReadUINT2();
    parser->ReadAsciiString(mName);
    parser->ReadAsciiString(mUnits);
    if (!mType.Load(*parser))
        return false;

    const int flags = parser->ReadUINT1() & 0xFF;
    const quint32 version = mOwner->GetVersionValue();
    // Covers 0.1 up to major 1 with any minor. A version of 0, as from a text without digits,
    // takes the bitwise branch.
    if (version >= 1 && version <= 0x1FFFF) {
        // Datasheets before 2.0 only say whether a measurement shows.
        mVisibleSds = mTrekkonDefault = flags != 0;
        mInternal = false;
        mTrekkonDisplay = true;
        mZeroOnRead = mOffsetZero = false;
    } else {
        // Bits 0x10 and 0x20 are not looked at. A byte of 0x4D sets VisibleSds, TrekkonDefault,
        // TrekkonDisplay and ZeroOnRead.
        mVisibleSds = flags & 0x01;
        mInternal = flags & 0x02;
        mTrekkonDefault = flags & 0x04;
        mTrekkonDisplay = flags & 0x08;
        mZeroOnRead = flags & 0x40;
        mOffsetZero = flags & 0x80;
    }
    const bool fixedPoint = mOwner->IsFixedPoint();
    mAccuracy = DatasheetText::ReadNumber(*parser, fixedPoint);
    mPrecision = parser->ReadUINT1() & 0xFF;
    mDisplayKind = parser->ReadUINT1() & 0xFF;
    mMinimum = DatasheetText::ReadNumber(*parser, fixedPoint);
    mMaximum = DatasheetText::ReadNumber(*parser, fixedPoint);
    mTypicalMin = DatasheetText::ReadNumber(*parser, fixedPoint);
    mTypicalMax = DatasheetText::ReadNumber(*parser, fixedPoint);
    // One check covers the reads since the type descriptor, so the fields mean something only when
    // this returns true.
    return parser->mError == 0;
}

bool DataSheetMeasurement::Save(QDomElement &element) const {
    // The descriptor writes to the same element first; an attribute of the same name set below
    // would replace its value.
    mType.Save(element);
    const auto flag = [&element](const char *name, bool value) {
        element.setAttribute(QString::fromLatin1(name), value ? 1 : 0);
    };
    element.setAttribute(QStringLiteral("ID"), mID);
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("Units"), mUnits);
    flag("VisibleSds", mVisibleSds);
    flag("Internal", mInternal);
    flag("TrekkonDefault", mTrekkonDefault);
    flag("TrekkonDisplay", mTrekkonDisplay);
    flag("ZeroOnRead", mZeroOnRead);
    flag("OffsetZero", mOffsetZero);
    element.setAttribute(QStringLiteral("Accuracy"), DatasheetText::FormatDouble(mAccuracy));
    element.setAttribute(QStringLiteral("Precision"), mPrecision);
    element.setAttribute(QStringLiteral("Display"), DisplayName(mDisplayKind));
    element.setAttribute(QStringLiteral("Minimum"), DatasheetText::FormatDouble(mMinimum));
    element.setAttribute(QStringLiteral("Maximum"), DatasheetText::FormatDouble(mMaximum));
    element.setAttribute(QStringLiteral("TypicalMin"), DatasheetText::FormatDouble(mTypicalMin));
    element.setAttribute(QStringLiteral("TypicalMax"), DatasheetText::FormatDouble(mTypicalMax));
    return true;
}
