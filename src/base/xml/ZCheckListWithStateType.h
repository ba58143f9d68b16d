#pragma once

#include <QMap>
#include <QStringList>

#include <cstdint>

// A check list as saved in documents: item names in reading order, the checked state of each
// item by its index, and whether the list as a whole is enabled. A plain value.
class ZCheckListWithStateType {
public:
    ZCheckListWithStateType() = default;

    QStringList mNames;
    QMap<int, bool> mStates;
    bool mEnabled = false;
    int32_t mSelectedIndex = -1; // kept for the list's users; the readers leave it alone
};
