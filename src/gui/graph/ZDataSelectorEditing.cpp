// Renaming in place, hot zones and drops of the data selector.
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "gui/foundation/ZTextItemWidget.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"

#include "base/strings/QStringHelper.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

using Self = ZDataSelectorGraphicsItem;
// OnePart renames either the name or the unit or the run; the other two are the successive halves
// of renaming name and unit in one go. The phase decides what the keys do in ConnectEditorSignals.
enum EditorPhase { OnePart = 0, BothName = 1, BothUnit = 2 };

// The x position of a character of the first line of the first paragraph, in document coordinates.
double FirstLineX(QTextDocument *document, int position) {
    const QTextBlock block = document->begin();
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0)
        return 0;
    const QTextLine line = block.layout()->lineAt(0);
    // A block's length counts its paragraph separator, so length minus one is the position after
    // the last character: "Volts" has length 6 and accepts 0 to 5. The layout's own x is added
    // because cursorToX is relative to the layout.
    return block.layout()->position().x() + line.cursorToX(std::clamp(position, 0, block.length() - 1));
}

// Natural width of the first line, without the slack that alignment leaves around it; 0 while the
// text has no layout.
double FirstLineWidth(QTextDocument *document) {
    const QTextBlock block = document->begin();
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0)
        return 0;
    return block.layout()->lineAt(0).naturalTextWidth();
}

// A paragraph may wrap into several lines: the result is the widest of them, and height, when
// asked for, receives the sum of their heights. Without a layout both are 0.
double WidestLine(const QTextBlock &block, double *height = nullptr) {
    double widest = 0, sum = 0;
    for (int i = 0; block.layout() && i < block.layout()->lineCount(); ++i) {
        widest = std::max(widest, block.layout()->lineAt(i).naturalTextWidth());
        sum += block.layout()->lineAt(i).height();
    }
    if (height)
        *height = sum;
    return widest;
}

// The unit span of a label: between the name-unit divider and the closing text of the unit
// format. Unlike the string helper's search it admits an empty unit, which a rename may leave.
bool UnitSpan(const QString &text, bool multiLine, int &start, int &end) {
    if (QStringHelper::GetUnitNamePositions(text, multiLine, false, start, end))
        return true;
    // Fallback for the empty unit. With a format "(%1)", a divider " (" and the text "Force ()",
    // the divider is at 5, start becomes 7 and the closing ")" is found at 7, so the span is empty
    // but valid. When the result is false, start and end may already have been overwritten, so
    // callers must not go on using them.
    int divider = -1;
    const int unitAt = QStringHelper::mDelimitedUnitFormat.indexOf(QLatin1String("%1"));
    if (unitAt < 0 || !QStringHelper::GetMeasurementUnitNameDividerPos(text, multiLine, false, divider))
        return false;
    bool nameFirst = true;
    start = divider + QStringHelper::GetMeasurementUnitNameDivider(multiLine, nameFirst).size();
    end = text.indexOf(QStringHelper::mDelimitedUnitFormat.mid(unitAt + 2), start);
    return end == start;
}

} // namespace

// ---- hot zones ----

QRectF ZDataSelectorGraphicsItem::GetMeasurementRect() const {
    QTextDocument *document = mEditor ? mEditor->document() : nullptr;
    if (!document || kDelimitedUnitFormatString.isEmpty())
        return QRectF();
    // Without a visible unit the whole item stands for the measurement.
    if (!mUnitsVisible)
        return GetBoundingRect();
    const double W = size().width(), H = size().height();
    const double m = document->documentMargin(), s = GetAdjustedSpace();
    // Two-paragraph label: the name is the first paragraph, centred, and its zone takes the full
    // height. With W 200, T 80, m 4 and s 6 it starts at 53 and is 94 wide, which is symmetric
    // about the middle.
    if (mMultiLine && mConvention != ZData::NamingConventionID::SymbolName) {
        const QTextBlock first = document->begin();
        if (!first.isValid())
            return QRectF();
        const double T = WidestLine(first);
        return QRectF(W / 2 - T / 2 - m - s / 2, 0, T + 2 * m + s, H);
    }
    // The divider is searched for only after the length of the name, so that the same characters
    // inside the name are not taken for it.
    const int from = mConvention == 5 ? 0 : GetMeasurementName(static_cast<unsigned>(std::max(mInput, 0))).size();
    if (mConvention != 5 && from == 0)
        return QRectF();
    bool nameFirst = true;
    const QString divider = QStringHelper::GetMeasurementUnitNameDivider(false, nameFirst);
    const int at = divider.isEmpty() ? -1 : document->toPlainText().indexOf(divider, from);
    if (at < 0)
        return GetBoundingRect();
    // In a right-to-left layout the name lies to the right of the divider, so the zone runs from
    // there to the right edge.
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        const double left = FirstLineX(document, at) + s + 1;
        return QRectF(left, 0, W - left, H);
    }
    // Ends exactly where GetUnitRect begins, so that no gap or overlap lies between the zones. A
    // change to one of these formulas needs the same change in the other; this holds for the
    // right-to-left pair too.
    return QRectF(0, 0, FirstLineX(document, at + divider.size()) + s, H);
}

QRectF ZDataSelectorGraphicsItem::GetUnitRect() const {
    QTextDocument *document = mEditor ? mEditor->document() : nullptr;
    // Hidden units give an empty rectangle, which contains no point, so the unit can never become
    // the hot part through it.
    if (!document || kDelimitedUnitFormatString.isEmpty() || !mUnitsVisible)
        return QRectF();
    const double W = size().width(), H = size().height();
    const double m = document->documentMargin(), s = GetAdjustedSpace();
    if (mMultiLine && mConvention != ZData::NamingConventionID::SymbolName) {
        const QTextBlock second = document->begin().next();
        if (!second.isValid())
            return QRectF();
        double h = 0;
        const double T = WidestLine(second, &h);
        // Sits on the bottom margin: with H 50, m 4 and h 16 it covers y from 30 to 46. It lies
        // inside the full-height zone of the name, which is why the hover code has to test the
        // unit first.
        return QRectF(W / 2 - T / 2 - m + s / 2, H - m - h, T + 2 * m, h);
    }
    const int from = mConvention == 5 ? 0 : GetMeasurementName(static_cast<unsigned>(std::max(mInput, 0))).size();
    bool nameFirst = true;
    const QString divider = QStringHelper::GetMeasurementUnitNameDivider(false, nameFirst);
    const int at = divider.isEmpty() ? -1 : document->toPlainText().indexOf(divider, from);
    if (at < 0)
        return QRectF();
    const double T = FirstLineWidth(document);
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        // A line that leaves more than 10 free is treated as centred and the zone ends just beyond
        // the text; otherwise it reaches the edge of the item. In the left-to-right case below, W
        // 200, T 100 and s 6 give a right end of 153, while T 195 gives 200.
        const double left = T < W - 10 ? W / 2 - T / 2 - s / 2 : 0;
        return QRectF(left, 0, FirstLineX(document, at) + s + 1 - left, H);
    }
    const double left = FirstLineX(document, at + divider.size()) + s;
    const double right = T < W - 10 ? W / 2 + T / 2 + s / 2 : W;
    return QRectF(left, 0, right - left, H);
}

// ---- hover ----

void ZDataSelectorGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
    if (mPickingDisabled) {
        event->ignore();
        return;
    }
    QGraphicsWidget::hoverMoveEvent(event);
    // The hot part is frozen during a rename, because EditingFinished reads it to decide which
    // name was edited.
    if (mEditing)
        return;
    const QPointF p = event->pos();
    ZData::IDataBundle2D *bundle = Bundle();
    const bool hasSource = bundle && mInput >= 0 && bundle->IsInputConnectedToDataSource(static_cast<unsigned>(mInput));
    // A unit can be picked only when it is shown and either a connected source or an external list
    // provides units.
    const bool unitsOn = (hasSource || !mExternalUnitList.isEmpty()) && mUnitsVisible;
    int part = NoPart;
    // The order matters. Without units the whole item picks the measurement; otherwise the unit
    // goes before the name, whose zone may cover it, and the run is what remains of the item.
    if (!unitsOn && GetBoundingRect().contains(p) && mChannelPicker)
        part = MeasurementPart;
    else if (GetUnitRect().contains(p) && mUnitPicker && unitsOn)
        part = UnitPart;
    else if (GetMeasurementRect().contains(p) && mChannelPicker)
        part = MeasurementPart;
    else if (GetBoundingRect().contains(p) && mRunPicker && (mRunNameVisible || mRunSymbolVisible))
        part = RunPart;
    mHotPart = part;
    if (part != NoPart)
        setCursor(Qt::PointingHandCursor);
    else if (QGraphicsWidget *parent = parentWidget())
        setCursor(parent->cursor());
    else
        setCursor(Qt::ArrowCursor);
    update();
}

// ---- renaming ----

void ZDataSelectorGraphicsItem::ConnectEditorSignals(int phase) {
    const auto unique = Qt::UniqueConnection;
    // The phases give the same signals different slots, and a unique connection only prevents
    // exact duplicates. Without this, Enter in the second phase would still skip to the unit as
    // well as finish.
    DisconnectEditorSignals();
    switch (phase) {
    case OnePart:
        connect(mEditor, &ZTextItemWidget::EscapePressed, this, &Self::EditingCanceled, unique);
        connect(mEditor, &ZTextItemWidget::EnterPressed, this, &Self::EditingFinished, unique);
        break;
    case BothName:
        // Unlike in a single rename, Escape does not cancel here: it ends the rename and keeps
        // what was typed. Enter, Tab and Down move on to the unit.
        connect(mEditor, &ZTextItemWidget::EscapePressed, this, &Self::EditingFinished, unique);
        connect(mEditor, &ZTextItemWidget::EnterPressed, this, &Self::SlotSkipToUnitEditing, unique);
        connect(mEditor, &ZTextItemWidget::TabPressed, this, &Self::SlotSkipToUnitEditing, unique);
        connect(mEditor, &ZTextItemWidget::DownArrowPressed, this, &Self::SlotSkipToUnitEditing, unique);
        break;
    case BothUnit:
        connect(mEditor, &ZTextItemWidget::EscapePressed, this, &Self::EditingFinished, unique);
        connect(mEditor, &ZTextItemWidget::EnterPressed, this, &Self::EditingFinished, unique);
        connect(mEditor, &ZTextItemWidget::TabPressed, this, &Self::EditingFinished, unique);
        connect(mEditor, &ZTextItemWidget::DownArrowPressed, this, &Self::EditingFinished, unique);
        break;
    }
    connect(mEditor, &ZTextItemWidget::EditingFinished, this, &Self::EditingFinished, unique);
    connect(mEditor, &ZTextItemWidget::CursorPositionChanged, this, &Self::EditorCursorPositionChanged, unique);
}

void ZDataSelectorGraphicsItem::DisconnectEditorSignals() {
    // A null slot drops whatever this item connected to the signal and leaves other receivers
    // alone.
    disconnect(mEditor, &ZTextItemWidget::EscapePressed, this, nullptr);
    disconnect(mEditor, &ZTextItemWidget::EnterPressed, this, nullptr);
    disconnect(mEditor, &ZTextItemWidget::TabPressed, this, nullptr);
    disconnect(mEditor, &ZTextItemWidget::DownArrowPressed, this, nullptr);
    disconnect(mEditor, &ZTextItemWidget::EditingFinished, this, nullptr);
    disconnect(mEditor, &ZTextItemWidget::CursorPositionChanged, this, nullptr);
}

// Opens the editor on the label with the part named by mHotPart selected. With both set, the
// caller has already connected the signals for its phase. An early return leaves mEditing false,
// which is how EditMeasurementAndUnits learns that nothing was opened.
void ZDataSelectorGraphicsItem::EditTriggered(bool both) {
    if (!mEditor || kDelimitedUnitFormatString.isEmpty() || (!mChannelPicker && !mRunPicker) || !mBundle)
        return;
    ZData::IDataBundle2D *bundle = Bundle();
    if (!bundle)
        return;
    if (!both)
        ConnectEditorSignals(OnePart);
    const QString text = mEditor->toPlainText();
    const QString name =
        bundle->GetQualifiedSourceNameForInput(static_cast<unsigned>(std::max(mInput, 0)), mConvention,
                                               ZData::NamingQualifierMask::Enum(0));
    // Undo stays off until the selection is in place, so that only the user's typing comes under
    // it.
    mEditor->SetUndoRedoEnabled(false);
    mEditor->setFont(font());
    mEditor->show();
    QTextCursor cursor(mEditor->document());
    if (mChannelPicker) {
        int end = text.size();
        if (mHotPart == UnitPart) {
            int start = 0, unitEnd = 0;
            if (UnitSpan(text, mMultiLine, start, unitEnd)) {
                mNameStart = start;
                end = unitEnd;
            } else {
                mNameStart = end = text.size(); // no unit: nothing to select
            }
        } else if (mHotPart == MeasurementPart) {
            // A name the label does not show (a custom label) edits from the start.
            mNameStart = std::max(0, text.indexOf(name));
            // For the text "Force (N)" and the name "Force" the span is 0 to 5 and the suffix is "
            // (N)". The suffix is remembered because the end of the name moves while the user
            // types, and NameSpanEnd finds it again by searching for this text.
            end = std::min<int>(text.size(), mNameStart + name.size());
            mNameSuffix = text.right(text.size() - end);
        }
        mNameStart = std::clamp(mNameStart, 0, static_cast<int>(text.size()));
        const bool rightToLeft = QApplication::layoutDirection() == Qt::RightToLeft;
        // Both directions select the same characters; only the anchor and the moving end change
        // places.
        cursor.setPosition(rightToLeft ? end : mNameStart);
        cursor.setPosition(rightToLeft ? mNameStart : end, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::Document);
    }
    mEditor->setTextCursor(cursor);
    mEditor->SetUndoRedoEnabled(true);
    mEditor->setTextInteractionFlags(Qt::TextEditorInteraction);
    mEditor->setFocus(Qt::OtherFocusReason);
    // The end of the previous rename left the editor's signals blocked; the keys connected above
    // would do nothing without this.
    mEditor->blockSignals(false);
    mEditor->document()->blockSignals(false);
    mUnitEditing = mHotPart == UnitPart;
    // Set only after the selection has been made, since UpdateEditorCursorPosition stays idle
    // until then and does not clamp the cursor during the set-up.
    mEditing = true;
    update();
}

void ZDataSelectorGraphicsItem::EditMeasurementAndUnits() {
    mRenameBoth = true;
    // The second phase needs a unit in the text to select, so a hidden unit is shown and the label
    // rebuilt with it first.
    if (!mUnitsVisible) {
        mUnitsVisible = true;
        if (ZData::IDataSource *source = InputSource())
            SetText(GetNameToDisplay(source, true, true));
    }
    mHotPart = MeasurementPart;
    // Must be done here: EditTriggered connects signals only for a single rename.
    if (mEditor)
        ConnectEditorSignals(BothName);
    EditTriggered(true);
    if (!mEditing) { // nothing to rename: do not leave the both-rename armed
        mRenameBoth = false;
        if (mEditor)
            DisconnectEditorSignals();
    }
}

// Second half of renaming both. The editor stays open and the typed name stays in its text;
// EditingFinished reads name and unit together at the end.
void ZDataSelectorGraphicsItem::SlotSkipToUnitEditing() {
    if (!mEditor || kDelimitedUnitFormatString.isEmpty())
        return;
    mUnitEditing = true;
    const QString text = mEditor->toPlainText();
    int start = 0, end = 0;
    // A label without a unit span gets an empty selection at its end.
    if (!UnitSpan(text, mMultiLine, start, end))
        start = end = text.size();
    mHotPart = UnitPart;
    {
        // Setting the cursor would otherwise call back into UpdateEditorCursorPosition.
        const QSignalBlocker blocker(mEditor);
        QTextCursor cursor(mEditor->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, start);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, end - start);
        mEditor->setTextCursor(cursor);
    }
    ConnectEditorSignals(BothUnit);
}

// End of the editable name in the current text. With the suffix " (N)", typing "Net Force (N)"
// puts it at 9. The last occurrence counts, because the name itself may contain the same
// characters. If the suffix is empty or gone, the name extends to the end.
int ZDataSelectorGraphicsItem::NameSpanEnd(const QString &text) const {
    if (mNameSuffix.isEmpty())
        return text.size();
    const int at = text.lastIndexOf(mNameSuffix);
    return at < 0 ? text.size() : at;
}

void ZDataSelectorGraphicsItem::EditorCursorPositionChanged() { UpdateEditorCursorPosition(); }

// Pulls the cursor back into the part being renamed after each move. In "Force (N)" with the name
// being edited, a click at 7 ends up at 5. Nothing is clamped for a run name or while units are
// hidden.
void ZDataSelectorGraphicsItem::UpdateEditorCursorPosition() {
    if (!mEditor || kDelimitedUnitFormatString.isEmpty() || !mChannelPicker || !mUnitsVisible || !mEditing)
        return;
    const QString text = mEditor->toPlainText();
    int start = mNameStart, end = NameSpanEnd(text);
    if (mUnitEditing && !UnitSpan(text, mMultiLine, start, end))
        return;
    QTextCursor cursor = mEditor->textCursor();
    const int position = cursor.position();
    // std::clamp requires its upper bound not to be below the lower one, which the max guarantees
    // even if the text has shrunk.
    const int clamped = std::clamp(position, start, std::max(start, end));
    if (clamped == position)
        return;
    // Setting the cursor below would emit the position signal again and re-enter this method.
    const QSignalBlocker blocker(mEditor);
    if (cursor.hasSelection()) {
        // Keeping the anchor shortens a selection to the edge of the span instead of dropping it.
        cursor.setPosition(clamped, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(clamped);
    }
    mEditor->setTextCursor(cursor);
}

QVariant ZDataSelectorGraphicsItem::itemChange(GraphicsItemChange change, const QVariant &value) {
    // Scene event filters hold only between items of one scene: the editor's key filter is set
    // again whenever the selector enters one.
    if (change == ItemSceneHasChanged && mEditor && scene())
        mEditor->installSceneEventFilter(this);
    return QGraphicsWidget::itemChange(change, value);
}

// Sees the editor's keys before the editor does; returning true swallows a key, and the rest goes
// on to the base class.
bool ZDataSelectorGraphicsItem::sceneEventFilter(QGraphicsItem *watched, QEvent *event) {
    if (watched != mEditor || kDelimitedUnitFormatString.isEmpty() ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QGraphicsWidget::sceneEventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = mEditor->toPlainText();
    const QTextCursor cursor = mEditor->textCursor();
    int start = mNameStart, end = text.size();
    if (mChannelPicker) {
        end = NameSpanEnd(text);
        // Without a unit span the editable range collapses to one position, so that Delete is
        // dropped from there on.
        if (mUnitEditing && !UnitSpan(text, mMultiLine, start, end))
            start = end = mNameStart;
    }
    // The label's delimiters stay: keys that would reach past the editable span are dropped.
    if (key->key() == Qt::Key_Backspace && cursor.position() == start && !cursor.hasSelection())
        return true;
    // In "Force (N)" with the name being edited, Delete at 4 removes the "e", but at 5 it would
    // eat into the delimiter and is dropped. A selection is refused when its moving end lies
    // beyond the span.
    if (key->key() == Qt::Key_Delete && mChannelPicker &&
        ((cursor.hasSelection() && cursor.position() > end) || (!cursor.hasSelection() && cursor.position() >= end)))
        return true;
    return QGraphicsWidget::sceneEventFilter(watched, event);
}

// Run names refuse more characters than measurement and unit names do. An empty text is acceptable
// in either case.
bool ZDataSelectorGraphicsItem::TypedTextIsAcceptable(const QString &text, bool runName) const {
    static const QString brackets = QStringLiteral("[]");
    static const QString runRefused = QStringLiteral("[](),");
    const QString &refused = runName ? runRefused : brackets;
    return std::none_of(text.begin(), text.end(), [&refused](QChar c) { return refused.contains(c); });
}

// Rebuilds the label from the bundle, so whatever was typed is lost. Without both a measurement
// and a source, the channel picker shows its default text.
void ZDataSelectorGraphicsItem::RestoreLabel() {
    ZData::IDataBundle2D *bundle = Bundle();
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    if (mChannelPicker) {
        ZData::IDataMeasurement *measurement = bundle ? bundle->GetDataMeasurementAccess(input) : nullptr;
        ZData::IDataSource *source = InputSource();
        SetText(measurement && source ? GetNameToDisplay(source, mUnitsVisible, false)
                                      : GetDefaultMeasurementPickerString());
    } else if (mRunPicker) {
        SetText(RunLabel());
    } else {
        SetText(QString());
    }
}

// Common end of every rename: closes the editor, resets the editing state, then reads the text and
// announces the new names through signals. It does not store them itself.
void ZDataSelectorGraphicsItem::EditingFinished() {
    if (!mEditing || kDelimitedUnitFormatString.isEmpty())
        return;
    // Cleared first, so that a further end signal caused by hiding the editor or moving the focus
    // returns at the check above.
    mEditing = false;
    mEditor->hide();
    mEditor->ClearSelection();
    mEditor->setTextInteractionFlags(Qt::NoTextInteraction);
    const QString text = mEditor->toPlainText().trimmed();
    setFocus(Qt::OtherFocusReason);
    if (QGraphicsWidget *graphicsWindow = window(); graphicsWindow && graphicsWindow != this) {
        graphicsWindow->clearFocus();
        graphicsWindow->setFocus(Qt::OtherFocusReason);
    }
    mEditor->blockSignals(true);
    mEditor->SetUndoRedoEnabled(false);
    // Copied because both members are reset before the code below needs them; a receiver of the
    // signals then finds the item already out of editing.
    const int hotPart = mHotPart;
    const bool both = mRenameBoth;
    // The rename ends here whatever follows, so that a later one starts clean.
    mRenameBoth = false;
    mUnitEditing = false;
    DisconnectEditorSignals();
    // A null receiver removes every connection to this signal, not only the ones of this item.
    disconnect(mEditor, &ZTextItemWidget::EscapePressed, nullptr, nullptr);
    mHotPart = NoPart;
    update();

    if (!mBundle) {
        qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
        return;
    }
    if (hotPart == RunPart && mRunPicker) {
        QString name = text;
        if (!TypedTextIsAcceptable(name, true)) {
            RestoreLabel();
            return;
        }
        emit DataSetNameChanged(this, name);
        return;
    }
    if (!mChannelPicker)
        return;
    QString name;
    QString unit;
    // When both are renamed the hot part alone is not enough: it is the name in the first phase
    // and the unit in the second.
    const bool renameName = hotPart == MeasurementPart || both;
    bool renameUnit = hotPart == UnitPart || both;
    if (renameName) {
        name = text.mid(std::min<int>(mNameStart, text.size()));
        // The suffix is still there if only the name changed, so "Net Force (N)" loses " (N)". If
        // the unit was edited too, as in "Force (kN)", the old suffix no longer matches and the
        // name is cut at the divider instead. An empty suffix chops nothing.
        if (name.contains(mNameSuffix)) {
            name.chop(mNameSuffix.size());
        } else {
            int divider = -1;
            name = QStringHelper::GetMeasurementUnitNameDividerPos(name, mMultiLine, false, divider)
                       ? name.left(divider)
                       : QString();
        }
        // Collapses inner runs of white space, line breaks included, to single blanks.
        name = name.simplified();
    }
    if (renameUnit) {
        int start = 0, end = 0;
        if (UnitSpan(text, mMultiLine, start, end))
            unit = text.mid(start, end - start).trimmed();
        else
            renameUnit = false; // the label lost its unit brackets: there is no unit to read
    }
    // Both texts are checked before either signal goes out, so a refused unit also discards the
    // typed name and no half rename happens.
    if ((renameName && !TypedTextIsAcceptable(name, false)) || (renameUnit && !TypedTextIsAcceptable(unit, false))) {
        RestoreLabel();
        return;
    }
    if (renameName)
        emit DataMeasurementNameChanged(this, name, mConvention);
    if (renameUnit)
        emit DataMeasurementUnitNameChanged(this, unit);
}

// The label is restored first, so that EditingFinished reads the old text; blocking this item's
// signals then lets it close the editor without announcing a rename.
void ZDataSelectorGraphicsItem::EditingCanceled() {
    RestoreLabel();
    const QSignalBlocker blocker(this);
    EditingFinished();
}

// ---- drops ----

bool ZDataSelectorGraphicsItem::DataTokenSatisfiesGenericMeasurementTypeFilter(ZDataToken &token) {
    // -1 means no filter. With a filter set, a source the repository does not know fails it.
    if (mGenericTypeFilter == -1)
        return true;
    ZData::IDataSource *source = ZData::Repository() ? ZData::Repository()->GetDataSource(token.GetDataSourceID()) : nullptr;
    return source && source->GetGenericMeasurementType() == mGenericTypeFilter;
}

// Fills token as a by-product, so its content counts only when the result is true. The format is
// checked before loading, and media are refused whether the repository or the token itself reports
// that type.
bool ZDataSelectorGraphicsItem::AcceptableDrop(const QMimeData *mime, ZDataToken &token) {
    if (!mime || !mime->hasFormat(ZDataToken::sMimeTypeName) || !token.LoadFromMimeData(*mime))
        return false;
    // The token may come from another program: only what the repository holds counts, by its real type.
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    if (!source || ZData::DataSourceType::IsMedia(source->GetDataSourceType()) ||
        ZData::DataSourceType::IsMedia(token.GetDataSourceType()))
        return false;
    return DataTokenSatisfiesGenericMeasurementTypeFilter(token);
}

void ZDataSelectorGraphicsItem::dragEnterEvent(QGraphicsSceneDragDropEvent *event) {
    ZDataToken token;
    event->setAccepted(AcceptableDrop(event->mimeData(), token));
}

void ZDataSelectorGraphicsItem::dragMoveEvent(QGraphicsSceneDragDropEvent *event) {
    ZDataToken token;
    const bool accepted = AcceptableDrop(event->mimeData(), token);
    event->setAccepted(accepted);
    // The whole item is the drop target, but the name is highlighted as the part that would
    // change.
    if (accepted) {
        mHotPart = MeasurementPart;
        update();
    }
}

void ZDataSelectorGraphicsItem::dragLeaveEvent(QGraphicsSceneDragDropEvent *event) {
    // During a rename the hot part says what is being edited and must survive a drag that merely
    // passes over.
    if (!mEditing)
        mHotPart = NoPart;
    update();
    event->accept();
}

// Decodes and checks the token again, since the earlier drag events kept none. The measurement is
// not changed here, only requested through the signal.
void ZDataSelectorGraphicsItem::dropEvent(QGraphicsSceneDragDropEvent *event) {
    ZDataToken token;
    if (!AcceptableDrop(event->mimeData(), token)) {
        event->ignore();
        return;
    }
    emit UserRequestMeasurementChange(this, token);
    event->accept();
}
