/*
 * Draws a data symbol as SVG text and loads it into a QSvgRenderer for painting. CreateImage
 * builds a key from the symbol's look and looks in a process-wide cache, calling MakeImage on a
 * miss; the text is then held in mImage and loaded into the renderer. SetSymbolSize goes the same
 * way, while assignment loads the other object's text directly. The cache and its counter are
 * statics without a lock, and entries are not removed.
 */
#include "gui/renderers/ZDataSymbolRenderer.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPolygon>
#include <QSvgGenerator>
#include <QSvgRenderer>


namespace {

// Shape, size, red, green, blue: separate fields, so no two looks can share a key.
struct ImageKey {
    int shape, size, red, green, blue;
    friend bool operator==(const ImageKey &a, const ImageKey &b) {
        return a.shape == b.shape && a.size == b.size && a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
};

// QHash finds this overload through the namespace of ImageKey, so the two must stay together.
// Multiplying by 31 before each field makes order count: red 1, green 2 normally hashes apart from
// red 2, green 1. The :: is needed because this function hides the global one for int.
uint qHash(const ImageKey &key, uint seed = 0) {
    uint hash = seed;
    for (int field : {key.shape, key.size, key.red, key.green, key.blue})
        hash = hash * 31u + ::qHash(field);
    return hash;
}

QHash<ImageKey, QByteArray> &ImageCache() {
    static QHash<ImageKey, QByteArray> cache;
    return cache;
}

int sImagesMade = 0;

// Drops alpha, as the cache key does, so colours that differ in alpha alone share one drawing.
QColor OpaqueColor(const ZColor &color) {
    return QColor(qRed(color.GetValue()), qGreen(color.GetValue()), qBlue(color.GetValue()));
}

QPolygon Polygon(std::initializer_list<QPoint> points) {
    return QPolygon(QVector<QPoint>(points));
}

} // namespace

ZDataSymbolRenderer::ZDataSymbolRenderer()
    : mSvgRenderer(new QSvgRenderer) {
    CreateImage();
}

ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbol &symbol)
    : mSymbol(symbol)
    , mSvgRenderer(new QSvgRenderer) {
    CreateImage();
}

// QObject cannot be copied, so its base starts fresh. mSvgRenderer is still null from its
// initializer here, which makes the delete in the assignment harmless.
ZDataSymbolRenderer::ZDataSymbolRenderer(const ZDataSymbolRenderer &other)
    : QObject() {
    *this = other;
}

ZDataSymbolRenderer &ZDataSymbolRenderer::operator=(const ZDataSymbolRenderer &other) {
    if (this == &other)
        return *this;
    mSymbol = other.mSymbol;
    mImage = other.mImage;
    // Pointers handed out earlier by GetSvgRenderer dangle after this; CreateImage, in contrast,
    // reloads the existing renderer and keeps them valid.
    delete mSvgRenderer;
    mSvgRenderer = new QSvgRenderer;
    if (!mImage.isEmpty())
        mSvgRenderer->load(mImage);
    else
        CreateImage();
    return *this;
}

ZDataSymbolRenderer::~ZDataSymbolRenderer() {
    delete mSvgRenderer;
}

int ZDataSymbolRenderer::GetNumberOfImagesMade() {
    return sImagesMade;
}

void ZDataSymbolRenderer::CreateImage() {
    if (!mSvgRenderer)
        mSvgRenderer = new QSvgRenderer;
    const ZColor color = mSymbol.GetColor();
    // The size is part of the key although the drawing is 64 by 64 at any size, so a new size
    // counts as another image made.
    const ImageKey key{static_cast<int>(mSymbol.GetShape()), mSymbol.GetSize(), qRed(color.GetValue()),
                       qGreen(color.GetValue()), qBlue(color.GetValue())};
    auto &cache = ImageCache();
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        found = cache.insert(key, MakeImage());
        ++sImagesMade;
    }
    mImage = found.value();
    mSvgRenderer->load(mImage);
}

void ZDataSymbolRenderer::SetSymbolSize(int size) {
    if (size == mSymbol.GetSize())
        return;
    mSymbol.SetSize(size);
    CreateImage();
}

QSvgRenderer *ZDataSymbolRenderer::GetSvgRenderer() {
    if (!mSvgRenderer)
        CreateImage();
    return mSvgRenderer;
}

QByteArray ZDataSymbolRenderer::MakeImage() const {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(64, 64));
    generator.setViewBox(QRect(0, 0, 64, 64));
    generator.setTitle(QStringLiteral("Data Symbol"));
    generator.setDescription(QStringLiteral("An SVG drawing created to be a data symbol."));
    QPainter painter;
    if (!painter.begin(&generator))
        return QByteArray();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(OpaqueColor(mSymbol.GetColor()), Qt::SolidPattern));
    // DrawPolygon is not const but changes only the painter, so the cast alters nothing in this
    // object.
    auto self = const_cast<ZDataSymbolRenderer *>(this);
    switch (mSymbol.GetShape()) {
    case ZDataSymbol::TriangleUp:
        self->DrawPolygon(painter, Polygon({{32, 1}, {33, 1}, {63, 54}, {1, 54}}));
        break;
    case ZDataSymbol::Square:
        // QRect includes both corners: 1 to 63 gives a width of 63, and the circle's 0 to 63 gives
        // the full 64.
        painter.drawRect(QRect(QPoint(1, 1), QPoint(63, 63)));
        break;
    case ZDataSymbol::Circle:
        painter.drawEllipse(QRect(QPoint(0, 0), QPoint(63, 63)));
        break;
    case ZDataSymbol::Diamond:
        self->DrawPolygon(painter, Polygon({{32, 1}, {33, 1}, {63, 32}, {63, 33}, {33, 63}, {32, 63}, {1, 33}, {1, 32}}));
        break;
    case ZDataSymbol::BowTie:
        // The outline meets in a waist one unit wide and does not cross itself, so the odd-even
        // rule fills both halves.
        self->DrawPolygon(painter, Polygon({{1, 1}, {1, 63}, {32, 33}, {33, 33}, {63, 63}, {63, 1}, {33, 32}, {32, 32}}));
        break;
    case ZDataSymbol::TriangleDown:
        self->DrawPolygon(painter, Polygon({{1, 10}, {63, 10}, {33, 63}, {32, 63}}));
        break;
    case ZDataSymbol::Hourglass:
        self->DrawPolygon(painter, Polygon({{1, 1}, {63, 1}, {33, 32}, {33, 33}, {63, 63}, {1, 63}, {32, 33}, {32, 32}}));
        break;
    case ZDataSymbol::TriangleRight:
        self->DrawPolygon(painter, Polygon({{10, 1}, {64, 32}, {64, 33}, {10, 63}}));
        break;
    case ZDataSymbol::TriangleLeft:
        self->DrawPolygon(painter, Polygon({{54, 1}, {1, 32}, {1, 33}, {54, 63}}));
        break;
    default:
        break; // an empty drawing with title and description
    }
    // The generator writes the document out when painting ends, so data is complete only after
    // this call.
    painter.end();
    return data;
}

void ZDataSymbolRenderer::DrawPolygon(QPainter &painter, const QPolygon &polygon) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(OpaqueColor(mSymbol.GetColor()), Qt::SolidPattern));
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}
