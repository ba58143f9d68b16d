/*
 * Gives the tools on a plot area their control icons, from creation through fading and moving to
 * deletion, and carries the tool's data token through saving and loading. Icons are held in a list
 * of guarded pointers and their alpha animations in a map keyed by icon, so most methods walk the
 * live icons and look up the animation for each. FadeInVisualControlElements starts a timer on
 * icons with a positive delay, whose signal leads to SlotFadeOutControls; ShowControlElements cuts
 * that link. Several virtual operations do nothing here and leave the work to subclasses.
 */
#include "gui/graphtools/ZGraphTool.h"

#include "gui/graphtools/ZVisualControlElement.h"

#include <QDomDocument>
#include <QPropertyAnimation>

namespace {

// SaveAttributes writes this name and RestoreAttributes looks it up, so changing it would leave
// tokens in saved documents unread.
const QString kGraphToolElement = QStringLiteral("GraphToolElement");
// Compared as the single-precision constant, as the alpha threshold has always been.
const double kFadeOutThreshold = static_cast<double>(0.2f);
const int kFadeInMilliSeconds = 400;
const int kFadeOutMilliSeconds = 750;

} // namespace

ZGraphTool::ZGraphTool(QGraphicsWidget *parent, ZPlotArea *plotArea,
                       ZGraphVisualLayeredItem::VisualLayeredItemType type)
    : QGraphicsWidget(parent)
    , mVisualLayeredItemType(type)
    , mPlotArea(plotArea) {}

// Deletes the icons explicitly because one may be parented to another widget and would not go with
// the tool. An icon that has already died reads as null, and deleting null does nothing.
ZGraphTool::~ZGraphTool() {
    for (const QPointer<ZVisualControlElement> &element : std::as_const(mVisualControlElements))
        delete element.data();
    mVisualControlElements.clear();
    qDeleteAll(mControlElementAnimations);
    mControlElementAnimations.clear();
}

ZVisualControlElement *ZGraphTool::CreateVisualControlElement(const QString &imagePath, QGraphicsWidget *parentWidget) {
    auto *element = new ZVisualControlElement(imagePath, parentWidget);
    mVisualControlElements.append(element);
    auto *animation = new QPropertyAnimation(element, QByteArrayLiteral("Alpha"));
    // The map is keyed by raw address and keeps the entries of dead or removed icons. A new icon
    // may be given such an address, so the old animation is deleted before insert overwrites its
    // pointer and leaks it.
    delete mControlElementAnimations.value(element);
    mControlElementAnimations.insert(element, animation);
    return element;
}

// Drops only the list entry, so the destructor will not delete the icon. Its animation stays in
// the map until the tool is destroyed.
void ZGraphTool::RemoveVisualControlElement(ZVisualControlElement *element) {
    for (int i = 0; i < mVisualControlElements.size(); ++i) {
        if (mVisualControlElements.at(i) == element) {
            mVisualControlElements.removeAt(i);
            return;
        }
    }
}

QList<ZVisualControlElement *> ZGraphTool::GetVisualControlElements() const {
    QList<ZVisualControlElement *> elements;
    for (const QPointer<ZVisualControlElement> &element : mVisualControlElements) {
        if (element)
            elements.append(element.data());
    }
    return elements;
}

void ZGraphTool::ShowControlElements(bool show) const {
    auto *self = const_cast<ZGraphTool *>(this);
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        // Without the connection, a timer that is already running can no longer fade the icon.
        disconnect(element, &ZVisualControlElement::SignalTimerTimout, self, &ZGraphTool::SlotFadeOutControls);
        element->setVisible(show);
    }
}

void ZGraphTool::FadeInVisualControlElements() {
    // Has to come before the loop, because it drops the timer connections that the loop makes
    // again.
    ShowControlElements(true);
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        if (QPropertyAnimation *animation = mControlElementAnimations.value(element)) {
            // start() does nothing on a running animation, so without the stop a fade-out in
            // progress would not be replaced by the fade-in.
            animation->stop();
            animation->setDuration(kFadeInMilliSeconds);
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            animation->start();
        }
        // An icon without a positive delay gets no timer and stays until something else fades or
        // hides it.
        if (element->mFadeOutDelay > 0) {
            connect(element, &ZVisualControlElement::SignalTimerTimout, this, &ZGraphTool::SlotFadeOutControls,
                    Qt::UniqueConnection);
            element->StartTimer();
        }
    }
}

void ZGraphTool::FadeOutVisualControlElements() {
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        // The fade starts from 1.0, so an icon that is almost gone would flash up again. At alpha
        // 0.1 it is left alone; at 0.5 it gets the full fade.
        if (element->mPinned || element->GetAlpha() <= kFadeOutThreshold)
            continue;
        if (QPropertyAnimation *animation = mControlElementAnimations.value(element)) {
            animation->stop();
            animation->setDuration(kFadeOutMilliSeconds);
            animation->setStartValue(1.0);
            animation->setEndValue(0.0);
            animation->start();
        }
    }
}

void ZGraphTool::ShowTool(ZVisualControlElement *element, bool show) {
    // The pointer is only compared with live icons, so a null, removed or foreign one has no
    // effect.
    for (ZVisualControlElement *listed : GetVisualControlElements()) {
        if (listed != element)
            continue;
        if (QPropertyAnimation *animation = mControlElementAnimations.value(listed)) {
            animation->stop();
            // With a duration of zero, start() goes straight to the end value.
            animation->setDuration(0);
            animation->setStartValue(show ? 0.0 : 1.0);
            animation->setEndValue(show ? 1.0 : 0.0);
            animation->start();
        }
        return;
    }
}

void ZGraphTool::UpdateVisualControlElementsPosition(const QPointF &offset) {
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        if (element->mPinned)
            continue;
        // An icon at (10, 20) with an offset of (5, -3) goes to (15, 17).
        element->setPos(element->pos() + offset);
        element->update();
    }
}

void ZGraphTool::UpdateVisualControlElementsPosition(int x, int y) {
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        element->setPos(x, y);
        element->update();
    }
}

bool ZGraphTool::CheckVisualControlElementsMouseOverTool() {
    for (ZVisualControlElement *element : GetVisualControlElements()) {
        if (element->IsHovered())
            return true;
    }
    return false;
}

void ZGraphTool::SlotDeleteToolPressed() {
    ShowControlElements(false);
    // The virtual overload runs first, so a subclass has finished its own deletion before
    // subscribers hear of it. Qt drops the queued call if the tool is destroyed in the meantime.
    DeleteTool(mDataToken);
    // The click is still being delivered to the icon, which the tool owns: raise once it has
    // returned, so a subscriber may delete the tool and its icons.
    QMetaObject::invokeMethod(this, [this] { mToolDeletedEvent.Raise(this); }, Qt::QueuedConnection);
}

void ZGraphTool::SlotFadeOutControls() {
    // Several icons share this slot; the timer that fired names the icon.
    auto *element = qobject_cast<ZVisualControlElement *>(sender());
    // sender() is null on a direct call, and an icon may have been removed while its timer ran.
    if (!element || !GetVisualControlElements().contains(element))
        return;
    // Hovering over one icon holds back the fade of the others too. The pin and the delay are
    // checked again because they may have changed since the timer was started.
    if (CheckVisualControlElementsMouseOverTool() || element->mPinned || element->mFadeOutDelay <= 0 ||
        element->GetAlpha() <= kFadeOutThreshold)
        return;
    if (QPropertyAnimation *animation = mControlElementAnimations.value(element)) {
        animation->stop();
        animation->setDuration(kFadeOutMilliSeconds);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->start();
    }
}

bool ZGraphTool::ContainsGraphicsItem(QGraphicsItem *) { return false; }
void ZGraphTool::PassKeyReleaseEvent(QKeyEvent *) {}
void ZGraphTool::GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &) {}
void ZGraphTool::SetFont(const QFont &) {}
QFont ZGraphTool::GetFont() { return QFont(); }
// Deleting here only hides the icons and destroys nothing, which is why RestoreTool can bring them
// back.
void ZGraphTool::DeleteTool(const ZDataToken &) { ShowControlElements(false); }
void ZGraphTool::RestoreTool(const ZDataToken &) { ShowControlElements(true); }
void ZGraphTool::DeleteTool() { ShowControlElements(false); }
void ZGraphTool::RestoreTool() { ShowControlElements(true); }
void ZGraphTool::EnableGraphTool(const ZDataToken &, bool, bool) {}
void ZGraphTool::SetAssociatedData(const ZDataToken &, ZData::IDataBundle2D *) {}

void ZGraphTool::OnBoxMousePressed(QPointF &) {
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RaiseToTopOfVisualLayer(this);
    mToolPressedEvent.Raise(this);
}

void ZGraphTool::GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) {
    // The icons are reported in the tool's own layer type and added to what the caller's list
    // already holds.
    for (ZVisualControlElement *element : GetVisualControlElements())
        items.append(ZGraphVisualLayeredItem{mVisualLayeredItemType, element});
}

void ZGraphTool::SaveAttributes(QDomElement &parent) {
    ZSmartToolBase::SaveAttributes(parent);
    // An empty token writes no element, and RestoreAttributes then leaves the tool's current token
    // in place.
    if (mDataToken == ZDataToken::EMPTY_TOKEN || parent.isNull())
        return;
    QDomElement element = parent.ownerDocument().createElement(kGraphToolElement);
    mDataToken.Save(element);
    parent.appendChild(element);
}

void ZGraphTool::RestoreAttributes(QDomElement &parent) {
    ZSmartToolBase::RestoreAttributes(parent);
    QDomElement element = parent.firstChildElement(kGraphToolElement);
    if (!element.isNull())
        mDataToken.Open(element);
}
