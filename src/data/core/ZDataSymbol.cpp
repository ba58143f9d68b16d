/*
 * Hands out plot symbols from one shared cycle and saves and restores them. The static functions
 * step sCurrentDataSymbol and return a copy of what it has become, so each call affects what the
 * next caller gets. Reset puts the cycle just before its start, not on its first symbol. Symbols
 * already handed out are independent copies.
 */
#include "data/core/ZDataSymbol.h"

#include <QDebug>
#include <QDomElement>

namespace {
// Red, green, blue, cyan, magenta, yellow; the alpha byte is 0.
const QList<ZColor> &Colors() {
    // Built on first use, so the static symbols below, whose constructors read the list, find it
    // ready during static initialisation.
    static const QList<ZColor> sStandardColors = {ZColor(0xFF0000), ZColor(0x00FF00), ZColor(0x0000FF),
                                                  ZColor(0x00FFFF), ZColor(0xFF00FF), ZColor(0xFFFF00)};
    return sStandardColors;
}

constexpr int sResetShape = 9; // one past the last shape: the next step gives the first
} // namespace

const QString ZDataSymbol::RText = QStringLiteral("R");
const QString ZDataSymbol::GText = QStringLiteral("G");
const QString ZDataSymbol::BText = QStringLiteral("B");
const QString ZDataSymbol::AText = QStringLiteral("A");
const ZDataSymbol ZDataSymbol::EmptySymbol(ZDataSymbol::None);
// Starts as a yellow hourglass, so without a Reset the first NextSymbol gives a red TriangleRight.
ZDataSymbol ZDataSymbol::sCurrentDataSymbol;

ZDataSymbol::ZDataSymbol()
    : ZDataSymbol(Hourglass) {}

ZDataSymbol::ZDataSymbol(SymbolShape shape)
    : mShape(shape) {
    // The index becomes 5, the last of six colours, so the symbol is yellow and the first
    // NextColor wraps round to red.
    InitializeColorIndex();
    mColor = Colors().at(mColorIndex);
}

ZDataSymbol::~ZDataSymbol() = default;

void ZDataSymbol::SetShape(SymbolShape shape) {
    if (shape == mShape)
        return;
    mShape = shape;
    mColorIndex = -1;
}

void ZDataSymbol::SetColor(ZColor color) {
    if (color == mColor)
        return;
    mColor = color;
    // From -1 the next call of NextColor steps to 0, so the cycle restarts at red.
    mColorIndex = -1;
}

int ZDataSymbol::InitializeColorIndex() {
    mColorIndex = Colors().size() - 1;
    return mColorIndex;
}

ZColor ZDataSymbol::NextColor() {
    ++mColorIndex;
    if (mColorIndex < 0 || mColorIndex >= Colors().size())
        mColorIndex = 0;
    mColor = Colors().at(mColorIndex);
    return mColor;
}

void ZDataSymbol::NextShape() {
    // TriangleRight (7) steps to TriangleLeft (8). Both 8 and the reset value 9 lead to
    // TriangleUp, and so does None, as -1 + 1 is 0.
    mShape = mShape <= TriangleRight ? static_cast<SymbolShape>(mShape + 1) : TriangleUp;
}

ZDataSymbol ZDataSymbol::NextSymbol() {
    // Shape and colour step together through nine and six values, so a pair comes round again
    // after 18 symbols, the least common multiple.
    sCurrentDataSymbol.NextShape();
    sCurrentDataSymbol.NextColor();
    return sCurrentDataSymbol;
}

ZColor ZDataSymbol::NextColorOnly() {
    // This moves the shared cycle's colour but not its shape, which shifts the pairs that
    // NextSymbol gives afterwards. NextShapeOnly does the reverse.
    return sCurrentDataSymbol.NextColor();
}

ZDataSymbol::SymbolShape ZDataSymbol::NextShapeOnly() {
    sCurrentDataSymbol.NextShape();
    return sCurrentDataSymbol.mShape;
}

void ZDataSymbol::Reset() {
    // Only the index is set here; the current symbol keeps its old colour until the next colour
    // step.
    sCurrentDataSymbol.InitializeColorIndex();
    sCurrentDataSymbol.mShape = static_cast<SymbolShape>(sResetShape);
}

QList<ZColor> ZDataSymbol::StandardColors() {
    return Colors();
}

void ZDataSymbol::Save(QDomElement &element) {
    // Shape and packed colour are written as decimal numbers. Size, colour index and second colour
    // are not saved.
    element.setAttribute(QStringLiteral("Shape"), QString::number(int(mShape)));
    element.setAttribute(QStringLiteral("RGBColor"), QString::number(mColor.GetValue()));
}

void ZDataSymbol::Open(QDomElement &element) {
    if (element.hasAttribute(QStringLiteral("Shape"))) {
        bool ok = false;
        const int shape = element.attribute(QStringLiteral("Shape")).toInt(&ok);
        // Renderers pick the marker by shape: a damaged document must not hand them an unknown one.
        if (ok && shape >= None && shape <= TriangleLeft)
            mShape = static_cast<SymbolShape>(shape);
        else
            qWarning() << "ZDataSymbol::Open: ignoring shape" << element.attribute(QStringLiteral("Shape"));
    }
    // The child element wins over the RGBColor attribute when both exist. With neither, the colour
    // stays as it was.
    const QDomElement color = element.firstChildElement(QStringLiteral("Color"));
    if (!color.isNull()) {
        // The older form: one attribute per channel.
        const auto channel = [&color](const QString &name) { return color.attribute(name).toUInt() & 0xFF; };
        // A missing or unreadable channel counts as 0. For example A=0, R=255, G=128, B=0 packs to
        // 0x00FF8000.
        mColor = ZColor(channel(AText) << 24 | channel(RText) << 16 | channel(GText) << 8 | channel(BText));
    } else if (element.hasAttribute(QStringLiteral("RGBColor"))) {
        mColor = ZColor(element.attribute(QStringLiteral("RGBColor")).toUInt());
    }
}
