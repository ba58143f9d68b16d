#pragma once
#include "gui/foundation/mathml/MmlNode.h"

#include <QList>

// mtable, mtr and mtd. The tree builder guarantees the shape: a table holds rows, a row cells.
class MmlTableBaseNode : public MmlNode {
public:
    using MmlNode::MmlNode;
};

class MmlMtableNode final : public MmlTableBaseNode {
public:
    MmlMtableNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTableBaseNode(MtableNode, document, attributes) {}

    // Natural column widths (widest cell of each column) and row heights.
    struct CellSizeData {
        void init(const MmlNode *firstRow);
        QList<int> colWidths;
        QList<int> rowHeights;
        int numCols() const { return colWidths.count(); }
        int numRows() const { return rowHeights.count(); }
        qint64 colWidthSum() const;
        qint64 rowHeightSum() const;
    };

    int rowspacing() const;
    int columnspacing() const;
    int framespacing_hor() const;
    int framespacing_ver() const;
    FrameType frame() const;
    FrameType columnlines(int i) const;
    FrameType rowlines(int i) const;

    const CellSizeData &cellSizes() const { return mCellSizes; }
    int contentWidth() const { return mContentWidth; }
    int contentHeight() const { return mContentHeight; }

protected:
    void layoutSymbol() override;
    void paintSymbol(QPainter *painter) const override;
    QRect symbolRect() const override;

private:
    CellSizeData mCellSizes;
    int mContentWidth = 0;
    int mContentHeight = 0;
};

class MmlMtrNode final : public MmlTableBaseNode {
public:
    MmlMtrNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTableBaseNode(MtrNode, document, attributes) {}
    void layoutCells(const QList<int> &columnWidths, int columnSpacing);
};

class MmlMtdNode final : public MmlTableBaseNode {
public:
    MmlMtdNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTableBaseNode(MtdNode, document, attributes) {}

    // Takes the cell's rectangle and aligns the content in it, shrinking content whose font is
    // sized in points until it fits.
    void setMyRect(const QRect &rect) override;
    int scriptlevel(const MmlNode *child = nullptr) const override;
    ColAlign columnalign() const;
    RowAlign rowalign() const;
    int scriptLevelAdjust() const { return mScriptLevelAdjust; }

private:
    int mScriptLevelAdjust = 0;
};

// Item index of a space-separated list; the last item past the end; the default when empty.
QString listAttributeValue(const QString &list, int index, const QString &defaultValue);
Mml::FrameType interpretFrameType(const QString &list, uint index, bool *ok);
Mml::ColAlign interpretColAlign(const QString &list, uint index, bool *ok);
Mml::RowAlign interpretRowAlign(const QString &list, uint index, bool *ok);
Mml::FrameSpacing interpretFrameSpacing(const QString &value, int em, int ex, bool *ok);
