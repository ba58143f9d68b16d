/*
 * Carries what listeners need when a measurement's colour preference or digit count changes. Each
 * object is filled once by its constructor and then only read through its getters, as no member
 * has a setter. The values are copies taken when the event was made, while the measurement itself
 * is held by pointer and can have moved on since.
 */
#pragma once

#include "base/events/ZEventArgs.h"
#include "base/numeric/ZColor.h"

namespace Quorv {

class IMeasurement;

// A measurement's colour preference changed; old and new values as the setter found and left them.
class MeasurementPreferredColorChangedEventArgs : public ZEventArgs {
public:
    // Nothing here compares old with new, so a handler that cares whether the flag or the colour
    // changed has to compare the pairs itself.
    MeasurementPreferredColorChangedEventArgs(IMeasurement *measurement, bool oldHasPreference,
                                              bool newHasPreference, ZColor oldColor, ZColor newColor)
        : mMeasurement(measurement)
        , mOldHasPreference(oldHasPreference)
        , mNewHasPreference(newHasPreference)
        , mOldColor(oldColor)
        , mNewColor(newColor) {}

    IMeasurement *GetMeasurement() const { return mMeasurement; }
    bool GetOldHasPreference() const { return mOldHasPreference; }
    bool GetNewHasPreference() const { return mNewHasPreference; }
    ZColor GetOldColor() const { return mOldColor; }
    ZColor GetNewColor() const { return mNewColor; }

private:
    // Not owned: the measurement has to outlive every use of these arguments.
    IMeasurement *mMeasurement;
    bool mOldHasPreference;
    bool mNewHasPreference;
    ZColor mOldColor;
    ZColor mNewColor;
};

// A measurement shows a new number of digits, for its numeric output format mode.
class MeasurementNumFmtDigitsCountChangedEventArgs : public ZEventArgs {
public:
    MeasurementNumFmtDigitsCountChangedEventArgs(IMeasurement *measurement, int formatMode, int digitsCount)
        : mMeasurement(measurement)
        , mFormatMode(formatMode)
        , mDigitsCount(digitsCount) {}

    IMeasurement *GetMeasurement() const { return mMeasurement; }
    int GetNumericOutputFormatMode() const { return mFormatMode; }
    int GetDisplayDigitsCount() const { return mDigitsCount; }

private:
    IMeasurement *mMeasurement;
    // Kept as a plain int and passed on without a range check.
    int mFormatMode;
    int mDigitsCount;
};

} // namespace Quorv
