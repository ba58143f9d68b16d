#include "gui/foundation/ZTextItemWidget.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

// Selectable by mouse and keyboard, editable.
constexpr Qt::TextInteractionFlags kEditorInteraction =
    Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;

bool FuzzyEqual(const QRectF &a, const QRectF &b) {
    return qFuzzyCompare(a.x() + 1.0, b.x() + 1.0) && qFuzzyCompare(a.y() + 1.0, b.y() + 1.0) &&
           qFuzzyCompare(a.width() + 1.0, b.width() + 1.0) && qFuzzyCompare(a.height() + 1.0, b.height() + 1.0);
}

}  // namespace

ZTextItemWidget::ZTextItemWidget(QGraphicsItem *parent, bool useEditStack, bool unused)
    : QGraphicsTextItem(parent), mUseEditStack(useEditStack) {
    Q_UNUSED(unused)
    setGraphicsItem(this);
    setCursor(Qt::IBeamCursor);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    ConnectDocumentLayout();
}

ZTextItemWidget::~ZTextItemWidget() = default;

void ZTextItemWidget::ConnectDocumentLayout() {
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZTextItemWidget::DocumentPageSizeChanged);
}

void ZTextItemWidget::SetAsEditor(bool on) {
    mAsEditor = on;
    setTextInteractionFlags(on ? kEditorInteraction : Qt::NoTextInteraction);
    if (!on && mSingleLine)
        SetSingleLineEditor(false);
}

void ZTextItemWidget::SetSingleLineEditor(bool on) {
    mSingleLine = on;
    QTextOption option = document()->defaultTextOption();
    if (on) {
        mAsEditor = true;
        setTextInteractionFlags(kEditorInteraction);
        option.setWrapMode(QTextOption::NoWrap);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    document()->setDefaultTextOption(option);
    updateGeometry();
}

void ZTextItemWidget::SetGrowHeight(bool on) {
    mGrowHeight = on;
    if (on)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

void ZTextItemWidget::SetGrowWidth(bool on) {
    mGrowWidth = on;
    if (on)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

void ZTextItemWidget::SetReadOnly(bool readOnly) {
    setTextInteractionFlags(readOnly ? Qt::NoTextInteraction : kEditorInteraction);
}

void ZTextItemWidget::SetAlignment(Qt::Alignment alignment) {
    QTextCursor cursor = textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
}

void ZTextItemWidget::SetUndoRedoEnabled(bool on) {
    document()->setUndoRedoEnabled(on);
}

void ZTextItemWidget::MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    QTextCursor cursor = textCursor();
    cursor.movePosition(operation, mode);
    setTextCursor(cursor);
}

void ZTextItemWidget::ClearSelection() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.clearSelection();
    setTextCursor(cursor);
    emit copyAvailable(false);
}

void ZTextItemWidget::selectAll() {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    emit copyAvailable(true);
}

QRectF ZTextItemWidget::boundingRect() const {
    const QRectF g = geometry();
    return QRectF(mapFromParent(g.topLeft()), g.size());
}

void ZTextItemWidget::setGeometry(const QRectF &rect) {
    if (FuzzyEqual(rect, geometry()))
        return;
    prepareGeometryChange();
    setPos(rect.topLeft());
    QGraphicsLayoutItem::setGeometry(rect);
    if (document()->textWidth() != rect.width())
        setTextWidth(rect.width());
    if (!mSingleLine)
        emit DocumentPageSizeChanged(document()->size());
}

QSizeF ZTextItemWidget::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    Q_UNUSED(constraint)
    constexpr double kMax = 16777215.0;
    if (which == Qt::MinimumSize) {
        if (!mSingleLine)
            return QSizeF(0, 0);
        const QTextBlock block = document()->firstBlock();
        const QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
        const double line = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 0.0;
        return QSizeF(0, 2 * document()->documentMargin() + line);
    }
    if (which == Qt::PreferredSize) {
        double height = 0.0;
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
            const QTextLayout *layout = block.layout();
            for (int i = 0; layout && i < layout->lineCount(); ++i)
                height += layout->lineAt(i).height();
        }
        return QSizeF(kMax, height);
    }
    return QSizeF(kMax, kMax);
}

void ZTextItemWidget::SlotEditorSizeChanged(const QSizeF &size) {
    Q_UNUSED(size)
    if (!mGrowHeight && !mGrowWidth)
        return;
    updateGeometry();
    const QRectF g = geometry();
    const QSizeF doc = document()->size();
    setGeometry(QRectF(g.topLeft(), QSizeF(mGrowWidth ? doc.width() : g.width(), mGrowHeight ? doc.height() : g.height())));
}

bool ZTextItemWidget::sceneEvent(QEvent *event) {
    if (mAsEditor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            emit TabPressed();
            event->accept();
            return true;
        }
    }
    return QGraphicsTextItem::sceneEvent(event);
}

void ZTextItemWidget::keyPressEvent(QKeyEvent *event) {
    if (mAsEditor) {
        switch (event->key()) {
        case Qt::Key_Down:
            event->accept();
            emit DownArrowPressed();
            return;
        case Qt::Key_Escape:
            event->accept();
            emit EscapePressed();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit EnterPressed();
            return;
        default:
            break;
        }
    }
    QGraphicsTextItem::keyPressEvent(event);
    if (!mSingleLine)
        emit DocumentPageSizeChanged(document()->size());
    emit copyAvailable(textCursor().hasSelection());
}

void ZTextItemWidget::focusOutEvent(QFocusEvent *event) {
    QGraphicsTextItem::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason)
        return;
    if (reason != Qt::ActiveWindowFocusReason)
        ClearSelection();
    emit EditingFinished();
}

void ZTextItemWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    if (mShowFocusFrame) {
        QGraphicsTextItem::paint(painter, option, widget);
        return;
    }
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}
