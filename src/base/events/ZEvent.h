#pragma once

#include "base/events/ZNullTypelist.h"
#include "base/events/ZOneArgEventBase.h"
#include "base/events/ZTwoArgEventBase.h"

// The event type that model objects expose as public members:
//   ZEvent<ZTimer &, ZTimerElapsedEventArgs &> Elapsed;   // sender and arguments
//   ZEvent<bool, ZNullTypelist> ActiveChanged;             // one value
template <class S, class A> class ZEvent : public ZTwoArgEventBase<S, A> {};

template <class S> class ZEvent<S, ZNullTypelist> : public ZOneArgEventBase<S> {};
