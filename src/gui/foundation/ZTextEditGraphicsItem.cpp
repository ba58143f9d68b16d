/*
 * Ties one rich-text item to a vertical scroll bar and keeps the two in step with the size of the
 * box. Reports of the document's size arrive at DocumentPageSizeChanged, which either grows the
 * box or calls UpdateScrollbar; a move of the bar travels back to the text item as a scroll
 * offset. While mScaleFontToFit is set, the bar is left alone and edits, resizes and font changes
 * run ScaleFont instead. Formatting calls work on a copy of the item's cursor and hand it back,
 * since a changed copy alone would not alter what the item uses next.
 */
#include "gui/foundation/ZTextEditGraphicsItem.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZTextItemWidget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QGraphicsLinearLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneWheelEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QWheelEvent>

namespace {

// qFuzzyCompare is relative, so a coordinate of exactly 0 would match nothing but 0. Adding 1 to
// both sides avoids that: 0 against 1e-13 fails as it stands but passes as 1 against
// 1.0000000000001.
bool FuzzyEqual(const QRectF &a, const QRectF &b) {
    return qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1) &&
           qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

}  // namespace

ZTextEditGraphicsItem::ZTextEditGraphicsItem(QGraphicsItem *parent, bool useEditStack)
    : QGraphicsWidget(parent) {
    setCursor(Qt::IBeamCursor);

    mTextItem = new ZTextItemWidget(this, useEditStack);
    mTextItem->setTextInteractionFlags(Qt::TextEditorInteraction);
    mTextItem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    mScrollBar = new ZScrollBar(Qt::Vertical);
    mScrollBar->setObjectName(QStringLiteral("EmbeddedVerticalScrollBar"));
    mScrollBarProxy = new QGraphicsProxyWidget(this);
    mScrollBarProxy->setWidget(mScrollBar);
    // The bar starts hidden and outside the layout; UpdateScrollbar adds it once the text is
    // taller than the box.
    mScrollBarProxy->hide();
    mScrollBarProxy->setMinimumHeight(0);
    mScrollBarProxy->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    // Focus given to the bar goes on to the text, so keys keep reaching the editor after the bar
    // is used.
    mScrollBarProxy->setFocusProxy(mTextItem);

    mLayout = new QGraphicsLinearLayout(Qt::Horizontal);
    mLayout->setSpacing(0);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->addItem(mTextItem);
    setLayout(mLayout);
    setFocusProxy(mTextItem);

    connect(mTextItem, &ZTextItemWidget::DocumentPageSizeChanged, this,
            &ZTextEditGraphicsItem::DocumentPageSizeChanged);
    // The item's scroll slot is protected: only a connection by name reaches it from here.
    connect(mScrollBar, SIGNAL(valueChanged(int)), mTextItem, SLOT(SliderValueChanged(int)));
    connect(mTextItem, &ZTextItemWidget::EnsureCursorVisible, this, &ZTextEditGraphicsItem::EnsureCursorVisible);
    connect(mTextItem, &ZTextItemWidget::EnterPressed, this, &ZTextEditGraphicsItem::EnterPressed);
    connect(mTextItem, &ZTextItemWidget::EscapePressed, this, &ZTextEditGraphicsItem::EscapePressed);
    connect(mTextItem, &ZTextItemWidget::CursorPositionChanged, this, &ZTextEditGraphicsItem::CursorPositionChanged);
    connect(mTextItem, &ZTextItemWidget::AboutToShowContextMenu, this, &ZTextEditGraphicsItem::AboutToShowContextMenu);
    // This binds to the document the item holds now. Giving the item another document later would
    // leave TextChanged tied to the old one.
    connect(mTextItem->document(), &QTextDocument::contentsChanged, this, &ZTextEditGraphicsItem::SlotContentsChanged);
    // This is the second connection to the same signal, and Qt runs slots in the order they were
    // connected: listeners to the relayed signal see the menu before the ContextMenuEvent handlers
    // do.
    connect(mTextItem, &ZTextItemWidget::AboutToShowContextMenu, this,
            &ZTextEditGraphicsItem::SlotAboutToShowContextMenu);
    connect(mTextItem, &ZTextItemWidget::focused, this, &ZTextEditGraphicsItem::OnTextBoxFocusChanged);

    mTextItem->setInputMethodHints(mTextItem->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhMultiLine);
}

ZTextEditGraphicsItem::~ZTextEditGraphicsItem() {
    // The text item outlives this part of the box (children go in the base destructor) and
    // still signals while it loses the focus.
    disconnect(mTextItem, nullptr, this, nullptr);
    // The document is a sender of its own, so the disconnect from the item does not cover it.
    disconnect(mTextItem->document(), nullptr, this, nullptr);
}

QColor ZTextEditGraphicsItem::TextColor() const {
    return mTextItem ? mTextItem->TextColor() : QColor();
}

// Gives the font at the cursor, which can differ from the item's default font that CurrentFontSize
// and ScaleFont work with.
QFont ZTextEditGraphicsItem::CurrentFont() const {
    return mTextItem ? mTextItem->textCursor().charFormat().font() : QFont();
}

// With a selection the merge changes the selected text; without one it changes the cursor's own
// format, which applies to what is typed next. That second case works only because the cursor is
// handed back to the item.
void ZTextEditGraphicsItem::SetCurrentFont(const QFont &font) {
    if (!mTextItem)
        return;
    QTextCursor cursor = mTextItem->textCursor();
    QTextCharFormat format;
    format.setFont(font);
    cursor.mergeCharFormat(format);
    mTextItem->setTextCursor(cursor);
}

QTextCursor ZTextEditGraphicsItem::GetTextCursor() const {
    return mTextItem ? mTextItem->textCursor() : QTextCursor();
}

void ZTextEditGraphicsItem::SetAlignment(Qt::Alignment alignment) {
    if (mTextItem)
        mTextItem->SetAlignment(alignment);
}

void ZTextEditGraphicsItem::SetReadOnly(bool readOnly) {
    if (mTextItem)
        mTextItem->SetReadOnly(readOnly);
}

void ZTextEditGraphicsItem::SetHtml(const QString &html) {
    if (mTextItem)
        mTextItem->setHtml(html);
}

void ZTextEditGraphicsItem::SetPlainText(const QString &text) {
    if (mTextItem)
        mTextItem->setPlainText(text);
}

void ZTextEditGraphicsItem::SetLineWrapMode(QTextOption::WrapMode mode) {
    if (mTextItem)
        mTextItem->SetLineWrapMode(mode);
}

QMimeData *ZTextEditGraphicsItem::CreateMimeDataFromSelection() const {
    return mTextItem ? mTextItem->CreateMimeDataFromSelection() : nullptr;
}

void ZTextEditGraphicsItem::InsertFromMimeData(const QMimeData *source) {
    if (mTextItem)
        mTextItem->InsertFromMimeData(source);
}

bool ZTextEditGraphicsItem::CanInsertFromMimeData(const QMimeData *source) const {
    return mTextItem && mTextItem->CanInsertFromMimeData(source);
}

// Does nothing without a selection, unlike SetCurrentFont. The format carries the alignment alone,
// so the merge leaves fonts and colours of the selected text as they were.
void ZTextEditGraphicsItem::SetVerticalAlignment(QTextCharFormat::VerticalAlignment alignment) {
    if (!mTextItem)
        return;
    QTextCursor cursor = mTextItem->textCursor();
    if (!cursor.hasSelection())
        return;
    QTextCharFormat format;
    format.setVerticalAlignment(alignment);
    cursor.mergeCharFormat(format);
    mTextItem->setTextCursor(cursor);
}

void ZTextEditGraphicsItem::SlotSuperScript() {
    SetVerticalAlignment(QTextCharFormat::AlignSuperScript);
}

void ZTextEditGraphicsItem::SlotSubScript() {
    SetVerticalAlignment(QTextCharFormat::AlignSubScript);
}

// Fits the font before telling listeners, so a TextChanged handler that measures the text sees its
// final size.
void ZTextEditGraphicsItem::SlotContentsChanged() {
    if (mScaleFontToFit)
        ScaleFont();
    emit TextChanged();
}

void ZTextEditGraphicsItem::SlotAboutToShowContextMenu(QMenu *menu) {
    ContextMenuEvent.Raise(this, menu);
}

void ZTextEditGraphicsItem::DocumentPageSizeChanged(const QSizeF &size) {
    if (!mGrowHeight && !mGrowWidth) {
        UpdateScrollbar();
        return;
    }
    // An axis that does not grow keeps the box's own size. With only mGrowHeight set, a 200 by 50
    // box and a 180 by 80 document give 200 by 80. The new geometry resizes the text item, which
    // may report its size again and enter this slot a second time; the item skips a rectangle it
    // already has.
    const QSizeF newSize(mGrowWidth ? size.width() : this->size().width(),
                         mGrowHeight ? size.height() : this->size().height());
    setGeometry(QRectF(pos(), newSize));
    emit DocumentSizeChanged(newSize);
}

void ZTextEditGraphicsItem::UpdateScrollbar() {
    if (mScaleFontToFit || !mTextItem)
        return;
    const double visible = mTextItem->geometry().height();
    const double documentHeight = mTextItem->document()->size().height();
    if (documentHeight > visible) {
        bool inLayout = false;
        // Size reports keep coming while the text overflows, so the layout is searched first and
        // the bar is added just once.
        for (int i = 0; i < mLayout->count(); ++i)
            inLayout = inLayout || mLayout->itemAt(i) == mScrollBarProxy;
        if (!inLayout) {
            mScrollBarProxy->show();
            mLayout->addItem(mScrollBarProxy);
        }
    } else {
        mLayout->removeItem(mScrollBarProxy);
        mScrollBarProxy->hide();
        // Going back to 0 reaches the text item through valueChanged and removes any offset left
        // from when the text was taller.
        mScrollBar->setValue(0);
    }
    // The range is the hidden part of the text: a document 300 high in a view of 100 gives 0 to
    // 200, with a page step of 100.
    mScrollBar->setRange(0, std::max(0, static_cast<int>(documentHeight - visible)));
    mScrollBar->setPageStep(static_cast<int>(visible));
}

// Relies on a bar range that already matches the document, because setValue clamps to it. The text
// item therefore reports its document size before it asks for the cursor to be shown.
void ZTextEditGraphicsItem::EnsureCursorVisible() {
    if (!mTextItem || mTextItem->IsSingleLineEditor())
        return;
    QTextDocument *document = mTextItem->document();
    const int position = mTextItem->textCursor().position();
    const QTextBlock block = document->findBlock(position);
    if (!block.isValid() || !block.layout())
        return;
    // Line lookup counts from the start of the block: a cursor at 57 in a block that starts at 50
    // asks for position 7.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return;
    // A line's y is relative to its block, so the block's top is added. The value puts the line's
    // lower edge at the bottom of the view: top 180, height 20 and a view of 100 give 100. Lines
    // near the start give a negative value, which the bar turns into 0.
    const double top = line.y() + document->documentLayout()->blockBoundingRect(block).y();
    mScrollBar->setValue(static_cast<int>(top + line.height() - mTextItem->geometry().height()));
}

// Reads the size in the unit that ZoomIn steps in, points for legacy fonts and pixels otherwise. A
// QFont holds one of the two and gives -1 for the other, hence the detour through QFontInfo. The
// text item must exist; ScaleFont checks that first.
double ZTextEditGraphicsItem::CurrentFontSize() const {
    const QFont font = mTextItem->font();
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (appearance && appearance->IsUsingLegacyFonts())
        return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Searches in steps of one font unit: first up until the text leaves the box, then down until it
// is inside again. If 20 fits and 21 does not, the first loop ends at 21 and the second returns to
// 20. With mScaleFontToFit off, a direct call can only shrink the text.
void ZTextEditGraphicsItem::ScaleFont() {
    if (!mTextItem)
        return;
    QTextDocument *document = mTextItem->document();
    QAbstractTextDocumentLayout *layout = document ? document->documentLayout() : nullptr;
    if (!layout)
        return;
    const QRectF box(0, 0, size().width(), size().height());
    const auto content = [&] { return layout->frameBoundingRect(document->rootFrame()); };
    QRectF rect = content();
    if ((rect.width() == 0 && rect.height() == 0) || document->isEmpty())
        return;
    if (mScaleFontToFit && box.contains(rect) && !FuzzyEqual(box, rect)) {
        int unchanged = 0;
        while (box.contains(rect)) {
            if (FuzzyEqual(box, rect))
                break;
            mTextItem->ZoomIn(1);
            const QRectF next = content();
            // Some steps leave the bounds unchanged, for instance when ZoomIn refuses a size. The
            // eleventh such step ends the loop, which could otherwise run forever; the count is
            // not reset between steps.
            if (next == rect && ++unchanged >= 11)
                break;
            rect = next;
        }
    }
    if (!box.contains(rect) && !FuzzyEqual(box, rect)) {
        int unchanged = 0;
        do {
            if (CurrentFontSize() < 2 || FuzzyEqual(box, rect))
                break;
            mTextItem->ZoomIn(-1);
            const QRectF next = content();
            if (next == rect && ++unchanged >= 11)
                break;
            rect = next;
        } while (!box.contains(rect));
    }
    update();
}

void ZTextEditGraphicsItem::wheelEvent(QGraphicsSceneWheelEvent *event) {
    const QPoint position = event->pos().toPoint();
    const QPoint delta = event->orientation() == Qt::Vertical ? QPoint(0, event->delta()) : QPoint(event->delta(), 0);
    QWheelEvent wheel(position, event->screenPos(), QPoint(), delta, event->buttons(), event->modifiers(),
                      Qt::NoScrollPhase, false);
    // The wheel never moves the text directly: the bar takes the step, keeps it within its range
    // and reports the value to the text item.
    QApplication::sendEvent(mScrollBar, &wheel);
}

bool ZTextEditGraphicsItem::event(QEvent *event) {
    if (event->type() == QEvent::FontChange && mTextItem) {
        // The text item is not a QGraphicsWidget, so Qt does not pass the box's font down to it.
        // ScaleFont then changes the item's font and not the box's, so it raises no further
        // FontChange here.
        mTextItem->setFont(font());
        if (mScaleFontToFit)
            ScaleFont();
        update();
    }
    return QGraphicsWidget::event(event);
}

void ZTextEditGraphicsItem::resizeEvent(QGraphicsSceneResizeEvent *event) {
    if (mScaleFontToFit)
        ScaleFont();
    QGraphicsWidget::resizeEvent(event);
}
