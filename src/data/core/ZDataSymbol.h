#pragma once

#include "base/core/ISavable.h"
#include "base/numeric/ZColor.h"

#include <QList>
#include <QString>

// The plot symbol of a data set or single-value source: marker shape and colour. Owners take their
// symbols from a process-wide cycle of nine shapes and six standard colours; the user may change
// either, and the symbol is saved with its owner. The cycle is GUI-thread only.
class ZDataSymbol : public ISavable {
public:
    enum SymbolShape : int {
        None = -1, // the empty symbol
        TriangleUp = 0,
        Square = 1,
        Circle = 2,
        Diamond = 3,
        BowTie = 4, // two triangles meeting in the centre, opening left and right
        TriangleDown = 5,
        Hourglass = 6, // two triangles meeting in the centre, opening up and down
        TriangleRight = 7,
        TriangleLeft = 8,
    };

    ZDataSymbol(); // hourglass in the last standard colour
    explicit ZDataSymbol(SymbolShape shape);
    ZDataSymbol(const ZDataSymbol &other) = default;
    ZDataSymbol &operator=(const ZDataSymbol &other) = default;
    ~ZDataSymbol() override;

    SymbolShape GetShape() const { return mShape; }
    int GetSize() const { return mSize; }
    ZColor GetColor() const { return mColor; }
    int GetColorIndex() const { return mColorIndex; } // -1 when the colour came from elsewhere
    ZColor GetSecondColor() const { return mSecondColor; }

    // A new shape or colour makes the colour index -1; the same value changes nothing.
    void SetShape(SymbolShape shape);
    void SetColor(ZColor color);
    // The marker's size in pixels as its owner draws it; the image itself stays 64 by 64.
    void SetSize(int size) { mSize = size; }

    int InitializeColorIndex();
    // Advances to the next standard colour and returns it.
    ZColor NextColor();

    // The cycle of the current symbol: shape and colour advance together.
    static ZDataSymbol NextSymbol();
    static ZColor NextColorOnly();
    static SymbolShape NextShapeOnly();
    // The next symbol will be a triangle pointing up in red.
    static void Reset();

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // Differ in shape or colour; size, colour index and second colour are not compared.
    friend bool operator!=(const ZDataSymbol &a, const ZDataSymbol &b) {
        return a.mShape != b.mShape || a.mColor != b.mColor;
    }

    static QList<ZColor> StandardColors();

    static const ZDataSymbol EmptySymbol;
    static const QString RText;
    static const QString GText;
    static const QString BText;
    static const QString AText;

private:
    void NextShape();

    SymbolShape mShape = Hourglass;
    int mSize = 64; // pixels of the marker image
    ZColor mColor;
    int mColorIndex = -1;
    ZColor mSecondColor = ZColor(0); // copied with the symbol; unused so far

    static ZDataSymbol sCurrentDataSymbol;
};
