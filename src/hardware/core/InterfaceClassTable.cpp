/*
 * Keeps the creation rows in a vector and finds a type by scanning them in order, so where ranges
 * overlap the row added first wins; replacing a row moves it to the end.
 */
#include "hardware/core/InterfaceClassTable.h"

#include <algorithm>

InterfaceClassTable &InterfaceClassTable::Instance() {
    static InterfaceClassTable table;
    return table;
}

void InterfaceClassTable::AddRow(InterfaceClassRow row) {
    RemoveRow(row.mFirstType);
    mRows.push_back(std::move(row));
}

void InterfaceClassTable::RemoveRow(int firstType) {
    mRows.erase(std::remove_if(mRows.begin(), mRows.end(),
                               [firstType](const InterfaceClassRow &row) { return row.mFirstType == firstType; }),
                mRows.end());
}

const InterfaceClassRow *InterfaceClassTable::Find(int type) const {
    for (const InterfaceClassRow &row : mRows) {
        // Both ends are inclusive; a row without a factory is passed over.
        if (type >= row.mFirstType && type <= row.mLastType && row.mCreate)
            return &row;
    }
    return nullptr;
}
