/*
 * Defines the shared empty argument object and the base destructor.
 */
#include "base/events/ZEventArgs.h"

const ZEventArgs ZEventArgs::Empty;

ZEventArgs::~ZEventArgs() = default;
