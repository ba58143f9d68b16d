#pragma once

#include "app/pages/PageSliderTool.h"

#include "data/core/ZRunNumber.h"

// The number of spectra the spectrometer averages (1 to 25). GUI thread.
class NumberOfScansToAverageTool : public PageSliderTool {
    Q_OBJECT
public:
    explicit NumberOfScansToAverageTool(QWidget *parent = nullptr);
    void ResetToDefault() override { SetValue(1); }
    void UpdateLanguage();

protected slots:
    void SlotValueChanged(int value) override;

private:
    QLabel *mCaption = nullptr;  // child
};

// The spectrometer's boxcar smoothing span (1 to 25). GUI thread.
class SmoothingTool : public PageSliderTool {
    Q_OBJECT
public:
    explicit SmoothingTool(QWidget *parent = nullptr);
    void ResetToDefault() override { SetValue(1); }
    void UpdateLanguage();

protected slots:
    void SlotValueChanged(int value) override;

private:
    QLabel *mCaption = nullptr;  // child
};

// The band around the analysis wavelength that a time run follows, in tenths of a nanometre
// (0 to 100), kept per solution run. It has no default: a reset leaves the position. GUI thread.
class BandwidthTool : public PageSliderTool {
    Q_OBJECT
public:
    explicit BandwidthTool(QWidget *parent = nullptr);
    // Shows the run's stored bandwidth; a stored value that is no usable number is ignored.
    void SetRun(ZData::ZRunNumber run);
    ZData::ZRunNumber GetRun() const { return mRun; }
    void UpdateLanguage();

protected slots:
    void SlotValueChanged(int value) override;

private:
    QLabel *mCaption = nullptr;  // child
    ZData::ZRunNumber mRun = 0;
    bool mShowingRun = false; // the slider follows the run's stored value: nothing is changed
};
