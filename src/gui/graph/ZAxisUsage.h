#pragma once

#include <QDomElement>

class ZPlotArea;

// Names an axis of a plot area: its side (role) and its place among the dependent axes of that
// side. Saved by the render set as "ZAxisUsage"; the plot area fills and interprets it.
class ZAxisUsage {
public:
    enum AxisRole { NoAxis = 0, NearSide = 1, FarSide = 2, Independent = 3 };

    ZAxisUsage() = default;
    ZAxisUsage(ZPlotArea *owner, AxisRole role, int index)
        : mOwner(owner)
        , mRole(role)
        , mIndex(index) {}
    virtual ~ZAxisUsage() = default;

    virtual void SaveAttributes(QDomElement &parent) const;
    // Reads the child "ZAxisUsage" of parent; without one, or with a role outside 0..3 or an
    // index below -1, the usage stays as it is.
    virtual void RestoreAttributes(const QDomElement &parent);

    ZPlotArea *GetOwner() const { return mOwner; }
    void SetOwner(ZPlotArea *owner) { mOwner = owner; }
    AxisRole GetAxisRole() const { return mRole; }
    void SetAxisRole(AxisRole role) { mRole = role; }
    int GetIndex() const { return mIndex; }
    void SetIndex(int index) { mIndex = index; }

    friend bool operator==(const ZAxisUsage &a, const ZAxisUsage &b) {
        return a.mOwner == b.mOwner && a.mRole == b.mRole && a.mIndex == b.mIndex;
    }

private:
    ZPlotArea *mOwner = nullptr; // looks only; not saved
    AxisRole mRole = NoAxis;
    int mIndex = -1;
};
