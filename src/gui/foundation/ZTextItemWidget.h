#pragma once

#include <QGraphicsLayoutItem>
#include <QGraphicsTextItem>
#include <QTextCursor>

// The editable text item of the graphics scene: a QGraphicsTextItem that is also a layout item.
// In editor mode Return, Enter, Escape, Down and Tab are reported as signals instead of being
// typed; the item can follow its document's height and width as the text grows. Owned by its
// parent item; GUI thread only.
class ZTextItemWidget : public QGraphicsTextItem, public QGraphicsLayoutItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsLayoutItem)
public:
    // useEditStack picks the undo history of the typing; the last argument is not used.
    ZTextItemWidget(QGraphicsItem *parent, bool useEditStack, bool unused = false);
    ~ZTextItemWidget() override;

    void SetAsEditor(bool on);
    bool IsEditor() const { return mAsEditor; }
    void SetSingleLineEditor(bool on);
    bool IsSingleLineEditor() const { return mSingleLine; }
    void SetGrowHeight(bool on);
    void SetGrowWidth(bool on);
    bool IsGrowingHeight() const { return mGrowHeight; }
    virtual void SetReadOnly(bool readOnly);
    virtual void SetAlignment(Qt::Alignment alignment);
    void SetUndoRedoEnabled(bool on);
    void MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
    void ClearSelection();
    bool UsesEditStack() const { return mUseEditStack; }
    // Off by default: Qt's dashed focus and selection frame is not drawn.
    void SetShowFocusFrame(bool on) { mShowFocusFrame = on; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF boundingRect() const override;
    void setGeometry(const QRectF &rect) override;

signals:
    void DocumentPageSizeChanged(const QSizeF &size);
    void EnterPressed();
    void EscapePressed();
    void TabPressed();
    void DownArrowPressed();
    void EditingFinished();
    void copyAvailable(bool available);

public slots:
    void selectAll();

protected slots:
    void SlotEditorSizeChanged(const QSizeF &size);

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    bool sceneEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void ConnectDocumentLayout();

    bool mShowFocusFrame = false;
    bool mSingleLine = false;
    bool mUseEditStack;
    bool mAsEditor = false;
    bool mGrowHeight = false;
    bool mGrowWidth = false;
};
