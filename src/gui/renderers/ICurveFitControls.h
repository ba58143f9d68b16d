#pragma once

#include <QColor>

#include <QtGlobal>

class ICurveFitUser;
namespace ZData { class IDataBundleCurveFit; }

// The controls of a fit display item as its users reach it: the fitted parameters and the
// observers it tells of new results. Deleting it through this interface destroys the fit, which
// tells every observer CurveFitBeingDestroyed. GUI thread.
class ICurveFitControls {
public:
    virtual ~ICurveFitControls() = default;
    virtual int GetCountOfParameters() = 0;
    virtual bool GetCurveFitSuccesful() = 0;
    // For a linear fit, 0 is the slope and 1 the intercept.
    virtual double GetParameterValue(int index) = 0;
    virtual void AddObserver(ICurveFitUser *user) = 0;
    virtual void RemoveObserver(ICurveFitUser *user) = 0;
    // Null when the fit has no bundle.
    virtual ZData::IDataBundleCurveFit *GetCurveFitBundle() = 0;

    // The look of the fit's annotation, kept by each kind of fit as it draws one (an invalid
    // colour and 0 where it keeps none): its fill and outline colours and its fill pattern
    // (a Qt::BrushStyle, or a value of the fit class's own).
    virtual QColor GetFillColor() const = 0;
    virtual void SetFillColor(const QColor &colour) = 0;
    virtual QColor GetOutlineColor() const = 0;
    virtual void SetOutlineColor(const QColor &colour) = 0;
    virtual qintptr GetFillStyle() const = 0;
    virtual void SetFillStyle(qintptr style) = 0;
};
