#pragma once

#include "app/graph/SpectrumGraphMetaTypes.h"

#include "gui/graph/ZLinearAxis.h"

#include "data/core/ZDataAdapterTypes.h"

class SpectrometerPlotArea;
class SpectrometerQuickCalcButtonWidget;

// The axis of the spectrum graph: the library's axis with a quick calculation (none, 1/x, ln)
// applied to its data through its owner and saved as "LinearAxisQCType", an optional button that
// cycles it, its own measurement selector, no thickness while its plot area hides its axes and a
// wider autoscale border. Mouse edits mark the experiment modified. GUI thread only.
class SpectrometerLinearAxis : public ZLinearAxis {
    Q_OBJECT
public:
    // Border that autoscaling leaves at each end, in pixels.
    static constexpr int kPleasingBorderPixels = 20;

    SpectrometerLinearAxis(QGraphicsWidget *parent, IInterdependentSizeObjectContainer *sizeContainer,
                           ILinearAxisOwner *owner, SpectrometerPlotArea *plotArea, bool independent);
    ~SpectrometerLinearAxis() override;

    // Makes and wires the measurement selector; the creator calls it once before using the axis.
    void FinishConstruction();
    // The button that cycles the quick calculation, a child item at the axis' origin.
    void AddQuickCalcButton();
    SpectrometerQuickCalcButtonWidget *GetQuickCalcButton() const { return mQuickCalcButton; }
    ZData::QuickCalcType::Enum GetQuickCalcType() const { return mQuickCalcType; }
    // No quick calculation any more, its button showing none: as a new graph has it.
    void ClearQuickCalc();
    SpectrometerPlotArea *GetSpectrometerPlotArea() const { return mSpectrometerPlotArea; }
    // The plot area is going: the axis stops asking it.
    void ForgetSpectrometerPlotArea() { mSpectrometerPlotArea = nullptr; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void AddPleasingBorder(double &minimum, double &maximum) override;
    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &parent) override;
    // The axis' width or height in the plot area's layout: none while the axes are hidden.
    double GetCriticalDimension() const override;
    ZDataSelectorGraphicsItem *CreateMeasurementSelector() override;
    void ChangeAxisMeasurement(const ZDataToken &token) override { ZLinearAxis::ChangeAxisMeasurement(token); }

    // The quick-calculation types a document may name: 0 (none) to 7.
    static bool IsKnownQuickCalcType(int type);

signals:
    void SignalQuickCalcChosenOnAxis(ZData::QuickCalcType::Enum type);

public slots:
    void SlotChooseQuickCalc(ZData::QuickCalcType::Enum type);

private slots:
    void SlotRequestConnectedTokens(ZDataSelectorGraphicsItem *selector);

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    QColor PaintColor(const QColor &stored) const override;

private:
    SpectrometerPlotArea *mSpectrometerPlotArea = nullptr;        // looks only; our creator
    SpectrometerQuickCalcButtonWidget *mQuickCalcButton = nullptr; // child item
    ZData::QuickCalcType::Enum mQuickCalcType = static_cast<ZData::QuickCalcType::Enum>(0);
};
