#include "gui/graph/ZVisibleSpectrumBand.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"

#include <QDebug>
#include <QPainter>
#include <QTransform>
#include <QVector>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// One band per data area that has drawn one; the areas forget theirs when destroyed.
std::unordered_map<const QGraphicsItem *, ZVisibleSpectrumBand> &Bands() {
    static std::unordered_map<const QGraphicsItem *, ZVisibleSpectrumBand> bands;
    return bands;
}

} // namespace

ZVisibleSpectrumBand &ZVisibleSpectrumBand::Of(const QGraphicsItem *area) {
    return Bands()[area];
}

void ZVisibleSpectrumBand::Forget(const QGraphicsItem *area) {
    Bands().erase(area);
}

void ZVisibleSpectrumBand::Draw(QPainter &painter, const ZLinearAxis &horizontal, const QSizeF &areaSize) {
    const double width = areaSize.width();
    if (!(width > 0))
        return;
    // A column for every whole pixel started, as many rows as the height plus one.
    Key key;
    key.columns = static_cast<int>(std::ceil(width));
    key.rows = static_cast<int>(areaSize.height()) + 1;
    key.minimum = horizontal.GetUnitMinimum();
    key.maximum = horizontal.GetUnitMaximum();
    key.atZero = horizontal.PixelToValue(0);
    key.atOne = horizontal.PixelToValue(1);
    key.ruler = horizontal.GetRulerRect();
    if (!(key == mKey))
        Rebuild(horizontal, key);
    if (mImage.isNull())
        return;
    // Under a plain translation, land on the device pixels the one-pixel column lines took (the
    // floor of each position), where an image at a fractional place would be rounded instead.
    const QTransform transform = painter.combinedTransform();
    if (transform.type() > QTransform::TxTranslate) {
        painter.drawImage(QPointF(mLeft, 0), mImage);
        return;
    }
    const QPointF at = transform.map(QPointF(mLeft, 0));
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))), mImage);
    painter.restore();
}

void ZVisibleSpectrumBand::Rebuild(const ZLinearAxis &horizontal, const Key &key) {
    mKey = key;
    mImage = QImage();
    mLeft = 0;
    ++mBuilds;
    if (key.rows <= 0 || key.columns <= 0)
        return;
    QVector<QRgb> colours(key.columns, 0);
    int first = -1, last = -1;
    for (int x = 0; x < key.columns; ++x) {
        const double wavelength = horizontal.PixelToValue(x);
        if (!(wavelength >= 400 && wavelength <= 700))
            continue;
        colours[x] = ZDataArea::VisibleLightColorFromWavelength(wavelength).rgba();
        if (first < 0)
            first = x;
        last = x;
    }
    if (first < 0)
        return;
    // The mapping is linear, so the band is one run of columns; should it not be, the columns
    // between stay transparent.
    bool gaps = false;
    for (int x = first; x <= last; ++x)
        gaps = gaps || colours[x] == 0;
    QImage image(last - first + 1, key.rows, gaps ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning() << "ZVisibleSpectrumBand::Rebuild: no image of" << last - first + 1 << "x" << key.rows;
        return;
    }
    const size_t rowBytes = static_cast<size_t>(image.width()) * sizeof(QRgb);
    std::memcpy(image.scanLine(0), colours.constData() + first, rowBytes);
    for (int y = 1; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), image.constScanLine(0), rowBytes);
    mImage = image;
    mLeft = first;
}
