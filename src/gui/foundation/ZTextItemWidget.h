#pragma once

#include "gui/foundation/mathml/QtMmlDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsLayoutItem>
#include <QGraphicsTextItem>
#include <QMap>
#include <QMenu>  // a signal argument: moc needs the whole type
#include <QPointer>
#include <QSharedPointer>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextOption>
#include <QUndoCommand>
#include <QVector>

class QMimeData;
class QRegExp;
class QRegExpValidator;
class QSignalMapper;

Q_DECLARE_METATYPE(QSharedPointer<QtMmlDocument>)

// The editable rich-text item of the graphics scene, sized by layouts: annotation boxes, table
// cell editors and name editors type through it. Adds a single-line editor mode that paints,
// blinks and scrolls itself, editor keys reported as signals, growing with its content, a
// per-key validator, clipboard formats holding MathML formulas as objects in the text, hand-over
// of cut, copy and paste to the clipboard manager while focused, typing steps on the undo
// service, and touch as mouse input. Owned by its parent item; GUI thread.
class ZTextItemWidget : public QGraphicsTextItem, public QGraphicsLayoutItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsLayoutItem)
public:
    // The object type and property of a formula's character.
    static constexpr int kMathMLObjectType = QTextFormat::UserObject + 1;
    static constexpr int kMathMLProperty = QTextFormat::UserObject + 1;
    static const QString kMathMLMimeType;
    static const QString kMathMLPresentationMimeType;
    static QString mEditCommandString;

    ZTextItemWidget(QGraphicsItem *parent, bool useEditStack, bool unused = false);
    ~ZTextItemWidget() override;

    void SetAsEditor(bool on);
    bool IsEditor() const { return mAsEditor; }
    void SetSingleLineEditor(bool on);
    bool IsSingleLineEditor() const { return mSingleLine; }
    virtual void SetReadOnly(bool readOnly);
    virtual void SetAlignment(Qt::Alignment alignment);
    void SetLineWrapMode(QTextOption::WrapMode mode);
    void SetGrowHeight(bool grow);
    void SetGrowWidth(bool grow);
    bool IsGrowingHeight() const { return mGrowHeight; }
    bool UsesEditStack() const { return mUseEditStack; }
    void SetValidator(QRegExpValidator *validator);
    // Replaces the validator's expression; makes a validator when there is none.
    void SetValidatorExpression(const QRegExp &expression);
    // Whether the whole text is one the validator accepts as complete; true without a validator.
    bool IsTextAcceptable() const;
    void SetUndoRedoEnabled(bool enabled);
    void MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    void ClearSelection();
    void ZoomIn(int delta);
    QColor TextColor() const;
    double GetHorizontalScroll() const { return mHorizontalScroll; }
    QMenu *GetContextMenu() const { return mContextMenu; }
    QSignalMapper *GetCharacterMapper() const { return mCharacterMapper; }

    // Owners set these right after construction.
    void SetShowFocusFrame(bool on) { mShowFocusFrame = on; }
    bool mShowFocusFrame = false;
    bool mReportIdealSize = false;

    virtual QMimeData *CreateMimeDataFromSelection() const;
    virtual void InsertFromMimeData(const QMimeData *source);
    virtual bool CanInsertFromMimeData(const QMimeData *source) const;

    // Fills the menu with the editing actions (used when no workspace fills it).
    void BuildContextMenu();
    // Font sizes of the whole text to points (true) or pixels (false).
    void UpdateFonts(bool toPoints);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setGeometry(const QRectF &rect) override;

signals:
    void DocumentPageSizeChanged(const QSizeF &size);
    void IdealSizeChanged(const QSizeF &size);
    void EnsureCursorVisible();
    void EnterPressed();
    void EscapePressed();
    void TabPressed();
    void DownArrowPressed();
    void EditingFinished();
    void copyAvailable(bool available);
    void CursorPositionChanged();
    void AboutToShowContextMenu(QMenu *menu);
    void UndoRedoOccurred();
    void focused(bool in);
    // A typed key the validator refused: the text it would have made. The text is unchanged.
    void InputRefused(const QString &wouldBe);

public slots:
    bool CanPaste();
    void cut();
    void copy();
    void paste();
    void selectAll();

protected slots:
    void SlotInsertUnicodeChar(int code);
    void SliderValueChanged(int value);
    void SlotEnsureCursorVisible();
    void SlotEditorSizeChanged(const QSizeF &size);
    virtual void SlotUndoCommandAdded();
    void UpdateLegacyFonts(bool legacy, bool force);

protected:
    void timerEvent(QTimerEvent *event) override;
    bool sceneEvent(QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;

private:
    void InsertMathML(const QString &text);
    void ApplyScrollTransform();

    bool mCaretShown = false;
    int mBlinkTimer = -1;
    QMenu *mContextMenu;              // owned
    QSignalMapper *mCharacterMapper;  // owned
    bool mSingleLine = false;
    bool mUseEditStack;
    bool mAsEditor = false;
    bool mGrowHeight = false;
    bool mGrowWidth = false;
    double mHorizontalScroll = 0;
    int mVerticalScroll = 0;
    int mPressPosition = 0;
    QVector<QAbstractTextDocumentLayout::Selection> mExtraSelections;
    QRegExpValidator *mValidator = nullptr;  // child
    QMap<int, int> mRememberedPointSizes;    // document position -> point size
};

// One typing step of a text item on the undo service: the document keeps the step itself, the
// command replays it. Does nothing once its item is gone.
class ZUndoTextEditGraphicsItemCommand : public QUndoCommand {
public:
    ZUndoTextEditGraphicsItemCommand(ZTextItemWidget *item, const QString &text);

    void redo() override;
    void undo() override;

private:
    bool mFirstRedoPending = true;
    QPointer<ZTextItemWidget> mItem;
};
