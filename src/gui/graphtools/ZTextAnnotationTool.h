#pragma once

#include "gui/graphtools/ZAnnotationToolBase.h"

#include <QColor>
#include <QSizeF>

class ZMouseReleaseEventArgs;
class ZTextEditGraphicsItem;
class ZVisualControlElement;

// The note on a graph: an editable text box inside the annotation's main box that grows with the
// text, an anchor square on the annotated place, the line between them and a delete icon at the
// box's top-right corner that fades out while the anchor is dragged. Child item of the plot area's
// data area; owns (through its annotation) the text box. GUI thread.
class ZTextAnnotationTool : public ZAnnotationToolBase {
    Q_OBJECT
public:
    // The size, positions and owner given are not used: every note starts the same way.
    ZTextAnnotationTool(QGraphicsWidget *parent, ZGraphVisualLayerer *layerer, ZPlotArea *plotArea, QSizeF boxSize,
                        QPointF boxPosition, QPointF anchorPosition, SMSmartToolOwnerInterface *owner);
    ~ZTextAnnotationTool() override;

    static const QSizeF sTextAnnotationPointSize;

    void UpdateTextSize();
    void ListenToControlPoints();
    void OnAnchorMoved(unsigned int flags, QPointF delta);
    void OnTextBoxMoved(unsigned int flags, QPointF delta);
    void OnMouseReleased(bool &cancel, ZMouseReleaseEventArgs &args);
    void OnAxisScalingOccured(int *);
    void OnAxisTranslationOccured(int *);
    void UpdateFocusStatus();
    void UpdateColors(const QColor &focused, const QColor &unfocused);

    bool eventFilter(QObject *watched, QEvent *event) override;

    ZTextEditGraphicsItem *GetTextBox() const { return mTextBox; }
    ZVisualControlElement *GetDeleteIcon() const { return mDeleteIcon; }
    double GetIconOffset() const { return mIconOffset; }
    int GetMargin() const { return mMargin; }
    bool IsFadedWhileAnchorMoves() const { return mFadedWhileAnchorMoves; }

public slots:
    void SlotTextChanged();
    void SlotBoxShowEvent(bool show);
    void SlotDocumentSizeChanged(const QSizeF &size);
    void SlotControlPointsResized(const QRectF &rect);
    void FocusChangedSlot();

protected:
    ZTextEditGraphicsItem *mTextBox = nullptr;  // child of the main box
    double mIconOffset = 0.0;
    ZVisualControlElement *mDeleteIcon = nullptr;  // owned by the graph tool base
    bool mResizeWithControlPoints = false;
    bool mFadedWhileAnchorMoves = false;
    int mMargin = 10;

private:
    void PlaceIcon();
    QSizeF mAnchorSize;
};
