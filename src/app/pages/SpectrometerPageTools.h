#pragma once

#include "app/pages/IPageToolOwner.h"
#include "app/pages/SpectrometerTypes.h"

#include "data/core/ZRunNumber.h"

#include <QFrame>
#include <QPointer>
#include <QPropertyAnimation>

class AnalysisWavelengthTool;
class BandwidthTool;
class IntegrationTimeTool;
class LineFitTool;
class NumberOfScansToAverageTool;
class QDomElement;
class QScrollArea;
class RunNameEditorTool;
class SampleRateTool;
class SavitzkyGolaySmoothingTool;
class SmoothingTool;
class SpectrometerPageToolsTabFrame;
class SpectrometerTwoDimensionDataRender;

// The frame inside the panel's scroll area that stacks the tools; its width follows the animation.
class SpectrometerPageToolsInternalFrame : public QFrame {
    Q_OBJECT
public:
    explicit SpectrometerPageToolsInternalFrame(QWidget *parent = nullptr) : QFrame(parent) {}
    void SetWidthHint(int width) { mWidthHint = width; }
    int GetWidthHint() const { return mWidthHint; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int mWidthHint = -1;  // none
};

// The page tools beside a page's display: the tools its mask names in a scrollable column, which
// collapses to a tab strip and expands again with an animation. Passes run selections, recording
// state, wavelengths and documents down to the tools, sends their values to the spectrometer when
// its page becomes active and saves them in "PageToolsInfo". A child of its page. GUI thread.
class SpectrometerPageTools : public QFrame, public IPageToolOwner {
    Q_OBJECT
    Q_PROPERTY(int AnimateToolsWidth READ GetAnimatedWidth WRITE SetAnimatedWidth)
public:
    SpectrometerPageTools(int mask, int pageKind, SpectrometerTypes::MeasurementType measurementKind, int runKind,
                          QWidget *parent = nullptr);
    ~SpectrometerPageTools() override;

    // Widths with the application's scale factor: the tab strip alone, and fully open.
    int CollapsedWidth() const { return 24 * mScale; }
    int ExpandedWidth() const { return 284 * mScale; }

    void UpdateLanguage();
    bool IsExpanded() const { return mCurrentWidth > CollapsedWidth(); }
    void ApplyToSpectrometer(int mask);
    void SetRecordingStarted(ZData::ZRunNumber run);
    void SetRecordingStopped();
    void ShowLineFitRun(ZData::ZRunNumber run);
    void SetBandwidthRun(ZData::ZRunNumber run);
    void ResetRunTools();
    void RestoreRun(ZData::ZRunNumber run);
    void ForgetRun(ZData::ZRunNumber run);
    void Save(QDomElement &parent, int mask);
    void Open(const QDomElement &parent, int mask);
    void Reset();

    bool GetCurrentRun(int &run) override;

    // The coordinates tool's wavelength for a run while the page shows active: asks before it
    // overwrites one that analysis runs used; false when nothing was stored. The renderer's marker
    // follows when there is one.
    bool AssignWavelength(const QString &text, unsigned run, unsigned active, int assignmentType,
                          SpectrometerTwoDimensionDataRender *renderer);

    int GetAnimatedWidth() const { return mCurrentWidth; }
    void SetAnimatedWidth(int width);

    // The parts, for the page and for tests; null when the mask has no such tool.
    RunNameEditorTool *GetRunNameTool() const { return mRunNameTool; }
    AnalysisWavelengthTool *GetAnalysisWavelengthTool() const { return mWavelengthTool; }
    IntegrationTimeTool *GetIntegrationTimeTool() const { return mIntegrationTimeTool; }
    NumberOfScansToAverageTool *GetScansTool() const { return mScansTool; }
    SmoothingTool *GetSmoothingTool() const { return mSmoothingTool; }
    SavitzkyGolaySmoothingTool *GetSGSmoothingTool() const { return mSGTool; }
    SampleRateTool *GetSampleRateTool() const { return mSampleRateTool; }
    BandwidthTool *GetBandwidthTool() const { return mBandwidthTool; }
    LineFitTool *GetLineFitTool() const { return mLineFitTool; }
    SpectrometerPageToolsTabFrame *GetTabFrame() const { return mTabFrame; }
    SpectrometerPageToolsInternalFrame *GetInnerFrame() const { return mInnerFrame; }
    QScrollArea *GetScrollArea() const { return mScrollArea; }
    QPropertyAnimation *GetAnimation() const { return mAnimation; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void SignalPageToolsWidthAnimated(int animatedToolWidth);
    void SignalSlopeInterceptChanged(double slope, double intercept);
    void SignalPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType, ZData::ZRunNumber runNumber);
    void SignalPageToolsSGSmoothingSpanChanged(int span);
    void SignalEnableScrollBarButtons(bool enableUpDownButtons);
    void SignalAnalysisWavelengthSelected(QString waveLength);

public slots:
    void SlotRunItemParametersEditable(bool enabled);
    void SlotRunItemSelected(ZData::ZRunNumber runNumber);
    void SlotRunNameModified();
    void SlotRunNameEdited(const QString &name);
    void SlotWavelengthSpecified(const QString &waveLength);
    void SlotWavelengthChanged(const QString &waveLength, SpectrometerTwoDimensionDataRender *renderer);
    void SlotWavelengthAdjusted(const QString &waveLength, SpectrometerTwoDimensionDataRender *renderer,
                                int assignmentType);
    void SlotRunActivated(ZData::ZRunNumber runNumber);
    void SlotRunRenamed(ZData::ZRunNumber runNumber);
    void SlotTabFrameStateChanged(bool expanded);
    void SlotSlopeInterceptEdited();
    void SlotScrollUpDown(bool scrollUp);
    void SlotCloseAnimationFinished();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void Build();
    void CommitRunName();
    void Animate(bool expand, int duration);

    int mRunNameTimer = 0;
    int mSlopeInterceptTimer = 0;
    int mScale;
    int mCurrentWidth;
    int mMask;
    int mPageKind;
    SpectrometerTypes::MeasurementType mMeasurementKind;
    int mRunKind;
    SpectrometerPageToolsInternalFrame *mInnerFrame = nullptr;  // child
    SpectrometerPageToolsTabFrame *mTabFrame = nullptr;         // child
    RunNameEditorTool *mRunNameTool = nullptr;                  // children of the inner frame
    AnalysisWavelengthTool *mWavelengthTool = nullptr;
    IntegrationTimeTool *mIntegrationTimeTool = nullptr;
    NumberOfScansToAverageTool *mScansTool = nullptr;
    SmoothingTool *mSmoothingTool = nullptr;
    SavitzkyGolaySmoothingTool *mSGTool = nullptr;
    SampleRateTool *mSampleRateTool = nullptr;
    BandwidthTool *mBandwidthTool = nullptr;
    LineFitTool *mLineFitTool = nullptr;
    QScrollArea *mScrollArea = nullptr;                          // child
    QPointer<QPropertyAnimation> mAnimation;                     // deletes itself when stopped
};
