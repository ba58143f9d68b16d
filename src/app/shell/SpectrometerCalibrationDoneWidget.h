#pragma once

#include <QWidget>

class QSvgRenderer;

// The check mark over a calibrate button once its calibration is done. Shown and hidden by the
// display tool bar, which owns it; GUI thread.
class SpectrometerCalibrationDoneWidget : public QWidget {
public:
    explicit SpectrometerCalibrationDoneWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~SpectrometerCalibrationDoneWidget() override;

    bool IsPictureLoaded() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *mRenderer = nullptr;  // child, also deleted by the destructor
};
