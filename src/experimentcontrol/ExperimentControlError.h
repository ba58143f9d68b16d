#pragma once

#include "base/core/IExperimentControl.h"

#include <QString>

namespace ExperimentControls {

// The name of a result code as the error path logs it; "***Bad value***" for a code without one.
QString ErrorName(int code);

// Logs a failure inside experiment control as one debug line: the code's name in quotes, the
// source file and the line. Raises no event: only hardware failures reach listeners.
void FireErrorEvent(Error::Enum code, const char *file, int line);

} // namespace ExperimentControls

#define EC_FIRE_ERROR(code) ExperimentControls::FireErrorEvent((code), __FILE__, __LINE__)
