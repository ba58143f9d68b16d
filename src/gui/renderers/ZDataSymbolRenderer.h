#pragma once

#include "data/core/ZDataSymbol.h"

#include <QByteArray>
#include <QObject>

class QPainter;
class QPolygon;
class QSvgRenderer;

// Turns a data symbol (shape and colour) into a 64 by 64 SVG drawing and hands out a renderer
// that paints it; callers scale it into the rectangle they draw. The drawing is made in memory and
// kept for the life of the process under its shape, size and colour, so symbols of the same look
// share one. GUI thread only.
class ZDataSymbolRenderer : public QObject {
    Q_OBJECT
public:
    ZDataSymbolRenderer();
    explicit ZDataSymbolRenderer(const ZDataSymbol &symbol);
    ZDataSymbolRenderer(const ZDataSymbolRenderer &other);
    ZDataSymbolRenderer &operator=(const ZDataSymbolRenderer &other);
    ~ZDataSymbolRenderer() override;

    // Makes (or finds) the drawing of the current symbol and loads it.
    void CreateImage();
    QSvgRenderer *GetSvgRenderer();
    // Fills the polygon in the symbol's colour, opaque, with the odd-even rule.
    void DrawPolygon(QPainter &painter, const QPolygon &polygon);

    const ZDataSymbol &GetSymbol() const { return mSymbol; }
    // The size its owner draws the symbol at; the drawing is found again under it.
    void SetSymbolSize(int size);
    // The SVG text of the current drawing; empty before it was made.
    QByteArray GetSvgData() const { return mImage; }
    // How many drawings the process has made (not found in its cache).
    static int GetNumberOfImagesMade();

private:
    // Paints the symbol's figure on a 64 by 64 SVG and answers its text.
    QByteArray MakeImage() const;

    ZDataSymbol mSymbol;
    QByteArray mImage;                   // the SVG text; empty until made
    QSvgRenderer *mSvgRenderer = nullptr; // owned
};
