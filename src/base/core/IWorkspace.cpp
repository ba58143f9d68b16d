/*
 * Gives the shared workspace pointer its single definition, null from program start.
 */
#include "base/core/IWorkspace.h"

IWorkspace *IWorkspace::sInstance = nullptr;
