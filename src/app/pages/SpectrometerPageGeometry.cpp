/*
 * Splits a page's width between panel and display, either afresh from the panel's size hint or
 * step by step from an animated width. Both ways mirror the arrangement when the application's
 * layout runs right to left.
 */
#include "app/pages/SpectrometerPageGeometry.h"

#include <QGuiApplication>
#include <QWidget>

namespace SpectrometerPageGeometry {

void Layout(QWidget *page, QWidget *tools, QWidget *display) {
    const int width = page->width();
    const int height = page->height();
    // Without a panel the width is 0 and the display fills the page.
    const int toolsWidth = tools ? tools->sizeHint().width() : 0;
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (tools) {
        tools->move(rightToLeft ? width - toolsWidth : 0, 0);
        tools->resize(toolsWidth, height);
    }
    if (display) {
        display->move(rightToLeft ? 0 : toolsWidth, 0);
        display->resize(width - toolsWidth, height);
    }
}

void FollowToolsWidth(QWidget *page, QWidget *tools, QWidget *display, int width) {
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft) {
        if (tools) {
            QRect rect = tools->geometry();
            rect.moveRight(page->rect().right());
            tools->setGeometry(rect);
        }
        if (display)
            display->setGeometry(0, display->y(), page->width() - width, display->height());
        return;
    }
    if (!display || display->x() == width)
        return;
    // The right edge stays put: on a page 1000 wide, a width of 200 gives left 200 and right 999,
    // so 800 remain.
    QRect rect = display->geometry();
    rect.setLeft(width);
    rect.setRight(page->rect().right());
    display->setGeometry(rect);
}

}  // namespace SpectrometerPageGeometry
