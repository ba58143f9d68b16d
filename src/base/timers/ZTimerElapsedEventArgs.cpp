/*
 * Keeps the given timer id unchanged for event handlers to read.
 */
#include "base/timers/ZTimerElapsedEventArgs.h"

ZTimerElapsedEventArgs::ZTimerElapsedEventArgs(int timerId)
    : mTimerId(timerId) {}

ZTimerElapsedEventArgs::~ZTimerElapsedEventArgs() = default;
