#pragma once

#include "data/core/ZDataToken.h"

#include <QMetaType>

// One manual sampling target: a data token and a sample index (-1 for none). Two addresses are
// equal when they name the same data source and index; the set, type and unit are not compared.
class ZDataAddress {
public:
    ZDataAddress() = default; // null token, index -1
    ZDataAddress(const ZDataToken &token, int index)
        : mToken(token)
        , mIndex(index) {}

    ZDataToken GetDataToken() const { return mToken; }
    int GetIndex() const { return mIndex; }

    friend bool operator==(const ZDataAddress &a, const ZDataAddress &b) {
        return a.mToken.GetDataSourceID() == b.mToken.GetDataSourceID() && a.mIndex == b.mIndex;
    }
    friend bool operator!=(const ZDataAddress &a, const ZDataAddress &b) { return !(a == b); }

private:
    ZDataToken mToken;
    int mIndex = -1;
};
Q_DECLARE_METATYPE(ZDataAddress)
