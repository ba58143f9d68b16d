#pragma once

#include "data/core/ZDataDefs.h"

#include <functional>
#include <vector>

class OrvekInterface;

// Which legacy models an interface may not work beside (checked when discovery creates one).
namespace InterfaceCompatibility {
enum Enum : int { Other = 0, KT220 = 1, KT410 = 2, UX930 = 3 };
} // namespace InterfaceCompatibility

// One row of the interface creation table: the interface types a class serves, how to build it
// and the flags the hardware layer sets on it.
struct InterfaceClassRow {
    using Factory = std::function<OrvekInterface *(ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum)>;

    int mFirstType = 0;
    int mLastType = 0;
    Factory mCreate;
    InterfaceCompatibility::Enum mCompatibility = InterfaceCompatibility::Other;
    bool mLinkInterface = false;
    bool mHandheldLogger = false;
    bool mKT410OrUX930Family = false;
};

// The table through which the hardware layer creates interfaces by type. Each concrete interface
// class adds its row; a type without a row has no class and creates nothing. The row of type 1
// builds the shared digital-adapter interface. Filled and read on the GUI thread.
class InterfaceClassTable {
public:
    static InterfaceClassTable &Instance();

    // A row replaces the rows of the same first type.
    void AddRow(InterfaceClassRow row);
    void RemoveRow(int firstType);
    // The row serving the type; null when none does.
    const InterfaceClassRow *Find(int type) const;

private:
    std::vector<InterfaceClassRow> mRows;
};
