#pragma once

class QWidget;

// How a page without a layout manager places its page tools panel and its display: the panel at
// the leading edge at its hinted width, the display on the rest (mirrored right to left). GUI thread.
namespace SpectrometerPageGeometry {

// On resize; tools or display may be null.
void Layout(QWidget *page, QWidget *tools, QWidget *display);
// While the panel's width animates to width.
void FollowToolsWidth(QWidget *page, QWidget *tools, QWidget *display, int width);

}  // namespace SpectrometerPageGeometry
