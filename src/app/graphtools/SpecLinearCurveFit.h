#pragma once

#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "data/core/ZDataToken.h"

class SpectrometerCurveFitObserver;
class SpectrometerLinearFitAnnotation;
class ZGraphVisualLayerer;

// The linear fit m·x + b of one spectrum curve: the library's fit display item with the program's
// texts, its own annotation box that follows it, and a user-hidden flag that keeps it hidden when
// the curve shows its fits. The curve owns it (or, unattached, the concentration observer); the
// fit owns its box. GUI thread: the engine's results reach it as bundle events on this thread.
class SpecLinearCurveFit : public ZCurveFitDisplayItem {
    Q_OBJECT
public:
    SpecLinearCurveFit(QGraphicsWidget *parent, ZGraphVisualLayerer *layerer, ZData::IDataBundle2D *bundle,
                       ZTwoDimensionDataRender *renderer, ITwoDimensionDataRendererOwner *rendererOwner,
                       ICurveFitDisplayItemOwner *owner, ZPlotArea *plotArea, ZLinearAxis *axis,
                       ZPlotAreaSupportedCurveFits type, bool restoring);
    ~SpecLinearCurveFit() override;

    // A fit of y against x with a bundle of its own and no graph, owned by the observer; null
    // when no bundle can be had.
    static SpecLinearCurveFit *CreateUnattached(const ZDataToken &x, const ZDataToken &y,
                                                SpectrometerCurveFitObserver *observer);
    // The message shown for a fit status: the error title for a failed fit, the invalid-input text
    // for too few points, nothing otherwise.
    static QString StatusMessageFor(int status);

    void SetUserHidden(bool hidden) { mUserHidden = hidden; }
    bool GetUserHidden() const { return mUserHidden; }
    // Shows the fit when its box is hidden (or it has none), hides it otherwise.
    void ToggleVisibility();
    SpectrometerLinearFitAnnotation *GetAnnotation() const { return mAnnotation; }

    void SetVisibility(bool visible) override;
    void SaveAttributes(QDomElement &element) override;
    void RestoreAttributes(QDomElement &element) override;
    void OnCurveFitStatusChanged(int status) override;
    QString GetCurveFitStatusMessage() const override;
    // A fit whose numbers are not finite counts as failed: the box never shows "nan".
    bool GetCurveFitSuccesful() override;
    // Tells the box of the new format.
    void SetNumberFormatter(CurveFitNumberFormatter::Enum which, const ZNumberFormatter &formatter) override;

    // The colours and the style the linear fit does not keep: its box draws its own.
    QColor GetFillColor() const override { return QColor(); }
    void SetFillColor(const QColor &) override {}
    QColor GetOutlineColor() const override { return QColor(); }
    void SetOutlineColor(const QColor &) override {}
    qintptr GetFillStyle() const override { return 0; }
    void SetFillStyle(qintptr) override {}

    void InitializeLinearFitResults();
    void InitializeLinearFitDescription();

private:
    void ShowBox(bool show);

    SpectrometerLinearFitAnnotation *mAnnotation = nullptr; // owned
    bool mUserHidden = false;
};
