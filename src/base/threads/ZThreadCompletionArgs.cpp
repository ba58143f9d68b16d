/*
 * Defines the result base's virtual destructor out of line, in one translation unit.
 */
#include "base/threads/ZThreadCompletionArgs.h"

ZThreadCompletionArgs::~ZThreadCompletionArgs() = default;
