/*
 * Builds a text annotation from an editable text inside the annotation's main box, an anchor and a
 * delete icon beside the box. Size flows from the text to the box when the document changes, and
 * from the handles to both when they are dragged; after either, the icon is placed again from the
 * box's geometry. Moves, releases and axis changes arrive through delegates that live from
 * constructor to destructor, text and handle changes through Qt signals. UpdateFocusStatus merges
 * the focus of the parts into one state for the tool.
 */
#include "gui/graphtools/ZTextAnnotationTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"

#include <QSvgRenderer>
#include <QTextDocument>

#include <cmath>

const QSizeF ZTextAnnotationTool::sTextAnnotationPointSize(12, 12);

namespace {
using Tool = ZTextAnnotationTool;
using MovedDelegate = ZTwoArgDelegate<Tool, Tool, unsigned int, QPointF>;
using ReleasedDelegate = ZTwoArgDelegate<Tool, Tool, bool &, ZMouseReleaseEventArgs &>;
using AxisDelegate = ZOneArgDelegate<Tool, Tool, int *>;
} // namespace

ZTextAnnotationTool::ZTextAnnotationTool(QGraphicsWidget *parent, ZGraphVisualLayerer *layerer, ZPlotArea *plotArea,
                                         QSizeF, QPointF, QPointF, SMSmartToolOwnerInterface *)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200), QPointF(200, 100), nullptr) {
    mAnchorSize = sTextAnnotationPointSize;
    if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
        // With a scale factor of 2 the anchor grows from 12 by 12 to 24 by 24; without an
        // appearance object it keeps the unscaled size.
        const int scale = appearance->GetScaleFactor();
        mAnchorSize = QSizeF(mAnchorSize.width() * scale, mAnchorSize.height() * scale);
    }
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (box) {
        mTextBox = new ZTextEditGraphicsItem(box, false);
        connect(mTextBox, &ZTextEditGraphicsItem::DocumentSizeChanged, this, &ZTextAnnotationTool::SlotDocumentSizeChanged);
        connect(mTextBox, &ZTextEditGraphicsItem::TextChanged, this, &ZTextAnnotationTool::SlotTextChanged);
        if (ZTextItemWidget *text = mTextBox->GetTextItem())
            text->installEventFilter(this);
        mTextBox->setFlag(QGraphicsItem::ItemIsFocusable, true);
        mTextBox->setFlag(QGraphicsItem::ItemClipsToShape, true);
        // The text starts unwrapped and growing both ways, so the box follows what is typed.
        // SlotTextChanged returns to this state once the text is emptied.
        mTextBox->mGrowWidth = true;
        mTextBox->mGrowHeight = true;
        mTextBox->SetLineWrapMode(QTextOption::NoWrap);
        if (ZTextItemWidget *text = mTextBox->GetTextItem())
            text->SetShowFocusFrame(true);
        box->setMinimumHeight(mTextBox->preferredHeight() + 2 * mMargin);
        box->setMinimumWidth(20);
        UpdateTextSize();
        box->mAllowResizing = false;
        mAnnotation->SetAnchorSize(mAnchorSize);
        box->installEventFilter(this);
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
            anchor->installEventFilter(this);
        ListenToControlPoints();

        const QString iconPath = ZResourceManager::GetPathToIconResource(QStringLiteral("deleteTool.svg"));
        mDeleteIcon = CreateVisualControlElement(iconPath, parent);
        mDeleteIcon->mFadeOutDelay = ZVisualControlElement::sFadeOutMilliSeconds;
        const QSvgRenderer image(iconPath);
        // Half of the height by which the control exceeds the image: 32 against 20 gives 6, the
        // amount PlaceIcon lifts the icon above the box's top. It must therefore be set before
        // PlaceIcon runs.
        mIconOffset = (mDeleteIcon->preferredHeight() - image.defaultSize().height()) / 2.0;
        PlaceIcon();
        connect(mDeleteIcon, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &ZGraphTool::SlotDeleteToolPressed);
        ShowControlElements(false);

        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
            anchor->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnAnchorMoved));
            anchor->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnMouseReleased));
        }
        box->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnTextBoxMoved));
        box->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnMouseReleased));
        mAnnotation->mAxisScalingEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
        mAnnotation->mAxisTranslationEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisTranslationOccured));
    }
    if (layerer)
        SetLayerer(layerer);
}

ZTextAnnotationTool::~ZTextAnnotationTool() {
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RemoveGraphVisualLayeredElement(this);
    // Each delegate is rebuilt from the same object and method the constructor used, which is how
    // RemoveDelegate finds it. The two lists must stay in step, or an event that outlives the tool
    // could call into a destroyed object.
    if (mAnnotation) {
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
            anchor->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnAnchorMoved));
            anchor->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnMouseReleased));
        }
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnTextBoxMoved));
            box->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnMouseReleased));
        }
        mAnnotation->mAxisScalingEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
        mAnnotation->mAxisTranslationEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisTranslationOccured));
    }
}

void ZTextAnnotationTool::PlaceIcon() {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!box)
        return;
    const QRectF g = box->geometry();
    // For a box at (30,50), 100 wide, and an offset of 6, the icon goes to (140,44). Fractions are
    // cut off.
    UpdateVisualControlElementsPosition(static_cast<int>(g.left() + g.width() + 10),
                                        static_cast<int>(g.top() - mIconOffset));
}

// Carries the size from the box to the text, leaving the margin on every side;
// SlotDocumentSizeChanged goes the other way by adding the same two margins.
void ZTextAnnotationTool::UpdateTextSize() {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!mTextBox || !box)
        return;
    mTextBox->setGeometry(QRectF(mMargin, mMargin, box->size().width() - 2 * mMargin,
                                 box->size().height() - 2 * mMargin));
}

void ZTextAnnotationTool::ListenToControlPoints() {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!box)
        return;
    for (ZBoxControlPointWidget *point : std::as_const(box->mControlPoints)) {
        point->setEnabled(mResizeWithControlPoints);
        // The unique connection lets this method run repeatedly without one resize being handled
        // twice. Switching resizing off disables the handles but keeps their connections.
        if (mResizeWithControlPoints)
            connect(point, &ZBoxControlPointWidget::ResizedSignal, this, &ZTextAnnotationTool::SlotControlPointsResized,
                    Qt::UniqueConnection);
    }
}

void ZTextAnnotationTool::OnAnchorMoved(unsigned int, QPointF) {
    // A drag sends many moves. The flag lets only the first start the fade-out, and
    // OnMouseReleased clears it for the next drag.
    if (!mFadedWhileAnchorMoves) {
        FadeOutVisualControlElements();
        mFadedWhileAnchorMoves = true;
    }
    PlaceIcon();
    update();
}

// Unlike an anchor drag, this starts no fade; the icon just travels with the box.
void ZTextAnnotationTool::OnTextBoxMoved(unsigned int, QPointF) {
    PlaceIcon();
    update();
}

// Serves both the anchor and the text box. The bool argument is left alone, so this subscriber
// does not suppress the undo step of the drag.
void ZTextAnnotationTool::OnMouseReleased(bool &, ZMouseReleaseEventArgs &) {
    mFadedWhileAnchorMoves = false;
    FadeInVisualControlElements();
}

void ZTextAnnotationTool::OnAxisScalingOccured(int *) {
    // Comes first because the icon is then placed from the box's geometry.
    UpdateManualGeometry();
    OnAxisTranslationOccured(nullptr);
}

void ZTextAnnotationTool::OnAxisTranslationOccured(int *) {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    const QList<ZVisualControlElement *> elements = GetVisualControlElements();
    // Places the icon only while it is the single control element; with several, none is moved
    // here.
    if (!box || elements.size() != 1)
        return;
    const QRectF g = box->geometry();
    // Unlike PlaceIcon, this keeps the fraction of the box's position and cuts only the offset, so
    // 6.5 counts as 6.
    elements.first()->setPos(g.right() + 10, g.top() - std::trunc(mIconOffset));
}

void ZTextAnnotationTool::SlotDocumentSizeChanged(const QSizeF &size) {
    if (mAnnotation)
        mAnnotation->SetBoxSize(QSizeF(size.width() + 2 * mMargin, size.height() + 2 * mMargin));
    PlaceIcon();
}

void ZTextAnnotationTool::SlotTextChanged() {
    if (!mTextBox || !mTextBox->GetTextItem())
        return;
    QTextDocument *document = mTextBox->GetTextItem()->document();
    if (document->isEmpty()) {
        mTextBox->mGrowWidth = true;
        mTextBox->mGrowHeight = true;
        mTextBox->SetLineWrapMode(QTextOption::NoWrap);
    }
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    // The document is refitted only in a box wider than 100; at exactly 100 it keeps its size.
    if (box && box->size().width() > 100)
        document->adjustSize();
}

void ZTextAnnotationTool::SlotControlPointsResized(const QRectF &rect) {
    // A handle rectangle of 120 by 60 gives a text of 110 by 50 inside a box of 120 by 60.
    if (mTextBox)
        mTextBox->resize(rect.width() - 10, rect.height() - 10);
    if (mAnnotation)
        mAnnotation->SetBoxSize(rect.size());
    PlaceIcon();
}

void ZTextAnnotationTool::FocusChangedSlot() { UpdateFocusStatus(); }

void ZTextAnnotationTool::SlotBoxShowEvent(bool show) {
    if (mTextBox)
        mTextBox->setVisible(show);
}

void ZTextAnnotationTool::UpdateColors(const QColor &focused, const QColor &unfocused) {
    if (!mAnnotation)
        return;
    mAnnotation->SetArrowColors(focused, unfocused);
    for (ZSmartToolBox *box : {mAnnotation->GetMainBox(), mAnnotation->GetAnchorBox()}) {
        if (!box)
            continue;
        box->mActiveBorderColor = focused;
        box->mInactiveBorderColor = unfocused;
    }
}

void ZTextAnnotationTool::UpdateFocusStatus() {
    if (mDeleted || !mAnnotation)
        return;
    ZSmartToolBox *box = mAnnotation->GetMainBox();
    // Typing puts the focus on the text item and resizing puts it on a handle, so asking the
    // annotation alone would miss a tool that is in use.
    const bool focused = mAnnotation->GetToolsFocusStatus() ||
                         (mTextBox && mTextBox->GetTextItem() && mTextBox->GetTextItem()->hasFocus()) ||
                         (box && box->ControlPointHasFocus());
    if (focused)
        FadeInVisualControlElements();
    else
        FadeOutVisualControlElements();
    // Until mFocusKnown is set, mLastFocus says nothing, so the first call passes the state to the
    // parts whatever it is. Later calls do so only on a change.
    if (!mAnnotation->mFocusKnown || mAnnotation->mLastFocus != focused) {
        if (box)
            box->mFocused = focused;
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
            anchor->mFocused = focused;
        if (ZSmartToolLine *line = mAnnotation->GetLine())
            line->mFocused = focused;
        mAnnotation->mLastFocus = focused;
        mAnnotation->mFocusKnown = true;
        update();
    }
    // Raised even when the state is unchanged, so subscribers must cope with repeats.
    ToolFocusChangedEventArgs args(mPlotArea, focused, this);
    mToolFocusChangedEvent.Raise(args);
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RaiseToTopOfVisualLayer(this);
}

// QObject's own filter returns false, so events of the watched text item, box and anchor go on to
// them unchanged.
bool ZTextAnnotationTool::eventFilter(QObject *watched, QEvent *event) { return QObject::eventFilter(watched, event); }
