/*
 * Keeps the scaling settings of a plot area and declares the operations that its implementing
 * class carries out on the axes. Most of these take an AffectedAxisChoice, so one call can address
 * the independent axis, the dependent axes or both. Locks and allowable ranges have no field here:
 * the implementing class must answer their getters itself. Hooks named On... tell it that a
 * setting has changed.
 */
#pragma once

#include "gui/graph/IAxisBehaviorControl.h"
#include "gui/graph/ZLinearAxis.h"

// The behaviour of a plot area: automatic scaling, locks and allowable ranges of its axes. The
// state lives here; the plot area carries the operations out on its axes.
class IPlotAreaBehaviorControl {
public:
    using AutoScalingBehaviors = int;
    using RendererActionWhenDataSetAdded = int;
    // 0 both, 1 the dependent axes, 2 the independent axis; other values are invalid.
    enum AffectedAxisChoice { Both = 0, Dependent = 1, Independent = 2 };

    virtual ~IPlotAreaBehaviorControl() = default;

    // Pure, unlike the two hooks for new data sets, so an implementing class has to decide what a
    // change of this behaviour does.
    virtual void OnAutoScalingBehaviorWhenDataPointChangesModified(AutoScalingBehaviors behavior) = 0;
    virtual void OnAutoScalingBehaviorWhenNewDataSetAddedModified() {}
    // Stores before calling the hook, so the hook can read the new action through the getter. The
    // hook runs even when the action is the same as before.
    virtual void SetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action) {
        mBehaviorWhenNewDataSetAdded = action;
        OnBehaviorWhenNewDataSetAddedModified();
    }
    virtual void OnBehaviorWhenNewDataSetAddedModified() {}
    virtual void SetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                                IAxisBehaviorControl::AutomaticScalingMechanism m) = 0;
    // The mechanism comes back through m, as the return value is a bool. What to answer for Both
    // when the axes differ is left to the implementing class.
    virtual bool GetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                                IAxisBehaviorControl::AutomaticScalingMechanism &m) = 0;
    virtual void SetStandAlone(bool standAlone) { mStandAlone = standAlone; }
    virtual bool IsStandAlone() const { return mStandAlone; }
    virtual void SetTranslationLocked(AffectedAxisChoice choice, bool locked) = 0;
    virtual bool GetTranslationLocked(AffectedAxisChoice choice) = 0;
    virtual void SetScalingLocked(AffectedAxisChoice choice, bool locked) = 0;
    virtual bool GetScalingLocked(AffectedAxisChoice choice) = 0;
    virtual void SetDependentAxesSynchronizationMode(ZLinearAxis::SynchronizationMode mode) = 0;
    // Takes the master axis as well as the mode, whereas the call for the dependent axes passes a
    // mode alone.
    virtual void SetMasterSynchronizedIndependentAxis(ZLinearAxis *master, ZLinearAxis::SynchronizationMode mode) = 0;
    virtual void SetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) = 0;
    virtual bool GetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice) = 0;
    virtual void SetMinimumAllowableUnitValue(AffectedAxisChoice choice, double value) = 0;
    virtual double GetMinimumAllowableUnitValue(AffectedAxisChoice choice) = 0;
    virtual void SetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) = 0;
    virtual bool GetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice) = 0;
    virtual void SetMaximumAllowableUnitValue(AffectedAxisChoice choice, double value) = 0;
    virtual double GetMaximumAllowableUnitValue(AffectedAxisChoice choice) = 0;

    AutoScalingBehaviors GetAutoScalingBehaviorWhenDataPointChanges() const {
        return mAutoScalingBehaviorWhenDataPointChanges;
    }
    AutoScalingBehaviors GetAutoScalingBehaviorWhenNewDataSetAdded() const {
        return mAutoScalingBehaviorWhenNewDataSetAdded;
    }
    RendererActionWhenDataSetAdded GetBehaviorWhenNewDataSetAdded() const { return mBehaviorWhenNewDataSetAdded; }
    bool GetRespondToDataChanges() const { return mRespondToDataChanges; }
    // Calls no hook, so a change is noticed only when the flag is next read.
    void SetRespondToDataChanges(bool respond) { mRespondToDataChanges = respond; }

protected:
    bool mStandAlone = true;
    // The two scaling behaviours have getters but no setters here, so derived classes write them
    // directly and must call the matching hook themselves. Their types are plain aliases of int,
    // so the compiler does not catch a behaviour mixed up with a renderer action.
    AutoScalingBehaviors mAutoScalingBehaviorWhenDataPointChanges = 3;
    AutoScalingBehaviors mAutoScalingBehaviorWhenNewDataSetAdded = 1;
    RendererActionWhenDataSetAdded mBehaviorWhenNewDataSetAdded = 0;
    bool mRespondToDataChanges = true;
};
