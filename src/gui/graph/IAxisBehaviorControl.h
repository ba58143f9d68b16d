/*
 * Stores the locks, snapping and allowable range of an axis, and leaves acting on them to the
 * implementing class. Each limit is a value with its own enforce flag, so it can be set while it
 * is not enforced. No setter here compares the minimum with the maximum, so their order is up to
 * the caller.
 */
#pragma once

// The behaviour settings of an axis. The setters only store; whoever changes settings calls
// BehaviorSettingsHaveChanged once afterwards.
class IAxisBehaviorControl {
public:
    // How new data outside the range is brought into view.
    enum AutomaticScalingMechanism { None = 0, GrowSeventh = 1, GrowFivePixels = 2, GrowExact = 3, Page = 4, Slide = 5 };

    virtual ~IAxisBehaviorControl() = default;
    virtual void BehaviorSettingsHaveChanged() = 0;

    virtual void SetTranslationLocked(bool locked) { mTranslationLocked = locked; }
    bool GetTranslationLocked() const { return mTranslationLocked; }
    void SetScalingLocked(bool locked) { mScalingLocked = locked; }
    bool GetScalingLocked() const { return mScalingLocked; }
    void SetOriginLocked(bool locked) { mOriginLocked = locked; }
    bool GetOriginLocked() const { return mOriginLocked; }
    void SetSnapToOrigin(bool snap) { mSnapToOrigin = snap; }
    bool GetSnapToOrigin() const { return mSnapToOrigin; }
    // Setter and getter are both virtual, so an implementing class can keep the distance
    // elsewhere; it must then override the two together.
    virtual void SetSnapDistance(double pixels) { mSnapDistance = pixels; }
    virtual double GetSnapDistance() const { return mSnapDistance; }
    void SetEnforceMinimumAllowableUnitValue(bool enforce) { mEnforceMinimum = enforce; }
    bool GetEnforceMinimumAllowableUnitValue() const { return mEnforceMinimum; }
    void SetMinimumAllowableUnitValue(double value) { mMinimumAllowable = value; }
    double GetMinimumAllowableUnitValue() const { return mMinimumAllowable; }
    void SetEnforceMaximumAllowableUnitValue(bool enforce) { mEnforceMaximum = enforce; }
    bool GetEnforceMaximumAllowableUnitValue() const { return mEnforceMaximum; }
    void SetMaximumAllowableUnitValue(double value) { mMaximumAllowable = value; }
    double GetMaximumAllowableUnitValue() const { return mMaximumAllowable; }

    // Public and without a setter, so a write runs no code of the axis.
    AutomaticScalingMechanism mAutomaticScalingMechanism = None; // written by the plot area

private:
    bool mTranslationLocked = false;
    bool mScalingLocked = false;
    bool mOriginLocked = false;
    bool mSnapToOrigin = true;
    double mSnapDistance = 10;
    // Both flags start false, so the range of -100 to 100 is stored but not marked as enforced
    // until a caller turns a flag on.
    bool mEnforceMinimum = false;
    double mMinimumAllowable = -100;
    bool mEnforceMaximum = false;
    double mMaximumAllowable = 100;
};
