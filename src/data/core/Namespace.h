#pragma once

#include <QString>

// Namespaces of the objects that the name factory numbers. A namespace is a plain string; these are
// the ones the program itself uses.
namespace Namespaces::Namespace {
extern const QString None; // the namespace of the null id
extern const QString Run;
extern const QString Trial;
extern const QString RunParameter;
extern const QString TrialParameter;
extern const QString CalibrationRun;
} // namespace Namespaces::Namespace
