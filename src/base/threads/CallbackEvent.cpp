/*
 * Gives each event the fixed type by which receivers recognise it.
 */
#include "base/threads/CallbackEvent.h"

CallbackEvent::CallbackEvent()
    : QEvent(sType) {}

CallbackEvent::~CallbackEvent() = default;
