#pragma once

#include <QList>
#include <QPair>

class QObject;

// What watches a curve fit: told when the fit has new results and when it goes. GUI thread.
class ICurveFitUser {
public:
    virtual ~ICurveFitUser() = default;
    // New results, restored settings or a changed number of terms.
    virtual void CurveFitUpdated() = 0;
    // The fit is being destroyed; the user must not call it afterwards.
    virtual void CurveFitBeingDestroyed() = 0;
    virtual void CurveFitActivationChanged(bool) {}
    // Display flags the user asks of the fit; none by default.
    virtual int GetCurveFitUserFlags() { return 0; }
    virtual void CurveFitVisibilityChanged(bool) {}
    virtual void CurveFitEnabledChanged(bool) {}
    virtual void CurveFitFunctionChanged() {}
    virtual void CurveFitInputChanged() {}
    // The objects whose properties a property browser shows for the fit, each with whether it
    // may be edited; true when this user gave them.
    virtual bool GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &) { return false; }
};
