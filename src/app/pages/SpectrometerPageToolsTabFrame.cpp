/*
 * Paints the strip and turns clicks, swipes and button presses into signals for whoever listens.
 * Toggling flips mExpanded and emits SignalTabFrameStateChanged, and the two scroll buttons both
 * end in SignalScrollUp, told apart by its argument. The swipe and mouse release handlers share
 * mSwipeHandled, which a short timer clears again.
 */
#include "app/pages/SpectrometerPageToolsTabFrame.h"

#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZToolButton.h"

#include <QBoxLayout>
#include <QGestureEvent>
#include <QPainter>
#include <QSwipeGesture>
#include <QTimerEvent>

static ZToolButton *CreateScrollButton(const QString &icon, QWidget *parent) {
    auto *button = new ZToolButton(parent);
    button->setObjectName(QStringLiteral("UpDownScrollButton"));
    button->setIcon(QIcon(icon));
    button->setContentsMargins(0, 0, 0, 0);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return button;
}

SpectrometerPageToolsTabFrame::SpectrometerPageToolsTabFrame(int collapsedWidth, QWidget *parent)
    : QFrame(parent), mCollapsedWidth(collapsedWidth) {
    QFont font = QWidget::font();
    double fontScale = 1.0;
    if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
        font = appearance->GetBaseDisplayFont();
        fontScale = appearance->GetFontScaleFactor();
    }
    // Without an appearance object the widget's own font is used at 10 points. A scale factor of
    // 1.5 gives 15 points.
    font.setPointSizeF(10 * fontScale);
    setFont(font);
    setObjectName(QStringLiteral("PageToolBarTabFrame"));
    setAutoFillBackground(true);
    // Equal minimum and maximum pin the width, however much room the surrounding layout offers.
    setMinimumWidth(collapsedWidth);
    setMaximumWidth(collapsedWidth);
    setFrameStyle(QFrame::NoFrame);
    // Swipes may arrive here as well as on the panel.
    grabGesture(Qt::SwipeGesture);

    mUpButton = CreateScrollButton(QStringLiteral(":/Resources/Images/scrollUp.ico"), this);
    connect(mUpButton, &QToolButton::clicked, this, [this] { SlotButtonTriggered(true); });
    mDownButton = CreateScrollButton(QStringLiteral(":/Resources/Images/scrollDown.ico"), this);
    connect(mDownButton, &QToolButton::clicked, this, [this] { SlotButtonTriggered(false); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer takes the free height and so pushes both buttons to the bottom.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(mUpButton);
    layout->addWidget(mDownButton);
}

int SpectrometerPageToolsTabFrame::CaptionWidth() const {
    // Measured in the widget's font, which paintEvent also gives its painter, so the lines keep
    // their distance from the caption's end.
    return fontMetrics().horizontalAdvance(PageToolServices::LoadString(PageToolStrings::ToolsCaption));
}

QSize SpectrometerPageToolsTabFrame::sizeHint() const {
    return {mCollapsedWidth, QFrame::sizeHint().height()};
}

QSize SpectrometerPageToolsTabFrame::minimumSizeHint() const {
    return {mCollapsedWidth, QFrame::sizeHint().height()};
}

void SpectrometerPageToolsTabFrame::SlotButtonTriggered(bool up) {
    emit SignalScrollUp(up);
}

void SpectrometerPageToolsTabFrame::SlotEnableScrollBarButtons(bool enableUpDownButtons) {
    mUpButton->setVisible(enableUpDownButtons);
    mDownButton->setVisible(enableUpDownButtons);
}

// A left swipe acts only on an expanded strip and a right swipe only on a collapsed one, so
// repeating a swipe in the same direction changes nothing.
bool SpectrometerPageToolsTabFrame::event(QEvent *event) {
    if (event->type() != QEvent::Gesture)
        return QFrame::event(event);
    const auto *gestureEvent = static_cast<QGestureEvent *>(event);
    const QList<QGesture *> gestures = gestureEvent->gestures();
    for (QGesture *gesture : gestures) {
        auto *swipe = qobject_cast<QSwipeGesture *>(gesture);
        if (!swipe || swipe->state() != Qt::GestureFinished)
            continue;
        const QSwipeGesture::SwipeDirection direction = swipe->horizontalDirection();
        if ((direction == QSwipeGesture::Left && mExpanded) || (direction == QSwipeGesture::Right && !mExpanded)) {
            mSwipeHandled = true;
            // A timer still running from an earlier swipe would clear the flag too soon for this
            // one, so the 100 ms start afresh.
            if (mSwipeTimer)
                killTimer(mSwipeTimer);
            mSwipeTimer = startTimer(100, Qt::CoarseTimer);
            mExpanded = !mExpanded;
            emit SignalTabFrameStateChanged(mExpanded);
        }
        update();
    }
    return true;
}

void SpectrometerPageToolsTabFrame::timerEvent(QTimerEvent *event) {
    if (event->timerId() != mSwipeTimer) {
        QFrame::timerEvent(event);
        return;
    }
    // Qt timers repeat, so the first tick has to stop this one. Setting the id to 0 marks that
    // none is running.
    killTimer(mSwipeTimer);
    mSwipeTimer = 0;
    mSwipeHandled = false;
}

void SpectrometerPageToolsTabFrame::mouseReleaseEvent(QMouseEvent *) {
    if (mSwipeHandled)
        return;
    mExpanded = !mExpanded;
    emit SignalTabFrameStateChanged(mExpanded);
}

void SpectrometerPageToolsTabFrame::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(8, 12, mExpanded ? QStringLiteral("<") : QStringLiteral(">"));
    // Rotated: x runs up from the bottom edge, negative y lies left of the right edge.
    painter.translate(width(), height());
    painter.rotate(270);
    const int a = CaptionStart();
    const int t = CaptionWidth();
    // With a height of 260 the caption starts at 180. If it is 40 wide, the lines run from 172 to
    // 147 and from 228 to 253: 25 pixels long, 8 away from the text.
    for (int y : {-7, -11, -15}) {
        painter.drawLine(a - 8, y, a - 33, y);
        painter.drawLine(a + t + 8, y, a + t + 33, y);
    }
    painter.drawText(a, -6, PageToolServices::LoadString(PageToolStrings::ToolsCaption));
}
