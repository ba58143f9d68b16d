/*
 * Turns table attributes into pixel sizes, lays the rows and cells out on a shared column grid,
 * and paints the frame and the lines between cells. The parsers at the top read space-separated
 * lists in which one entry belongs to one column or row. Layout starts in the table: it measures
 * the cells, settles the column widths, then has each row hand its cells their final rectangles,
 * and a cell may shrink its content to fit. The measured widths, heights and content size stay in
 * the table node, and symbolRect() and paintSymbol() depend on them, so layoutSymbol() has to run
 * first.
 */
#include "gui/foundation/mathml/MmlTableNodes.h"

#include "gui/foundation/mathml/MmlLengths.h"

#include <QDebug>
#include <QPainter>

#include <cmath>

namespace {

// Rounds halves upwards, also for negative values: 2.5 gives 3 and -2.5 gives -2. The clamp comes
// last, so large products of widths and scales stay in the pixel range.
int Nearest(double v) { return mmlClampPixels(std::floor(v + 0.5)); }

// Walks back over the previous siblings, so the cost grows with the position; the first child gets
// 0.
int IndexInParent(const MmlNode *node) {
    int index = 0;
    for (const MmlNode *n = node->previousSibling(); n; n = n->previousSibling())
        ++index;
    return index;
}

// FrameNone would come out solid here, so callers test for it before asking for a style.
Qt::PenStyle LineStyle(Mml::FrameType type) { return type == Mml::FrameDashed ? Qt::DashLine : Qt::SolidLine; }

}  // namespace

// A list shorter than the table repeats its last entry: for "solid dashed", index 0 gives solid
// and index 5 gives dashed. A negative index also gives the last entry. The default is used when
// the list holds no entries, not when the index is too large.
QString listAttributeValue(const QString &list, int index, const QString &defaultValue) {
    const QStringList items = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return defaultValue;
    if (index < 0 || index >= items.size())
        return items.last();
    return items.at(index);
}

// An empty list counts as "none" and is not an error. An unknown word sets ok to false, logs a
// warning and still returns a usable value, so callers may pass null for ok. The comparison is
// case-sensitive.
Mml::FrameType interpretFrameType(const QString &list, uint index, bool *ok) {
    if (ok)
        *ok = true;
    // Limiting the index to INT_MAX before the cast keeps it from turning negative.
    const QString value = listAttributeValue(list, int(qMin<uint>(index, INT_MAX)), QStringLiteral("none"));
    if (value == QLatin1String("none"))
        return Mml::FrameNone;
    if (value == QLatin1String("solid"))
        return Mml::FrameSolid;
    if (value == QLatin1String("dashed"))
        return Mml::FrameDashed;
    if (ok)
        *ok = false;
    qWarning("interpretFrameType(): could not parse value \"%s\"", qPrintable(value));
    return Mml::FrameNone;
}

// Works like interpretFrameType(), with centre as the result for both an empty list and an unknown
// word; only the unknown word clears ok.
Mml::ColAlign interpretColAlign(const QString &list, uint index, bool *ok) {
    if (ok)
        *ok = true;
    const QString value = listAttributeValue(list, int(qMin<uint>(index, INT_MAX)), QStringLiteral("center"));
    if (value == QLatin1String("left"))
        return Mml::ColAlignLeft;
    if (value == QLatin1String("right"))
        return Mml::ColAlignRight;
    if (value == QLatin1String("center"))
        return Mml::ColAlignCenter;
    if (ok)
        *ok = false;
    qWarning("interpretColAlign(): could not parse value \"%s\"", qPrintable(value));
    return Mml::ColAlignCenter;
}

// The axis is the result for an empty list and for an unknown word; the latter also clears ok and
// logs a warning.
Mml::RowAlign interpretRowAlign(const QString &list, uint index, bool *ok) {
    if (ok)
        *ok = true;
    const QString value = listAttributeValue(list, int(qMin<uint>(index, INT_MAX)), QStringLiteral("axis"));
    if (value == QLatin1String("top"))
        return Mml::RowAlignTop;
    if (value == QLatin1String("center"))
        return Mml::RowAlignCenter;
    if (value == QLatin1String("bottom"))
        return Mml::RowAlignBottom;
    if (value == QLatin1String("baseline"))
        return Mml::RowAlignBaseline;
    if (value == QLatin1String("axis"))
        return Mml::RowAlignAxis;
    if (ok)
        *ok = false;
    qWarning("interpretRowAlign(): could not parse value \"%s\"", qPrintable(value));
    return Mml::RowAlignAxis;
}

Mml::FrameSpacing interpretFrameSpacing(const QString &value, int em, int ex, bool *ok) {
    const Mml::FrameSpacing fallback(static_cast<int>(0.4 * em), static_cast<int>(0.5 * ex));
    const QStringList items = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (items.size() != 2) {
        qWarning("interpretFrameSpacing: could not parse value \"%s\"", qPrintable(value));
        if (ok)
            *ok = false;
        return fallback;
    }
    bool horOk = false;
    bool verOk = false;
    const Mml::FrameSpacing spacing(interpretSpacing(items.at(0), em, ex, &horOk),
                                    interpretSpacing(items.at(1), em, ex, &verOk));
    if (ok)
        *ok = horOk && verOk;
    return spacing;
}

// Takes the widest cell of each column and the height of each row from the rectangles the children
// have at this moment, so they must be measured before the call. Rows may differ in length: rows
// of 10, 30 and 20, 5, 7 give the widths 20, 30, 7.
void MmlMtableNode::CellSizeData::init(const MmlNode *firstRow) {
    colWidths.clear();
    rowHeights.clear();
    for (const MmlNode *row = firstRow; row; row = row->nextSibling()) {
        int i = 0;
        for (const MmlNode *cell = row->firstChild(); cell; cell = cell->nextSibling(), ++i) {
            const int width = cell->myRect().width();
            // The index grows by one per cell, so it can reach the end of the list but not skip
            // past it; appending once is enough.
            if (i == colWidths.count())
                colWidths.append(width);
            else
                colWidths[i] = qMax(colWidths[i], width);
        }
        rowHeights.append(row->myRect().height());
    }
}

// Adds in 64 bits because many clamped widths together can exceed an int.
qint64 MmlMtableNode::CellSizeData::colWidthSum() const {
    qint64 sum = 0;
    for (const int w : colWidths)
        sum += w;
    return sum;
}

qint64 MmlMtableNode::CellSizeData::rowHeightSum() const {
    qint64 sum = 0;
    for (const int h : rowHeights)
        sum += h;
    return sum;
}

// A missing value and one that fails to parse both give one ex.
int MmlMtableNode::rowspacing() const {
    const QString value = explicitAttribute(QStringLiteral("rowspacing"));
    if (value.isNull())
        return ex();
    bool ok = false;
    const int spacing = interpretSpacing(value, &ok);
    return ok ? spacing : ex();
}

int MmlMtableNode::columnspacing() const {
    const QString value = explicitAttribute(QStringLiteral("columnspacing"));
    if (value.isNull())
        return static_cast<int>(0.8 * em());
    bool ok = false;
    const int spacing = interpretSpacing(value, &ok);
    return ok ? spacing : static_cast<int>(0.8 * em());
}

Mml::FrameType MmlMtableNode::frame() const {
    return interpretFrameType(explicitAttribute(QStringLiteral("frame"), QStringLiteral("none")), 0, nullptr);
}

// Without a frame the padding is 0.2 em and the framespacing attribute is ignored. With a frame, a
// value that fails to parse falls back to the same 0.4 em as the default text.
int MmlMtableNode::framespacing_hor() const {
    const int emSize = em();
    if (frame() == FrameNone)
        return static_cast<int>(0.2 * emSize);
    const QString value = explicitAttribute(QStringLiteral("framespacing"), QStringLiteral("0.4em 0.5ex"));
    bool ok = false;
    const FrameSpacing spacing = interpretFrameSpacing(value, emSize, ex(), &ok);
    return ok ? spacing.mHor : static_cast<int>(0.4 * emSize);
}

// The frameless padding is measured in em here too, so it is equal on all four sides; with a frame
// the vertical part is based on ex.
int MmlMtableNode::framespacing_ver() const {
    if (frame() == FrameNone)
        return static_cast<int>(0.2 * em());
    const int exSize = ex();
    const QString value = explicitAttribute(QStringLiteral("framespacing"), QStringLiteral("0.4em 0.5ex"));
    bool ok = false;
    const FrameSpacing spacing = interpretFrameSpacing(value, em(), exSize, &ok);
    return ok ? spacing.mVer : static_cast<int>(0.5 * exSize);
}

// Index i means the gap between column i and column i + 1, not the column itself.
Mml::FrameType MmlMtableNode::columnlines(int i) const {
    return interpretFrameType(explicitAttribute(QStringLiteral("columnlines"), QStringLiteral("none")), uint(i),
                              nullptr);
}

Mml::FrameType MmlMtableNode::rowlines(int i) const {
    return interpretFrameType(explicitAttribute(QStringLiteral("rowlines"), QStringLiteral("none")), uint(i),
                              nullptr);
}

// Works in two passes over the columns. The first sorts them into automatic, fixed and percentage
// widths and finds the total; the second can then turn percentages and the leftover space into
// pixels. Rows are placed last because they need the final widths.
void MmlMtableNode::layoutSymbol() {
    mCellSizes.init(firstChild());
    const int colSpacing = columnspacing();
    const int rowSpacing = rowspacing();
    const int frameHor = framespacing_hor();
    const QString columnwidthAttr = explicitAttribute(QStringLiteral("columnwidth"), QStringLiteral("auto"));
    const int numCols = mCellSizes.numCols();
    // A reference, not a copy: the widths settled below are the ones paintSymbol() later uses to
    // place the column lines.
    QList<int> &widths = mCellSizes.colWidths;

    // Totals in 64 bits: a row may hold many cells; the results are clamped back to pixels.
    qint64 totalWidth = mCellSizes.colWidthSum();
    bool fixedByUser = false;
    const QString widthAttr = explicitAttribute(QStringLiteral("width"), QStringLiteral("auto"));
    if (widthAttr != QLatin1String("auto")) {
        bool ok = false;
        const int w = interpretSpacing(widthAttr, &ok);
        if (ok) {
            // The width attribute covers the whole table, so padding and gaps are taken off to
            // leave the columns alone. Width 200 with padding 10, gap 5 and three columns leaves
            // 200 - 20 - 10 = 170.
            totalWidth = qint64(w) - 2 * qint64(frameHor) - qint64(colSpacing) * (numCols - 1);
            fixedByUser = true;
        }
    }

    qint64 autoSum = 0;
    qint64 fixedSum = 0;
    qint64 relativeSum = 0;
    double fractionSum = 0.0;
    for (int i = 0; i < numCols; ++i) {
        const QString value = listAttributeValue(columnwidthAttr, i, QStringLiteral("auto"));
        if (value == QLatin1String("auto") || value == QLatin1String("fit")) {
            autoSum += widths[i];
            continue;
        }
        bool ok = false;
        const int length = interpretSpacing(value, &ok);
        if (ok) {
            widths[i] = length;
            fixedSum += length;
            continue;
        }
        if (value.endsWith(QLatin1Char('%'))) {
            const QString number = value.left(value.size() - 1);
            bool parsed = false;
            const float percent = number.toFloat(&parsed);
            if (parsed && !number.isEmpty() && std::isfinite(percent)) {
                const double fraction = percent / 100.0;
                relativeSum += widths[i];
                fractionSum += fraction;
                // Widens the table until this column's natural width fits its share: 30 pixels at
                // 25% need a total of 120. A zero or negative share is skipped, as the division
                // would be meaningless.
                if (!fixedByUser && fraction > 0.0)
                    totalWidth = qMax<qint64>(totalWidth, Nearest(widths[i] / fraction));
                continue;
            }
            qWarning("MmlMtableNode::layoutSymbol(): could not parse value %s%%", qPrintable(number));
        }
        // A percentage that could not be parsed ends up here and is treated as automatic; the
        // second pass scales it in the same way.
        autoSum += widths[i];
    }

    // What remains for the automatic columns. A total of 170 with 25% in percentages and 40 fixed
    // leaves 170 - 43 - 40 = 87.
    qint64 left = totalWidth - Nearest(double(totalWidth) * fractionSum) - fixedSum;
    // With no width given, the table grows rather than squeezing automatic columns below their
    // natural size. The total solves total = fixed + auto + share * total: 40 fixed, 60 automatic
    // and 25% give 100 / 0.75, so 133. Shares of 100% or more have no such solution and would
    // divide by zero or turn negative, hence the plain sum.
    if (!fixedByUser && left < autoSum) {
        left = autoSum;
        if (fractionSum >= 1.0)
            totalWidth = fixedSum + autoSum + relativeSum;
        else
            totalWidth = Nearest(double(fixedSum + autoSum) / (1.0 - fractionSum));
    }
    // Spreads the remaining space in proportion to natural widths: 87 left for 60 gives 1.45. The
    // factor 1 avoids dividing by zero when no column is automatic.
    const float scale = autoSum > 0 ? float(left) / float(autoSum) : 1.0f;
    const int total = mmlClampPixels(double(totalWidth));

    for (int i = 0; i < numCols; ++i) {
        const QString value = listAttributeValue(columnwidthAttr, i, QStringLiteral("auto"));
        if (value.endsWith(QLatin1Char('%'))) {
            bool ok = false;
            const int w = interpretPercentSpacing(value, total, &ok);
            widths[i] = ok ? w : Nearest(double(widths[i]) * scale);
        } else if (value == QLatin1String("auto")) {
            widths[i] = Nearest(double(widths[i]) * scale);
        }
    }

    const int numRows = mCellSizes.numRows();
    mContentWidth = mmlClampPixels(double(mCellSizes.colWidthSum()) + double(colSpacing) * (numCols - 1));
    mContentHeight = mmlClampPixels(double(mCellSizes.rowHeightSum()) + double(rowSpacing) * (numRows - 1));

    // Centres the content vertically on the table's origin: a height of 41 starts at -20.
    qint64 y = -(mContentHeight / 2);
    for (MmlNode *row = firstChild(); row; row = row->nextSibling()) {
        // Has to precede the reading of the row's rectangle, since giving the cells their final
        // sizes can change it.
        static_cast<MmlMtrNode *>(row)->layoutCells(widths, colSpacing);
        const QRect r = row->myRect();
        // Subtracting the row's own top makes its upper edge, not its origin, land on y.
        placeChild(row, QPoint(0, mmlClampPixels(double(y) - r.top())));
        y = mmlClampPixels(double(y) + r.height() + rowSpacing);
    }
}

// The content starts at x = 0, so the padding reaches into negative x on the left and is added
// twice to the width.
QRect MmlMtableNode::symbolRect() const {
    const int hor = framespacing_hor();
    const int ver = framespacing_ver();
    return QRect(-hor, -(mContentHeight / 2) - ver, mmlClampPixels(double(mContentWidth) + 2.0 * hor),
                 mmlClampPixels(double(mContentHeight) + 2.0 * ver));
}

// Draws the frame under its own save and restore, so its dash style does not leak into the pen
// that the inner lines start from.
void MmlMtableNode::paintSymbol(QPainter *painter) const {
    const FrameType frameType = frame();
    if (frameType != FrameNone) {
        painter->save();
        QPen pen = painter->pen();
        pen.setStyle(LineStyle(frameType));
        painter->setPen(pen);
        painter->drawRect(myRect());
        painter->restore();
    }

    painter->save();
    QPen pen = painter->pen();
    const int colSpacing = columnspacing();
    const int rowSpacing = rowspacing();
    const int halfHeight = mContentHeight / 2;
    qint64 x = 0;
    // Stops before the last column, so a line is drawn between columns but not at the outer edge.
    // Widths 20, 30 and 10 with a gap of 6 put lines at 23 and 59, the middle of each gap.
    for (int i = 0; i + 1 < mCellSizes.numCols(); ++i) {
        x += mCellSizes.colWidths.at(i);
        const FrameType line = columnlines(i);
        if (line != FrameNone) {
            pen.setStyle(LineStyle(line));
            painter->setPen(pen);
            const int lineX = mmlClampPixels(double(x) + colSpacing / 2);
            painter->drawLine(lineX, -halfHeight, lineX, halfHeight);
        }
        // Advances even when this gap has no line, otherwise later lines would shift left.
        x += colSpacing;
    }
    qint64 y = 0;
    for (int j = 0; j + 1 < mCellSizes.numRows(); ++j) {
        y += mCellSizes.rowHeights.at(j);
        const FrameType line = rowlines(j);
        if (line != FrameNone) {
            pen.setStyle(LineStyle(line));
            painter->setPen(pen);
            // y counts from the top edge of the content, so half the height is taken off to match
            // the centred placement of the rows.
            const int lineY = mmlClampPixels(double(y) + rowSpacing / 2 - halfHeight);
            painter->drawLine(0, lineY, mContentWidth, lineY);
        }
        y += rowSpacing;
    }
    painter->restore();
}

// Gives each cell the full column width and the row's height, then moves it to its column's start.
// The row's rectangle is copied first so that every cell gets the same top and height while the
// cells are changing.
void MmlMtrNode::layoutCells(const QList<int> &columnWidths, int columnSpacing) {
    const QRect m = myRect();
    qint64 x = 0;
    int i = 0;
    for (MmlNode *cell = firstChild(); cell && i < columnWidths.count(); cell = cell->nextSibling(), ++i) {
        cell->setMyRect(QRect(0, m.top(), columnWidths.at(i), m.height()));
        placeChild(cell, QPoint(mmlClampPixels(double(x)), 0));
        x += qint64(columnWidths.at(i)) + columnSpacing;
    }
    // The table reads the row's rectangle right after this call, so it must be brought up to date
    // here.
    updateMyRect();
}

// Accepts the cell's final rectangle, shrinks the content while it is too wide, then aligns it
// inside. Shrinking raises mScriptLevelAdjust, which scriptlevel() adds for the child, and lays
// the child out again. The adjustment is not lowered here, so a later call continues from the
// level already reached.
void MmlMtdNode::setMyRect(const QRect &rect) {
    MmlNode::setMyRect(rect);
    MmlNode *child = firstChild();
    if (!child)
        return;

    // Only content sized in points shrinks: pixel-sized fonts report no point size. Stop once a
    // step no longer makes the font smaller (a point size set by mathsize ignores the level).
    int points = child->font().pointSize();
    // Ends when the content fits, at 4 points or less, at the script level limit, or when a step
    // brings no smaller font, so content may still be wider than the cell.
    while (rect.width() < child->myRect().width() && points > 4 && mScriptLevelAdjust < MmlLimits::MaxScriptLevel) {
        ++mScriptLevelAdjust;
        child->layout();
        const int smaller = child->font().pointSize();
        if (smaller >= points)
            break;
        points = smaller;
    }

    const QRect r = rect;
    const QRect c = child->myRect();
    int x = 0;
    switch (columnalign()) {
    case ColAlignLeft:
        x = 0;
        break;
    case ColAlignCenter:
        // Splits the spare width evenly: a cell of 50 with content of 20 puts the content at 15.
        x = r.left() + (r.width() - c.width()) / 2;
        break;
    case ColAlignRight:
        x = r.right() - c.width();
        break;
    }
    int y = 0;
    switch (rowalign()) {
    case RowAlignTop:
        y = r.top() - c.top();
        break;
    case RowAlignCenter:
    case RowAlignBaseline:
        // Moves the content's top to the cell's top, then down by half the spare height. With a
        // cell top of -10 and height 30, and content top -5 and height 10, y is 5 and 10 pixels
        // stay free above and below.
        y = r.top() - c.top() + (r.height() - c.height()) / 2;
        break;
    case RowAlignBottom:
        y = r.bottom() - c.bottom();
        break;
    case RowAlignAxis:
        // Leaves the content's origin on the cell's origin, so cells in a row share one axis
        // whatever their heights.
        y = 0;
        break;
    }
    placeChild(child, QPoint(x, y));
}

// Applies the shrink adjustment to the first child alone, the one setMyRect() fits, and keeps the
// sum within the limits in both directions.
int MmlMtdNode::scriptlevel(const MmlNode *child) const {
    const int level = MmlNode::scriptlevel(child);
    if (child && child == firstChild())
        return qBound(-MmlLimits::MaxScriptLevel, level + mScriptLevelAdjust, MmlLimits::MaxScriptLevel);
    return level;
}

// The nearest setting wins: the cell's own, then the row's, then the table's, then centre. A
// cell's own value is read at index 0, while row and table lists are read by column. An attribute
// that is present but empty still ends the search and gives centre.
Mml::ColAlign MmlMtdNode::columnalign() const {
    const QString own = explicitAttribute(QStringLiteral("columnalign"));
    if (!own.isNull())
        return interpretColAlign(own, 0, nullptr);
    const MmlNode *row = parent();
    if (!row || row->nodeType() != MtrNode)
        return ColAlignCenter;
    const uint column = uint(IndexInParent(this));
    const QString rowValue = row->explicitAttribute(QStringLiteral("columnalign"));
    if (!rowValue.isNull())
        return interpretColAlign(rowValue, column, nullptr);
    const MmlNode *table = row->parent();
    if (!table || table->nodeType() != MtableNode)
        return ColAlignCenter;
    const QString tableValue = table->explicitAttribute(QStringLiteral("columnalign"));
    if (!tableValue.isNull())
        return interpretColAlign(tableValue, column, nullptr);
    return ColAlignCenter;
}

// Searches in the same order as columnalign(), but indexes the lists by the row's position: a
// table value of "top bottom" aligns the first row to the top and all later rows to the bottom.
Mml::RowAlign MmlMtdNode::rowalign() const {
    const QString own = explicitAttribute(QStringLiteral("rowalign"));
    if (!own.isNull())
        return interpretRowAlign(own, 0, nullptr);
    const MmlNode *row = parent();
    if (!row || row->nodeType() != MtrNode)
        return RowAlignAxis;
    const uint rowIndex = uint(IndexInParent(row));
    const QString rowValue = row->explicitAttribute(QStringLiteral("rowalign"));
    if (!rowValue.isNull())
        return interpretRowAlign(rowValue, rowIndex, nullptr);
    const MmlNode *table = row->parent();
    if (!table || table->nodeType() != MtableNode)
        return RowAlignAxis;
    const QString tableValue = table->explicitAttribute(QStringLiteral("rowalign"));
    if (!tableValue.isNull())
        return interpretRowAlign(tableValue, rowIndex, nullptr);
    return RowAlignAxis;
}
