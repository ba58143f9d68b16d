/*
 * Draws a round push button in a graphics scene and steps a three-state quick calculation with it.
 * A left-button release reads the current choice and calls one of three slots; the slot stores the
 * new choice and emits it to the receiver connected in the constructor. paint() reads the pressed
 * and hovered flags but not the choice, so a changed choice needs no repaint. The icon is sized
 * once, in the constructor, while the size hint tests the display scale at each call.
 */
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"

#include "gui/foundation/IGUIAppearance.h"

#include "base/locale/ZResourceManager.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QIcon>
#include <QPainter>

namespace {

constexpr unsigned STR_CYCLE_THROUGH_QUICKCALCS = 11072;
const QColor kCircleColour(QStringLiteral("#0066B0"));

} // namespace

SpectrometerQuickCalcButtonWidget::SpectrometerQuickCalcButtonWidget(QGraphicsItem *parent, QObject *receiver,
                                                                     const char *slot)
    : QGraphicsWidget(parent) {
    SpectrumGraph::RegisterMetaTypes();
    setObjectName(QStringLiteral("QuickCalcSelector"));
    setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    setAcceptHoverEvents(true);
    setToolTip(ZResourceManager::sInstance.LoadStringResource(STR_CYCLE_THROUGH_QUICKCALCS));
    const int s = IsScaledDisplay() ? 56 : 28;
    mIcon = QIcon(QStringLiteral(":/Resources/Images/QuickCalc.ico")).pixmap(QSize(s, s), QIcon::Normal, QIcon::Off);
    // Two pixels of room around the circle; the size hint stays the circle's.
    setMaximumSize(s + 4, s + 4);
    resize(s + 4, s + 4);
    // With a null receiver or slot the button still cycles and emits, but nothing is connected
    // here.
    if (receiver && slot)
        connect(this, SIGNAL(SignalChooseQuickCalc(ZData::QuickCalcType::Enum)), receiver, slot);
}

bool SpectrometerQuickCalcButtonWidget::IsScaledDisplay() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    return appearance && appearance->GetScaleFactor() > 1;
}

QSizeF SpectrometerQuickCalcButtonWidget::sizeHint(Qt::SizeHint, const QSizeF &) const {
    return IsScaledDisplay() ? QSizeF(58, 58) : QSizeF(30, 30);
}

void SpectrometerQuickCalcButtonWidget::SlotNoQCSelected() {
    mChoice = static_cast<ZData::QuickCalcType::Enum>(0);
    emit SignalChooseQuickCalc(mChoice);
}

void SpectrometerQuickCalcButtonWidget::SlotInverseQCSelected() {
    mChoice = ZData::QuickCalcType::Inverse;
    emit SignalChooseQuickCalc(mChoice);
}

void SpectrometerQuickCalcButtonWidget::SlotNaturalLogQCSelected() {
    mChoice = ZData::QuickCalcType::NaturalLog;
    emit SignalChooseQuickCalc(mChoice);
}

// Emits the unchanged choice once more when the data selector reports a change; neither argument
// is looked at.
void SpectrometerQuickCalcButtonWidget::OnDataSelectorChanged(IDataSelector *, ZDataToken &) {
    emit SignalChooseQuickCalc(mChoice);
}

void SpectrometerQuickCalcButtonWidget::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    mPressed = true;
    // Accepting the press makes this item the mouse grabber. An ignored press would bring no
    // release event, and the release is what changes the choice.
    event->accept();
    update();
}

void SpectrometerQuickCalcButtonWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    // Cleared before the button test, so releasing another button also ends the pressed look,
    // without stepping the choice.
    mPressed = false;
    update();
    if (event->button() != Qt::LeftButton)
        return;
    if (mChoice == 0)
        SlotNaturalLogQCSelected();
    else if (mChoice == ZData::QuickCalcType::NaturalLog)
        SlotInverseQCSelected();
    else
        SlotNoQCSelected();
}

void SpectrometerQuickCalcButtonWidget::hoverEnterEvent(QGraphicsSceneHoverEvent *event) {
    mHovered = true;
    QGraphicsWidget::hoverEnterEvent(event);
    update();
}

void SpectrometerQuickCalcButtonWidget::hoverMoveEvent(QGraphicsSceneHoverEvent *) {
    setCursor(Qt::PointingHandCursor);
    mHovered = true;
}

void SpectrometerQuickCalcButtonWidget::hoverLeaveEvent(QGraphicsSceneHoverEvent *) {
    mHovered = false;
    update();
}

void SpectrometerQuickCalcButtonWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    const QRectF clip = painter->clipBoundingRect();
    if (!clip.isEmpty())
        painter->setClipRect(clip.adjusted(-1, -1, 1, 1));
    const QPointF c(size().width() / 2, size().height() / 2);
    // The circle follows the pixmap's real size, not the requested one. For a 28 pixel icon in the
    // 32 pixel item the centre is 16, so circle and pixmap both start at 2 and end at 30.
    const int pw = mIcon.width(), ph = mIcon.height();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(kCircleColour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(mHovered && mPressed ? QBrush(QColor(QStringLiteral("#0066b0"))) : QBrush(Qt::NoBrush));
    painter->drawEllipse(QRectF(c.x() - pw / 2.0, c.y() - ph / 2.0, pw, ph));
    painter->drawPixmap(QPointF(c.x() - pw / 2, c.y() - ph / 2), mIcon);
}
