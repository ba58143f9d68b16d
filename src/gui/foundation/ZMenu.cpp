/*
 * Shows a pop-up menu and, when asked, a small arrow window touching its top or bottom edge. Each
 * show event compares the menu's screen rectangle with the owner widget's to choose the arrow's
 * side and place, and hiding the menu takes the arrow away too. SetPointingDown does not ask for a
 * repaint, so the direction is set before the arrow is placed and shown.
 */
#include "gui/foundation/ZMenu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor TriangleColor(QStringLiteral("#005596"));
}

Triangle::Triangle(QWidget *parent) : QFrame(parent, Qt::FramelessWindowHint | Qt::Tool) {
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void Triangle::paintEvent(QPaintEvent *) {
    // Last pixel column and row: a 15 by 10 window gives w = 14 and h = 9, so the tip lies at x =
    // 7.
    const int w = width() - 1;
    const int h = height() - 1;
    const int base = mPointsDown ? 0 : h;
    const int tip = mPointsDown ? h : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.moveTo(0, base);
    path.lineTo(w / 2, tip);
    path.lineTo(w, base);
    path.closeSubpath();
    painter.setPen(Qt::white);
    painter.setBrush(TriangleColor);
    painter.drawPath(path);
    // Cover the white outline along the base so the triangle runs into the menu without a seam.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipping(false);
    painter.setPen(TriangleColor);
    painter.drawLine(2, base - 1, w - 2, base - 1);
    painter.drawLine(0, base, w - 1, base);
}

ZMenu::ZMenu(QWidget *parent) : QMenu(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    mTriangle = new Triangle(this);
    mTriangle->setFrameShape(QFrame::NoFrame);
    mTriangle->hide();
}

void ZMenu::showEvent(QShowEvent *event) {
    QMenu::showEvent(event);
    if (!mShowPointer)
        return;
    const QRect menuRect = geometry();
    QWidget *owner = parentWidget();
    if (!owner)
        owner = QApplication::widgetAt(QCursor::pos());
    if (!owner)
        return;
    const QPoint topLeft = owner->mapToGlobal(QPoint(0, 0));
    const QPoint bottomRight = owner->mapToGlobal(QPoint(owner->width() - 1, owner->height() - 1));
    // A tenth of the owner's width. For an owner from x = 0 to 200, d is 20: the arrow starts at
    // 20, or at 200 - 20 - 15 = 165 when the menu begins left of the owner; 15 is the arrow's
    // width.
    const double d = (bottomRight.x() - topLeft.x()) / 10.0;
    const int x = menuRect.left() >= topLeft.x() ? static_cast<int>(topLeft.x() + d)
                                                 : static_cast<int>(bottomRight.x() - d - 15);
    if (bottomRight.y() < menuRect.top()) {
        mTriangle->SetPointingDown(false);
        // Both corner points of a QRect are inclusive: this is 10 rows high, the last two lying
        // over the menu's top rows.
        mTriangle->setGeometry(QRect(QPoint(x, menuRect.top() - 8), QPoint(x + 14, menuRect.top() + 1)));
        mTriangle->show();
    } else if (topLeft.y() > menuRect.top()) {
        mTriangle->SetPointingDown(true);
        mTriangle->setGeometry(QRect(QPoint(x, menuRect.bottom()), QPoint(x + 14, menuRect.bottom() + 9)));
        mTriangle->show();
    } else {
        // The menu's top lies within the owner's rows, so there is no side for the arrow.
        mTriangle->hide();
    }
}

void ZMenu::hideEvent(QHideEvent *event) {
    QMenu::hideEvent(event);
    if (mShowPointer)
        mTriangle->hide();
}

bool ZMenu::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Returning true ends the event here: with no action under the pointer the watched menu
        // never receives the press or release.
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->localPos().toPoint();
            return menu->actionAt(pos) == nullptr;
        }
        return false;
    default:
        return false;
    }
}
