#pragma once

class QFocusEvent;
class QGraphicsSceneMouseEvent;

// Records of a data-area drag or zoom; the data area always passes null.
class UndoDataAreaTranslate;
class UndoDataAreaZoom;

// What a data area tells or asks its owner, the plot area.
class IDataAreaOwner {
public:
    virtual ~IDataAreaOwner() = default;
    virtual void DataAreaTranslationCompleted(UndoDataAreaTranslate *record) = 0;
    virtual void DataAreaTranslationCancelled(UndoDataAreaTranslate *record) = 0;
    virtual void DataAreaZoomCompleted(UndoDataAreaZoom *record) = 0;
    virtual bool HasKeyboardFocus() = 0;
    virtual bool DataAreaFocusFrameEnabled() = 0;
    virtual void DataAreaMousePress(QGraphicsSceneMouseEvent *event) = 0;
    virtual void DataAreaFocusIn(QFocusEvent *event) = 0;
    virtual void DataAreaFocusOut(QFocusEvent *event) = 0;
    // One drag or pan step of delta pixels; true when an axis moved.
    virtual bool TranslateDataAreaPixelSpace(double delta, bool dragging, bool horizontal) = 0;
};
