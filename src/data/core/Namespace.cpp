/*
 * Defines the shared namespace strings, each spelled like its constant; comparisons depend on the
 * exact text, including its case.
 */
#include "data/core/Namespace.h"

namespace Namespaces::Namespace {
const QString None = QStringLiteral("None");
const QString Run = QStringLiteral("Run");
const QString Trial = QStringLiteral("Trial");
const QString RunParameter = QStringLiteral("RunParameter");
const QString TrialParameter = QStringLiteral("TrialParameter");
const QString CalibrationRun = QStringLiteral("CalibrationRun");
} // namespace Namespaces::Namespace
