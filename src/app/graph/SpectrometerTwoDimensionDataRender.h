#pragma once

#include "app/graph/SpecSingleValueRenderer.h"

#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include <QPointer>

class QDomElement;

// A spectrum curve: the library's two-dimensional renderer with the spectrum graph's look (a line
// of thickness 3 without points; points of size 10 without lines on the Concentration page's
// graph), a fixed batch of 2,500 points a paint, and a wavelength marker in its own colour that
// it owns. GUI thread only.
class SpectrometerTwoDimensionDataRender : public ZTwoDimensionDataRender,
                                           public ZGraphVisualLayeringManagedElement,
                                           public ISpecMarkerOwner {
    Q_OBJECT
public:
    static constexpr unsigned kPointsPerPaint = 2500;

    SpectrometerTwoDimensionDataRender(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                       ITwoDimensionDataRendererOwner *owner, ZLinearAxis *independentAxis,
                                       ZLinearAxis *dependentAxis, ZPlotArea *plotArea, bool bringIntoView, bool show,
                                       bool concentrationGraph, ZGraphVisualLayerer *layerer);
    ~SpectrometerTwoDimensionDataRender() override;

    bool IsConcentrationGraph() const { return mConcentrationGraph; }
    SpecSingleValueRenderer *GetWavelengthMarker() const { return mMarker; }
    double GetWavelength() const { return mWavelength; }
    bool IsWavelengthSet() const { return mWavelengthSet; }

    // The run number of the data set on input 1; 0 when that is no run.
    unsigned GetDependentRunNumber() const;
    void SetWavelengthValue(double wavelength);
    // Shows the marker only once a wavelength is set.
    void SetWavelengthMarkerVisible(bool visible);
    void SetWavelengthMarkerLabel(const QString &text);
    // The place among its render set's current renderers; 0 when it is in none.
    int GetIndexInRenderSet() const override;
    QColor GetMarkerBaseColor() const override { return GetBaseColor(); }

    // The renderer's element: "RendererWaveLengthValue", "SpecSingleValueRendererVisible" and a
    // "SpecSingleValueRenderer" child with the marker's appearance.
    virtual void SaveAttributes(QDomElement &element);
    virtual void RestoreAttributes(QDomElement &element);

    void OnShowRendererChanged() override;
    void OnActiveChanged() override;
    void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args) override;
    // On the Concentration graph a value kept, typed or removed asks the plot area to refit its axes.
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) override;
    // The batch never adapts.
    void SetDrawingPointChunkSize(unsigned points) override;
    void DrawHeadOfLiveData(QPainter &painter) override;
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override { return {SpecSingleValueRenderer::kVisualLayerType, this}; }

    // A linear fit of the curve: the first request makes one (only for the linear kinds), a
    // later one shows or hides it. Answers the new fit, null otherwise.
    ZCurveFitDisplayItem *AddCurveFit(ZPlotAreaSupportedCurveFits type, bool restoring, bool visible) override;
    // What the last AddCurveFit did: 0 made a fit, 2 toggled one, 1 nothing (a kind it does not fit).
    int GetLastCurveFitResult() const { return mLastCurveFitResult; }

private:
    void InitializeAppearance();
    void CreateWavelengthMarker();

    bool mConcentrationGraph = false;
    double mWavelength = 0.0;
    bool mWavelengthSet = false;
    bool mShown = false;
    int mLastCurveFitResult = 1;
    ZGraphVisualLayerer *mLayererGiven = nullptr;        // looks only
    QPointer<SpecSingleValueRenderer> mMarker;           // owned; a sibling in the data area
};
