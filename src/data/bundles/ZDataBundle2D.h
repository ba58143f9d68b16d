#pragma once

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"

// A bundle of two measurements against each other: input 0 the x values, input 1 the y values,
// both there from construction on. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundle2D : public ZDataBundle, public ZData::IDataBundle2D {
public:
    explicit ZDataBundle2D(ZData::IDataBundleOwner *owner);
    ~ZDataBundle2D() override;

    int GetBundleType() const override { return 1; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }

    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    void LockInputDataSetTracking(unsigned input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(unsigned input) override { ZDataBundle::UnlockInputDataSetTracking(input); }
    bool IsInputTrackingDataSets(unsigned input) const override { return ZDataBundle::IsInputTrackingDataSets(input); }
    void ConnectInputToData(unsigned input, const ZDataToken &token) override {
        ZDataBundle::ConnectInputToData(input, token);
    }
    void DisconnectInputFromData(unsigned input) override { ZDataBundle::DisconnectInputFromData(input); }
    bool IsInputConnectedToDataSource(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDataSource(input);
    }
    bool IsInputConnectedToData(unsigned input) const override { return ZDataBundle::IsInputConnectedToData(input); }
    bool IsInputConnectedToDateTime(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override {
        return ZDataBundle::SetUnitForInput(input, unit);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }

    // The bundle aligns no rows of its inputs yet and keeps no selections or error inputs: it has
    // no points to read. Alignment, selections and error uncertainty fill these in.
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    quint32 GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    // Queues the rows up to the larger of the two inputs' sizes, then aligns them.
    void CompleteAlignment() override;
    int GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                 QVector<ZDataValue> &y) override;
    double GetDateTimeToRelativeTimeConversion(unsigned input) const override {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const override;
    bool AnyInputHasSelections() const override { return false; }
    unsigned GetNumberOfSelections(unsigned input) const override;
    QVector<ZSelection> GetSelectionList(unsigned input) const override;

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
