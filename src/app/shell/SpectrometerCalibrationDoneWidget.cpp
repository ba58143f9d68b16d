/*
 * Draws an SVG check mark from the icon resources, stretched to whatever size the widget has.
 */
#include "app/shell/SpectrometerCalibrationDoneWidget.h"

#include "base/locale/ZResourceManager.h"

#include <QPainter>
#include <QSvgRenderer>

SpectrometerCalibrationDoneWidget::SpectrometerCalibrationDoneWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    mRenderer = new QSvgRenderer(ZResourceManager::GetPathToIconResource(QStringLiteral("calCheckMark.svg")), this);
}

SpectrometerCalibrationDoneWidget::~SpectrometerCalibrationDoneWidget() {
    // Deleting the child here takes it off this widget's child list, so the QObject destructor
    // does not delete it again.
    delete mRenderer;
    mRenderer = nullptr;
}

bool SpectrometerCalibrationDoneWidget::IsPictureLoaded() const {
    return mRenderer && mRenderer->isValid();
}

void SpectrometerCalibrationDoneWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    mRenderer->render(&painter, QRectF(0, 0, width(), height()));
}
