/*
 * Makes Qt's text item usable in layouts and adds validated input, formulas, scrolling and shared
 * undo. Keys, clipboard data and touches all end in edits or moves of the text cursor, after which
 * signals report the document's size and then ask for the cursor to be shown; owners depend on
 * that order. Steps the document records are mirrored on ZUndoStack by commands that call back
 * into the document. In single-line mode the item scrolls sideways, blinks its caret and paints by
 * itself, while other text is painted by Qt and scrolled from outside. Gaining and losing focus
 * decides which item the clipboard manager and the edit stack serve.
 */
#include "gui/foundation/ZTextItemWidget.h"

#include "base/core/IWorkspace.h"
#include "base/strings/QStringHelper.h"
#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/foundation/ZViewSceneTransformer.h"
#include "gui/foundation/mathml/QtMmlDocument.h"
#include "gui/tables/ZClipboardManager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegExpValidator>
#include <QScreen>
#include <QSignalMapper>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextStream>
#include <QTouchEvent>
#include <QXmlStreamReader>

#include <memory>

const QString ZTextItemWidget::kMathMLMimeType = QStringLiteral("application/x-qt-windows-mime;value=\"MathML\"");
const QString ZTextItemWidget::kMathMLPresentationMimeType =
    QStringLiteral("application/x-qt-windows-mime;value=\"MathML Presentation\"");
QString ZTextItemWidget::mEditCommandString = QStringLiteral("!Text Edit!");

namespace {

// Deeper formulas are refused unread: the formula tree is built recursively.
constexpr int kMaxMathMLDepth = 256;

// The item's document: pasted HTML may name resources, and only those carried in the text
// itself (data: URLs) are read; a file: or remote image would read any file of the user.
class ZTextItemDocument : public QTextDocument {
public:
    explicit ZTextItemDocument(QObject *parent) : QTextDocument(parent) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override {
        if (name.scheme() != QLatin1String("data"))
            return QVariant();
        return QTextDocument::loadResource(type, name);
    }
};

// MathML bytes from the clipboard: other programs write UTF-16, this one UTF-8. A byte-order
// mark decides; else the '<' that every formula starts with shows the encoding.
QString DecodeMathML(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return QString();
    // Past the end this yields 0x100, which no byte can equal, so input of one or two bytes fails
    // the tests instead of being read out of bounds.
    const auto byte = [&](int i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100; };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return QString::fromUtf8(bytes.mid(3));
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) {
        QTextStream stream(bytes);
        stream.setCodec("UTF-16");  // reads the mark
        return stream.readAll();
    }
    // UTF-16 with the low byte first: 3C 00 6D 00 is "<m". The length is passed in 16-bit units,
    // so an odd last byte is dropped.
    if (byte(0) == '<' && byte(1) == 0) {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    }
    if (byte(0) == 0 && byte(1) == '<') {
        QTextStream stream(bytes);
        stream.setCodec("UTF-16BE");
        return stream.readAll();
    }
    return QString::fromUtf8(bytes);
}

// Whether the text's elements nest no deeper than the formula engine can take; a text that is
// not well formed passes here and is refused by the parser.
bool NestsWithin(const QString &text, int limit) {
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Depth counts the elements open at once, so siblings do not add up. With a limit of
            // 256, the 257th start tag nested inside the others ends the reading.
            if (++depth > limit)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// Without an appearance object the answer is no, and font sizes are handled in pixels.
bool IsUsingLegacyFonts() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    return appearance && appearance->IsUsingLegacyFonts();
}

}  // namespace

ZTextItemWidget::ZTextItemWidget(QGraphicsItem *parent, bool useEditStack, bool unused)
    : QGraphicsTextItem(parent)
    , QGraphicsLayoutItem(nullptr, false)
    , mContextMenu(new QMenu())
    , mCharacterMapper(new QSignalMapper())
    , mUseEditStack(useEditStack) {
    Q_UNUSED(unused)
    qRegisterMetaType<QSharedPointer<QtMmlDocument>>("QSharedPointer<QtMmlDocument>");
    // Tells the layout side which scene item it stands for, so that a layout can parent the item
    // when it is added.
    setGraphicsItem(this);
    // The document has to be in place before the connections below, which bind to this document
    // and to its layout object.
    setDocument(new ZTextItemDocument(this));
    setCursor(Qt::IBeamCursor);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    connect(document(), &QTextDocument::undoCommandAdded, this, &ZTextItemWidget::SlotUndoCommandAdded);
    connect(mCharacterMapper, QOverload<int>::of(&QSignalMapper::mapped), this,
            &ZTextItemWidget::SlotInsertUnicodeChar);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZTextItemWidget::DocumentPageSizeChanged);
}

ZTextItemWidget::~ZTextItemWidget() {
    // Neither the menu nor the mapper was given a parent, so nothing else deletes them.
    delete mContextMenu;
    delete mCharacterMapper;
}

void ZTextItemWidget::SetAsEditor(bool on) {
    mAsEditor = on;
    setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    // A single line exists only in the editor role, so leaving that role ends single-line mode as
    // well.
    if (!on && mSingleLine)
        SetSingleLineEditor(false);
}

// Switching on also makes the item an editor and lets it follow its own EnsureCursorVisible
// signal; the unique connection keeps repeated calls from adding a second one. Switching off
// leaves the item without text interaction, so a caller who wants an editable multi-line text must
// enable that again.
void ZTextItemWidget::SetSingleLineEditor(bool on) {
    mSingleLine = on;
    QTextOption option = document()->defaultTextOption();
    if (on) {
        mAsEditor = true;
        setTextInteractionFlags(Qt::TextEditorInteraction);
        option.setWrapMode(QTextOption::NoWrap);
        connect(this, &ZTextItemWidget::EnsureCursorVisible, this, &ZTextItemWidget::SlotEnsureCursorVisible,
                Qt::UniqueConnection);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        disconnect(this, &ZTextItemWidget::EnsureCursorVisible, this, &ZTextItemWidget::SlotEnsureCursorVisible);
    }
    document()->setDefaultTextOption(option);
    updateGeometry();
}

// Read-only removes all text interaction, including selecting with mouse or keys, and not just
// editing.
void ZTextItemWidget::SetReadOnly(bool readOnly) {
    setTextInteractionFlags(readOnly ? Qt::NoTextInteraction : Qt::TextEditorInteraction);
}

// Alignment belongs to paragraphs: the merge affects each block the selection touches, or the
// cursor's block when nothing is selected.
void ZTextItemWidget::SetAlignment(Qt::Alignment alignment) {
    QTextCursor cursor = textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
}

void ZTextItemWidget::SetLineWrapMode(QTextOption::WrapMode mode) {
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(mode);
    document()->setDefaultTextOption(option);
}

// Width and height growth share one connection, which the unique flag keeps single, so the slot
// runs once per change even with both on. Switching off leaves the connection in place; the slot
// looks at the flags itself.
void ZTextItemWidget::SetGrowHeight(bool grow) {
    mGrowHeight = grow;
    if (grow)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

void ZTextItemWidget::SetGrowWidth(bool grow) {
    mGrowWidth = grow;
    if (grow)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

// Null is ignored, so this cannot remove a validator. The item becomes the parent and thereby the
// owner; a validator passed in earlier stays its child until the item is destroyed.
void ZTextItemWidget::SetValidator(QRegExpValidator *validator) {
    if (!validator)
        return;
    mValidator = validator;
    mValidator->setParent(this);
}

void ZTextItemWidget::SetValidatorExpression(const QRegExp &expression) {
    // Without a validator one is made: a rename editor gets its rule from the expression alone.
    if (!mValidator) {
        SetValidator(new QRegExpValidator(expression, this));
        return;
    }
    mValidator->setRegExp(expression);
}

void ZTextItemWidget::SetUndoRedoEnabled(bool enabled) {
    document()->setUndoRedoEnabled(enabled);
}

void ZTextItemWidget::MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    QTextCursor cursor = textCursor();
    cursor.movePosition(operation, mode);
    setTextCursor(cursor);
}

// The early return means copyAvailable(false) is sent only when a selection has really been
// dropped.
void ZTextItemWidget::ClearSelection() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.clearSelection();
    setTextCursor(cursor);
    emit copyAvailable(false);
}

// Changes the item's default font by delta units, points for legacy fonts and pixels otherwise,
// the same choice CurrentFontSize makes in the surrounding box. A step that would reach 0, such as
// -1 at 1 px, is ignored without notice; ScaleFont copes by counting steps that change nothing.
void ZTextItemWidget::ZoomIn(int delta) {
    QFont f = font();
    if (IsUsingLegacyFonts()) {
        const int points = (f.pointSize() > 0 ? f.pointSize() : QFontInfo(f).pointSize()) + delta;
        if (points <= 0)
            return;
        f.setPointSize(points);
    } else {
        const int pixels = (f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize()) + delta;
        if (pixels <= 0)
            return;
        f.setPixelSize(pixels);
    }
    setFont(f);
    update();
}

QColor ZTextItemWidget::TextColor() const {
    return textCursor().charFormat().foreground().color();
}

bool ZTextItemWidget::CanPaste() {
    return CanInsertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void ZTextItemWidget::cut() {
    QTextCursor cursor = textCursor();
    if (!(textInteractionFlags() & Qt::TextEditable) || !cursor.hasSelection())
        return;
    // The copy must come before the removal: copy() reads the item's own cursor, which still holds
    // the selection, while the local cursor then removes the text.
    copy();
    cursor.removeSelectedText();
    setTextCursor(cursor);
    emit copyAvailable(false);
}

// The clipboard takes ownership of the data object, so it is not deleted here.
void ZTextItemWidget::copy() {
    if (textCursor().hasSelection())
        QGuiApplication::clipboard()->setMimeData(CreateMimeDataFromSelection());
}

void ZTextItemWidget::paste() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // InsertFromMimeData does not ask the validator. The check has to be made here, or pasted text
    // would get round the rule that applies to typing.
    if (CanInsertFromMimeData(data))
        InsertFromMimeData(data);
}

void ZTextItemWidget::selectAll() {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    emit copyAvailable(true);
}

QMimeData *ZTextItemWidget::CreateMimeDataFromSelection() const {
    auto *data = new QMimeData();
    const QTextCursor cursor = textCursor();
    const QTextCharFormat format = cursor.charFormat();
    if (format.hasProperty(kMathMLProperty) && cursor.anchor() == cursor.position() + 1) {
        const auto formula = format.property(kMathMLProperty).value<QSharedPointer<QtMmlDocument>>();
        if (formula) {
            // The same UTF-8 bytes go out under both MathML types and as plain text and HTML. When
            // they are pasted back into such an item, the MathML type is tested first, and
            // DecodeMathML reads them as UTF-8 because '<' is not followed by a zero byte.
            const QByteArray bytes = formula->toString().toUtf8();
            for (const QString &type : {kMathMLMimeType, kMathMLPresentationMimeType, QStringLiteral("text/plain"),
                                        QStringLiteral("text/html")})
                data->setData(type, bytes);
            return data;
        }
    }
    // Ordinary selections travel both as plain text and as HTML, so the receiver can choose. The
    // caller owns the returned object.
    const QTextDocumentFragment fragment(cursor);
    data->setText(fragment.toPlainText());
    data->setData(QStringLiteral("text/html"), fragment.toHtml("utf-8").toUtf8());
    return data;
}

bool ZTextItemWidget::CanInsertFromMimeData(const QMimeData *source) const {
    if (!source)
        return false;
    // When a text form exists it alone decides, even if HTML is present too. The validator sees
    // the pasted text by itself, not the text that would result, and an intermediate answer is
    // enough here.
    if (source->hasText() && !source->text().isEmpty()) {
        if (!mValidator)
            return true;
        QString text = source->text();
        int pos = 0;
        return mValidator->validate(text, pos) != QValidator::Invalid;
    }
    // A formula from another program may come without a text form.
    return source->hasHtml() || source->hasFormat(kMathMLMimeType) || source->hasFormat(kMathMLPresentationMimeType);
}

// Stores a formula as one placeholder character whose format carries the parsed document in a
// shared pointer. The object type in the format is what Qt's layout uses to find the handler for
// drawing it. Text nested too deeply is not parsed, but an empty formula is still inserted.
void ZTextItemWidget::InsertMathML(const QString &text) {
    auto formula = QSharedPointer<QtMmlDocument>::create();
    if (NestsWithin(text, kMaxMathMLDepth))
        formula->setContent(text);  // a formula that does not parse stays empty
    QTextCharFormat format;
    format.setObjectType(kMathMLObjectType);
    format.setProperty(kMathMLProperty, QVariant::fromValue(formula));
    QTextCursor cursor = textCursor();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    setTextCursor(cursor);
}

void ZTextItemWidget::InsertFromMimeData(const QMimeData *source) {
    if (!source || !(textInteractionFlags() & Qt::TextEditable))
        return;
    // The order of the tests matters: formulas often come with text and HTML forms as well, as
    // this item's own copies do, and would be inserted as ordinary text if those were tried first.
    const QString mathFormat = source->hasFormat(kMathMLMimeType)               ? kMathMLMimeType
                               : source->hasFormat(kMathMLPresentationMimeType) ? kMathMLPresentationMimeType
                                                                                : QString();
    if (!mathFormat.isEmpty()) {
        QString text = DecodeMathML(source->data(mathFormat));
        if (text.isEmpty())
            return;
        // Removes everything up to the end of the XML declaration, so <?xml version="1.0"?><math>
        // becomes <math>. If no '>' follows, indexOf gives -1, the count becomes 0 and the text
        // stays as it is.
        const int declaration = text.indexOf(QLatin1String("<?xml"));
        if (declaration >= 0)
            text.remove(0, text.indexOf(QLatin1Char('>'), declaration) + 1);
        // Drops the namespace prefix from the tags: <mml:mi> becomes <mi>.
        text.remove(QLatin1String("mml:"));
        InsertMathML(text);
    } else if (source->hasHtml()) {
        QString plain = source->text();
        // Here the formula's source is in the plain text beside the HTML; the prefix gives it
        // away, and it is treated like MathML data.
        if (!plain.isEmpty() && plain.contains(QLatin1String("mml:"))) {
            plain.remove(QLatin1String("mml:"));
            InsertMathML(plain);
        } else {
            QString html = source->html();
            // Outside legacy mode the item counts font sizes in pixels, as ZoomIn does, so point
            // sizes in the HTML are converted first. Without a screen, 96 dots per inch are
            // assumed.
            if (IGUIAppearance::Instance() && !IsUsingLegacyFonts()) {
                const QScreen *screen = QGuiApplication::primaryScreen();
                QStringHelper::ConvertFontPointSizeToPixelSize(
                    html, screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96);
            }
            QTextCursor cursor = textCursor();
            // Passing the document as the resource provider sends images named in the HTML through
            // ZTextItemDocument::loadResource, which accepts data: URLs alone.
            cursor.insertFragment(QTextDocumentFragment::fromHtml(html, document()));
            setTextCursor(cursor);
        }
    } else if (!source->text().isNull()) {
        QTextCursor cursor = textCursor();
        cursor.insertFragment(QTextDocumentFragment::fromPlainText(source->text()));
        setTextCursor(cursor);
    } else {
        return;  // nothing this item can take: nothing changed to report
    }
    // The size goes out before the request to show the cursor, because the surrounding box must
    // widen its scroll range before it can scroll to a new last line.
    if (!mSingleLine)
        emit DocumentPageSizeChanged(document()->size());
    emit EnsureCursorVisible();
}

// A QChar is one UTF-16 unit, so the codes set in the character mapper have to stay below 0x10000.
void ZTextItemWidget::SlotInsertUnicodeChar(int code) {
    QTextCursor cursor = textCursor();
    cursor.insertText(QString(QChar(code)));
    setTextCursor(cursor);
}

// Receives the scroll bar's value from the surrounding box. The text is not laid out anew; the
// whole item is shifted.
void ZTextItemWidget::SliderValueChanged(int value) {
    mVerticalScroll = value;
    ApplyScrollTransform();
    update();
}

void ZTextItemWidget::ApplyScrollTransform() {
    // setTransform replaces the earlier transform, so both offsets are always applied together;
    // setting one alone would lose the other.
    setTransform(QTransform::fromTranslate(-mHorizontalScroll, -mVerticalScroll));
}

// Scrolls a single line sideways so that the cursor stays within the item. It runs through the
// item's own EnsureCursorVisible signal, which SetSingleLineEditor connects.
void ZTextItemWidget::SlotEnsureCursorVisible() {
    if (!mSingleLine)
        return;
    document()->setTextWidth(boundingRect().width());
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const double margin = document()->documentMargin();
    double x = margin;
    if (QTextLayout *layout = block.layout()) {
        const int inBlock = cursor.position() - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (line.isValid())
            x = line.cursorToX(inBlock, QTextLine::Leading) + margin;
    }
    const double visible = geometry().width() - margin;
    // The line stays at its start while the cursor fits. With a width of 100 and a margin of 4, 96
    // units are visible: a cursor at 50 gives no offset, one at 150 gives 54, which places it at
    // the right edge.
    mHorizontalScroll = x < visible ? 0 : x - visible;
    ApplyScrollTransform();
}

// Takes the document's size on the growing axes and keeps the present size on the others.
// setGeometry may change the text width and so cause another report; it returns early once the
// rectangle no longer changes.
void ZTextItemWidget::SlotEditorSizeChanged(const QSizeF &) {
    if (!mGrowHeight && !mGrowWidth)
        return;
    updateGeometry();
    const QSizeF documentSize = document()->size();
    const QSizeF size(mGrowWidth ? documentSize.width() : geometry().width(),
                      mGrowHeight ? documentSize.height() : geometry().height());
    setGeometry(QRectF(geometry().topLeft(), size));
}

// Each undo step the document records gets one partner command on the application's stack, and
// mUseEditStack chooses which stack that is. The two histories must stay one to one, since a
// command only tells the document to go one step back or forward.
void ZTextItemWidget::SlotUndoCommandAdded() {
    ZUndoStack *stack = ZUndoStack::Instance();
    if (!stack)
        return;
    auto *command = new ZUndoTextEditGraphicsItemCommand(this, mEditCommandString);
    if (mUseEditStack)
        stack->PushEditStack(command);
    else
        stack->Push(command);
}

// With force the fonts are converted in either direction, and the change can be undone like any
// edit. Without it, the conversion happens just for legacy mode while the workspace is opening a
// document.
void ZTextItemWidget::UpdateLegacyFonts(bool legacy, bool force) {
    if (force) {
        UpdateFonts(legacy);
        return;
    }
    if (legacy && IWorkspace::sInstance && IWorkspace::sInstance->IsOpeningDocument()) {
        // Converting a document being opened is no edit of the user's.
        document()->setUndoRedoEnabled(false);
        UpdateFonts(true);
        document()->setUndoRedoEnabled(true);
    }
}

// Going to pixels, each run's point size is remembered under its position in the document. Going
// back, the remembered size is restored, and a run with nothing remembered under its position
// keeps its format.
void ZTextItemWidget::UpdateFonts(bool toPoints) {
    const auto convert = [this, toPoints](QTextCharFormat &format, int key) {
        QFont font = format.font();
        if (toPoints) {
            if (!mRememberedPointSizes.contains(key))
                return false;
            font.setPointSize(mRememberedPointSizes.value(key));
            format.setFont(font);
            // Clears the other unit, so that the format does not carry a pixel and a point size at
            // the same time.
            format.clearProperty(QTextFormat::FontPixelSize);
        } else {
            const QFontInfo info(font);
            mRememberedPointSizes.insert(key, info.pointSize());
            font.setPixelSize(info.pixelSize());
            format.setFont(font);
            format.clearProperty(QTextFormat::FontPointSize);
        }
        return true;
    };
    QTextCursor cursor(document());
    // The edit block turns all the format changes into a single undo step instead of one for each
    // run.
    cursor.beginEditBlock();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // An empty paragraph has length 1, its separator, and no fragments to visit. Its font is
        // kept in the block's character format, so it is converted there; otherwise text typed
        // into it later would have the old unit.
        if (block.length() <= 1) {
            QTextCharFormat format = block.charFormat();
            if (convert(format, block.position())) {
                cursor.setPosition(block.position());
                cursor.setBlockCharFormat(format);
            }
            continue;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            // The format of a formula's character holds the formula object and is left untouched.
            if (format.objectType() == kMathMLObjectType)
                continue;
            if (!convert(format, fragment.position()))
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

void ZTextItemWidget::timerEvent(QTimerEvent *event) {
    // The blink timer exists in single-line mode only; other timers belong to the base class.
    if (event->timerId() == mBlinkTimer) {
        mCaretShown = !mCaretShown;
        update();
        return;
    }
    QGraphicsTextItem::timerEvent(event);
}

// The geometry is in the parent's coordinates, so mapping it back undoes the scroll shift. With
// the text scrolled by 40 in a 200 by 100 item, the result starts at y 40: the part of the
// document now in view.
QRectF ZTextItemWidget::boundingRect() const {
    return mapRectFromParent(geometry());
}

void ZTextItemWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    QStyleOptionGraphicsItem style(*option);
    // Clearing these states keeps Qt from drawing its dashed frame around a selected or focused
    // item.
    if (!mShowFocusFrame)
        style.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (!mSingleLine) {
        QGraphicsTextItem::paint(painter, &style, widget);
        return;
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = style.palette;
    context.palette.setColor(QPalette::Text, defaultTextColor());
    context.selections = mExtraSelections;
    // A cursor position of -1 tells the layout to draw no caret, which gives the hidden half of
    // the blink.
    context.cursorPosition = mCaretShown && isEnabled() ? textCursor().position() : -1;
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        // Without focus the selection is drawn in the palette's inactive colours.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        selection.format.setBackground(style.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(style.palette.brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    const QRectF bounds = boundingRect();
    context.clip = bounds;
    painter->save();
    // An unwrapped line can be longer than the item is wide, and without the clip it would be
    // drawn over its neighbours.
    painter->setClipRect(bounds);
    document()->documentLayout()->draw(painter, context);
    painter->restore();
}

void ZTextItemWidget::setGeometry(const QRectF &rect) {
    const QRectF old = geometry();
    // The check ends the round in which a new geometry sets the text width, the document reports
    // its size and an owner sets the geometry again. The added 1 lets coordinates of 0 compare
    // properly.
    if (qFuzzyCompare(rect.x() + 1, old.x() + 1) && qFuzzyCompare(rect.y() + 1, old.y() + 1) &&
        qFuzzyCompare(rect.width() + 1, old.width() + 1) && qFuzzyCompare(rect.height() + 1, old.height() + 1))
        return;
    // boundingRect is derived from the geometry and the position, so the scene must be told before
    // either of them changes.
    prepareGeometryChange();
    setPos(rect.topLeft());
    QGraphicsLayoutItem::setGeometry(rect);
    // Setting the text width lays the document out again, so it is skipped when only the position
    // or the height has changed.
    if (!qFuzzyCompare(document()->textWidth(), rect.width()))
        document()->setTextWidth(rect.width());
    if (!mSingleLine)
        emit DocumentPageSizeChanged(document()->size());
    if (QGraphicsScene *owner = scene()) {
        // Qt sends resize events to QGraphicsWidgets, and this item is not one. The event is made
        // by hand for those who watch the item; outside a scene none is sent.
        QGraphicsSceneResizeEvent resize;
        resize.setOldSize(old.size());
        resize.setNewSize(rect.size());
        owner->sendEvent(this, &resize);
    }
}

QSizeF ZTextItemWidget::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    Q_UNUSED(constraint)
    switch (which) {
    case Qt::MinimumSize: {
        if (!mSingleLine)
            return QSizeF(0, 0);
        // A single line needs its height plus the document margin above and below: a margin of 4
        // and a line of 18 give 26.
        const QTextBlock first = document()->begin();
        const QTextLayout *layout = first.layout();
        const double line = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 0;
        return QSizeF(0, 2 * document()->documentMargin() + line);
    }
    case Qt::PreferredSize: {
        // Adds up the laid-out lines of all blocks, so three lines of 18 give 54. The width asks
        // for whatever the layout can offer.
        double height = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (const QTextLayout *layout = block.layout()) {
                for (int i = 0; i < layout->lineCount(); ++i)
                    height += layout->lineAt(i).height();
            }
        }
        return QSizeF(16777215, height);
    }
    default:
        return QSizeF(16777215, 16777215);
    }
}

// Stricter than the checks for keys and pasted data: text that is merely on its way to being valid
// passes there but not here.
bool ZTextItemWidget::IsTextAcceptable() const {
    if (!mValidator)
        return true;
    QString text = toPlainText();
    int position = 0;
    return mValidator->validate(text, position) == QValidator::Acceptable;
}

void ZTextItemWidget::keyPressEvent(QKeyEvent *event) {
    const int before = textCursor().position();
    const int key = event->key();
    // An editor's owner decides what these keys mean. They are passed on as signals and return at
    // once, so Enter adds no paragraph and none of the reports at the end are sent.
    if (mAsEditor) {
        if (key == Qt::Key_Down) {
            emit DownArrowPressed();
            return;
        }
        if (key == Qt::Key_Escape) {
            emit EscapePressed();
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit EnterPressed();
            return;
        }
    }
    // Undo goes through the application's stack and not straight to the document; otherwise the
    // document would step back while its partner command stayed on the stack.
    if (event->matches(QKeySequence::Undo)) {
        if (ZUndoStack *stack = ZUndoStack::Instance())
            stack->Undo();
    } else if (event->matches(QKeySequence::Redo)) {
        if (ZUndoStack *stack = ZUndoStack::Instance())
            stack->Redo();
    } else if (event->matches(QKeySequence::Paste)) {
        // A refused paste stays refused: Qt's own paste would bypass the validator.
        if (!CanPaste())
            return;
        paste();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else {
        // Only what a key would type is checked: shortcuts (select-all and the like) and moves
        // type nothing, and the validator would refuse them.
        QString text = event->text();
        const bool types = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (mValidator && key != Qt::Key_Backspace && key != Qt::Key_Delete && types) {
            int pos = 0;
            if (mValidator->validate(text, pos) == QValidator::Invalid) {
                // Dropped, and told on: a key that silently vanished was taken for typed.
                QTextCursor cursor = textCursor();
                QString wouldBe = toPlainText();
                // Builds the text as it would have been, for the message: with the b of "abc"
                // selected, a refused X reports "aXc".
                wouldBe.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), event->text());
                emit InputRefused(wouldBe);
                return;
            }
        }
        QGraphicsTextItem::keyPressEvent(event);
    }
    if (textCursor().position() != before)
        emit CursorPositionChanged();
    // As after a paste, the size is reported before the cursor is asked for. These signals follow
    // undo, cut and copy as well as typing.
    if (!mSingleLine)
        emit DocumentPageSizeChanged(document()->size());
    if (mReportIdealSize)
        emit IdealSizeChanged(QSizeF(document()->idealWidth(), document()->size().height()));
    emit EnsureCursorVisible();
    emit copyAvailable(textCursor().hasSelection());
}

void ZTextItemWidget::keyReleaseEvent(QKeyEvent *event) {
    QGraphicsTextItem::keyReleaseEvent(event);
}

bool ZTextItemWidget::sceneEvent(QEvent *event) {
    const QEvent::Type type = event->type();
    // Tab and Backtab are caught here, ahead of keyPressEvent, so they neither type a tab nor move
    // the focus by Qt's own rules. Both send the same signal, so the receiver cannot tell the
    // direction.
    if (mAsEditor && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            emit TabPressed();
            event->accept();
            return true;
        }
    }
    if (type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd) {
        auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->touchPoints().isEmpty())
            return true;
        // Only the first finger counts. Its touch is rebuilt as a mouse event, so the cursor and
        // the selection follow a finger as they follow the mouse.
        const QTouchEvent::TouchPoint &point = touch->touchPoints().first();
        const QEvent::Type mouseType = type == QEvent::TouchBegin    ? QEvent::GraphicsSceneMousePress
                                       : type == QEvent::TouchUpdate ? QEvent::GraphicsSceneMouseMove
                                                                     : QEvent::GraphicsSceneMouseRelease;
        QGraphicsSceneMouseEvent mouse(mouseType);
        mouse.setPos(mapFromScene(point.scenePos()));
        mouse.setButtonDownPos(Qt::LeftButton, mapFromScene(point.startScenePos()));
        mouse.setButtonDownScenePos(Qt::LeftButton, point.startScenePos());
        mouse.setButtonDownScreenPos(Qt::LeftButton, point.startScreenPos().toPoint());
        mouse.setScenePos(point.scenePos());
        mouse.setScreenPos(point.screenPos().toPoint());
        mouse.setLastPos(mapFromScene(point.lastScenePos()));
        mouse.setLastScenePos(point.lastScenePos());
        mouse.setLastScreenPos(point.lastScreenPos().toPoint());
        // Follows Qt's convention for mouse events: a move names no button but lists the left one
        // as held, while a release names it and lists none. The handlers below rely on this, as
        // mouseMoveEvent tests buttons() and mouseReleaseEvent tests button().
        mouse.setButton(mouseType == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        mouse.setButtons(mouseType == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        mouse.setModifiers(touch->modifiers());
        mouse.setAccepted(false);
        if (mouseType == QEvent::GraphicsSceneMousePress)
            mousePressEvent(&mouse);
        else if (mouseType == QEvent::GraphicsSceneMouseMove)
            mouseMoveEvent(&mouse);
        else
            mouseReleaseEvent(&mouse);
        return true;
    }
    return QGraphicsTextItem::sceneEvent(event);
}

void ZTextItemWidget::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // Stored before the base class moves the cursor. Clicking at 12 with the cursor at 5 therefore
    // counts as a move when the button is released.
    mPressPosition = textCursor().position();
    QGraphicsTextItem::mousePressEvent(event);
}

void ZTextItemWidget::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    QGraphicsTextItem::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) && textCursor().position() != mPressPosition)
        emit CursorPositionChanged();
    emit copyAvailable(textCursor().hasSelection());
}

void ZTextItemWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    QGraphicsTextItem::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && textCursor().position() != mPressPosition)
        emit CursorPositionChanged();
}

void ZTextItemWidget::focusInEvent(QFocusEvent *event) {
    QGraphicsTextItem::focusInEvent(event);
    QStringList types{QStringLiteral("text/plain"), QStringLiteral("text/html"), kMathMLMimeType,
                      kMathMLPresentationMimeType};
    // An item that cannot be edited registers no cut or paste slot and offers copying alone.
    if (textInteractionFlags() & Qt::TextEditable)
        ZClipboardManager::Instance()->SetTarget(this, types, SIGNAL(copyAvailable(bool)), SLOT(cut()),
                                                 SLOT(copy()), SLOT(paste()), nullptr, nullptr);
    else
        ZClipboardManager::Instance()->SetTarget(this, types, SIGNAL(copyAvailable(bool)), nullptr, SLOT(copy()),
                                                 nullptr, nullptr, nullptr);
    // Sent after the item has become the target, so that the manager's side can learn at once
    // whether there is something to copy.
    emit copyAvailable(!textCursor().selectedText().isEmpty());
    if (mUseEditStack) {
        if (ZUndoStack *stack = ZUndoStack::Instance())
            stack->ActivateEditStack();
    }
    // A timer id of -1 means no timer is running, which keeps a second one from being started. The
    // caret toggles every half period: a flash time of 1000 ms gives a tick every 500 ms. A flash
    // time of 0 means no blinking is wanted.
    if (mSingleLine && mBlinkTimer == -1) {
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0)
            mBlinkTimer = startTimer(flash / 2, Qt::CoarseTimer);
    }
    emit focused(true);
}

// How much is given up depends on why the focus left. A popup, such as the context menu, changes
// nothing in the clipboard target, the edit stack or the selection, because the menu's commands
// still need them. Switching to another window gives up the target and the edit stack but keeps
// the selection.
void ZTextItemWidget::focusOutEvent(QFocusEvent *event) {
    const Qt::FocusReason reason = event->reason();
    if (mSingleLine) {
        mHorizontalScroll = 0;
        ApplyScrollTransform();  // the text shows from its start again
        mCaretShown = false;
        if (mBlinkTimer != -1) {
            killTimer(mBlinkTimer);
            mBlinkTimer = -1;
        }
    }
    QGraphicsTextItem::focusOutEvent(event);
    if (reason != Qt::PopupFocusReason) {
        ZClipboardManager::Instance()->ClearTarget();
        if (mUseEditStack) {
            if (ZUndoStack *stack = ZUndoStack::Instance())
                stack->DeactivateEditStack(true);
        }
    }
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        ClearSelection();
    // Editing does not count as finished while the item's own menu is open, so an owner that
    // closes the editor on this signal does not do so under the menu.
    if (!mContextMenu->isVisible() && reason != Qt::PopupFocusReason)
        emit EditingFinished();
    emit focused(false);
}

// The menu is filled first, then offered to listeners, who may still change it, and shown last.
// The scene transformer gets the first chance to display it; if there is none or it declines, the
// menu opens at the mouse pointer, and exec returns only once it has closed.
void ZTextItemWidget::contextMenuEvent(QGraphicsSceneContextMenuEvent *event) {
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->BuildTextItemContextMenu(this, mContextMenu, mCharacterMapper);
    else
        BuildContextMenu();
    emit AboutToShowContextMenu(mContextMenu);
    if (ZViewSceneTransformer *transformer = ZViewSceneTransformer::Instance()) {
        if (transformer->DisplayMenu(this, mContextMenu, event->pos()))
            return;
    }
    if (!mContextMenu->isEmpty())
        mContextMenu->exec(QCursor::pos());
    event->accept();
}

void ZTextItemWidget::BuildContextMenu() {
    // The menu object is reused, so its old entries go first. The enabled states are read now and
    // hold for this one opening.
    mContextMenu->clear();
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    const bool editable = flags & Qt::TextEditable;
    const bool selectable = flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const bool selected = textCursor().hasSelection();
    // Qt shows what follows the tab character in the shortcut column. It is a label only; the keys
    // themselves are handled in keyPressEvent.
    const auto add = [this](const char *label, QKeySequence::StandardKey key, bool enabled) {
        const QString text = QCoreApplication::translate("ZTextItemWidget", label) + QLatin1Char('\t') +
                             QKeySequence(key).toString(QKeySequence::PortableText);
        QAction *action = mContextMenu->addAction(text);
        action->setEnabled(enabled);
        return action;
    };
    if (editable) {
        connect(add("&Undo", QKeySequence::Undo, document()->isUndoAvailable()), &QAction::triggered, this, [] {
            if (ZUndoStack *stack = ZUndoStack::Instance())
                stack->Undo();
        });
        connect(add("&Redo", QKeySequence::Redo, document()->isRedoAvailable()), &QAction::triggered, this, [] {
            if (ZUndoStack *stack = ZUndoStack::Instance())
                stack->Redo();
        });
        mContextMenu->addSeparator();
        connect(add("Cu&t", QKeySequence::Cut, selected), &QAction::triggered, this, &ZTextItemWidget::cut);
    }
    if (selectable || editable)
        connect(add("&Copy", QKeySequence::Copy, selected), &QAction::triggered, this, &ZTextItemWidget::copy);
    if (editable)
        connect(add("&Paste", QKeySequence::Paste, CanPaste()), &QAction::triggered, this, &ZTextItemWidget::paste);
    mContextMenu->addSeparator();
    connect(add("Select All", QKeySequence::SelectAll, !document()->isEmpty()), &QAction::triggered, this,
            &ZTextItemWidget::selectAll);
    mContextMenu->addSeparator();
}

ZUndoTextEditGraphicsItemCommand::ZUndoTextEditGraphicsItemCommand(ZTextItemWidget *item, const QString &text)
    : mItem(item) {
    setText(text);
}

// The flag swallows the first call only. Each later call moves the document one step forward and
// then tells the item's listeners; a command without an item does nothing.
void ZUndoTextEditGraphicsItemCommand::redo() {
    if (mFirstRedoPending) {
        mFirstRedoPending = false;  // the document has done the step already
        return;
    }
    if (mItem && mItem->document()) {
        mItem->document()->redo();
        emit mItem->UndoRedoOccurred();
    }
}

// The document undoes its own latest step, whichever command asks for it. The result is right only
// when commands are undone in the reverse of the order in which they were pushed.
void ZUndoTextEditGraphicsItemCommand::undo() {
    if (mItem && mItem->document()) {
        mItem->document()->undo();
        emit mItem->UndoRedoOccurred();
    }
}
