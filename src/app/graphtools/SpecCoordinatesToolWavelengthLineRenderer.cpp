/*
 * Runs the editable first line of a read-out box, placing a symbol, a number editor, a unit and
 * sometimes an accept button side by side. The editor's key and focus signals arrive in the slots,
 * which judge the text, keep the last accepted one in mCommittedText and emit either a number or a
 * cancellation. Refused and out-of-range input share one bubble, created on first need and reused.
 * An accepted text hides that bubble before its number is emitted, so a receiver can answer with
 * ShowOutsideData and its message stays up.
 */
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"

#include "app/graphtools/SpecIndependentEdit.h"

#include "gui/foundation/ZMessageBubble.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "hwresource/ZHWResourceInfo.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include <QFont>
#include <QGraphicsScene>

#include <algorithm>

namespace {

constexpr unsigned STR_COORDINATE_TOOL_NOT_A_VALUE_FORMAT = 11286;
constexpr unsigned STR_COORDINATE_TOOL_OUTSIDE_DATA_FORMAT = 11297;
// The message's width beside the read-out box.
constexpr double kRefusalWidth = 280.0;

// An unknown page type or an absent resource info gives an empty text, and the unit label is then
// built empty.
QString UnitTextForPage(int pageType) {
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    if (!info)
        return QString();
    switch (pageType) {
    case 0:
    case 1:
        return info->GetLocalizedUnitName(ZData::UnitType::Enum(0x508));  // nanometres
    case 2:
        return info->GetLocalizedUnitName(ZData::UnitType::Enum(0x2E01));  // the concentration unit
    case 3:
        return info->GetLocalizedUnitName(ZData::UnitType::Enum(0x100));  // seconds
    default:
        return QString();
    }
}

} // namespace

SpecCoordinatesToolWavelengthLineRenderer::SpecCoordinatesToolWavelengthLineRenderer(QGraphicsItem *parentItem,
                                                                                     int pageType)
    : QObject(nullptr)
    , mWavelengthPage(pageType < 2) {
    const QString unit = UnitTextForPage(pageType);
    mEditor = new SpecIndependentEdit(parentItem, pageType, false, true);
    mEditor->setObjectName(QStringLiteral("EditDigits"));
    mEditor->SetSingleLineEditor(true);
    mEditor->SetAsEditor(true);
    mEditor->SetUndoRedoEnabled(false);
    mEditor->SetShowFocusFrame(true);
    // Shown before the signals are connected, so filling in the prompt cannot reach the slots
    // below.
    mEditor->ShowPrompt();
    connect(mEditor, &ZTextItemWidget::EnterPressed, this, &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingEntered);
    connect(mEditor, &ZTextItemWidget::EscapePressed, this, &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingCanceled);
    connect(mEditor, &ZTextItemWidget::EditingFinished, this, &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingFinished);
    connect(mEditor, &ZTextItemWidget::focused, this, &SpecCoordinatesToolWavelengthLineRenderer::SignalIndependentEditorFocused);
    connect(mEditor, &ZTextItemWidget::InputRefused, this, &SpecCoordinatesToolWavelengthLineRenderer::ShowRefusal);
    // Tab ends the typing as Return does; it went nowhere.
    connect(mEditor, &ZTextItemWidget::TabPressed, this, &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingEntered);

    mUnitLabel = new ZTextElement(unit, parentItem);
    mUnitLabel->setObjectName(QStringLiteral("MonitorUnits"));
    // 129 is 0x81: Qt::AlignLeft (0x01) together with Qt::AlignVCenter (0x80).
    mUnitLabel->SetAlignment(Qt::Alignment(129));
    mUnitLabel->update();
    mUnitLabel->SetScaleFontToFitBounds(true);

    // On other pages mAcceptButton stays null, which is why its uses test it first.
    if (pageType == 1) {
        mAcceptButton = new ZVisualControlElement(
            ZResourceManager::GetPathToIconResource(QStringLiteral("acceptTool.svg")), parentItem);
        connect(mAcceptButton, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &SpecCoordinatesToolWavelengthLineRenderer::SignalWavelenthAccepted);
    }
    // The editor starts with its prompt: nothing to accept yet.
    mAcceptWanted = false;
    if (mAcceptButton)
        mAcceptButton->setVisible(false);
}

SpecCoordinatesToolWavelengthLineRenderer::~SpecCoordinatesToolWavelengthLineRenderer() {
    // If the scene has already deleted the bubble, the QPointer is null and the delete does
    // nothing.
    delete mRefusal.data();  // a top-level item: the scene would keep it
}

QString SpecCoordinatesToolWavelengthLineRenderer::GetRefusal() const {
    // The bubble is shared, so this also returns the text of ShowOutsideData while that is
    // visible.
    return mRefusal && mRefusal->isVisible() ? mRefusal->toPlainText() : QString();
}

void SpecCoordinatesToolWavelengthLineRenderer::ShowRefusal(const QString &typed) {
    const QString example = ZNumberFormatter::DoubleToString(520.5, true, 1, false, true);
    // Both texts go into a single arg call: with chained calls, a "%2" inside the typed text would
    // itself be taken for a placeholder.
    ShowBubble(ZResourceManager::sInstance.LoadStringResource(STR_COORDINATE_TOOL_NOT_A_VALUE_FORMAT).arg(typed, example));
}

void SpecCoordinatesToolWavelengthLineRenderer::ShowOutsideData(const QString &typed, double first, double last) {
    const int digits = mWavelengthPage ? 1 : 3;
    const auto number = [digits](double v) { return ZNumberFormatter::DoubleToString(v, true, digits, false, true); };
    ShowBubble(ZResourceManager::sInstance.LoadStringResource(STR_COORDINATE_TOOL_OUTSIDE_DATA_FORMAT)
                   .arg(typed, number(first), number(last), mUnitLabel ? mUnitLabel->GetText() : QString()));
}

void SpecCoordinatesToolWavelengthLineRenderer::ShowBubble(const QString &text) {
    QGraphicsScene *scene = mEditor ? mEditor->scene() : nullptr;
    // Until the editor is in a scene there is nowhere to put the bubble, and the message is
    // dropped.
    if (!scene)
        return;
    if (!mRefusal) {
        mRefusal = new ZMessageBubble;
        scene->addItem(mRefusal);
    }
    // The editor's font is small under the prompt and large for digits; a fixed size keeps the
    // bubble's text the same in both states.
    QFont font = mEditor->font();
    font.setPointSize(10);
    mRefusal->ShowAt(mEditor->sceneBoundingRect(), kRefusalWidth, text, font);
}

void SpecCoordinatesToolWavelengthLineRenderer::HideRefusal() {
    if (mRefusal)
        mRefusal->hide();
}

QString SpecCoordinatesToolWavelengthLineRenderer::GetEditorText() const {
    return mEditor ? mEditor->toPlainText() : QString();
}

// Return or Tab in an empty editor that still awaits its first number only readies it for digits
// and emits nothing. Passed on to SlotEditingFinished, it would write the prompt text into the
// editor during typing.
void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingEntered() {
    if (GetEditorText().isEmpty() && mEditor->IsPromptShown()) {
        mEditor->ClearPrompt();
        return;
    }
    SlotEditingFinished();
}

// Reached from Return and Tab as well as from the end of editing. A text equal to the committed
// one is not filtered out, so its number is emitted again.
void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingFinished() {
    const QString text = GetEditorText();
    if (!text.isEmpty()) {
        // The prompt text itself is no number to hand on.
        if (mEditor->IsPromptShown() && text == mEditor->GetPromptText())
            return;
        // The validator checks each key alone, so "0.9.7" got through; read as 0.97 it put the
        // cursor on the first point. Only one whole number is taken.
        if (!mEditor->IsTextAcceptable()) {
            ShowRefusal(text);
            // With the focus still here the refused text stays for correction. Otherwise the last
            // accepted text returns: after 520 was accepted, a refused "0.9.7" gives way to 520.
            if (!mEditor->hasFocus())
                mEditor->setPlainText(mCommittedText);
            return;
        }
        HideRefusal();
        mCommittedText = text;
        const double number = ZNumberFormatter::StringToNumber(mCommittedText);
        // Cleared before the signal goes out: from here on focus changes no longer bring up the
        // prompt, and a receiver calling SetEditorText without clearPrompt gets its text in.
        mEditor->SetPromptFlag(false);
        emit DigitsEditingFinished(number);
        return;
    }
    // Left empty before any number was taken: the prompt comes back and no signal is sent.
    if (mEditor->IsPromptShown()) {
        mEditor->ShowPrompt();
        return;
    }
    // Erasing an accepted 520 and finishing brings 520 back and counts as a cancellation.
    mEditor->setPlainText(mCommittedText);
    emit DigitsEditingCanceled();
}

// Escape before the first number just empties the editor, without a signal; the prompt returns
// when the focus leaves. Later it undoes the typing back to the committed text.
void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingCanceled() {
    HideRefusal();
    if (mEditor->IsPromptShown()) {
        mEditor->ClearPrompt();
        return;
    }
    mEditor->setPlainText(mCommittedText);
    emit DigitsEditingCanceled();
}

// Places the parts from left to right and returns the right edge, origin.x() included, as the
// width. With origin.x() 0, symbol 10, editor 60 and unit 20 wide, the editor starts at 13, the
// unit at 74, and the result is 95. A wanted button then spans 88 to 120, and the result is 120.
QSizeF SpecCoordinatesToolWavelengthLineRenderer::RenderLine(ZTextElement *element, QString text, QFont font,
                                                              QPointF origin) {
    if (!element)
        return QSizeF(-1, -1);
    // The font must be set before measuring, since the editor and unit widths below are measured
    // through this element too.
    element->SetTextFont(font);
    element->setText(text);
    const QSizeF m = element->MeasureText(text).size();
    element->setGeometry(QRectF(origin.x() + 2, origin.y() + 1, m.width(), m.height()));

    // A fixed sample sets the width, so the unit does not shift while digits are typed; only a
    // wider prompt stretches it.
    const QSizeF s = element->MeasureText(QStringLiteral("1888.81")).size();
    double editorWidth = s.width();
    if (mEditor->IsPromptShown())
        editorWidth = std::max(editorWidth, mEditor->GetPromptRect().width());
    const double editorX = origin.x() + 2 + m.width() + 1;
    mEditor->setGeometry(QRectF(editorX, origin.y() + 1, editorWidth, s.height()));

    const QSizeF u = element->MeasureText(mUnitLabel->GetText()).size();
    const double unitX = editorX + editorWidth + 1;
    mUnitLabel->setGeometry(QRectF(unitX, origin.y() + 1, u.width(), u.height()));
    double right = unitX + u.width() + 1;
    if (mAcceptButton && mAcceptWanted) {
        mAcceptButton->setGeometry(QRectF(right - 7, origin.y() - 4, 32, 32));
        right += 25;
    }
    return QSizeF(right, element->size().height());
}

bool SpecCoordinatesToolWavelengthLineRenderer::HasFocus() { return mEditor && mEditor->hasFocus(); }

// The label's visibility stands for the whole line, as SetVisible switches it together with the
// editor.
bool SpecCoordinatesToolWavelengthLineRenderer::IsActive() { return mUnitLabel->isVisible() && mWavelengthPage; }

void SpecCoordinatesToolWavelengthLineRenderer::SetVisible(bool visible) {
    mEditor->setVisible(visible && mWavelengthPage);
    mUnitLabel->setVisible(visible && mWavelengthPage);
    if (mAcceptButton)
        mAcceptButton->setVisible(visible && mAcceptWanted);
}

// A wish made while the line is hidden is remembered and takes effect at the next
// SetVisible(true).
void SpecCoordinatesToolWavelengthLineRenderer::SetAcceptWanted(bool wanted) {
    mAcceptWanted = wanted;
    if (mAcceptButton)
        mAcceptButton->setVisible(wanted && IsActive());
}

void SpecCoordinatesToolWavelengthLineRenderer::SetEditorText(const QString &text, bool clearPrompt) {
    if (clearPrompt) {
        // Read before the flag is cleared: ClearPrompt is needed only after a prompt, to change
        // from the prompt's font to the digits' font. mCommittedText is left alone, so Escape
        // afterwards restores the last typed and accepted text, not this one.
        const bool wasPrompt = mEditor->IsPromptShown();
        mEditor->SetPromptFlag(false);
        if (wasPrompt)
            mEditor->ClearPrompt();
    } else if (mEditor->IsPromptShown()) {
        return;
    }
    mEditor->setPlainText(text);
}

// Converts whatever the editor shows, be it half typed or the prompt, rather than the committed
// text.
double SpecCoordinatesToolWavelengthLineRenderer::GetEditorValue() const {
    return ZNumberFormatter::StringToNumber(GetEditorText());
}
