/*
 * Reads the type record of one measurement from a binary datasheet and writes it out as XML
 * attributes. Load takes the type and length bytes and then a body whose layout depends on the
 * type; Save chooses attributes by that same type number, then adds whatever parameters and inputs
 * were collected. The owner's datasheet says whether numbers are fixed point or float, so it must
 * know this before Load runs.
 */
#include "hwresource/TypeDescriptor.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DataSheetMeasurement.h"
#include "hwresource/DatasheetText.h"

#include "base/io/CMemParser.h"

#include <QDomElement>
#include <QStringList>

namespace {

// Parameters that a calculation record of each subtype carries.
int ParamsOfCalcSubtype(int subtype) {
    // The count decides how many 4-byte numbers Load consumes, so a wrong one would shift
    // everything read after it. A subtype without a case takes none.
    switch (subtype) {
    case 1:
    case 3:
    case 5:
    case 13:
    case 14:
        return 1;
    case 2:
    case 4:
    case 7:
        return 2;
    case 15:
        return 4;
    default:
        return 0;
    }
}

QString CalcTypeName(int subtype) {
    switch (subtype) {
    case 1:
        return QStringLiteral("Smooth");
    case 2:
        return QStringLiteral("Rate");
    case 3:
        return QStringLiteral("USoundPos");
    case 4:
        return QStringLiteral("RotaryPos");
    case 5:
        return QStringLiteral("Derivative");
    case 6:
        return QStringLiteral("Absorbance");
    case 7:
        return QStringLiteral("LinearConv");
    case 13:
        return QStringLiteral("Temperature");
    case 14:
        return QStringLiteral("KQTemperature");
    case 15:
        return QStringLiteral("Period");
    default:
        return QStringLiteral("Unknown");
    }
}

QString ComboTypeName(int subtype) {
    switch (subtype) {
    case 8:
        return QStringLiteral("TwoInputCombo");
    case 9:
        return QStringLiteral("TwoInputVector");
    case 10:
        return QStringLiteral("ThreeInputVector");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

bool TypeDescriptor::Load(CMemParser &parser) {
    // The lists are appended to below and must start empty. The other fields keep their earlier
    // values when the new type does not set them.
    mInputs.clear();
    mParams.clear();
    // The mask brings the signed byte into the range 0 to 255.
    mType = parser.ReadUINT1() & 0xFF;
    const int length = parser.ReadUINT1(); // signed; only type 5 uses it
    const bool fixedPoint = mOwner->GetOwner()->IsFixedPoint();
    // Reading stops after the first parser error, and the final return then reports false.
    const auto readParams = [&](int count) {
        for (int i = 0; i < count && parser.mError == 0; ++i)
            mParams.append(DatasheetText::ReadNumber(parser, fixedPoint));
    };
    const auto readInput = [&] { mInputs.append(parser.ReadUINT2()); };

    switch (mType) {
    // A direct input has no size byte in its body; its size is fixed at 4.
    case 0:
        mDataSize = 4;
        break;
    case 1:
    case 2:
        mDataSize = parser.ReadUINT1();
        break;
    case 3:
        readInput();
        readParams(4);
        break;
    case 4:
        readInput();
        mCalcSubtype = parser.ReadUINT1();
        readParams(ParamsOfCalcSubtype(mCalcSubtype));
        break;
    case 5:
        readInput();
        // The length covers the 2-byte input and the 4-byte numbers after it: 14 gives (14 - 2) /
        // 4 = 3 parameters. Below 6 there is no room for one, and a length byte above 127 reads as
        // negative and gives none.
        if (length >= 6)
            readParams((length - 2) / 4);
        break;
    case 6:
        parser.ReadAsciiString(mText);
        break;
    case 7: {
        readInput();
        const int flags = parser.ReadUINT1();
        // The lowest bit is the first flag: a byte of 5 sets flags 0 and 2, which Save writes as
        // "1,0,1,0".
        for (int bit = 0; bit < 4; ++bit)
            mCalFlags[bit] = (flags >> bit) & 1;
        readParams(4);
        break;
    }
    case 8: {
        // A combination holds at most 16 inputs; the byte after the sixteenth is the subtype.
        const int count = qMin(int(parser.ReadUINT1()), sMaxInputs);
        for (int i = 0; i < count && parser.mError == 0; ++i)
            readInput();
        mCalcSubtype = parser.ReadUINT1();
        // Subtype 8 is followed by four numbers; the other combinations end with the subtype byte.
        if (mCalcSubtype == 8)
            readParams(4);
        break;
    }
    default:
        break;
    }
    return parser.mError == 0;
}

bool TypeDescriptor::Save(QDomElement &element) const {
    const QString type = QStringLiteral("Type");
    const QString dataSize = QStringLiteral("DataSize");
    switch (mType) {
    case 0:
        element.setAttribute(type, QStringLiteral("Direct"));
        element.setAttribute(dataSize, 4);
        break;
    case 1:
        element.setAttribute(type, QStringLiteral("RawAnalog"));
        element.setAttribute(dataSize, mDataSize);
        break;
    case 2:
        element.setAttribute(type, QStringLiteral("RawDigital"));
        element.setAttribute(dataSize, mDataSize);
        break;
    case 3:
        element.setAttribute(type, QStringLiteral("FactoryCal"));
        break;
    case 4:
        element.setAttribute(type, CalcTypeName(mCalcSubtype));
        break;
    case 7: {
        element.setAttribute(type, QStringLiteral("UserCal"));
        QStringList flags;
        for (bool flag : mCalFlags)
            flags << (flag ? QStringLiteral("1") : QStringLiteral("0"));
        element.setAttribute(QStringLiteral("CalFlags"), flags.join(QLatin1Char(',')));
        break;
    }
    case 8:
        element.setAttribute(type, ComboTypeName(mCalcSubtype));
        break;
    default:
        break; // types 5, 6 and 9 on carry no type attributes
    }
    // Six significant digits are written, so 0.1 stored in 16.16 form as 6554/65536 appears as
    // "0.100006". AdjustFixedRoundingError removes that residue on import.
    if (!mParams.isEmpty()) {
        QStringList params;
        for (double param : mParams)
            params << DatasheetText::FormatG(param);
        element.setAttribute(QStringLiteral("Params"), params.join(QLatin1Char(',')));
    }
    if (!mInputs.isEmpty()) {
        QStringList inputs;
        for (int input : mInputs)
            inputs << QString::number(input);
        element.setAttribute(QStringLiteral("Inputs"), inputs.join(QLatin1Char(',')));
    }
    return true;
}
