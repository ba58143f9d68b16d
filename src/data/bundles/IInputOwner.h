#pragma once

#include "data/bundles/ZDataBundleEventArgs.h"

#include <QList>

class ZDataInput;

namespace ZData {
class IDataInfo;
class IDataSource;
class IIndependentMeasurement;
class ZDataChangedEventArgs;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataStatsEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZIndependentVariableTypeChangedEventArgs;
class ZInputNumberFormatterChangedEventArgs;
class ZUnitChangedEventArgs;
class ZUserEnteredDataTypeChangedEventArgs;
} // namespace ZData

// What an input tells the bundle that owns it: every change of its source, measurement, data set
// and data. Called on the thread that owns the input (the GUI thread), never under the input's lock.
class IInputOwner {
public:
    virtual ~IInputOwner() = default;

    virtual void NotifyDataSetAdded(ZDataInput &input, ZData::ZDataSetAddedEventArgs &args) = 0;
    virtual void NotifyDataSetDeleted(ZDataInput &input, ZData::ZDataSetDeletedEventArgs &args) = 0;
    // The input reads another data set (previous: the one it read before, null when none).
    virtual void NotifyDataSetChanged(ZDataInput &input, ZData::IDataInfo *previous) = 0;
    // The input reads another source; keepState: it replaced the previous one keeping the input's
    // adapters, fromRecovery: the replacement undoes an earlier one.
    virtual void NotifyDataSourceChanged(ZDataInput &input, ZData::IDataSource *previous, bool keepState,
                                         bool fromRecovery) = 0;
    virtual void NotifyBaseUnitChanged(ZDataInput &input, ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void NotifyDataSourceDeleted(ZDataInput &input, ZData::ZDataSourceDeletedEventArgs &args) = 0;
    virtual void NotifyDataSourceTypeChanging(ZDataInput &input, ZData::ZDataSourceTypeChangingArgs &args) = 0;
    virtual void NotifyDataValuesChanged(ZDataInput &input, ZData::ZDataChangedEventArgs &args) = 0;
    virtual void NotifyDataAttributeChanged(ZDataInput &input, ZData::ZDataChangedEventArgs &args) = 0;
    virtual void NotifyFrameStarted(ZDataInput &input) = 0;
    virtual void NotifyFrameDone(ZDataInput &input) = 0;
    virtual void NotifyUsageDataTypeChanged(ZDataInput &input, ZData::ZUserEnteredDataTypeChangedEventArgs &args) = 0;
    virtual void NotifyStatisticsChanged(ZDataInput &input, ZData::ZDataStatsEventArgs &args) = 0;
    virtual void NotifyNumberFormatterChanged(ZDataInput &input, ZData::ZInputNumberFormatterChangedEventArgs &args) = 0;
    virtual void NotifyMeasurementIndependentVariableTypeChanged(ZDataInput &input,
                                                                 ZData::ZIndependentVariableTypeChangedEventArgs &args) = 0;
    virtual void NotifyErrorOptionsChanged(ZDataInput &input, ZData::ZErrorOptionsChangedEventArgs &args) = 0;
    // The independent measurements (time, index, …) that follow the bundle's inputs.
    virtual void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement *> &list) const = 0;
    // The data set an error input of the input reads when its token names none.
    virtual ExperimentUID GetDataSetForErrorInput(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                                                  const ZDataToken &token) = 0;
    // Whether the bundle has aligned every row it can.
    virtual bool IsAlignmentComplete() const = 0;
};
