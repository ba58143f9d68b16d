#include "base/core/ExperimentUID.h"

// Constant-initialised (constexpr constructor): usable from other static initialisers.
const ExperimentUID ExperimentUID::Null;

ExperimentUID ExperimentUID::FromString(const QString &text) {
    return ExperimentUID(QUuid::fromString(text));
}
