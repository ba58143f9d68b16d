/*
 * Defines the virtual destructor that lets callbacks be deleted through ICallback.
 */
#include "base/threads/ICallback.h"

ICallback::~ICallback() = default;
