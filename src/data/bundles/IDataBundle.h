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

class IDataSource;
class ZDataStatsEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZFindNearestPointEventArgs;
class ZInterpolatedValuesResultArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;

// A data bundle as its owner sees it. Its events are raised on the GUI thread, only when they
// have subscribers, with the bundle's interface as sender; the statistics, nearest-point, error,
// selection and interpolation events are raised by the parts that own them.
class IDataBundle {
public:
    ZEvent<IDataBundle &, ZDataBundleDeletedEventArgs &> BundleDeleted;
    ZEvent<IDataBundle &, ZInputDataSourceDeletedEventArgs &> InputDataSourceDeleted;
    ZEvent<IDataBundle &, ZInputDataSourceTypeChangingEventArgs &> InputDataSourceChanging;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDataSourceChanged;
    ZEvent<IDataBundle &, ZInputDataSourceReplacedEventArgs &> InputDataSourceReplaced;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDataSetChanged;
    ZEvent<IDataBundle &, ZInputUnitChangedEventArgs &> BaseUnitChanged;
    ZEvent<IDataBundle &, ZInputUnitChangedEventArgs &> DefaultUnitChanged;
    ZEvent<IDataBundle &, ZBundleDataChangedEventArgs &> BundleDataChanged;
    ZEvent<IDataBundle &, ZDataStatsEventArgs &> StatisticsChanged;
    ZEvent<IDataBundle &, ZFindNearestPointEventArgs &> FindNearestPointComplete;
    ZEvent<IDataBundle &, ZErrorOptionsChangedEventArgs &> ErrorOptionsChanged;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputConnectedToDataSource;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDisconnectedFromDataSource;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputConnectedToDataSet;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDisconnectedFromDataSet;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputTrackedNewDataSet;
    ZEvent<IDataBundle &, ZInputDataSetDeletedEventArgs &> InputDataSetDeleted;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDataSetRecovered;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDataSourceRecovered;
    ZEvent<IDataBundle &, ZInputNumberFormatterChangedEventArgs &> InputNumberFormatterChanged;
    ZEvent<IDataBundle &, ZInputAdapterChangedEventArgs &> InputAdapterChanged;
    ZEvent<IDataBundle &, double &> MinimumBinValueChanged;
    ZEvent<IDataBundle &, double &> MaximumBinValueChanged;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionAdded;
    ZEvent<IDataBundle &, ZSelectionUpdatedEventArgs &> SelectionUpdated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionActivated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionDeactivated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionDeleted;
    ZEvent<IDataBundle &, ZInterpolatedValuesResultArgs &> InterpolationCompleted;

    virtual ~IDataBundle() = default;
    virtual ExperimentUID GetBundleID() const = 0;
    // 0 one-input, 1 two-dimensional, 2 n-input, 3 FFT, 4 curve fit, 5 histogram.
    virtual int GetBundleType() const = 0;

    // Selections on the inputs, as statistics ask about them; a kind of bundle whose inputs take
    // no selections has none.
    virtual bool AnyInputHasSelections() const { return false; }
    virtual unsigned GetNumberOfSelections(unsigned input) const {
        Q_UNUSED(input)
        return 0;
    }
    virtual bool IsInputUsingSelections(unsigned input) const {
        Q_UNUSED(input)
        return false;
    }
    // The input's data source; null past the last input or for a bundle without sources.
    virtual IDataSource *GetDataSourceAccess(unsigned input) const {
        Q_UNUSED(input)
        return nullptr;
    }
};

} // namespace ZData
