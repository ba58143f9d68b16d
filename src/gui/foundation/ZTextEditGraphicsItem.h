#pragma once

#include "base/events/ZEvent.h"

#include <QGraphicsWidget>
#include <QMenu>  // a signal argument: moc needs the whole type
#include <QScrollBar>
#include <QTextCursor>
#include <QTextOption>

class QDomNode;
class QGraphicsLinearLayout;
class QGraphicsProxyWidget;
class QMimeData;
class ZTextItemWidget;

// A vertical scroll bar the layout may make as short as its box.
class ZScrollBar : public QScrollBar {
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

// The scrollable rich-text box of the graphics scene: lays out one rich-text item and, while the
// text is taller than the box, a scroll bar; keeps the cursor's line in view, grows with its
// content when asked, relays the item's signals, sets superscript and subscript, and can scale
// the text's font to fill the box. Owned by its parent item; GUI thread.
class ZTextEditGraphicsItem : public QGraphicsWidget {
    Q_OBJECT
public:
    ZTextEditGraphicsItem(QGraphicsItem *parent, bool useEditStack);
    ~ZTextEditGraphicsItem() override;

    // Raised before the text item's context menu is shown.
    ZEvent<QGraphicsItem *, QMenu *> ContextMenuEvent;

    virtual QColor TextColor() const;
    virtual QFont CurrentFont() const;
    virtual void SetCurrentFont(const QFont &font);
    // A subclass writes and reads its content here.
    virtual void Save(QDomNode &node) { Q_UNUSED(node) }
    virtual void Open(QDomNode &node) { Q_UNUSED(node) }
    virtual QTextCursor GetTextCursor() const;
    virtual void SetAlignment(Qt::Alignment alignment);
    virtual void SetReadOnly(bool readOnly);
    virtual void SetHtml(const QString &html);
    virtual void SetPlainText(const QString &text);
    virtual QMimeData *CreateMimeDataFromSelection() const;
    virtual void InsertFromMimeData(const QMimeData *source);
    virtual bool CanInsertFromMimeData(const QMimeData *source) const;
    void SetLineWrapMode(QTextOption::WrapMode mode);

    ZTextItemWidget *GetTextItem() const { return mTextItem; }
    ZScrollBar *GetScrollBar() const { return mScrollBar; }
    QGraphicsProxyWidget *GetScrollBarProxy() const { return mScrollBarProxy; }
    void UpdateScrollbar();
    void ScaleFont();

    bool mScaleFontToFit = false;
    bool mGrowHeight = false;
    bool mGrowWidth = false;

signals:
    void EnterPressed();
    void EscapePressed();
    void CursorPositionChanged();
    void AboutToShowContextMenu(QMenu *menu);
    void TextChanged();
    void DocumentSizeChanged(const QSizeF &size);

protected slots:
    void DocumentPageSizeChanged(const QSizeF &size);
    void EnsureCursorVisible();
    void SlotContentsChanged();
    void SlotSuperScript();
    void SlotSubScript();
    void SlotAboutToShowContextMenu(QMenu *menu);
    virtual void OnTextBoxFocusChanged(bool in) { Q_UNUSED(in) }

protected:
    virtual void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void SetVerticalAlignment(QTextCharFormat::VerticalAlignment alignment);
    double CurrentFontSize() const;

    ZScrollBar *mScrollBar;                 // owned by the proxy
    QGraphicsProxyWidget *mScrollBarProxy;  // child item
    ZTextItemWidget *mTextItem;             // child item
    QGraphicsLinearLayout *mLayout;         // owned by the box
};
