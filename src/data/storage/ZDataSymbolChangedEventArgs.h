#pragma once

#include "base/events/ZEventArgs.h"
#include "data/core/ZDataSymbol.h"

namespace ZData {

// A copy of the new plot symbol of a data set.
class ZDataSymbolChangedEventArgs : public ZEventArgs {
public:
    explicit ZDataSymbolChangedEventArgs(const ZDataSymbol &symbol)
        : mSymbol(symbol) {}

    const ZDataSymbol &GetSymbol() const { return mSymbol; }

private:
    ZDataSymbol mSymbol;
};

} // namespace ZData
