#pragma once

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
};
