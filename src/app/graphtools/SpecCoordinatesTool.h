#pragma once

#include "gui/graphtools/ZCoordinatesTool.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataAdapterTypes.h"

#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>

class SpecCoordinatesToolWavelengthLineRenderer;
class SpectrometerTwoDimensionDataRender;
class ZNumberFormatter;
class ZSmartToolBox;
namespace ZData {
class ZInputAdapterChangedEventArgs;
}

// The coordinates tool of the spectrum graphs: a cursor box that snaps to a run's data point and a
// read-out beside it, with a wavelength editor on the light and solution pages and, on the
// solution page, an accept button that sets the run's analysis wavelength. The same class is the
// monitor tool: a read-out without cursor box that follows the newest point of a live run.
// Child item of the plot area's data area, owned by the graph's tool owner; owns its wavelength
// line renderer. GUI thread only; its two timers (pending wavelength, focus-out delay) are its own.
class SpecCoordinatesTool : public ZCoordinatesTool {
    Q_OBJECT
public:
    static const QSizeF sCursorBoxSize;
    static constexpr int kRetryMilliseconds = 500;
    static constexpr int kFocusOutMilliseconds = 250;
    static constexpr int kDefaultSnapDistance = 10;
    static constexpr double kWavelengthTolerance = 0.001;

    SpecCoordinatesTool(QGraphicsWidget *parent, ZPlotArea *plotArea, ZGraphVisualLayerer *layerer, int toolCount);
    ~SpecCoordinatesTool() override;

    // Where the n-th new tool's cursor box goes inside area, stepping by (stepX, stepY) and
    // wrapping inside the area.
    static QPointF GetInitialCursorBoxPosition(int n, int stepX, int stepY, QPointF offset, QRectF area);

    // ---- graph tool ----
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &parent) override;
    void SetGraphToolVisible() override;
    void SetAssociatedData(const ZDataToken &token, ZData::IDataBundle2D *bundle) override {
        UpdateForDataTokenBundle(token, bundle);
    }
    void UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle);

    // ---- coordinates tool ----
    void UpdateCoordinatesText() override { UpdateReadoutText(); }
    void UpdateReadoutText();
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override;
    bool GetAdditionalFocusStatus() override;
    void CoordinatesToolFocusChanged(bool focused) override { OnFocusStatusChanged(focused); }
    void OnFocusStatusChanged(bool focused);
    void UpdateMoveControlPosition() override;

    // ---- monitor tool ----
    bool IsMonitorTool() const { return mActsAsMonitorTool; }
    void MakeMonitorTool();
    void SetMonitorToolVisible(bool visible);
    bool IsMonitorToolShown() const { return mActsAsMonitorTool && mMonitorToolVisible; }

    // ---- for the graph and the tool owner ----
    bool PlaceNextTo(SpecCoordinatesTool *other);
    void UseDefaultSnapDistance() { mSnapDistance = kDefaultSnapDistance; }
    void DetachFromData();
    void UpdateSecondAxisAssociation(bool show);
    void MoveCursorToPoint(const ZDataValue &x, const ZDataValue &y, ZData::IDataBundle2D *bundle);

    // ---- placement at a wavelength ----
    bool SetWavelength(const ExperimentUID &measurementID, const ExperimentUID &dataSetID, bool showEndValue,
                       const QString &text, double wavelength);
    // The index of the point nearest w among first..last of a bundle whose x rise with the index;
    // equal distances go to the higher index; -1 when no point reads as a number.
    static int FindIndexNearestWavelength(ZData::IDataBundle2D *bundle, int first, int last, double w);
    // The same search over any rising x. readX(from, count, out) reads the x of points from..from+count-1
    // into out; it answers false when a read fails or a value is no number.
    static int FindIndexNearest(const std::function<bool(int, int, double *)> &readX, int first, int last, double w);
    bool ApplyPendingWavelength(const ExperimentUID &dataSetID);
    bool SetPendingDataSet(const ExperimentUID &dataSetID);
    bool GetWavelengthForDataSet(const ExperimentUID &dataSetID, double *wavelength, QString *text) const;
    void UpdateAcceptButton(bool fromCursor);
    bool GetRunAnalysisWavelength(bool wantNumber, bool wantText, double *number, QString *text) const;

    // ---- read-out ----
    void UpdateReadoutFont();
    void RefreshReadout();
    bool SetWavelengthEditorShown(bool expanded, int pageType);
    void SetWavelengthEditorVisible(bool visible);
    QString BuildIndependentReadoutLine();
    QString GetIndependentSymbol() const;
    QString GetDependentSymbol(int axis) const;
    QString GetAxisMeasurementSymbol(ZLinearAxis *axis) const;
    QString FormatValueOnAxis(ZLinearAxis *axis) const;
    QString FormatAttachedPointValue(int which) const;
    QString GetDependentUnitLabel() const;
    QString GetDependentUnitText() const;
    QString GetIndependentUnitText() const;
    // Whether some visible curve of the plot area holds a point: a free cursor reads the axes only then.
    bool GraphHasData() const;
    ZNumberFormatter GetWavelengthFormatter() const;
    ZNumberFormatter GetValueFormatter() const;

    // ---- state, for the graph and tests ----
    SpecCoordinatesToolWavelengthLineRenderer *GetWavelengthEditor() const { return mEditor; }
    ZVisualControlElement *GetRightArrow() const { return mRightArrow; }
    ZVisualControlElement *GetLeftArrow() const { return mLeftArrow; }
    ZSmartToolBox *GetCursorBox() const;
    ZSmartToolBox *GetReadoutBox() const;
    bool IsExpanded() const { return mExpanded; }
    bool IsUninitialized() const { return mUninitialized; }
    bool IsAssociatedWithSecondAxis() const { return mSecondAxis; }
    bool IsWavelengthPending() const { return mWavelengthPending; }
    bool IsRetryTimerRunning() const { return mRetryTimer != 0; }
    bool IsFocusOutPending() const { return mFocusOutPending; }
    ExperimentUID GetPendingDataSet() const { return mPendingDataSet; }
    bool IsWavelengthPage() const { return mWavelengthPage; }
    int GetDigits() const { return mDigits; }
    QString GetSavedIndependentText() const { return mSavedIndependentText; }
    bool KeepsWithoutRenderer() const { return mKeepWithoutRenderer; }
    QVariant GetQuickCalcParameter() const { return mQuickCalcParameter; }
    // The read-out box's lines as last laid out.
    QStringList GetReadoutLines() const;
    void SetSnapDistance(int pixels) { mSnapDistance = pixels; }
    int GetPageType() const;

signals:
    void SignalWavelengthSpecified(const QString &waveLength);
    void SignalWavelengthChanged(const QString &waveLength, SpectrometerTwoDimensionDataRender *renderer);

public slots:
    void SlotWaveLenthAccepted();
    void SlotIndependentValueEntered(double wavelengthValue);
    void SlotIndependentEditorFocused(bool focused);
    void SlotToggleExpandedFormat();
    void SlotQuickCalcChosenOnAxis(ZData::QuickCalcType::Enum qcType);

private slots:
    void SlotRightArrowPressed();
    void SlotLeftArrowPressed();
    void SlotControlElementFocusOut();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // A monitor shows its read-out box alone, or nothing, as its visible flag says.
    void ApplyMonitorVisibility();
    void SubscribeAnnotationEvents();
    void UnsubscribeAnnotationEvents();
    void SubscribeBundle(ZData::IDataBundle2D *bundle);
    void UnsubscribeBundle(ZData::IDataBundle2D *bundle);
    void TakeQuickCalcParameter(ZData::IDataBundle2D *reading);
    void MarkInitialized();
    void StepTo(bool right);
    void RefreshFoundPointFromIndex();
    void PlaceArrowControls();
    void PlaceDeleteControl();
    void ShowArrowsIfIdle();
    void UpdateSecondAxisFlag(const ZDataToken &token);
    bool TakeExtraPoint(ZTwoDimensionDataRender *renderer, int aggregatorDistance);
    void SetFoundPoint(int index, double x, double y);
    ZLinearAxis *FirstDependentAxis() const;
    ZLinearAxis *SecondDependentAxis() const;
    int DependentAxisCount() const;
    ZData::IDataBundle2D *FindCounterpartBundle(bool secondAxis, const ZDataToken &token) const;
    ZTwoDimensionDataRender *RendererFor(const ZDataToken &token) const;
    ZTwoDimensionDataRender *VisibleRendererFor(const ZDataToken &token) const;
    void ApplyBoxAppearance();
    bool PendingDataSetExists() const;
    QString Text(unsigned id) const;

    // Event handlers.
    void OnCursorBoxMoved(unsigned int flags, QPointF delta);
    void OnCursorBoxReleased(bool &handled, ZMouseReleaseEventArgs &args);
    void OnReadoutBoxReleased(bool &handled, ZMouseReleaseEventArgs &args);
    void OnAxisScalingChanged(int *);
    void OnAxisTranslationChanged(int *);
    void OnAttachedBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    void OnDataBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void OnInputAdapterChanged(ZData::IDataBundle &bundle, ZData::ZInputAdapterChangedEventArgs &args);

    SpecCoordinatesToolWavelengthLineRenderer *mEditor = nullptr;  // owned, made on first use
    ZVisualControlElement *mRightArrow = nullptr;  // made by the graph tool base, removed for a monitor
    ZVisualControlElement *mLeftArrow = nullptr;
    QSizeF mDeleteIconSize = QSizeF(-1, -1);
    QVariant mQuickCalcParameter;
    bool mQuickCalcUnchanged = true;
    bool mExpanded = false;
    bool mKeepWithoutRenderer = false;
    bool mUninitialized = true;
    bool mSecondAxis = false;
    bool mKeepEditorTextOnce = false;
    bool mWavelengthPending = false;
    int mRetryTimer = 0;
    ExperimentUID mPendingDataSet;
    int mFocusOutTimer = 0;
    bool mFocusOutPending = false;
    bool mFocusOutExpiring = false;  // the focus-out timer is deciding now
    bool mActsAsMonitorTool = false;
    bool mMonitorToolVisible = false;
    bool mWavelengthPage = false;
    int mDigits = 3;
    QString mSavedIndependentText;
    ZData::IDataBundle2D *mSubscribedBundle = nullptr;  // looks only: the bundle our own handlers follow
};
