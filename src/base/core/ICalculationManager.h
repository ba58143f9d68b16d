#pragma once

#include "base/core/ISavable.h"

namespace ZCalcParserLib {

// What the experiment document needs of the calculation manager: its "CalculationManager" element
// and its reset before every new or opened document. The manager registers itself in
// sCalculationManager while it exists; null before. GUI thread.
class ICalculationManager : public ISavable {
public:
    virtual void Reset() = 0;
};

inline ICalculationManager *sCalculationManager = nullptr;

inline ICalculationManager *CalculationManager() {
    return sCalculationManager;
}

} // namespace ZCalcParserLib
