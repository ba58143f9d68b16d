#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "data/bundles/ZDataBundleEventArgs.h"

#include <QString>

namespace ZData {

// Whoever asked the repository for a bundle and holds it until it releases it.
class IDataBundleOwner {
public:
    virtual ~IDataBundleOwner() = default;

    // Names the owner in the debug log.
    virtual QString GetBundleOwnerDescription() const = 0;
    // Whether the bundle may shift a snapshot's times by the offset it asks of the owner.
    virtual bool AllowsSnapshotTimeOffset() const { return false; }
    // Whether the bundle may follow a data source that replaces the one it reads.
    virtual bool AcceptsDataSourceReplacement(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) {
        Q_UNUSED(oldID)
        Q_UNUSED(newID)
        Q_UNUSED(flag)
        return true;
    }
};

// A data bundle as its owner sees it. Its events are raised on the GUI thread, only when they
// have subscribers, with the bundle's interface as sender.
class IDataBundle {
public:
    ZEvent<IDataBundle &, ZDataBundleDeletedEventArgs &> BundleDeleted;
    ZEvent<IDataBundle &, ZInputUnitChangedEventArgs &> DefaultUnitChanged;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputConnectedToDataSource;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDisconnectedFromDataSource;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputConnectedToDataSet;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDisconnectedFromDataSet;

    virtual ~IDataBundle() = default;
    virtual ExperimentUID GetBundleID() const = 0;
};

} // namespace ZData
