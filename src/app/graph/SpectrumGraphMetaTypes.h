#pragma once

#include "data/core/ZDataAdapterTypes.h"
#include "data/core/ZDataToken.h"

#include <QMetaType>

// The spectrum graph's signal arguments, for queued connections and signal spies.
Q_DECLARE_METATYPE(ZData::QuickCalcType::Enum)
Q_DECLARE_METATYPE(ZDataToken)

namespace SpectrumGraph {
// Registers the argument types under the names the signals declare them with; once per process.
inline void RegisterMetaTypes() {
    static const bool registered = [] {
        qRegisterMetaType<ZData::QuickCalcType::Enum>("ZData::QuickCalcType::Enum");
        qRegisterMetaType<ZDataToken>("ZDataToken");
        return true;
    }();
    (void)registered;
}
} // namespace SpectrumGraph
