#pragma once

#include <QImage>
#include <QRectF>

class QGraphicsItem;
class QPainter;
class ZLinearAxis;

// The visible-spectrum band of a data area (each column between 400 and 700 nm in its
// wavelength's colour, rows 0 to height inclusive) kept as an image. It is rebuilt only when the
// area's size or the horizontal axis' mapping changes: painting it column by column on every
// repaint cost most of a recording spectrum's redraw. GUI thread only.
class ZVisibleSpectrumBand {
public:
    // Brings the image up to date for an area of this size shown against this axis, then draws
    // it at the area's origin. Nothing is drawn when no column lies in the band.
    void Draw(QPainter &painter, const ZLinearAxis &horizontal, const QSizeF &areaSize);

    // How many times the image was built; the column of its left edge; the image itself.
    int GetBuilds() const { return mBuilds; }
    int GetLeft() const { return mLeft; }
    const QImage &GetImage() const { return mImage; }

    // The band of one data area, made on first use; Forget drops it when the area goes.
    static ZVisibleSpectrumBand &Of(const QGraphicsItem *area);
    static void Forget(const QGraphicsItem *area);

private:
    struct Key {
        int columns = -1, rows = -1;
        double minimum = 0, maximum = 0, atZero = 0, atOne = 0;
        QRectF ruler;
        bool operator==(const Key &o) const {
            return columns == o.columns && rows == o.rows && minimum == o.minimum && maximum == o.maximum &&
                   atZero == o.atZero && atOne == o.atOne && ruler == o.ruler;
        }
    };
    void Rebuild(const ZLinearAxis &horizontal, const Key &key);

    Key mKey;
    QImage mImage;  // null when no column lies in the band
    int mLeft = 0;
    int mBuilds = 0;
};
