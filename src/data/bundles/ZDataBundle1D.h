#pragma once

#include "data/bundles/IDataBundle1D.h"
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelection.h"

#include <memory>

class ZNearestDataPoint;
namespace ZData {
class ZFindNearestPointEventArgs;
}

// A bundle of one input, there from construction on and connected later, read as one column. It
// keeps no selections and takes no second input. Made and deleted by the repository for its
// owner; GUI thread, its nearest-value finder searching on a thread of its own.
class ZDataBundle1D : public ZDataBundle, public ZData::IDataBundle1D {
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner *owner);
    ~ZDataBundle1D() override;

    int GetBundleType() const override { return 0; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    // Queues the rows up to the largest input's size, then aligns them.
    void CompleteAlignment() override { QueueAndCompleteAlignment(GetMaxDataSizeOfAllInputs(false)); }

    void ConnectInputToData(unsigned input, const ZDataToken &token) override {
        ZDataBundle::ConnectInputToData(input, token);
    }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override {
        return ZDataBundle::SetUnitForInput(input, unit);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }

    unsigned GetDataSize() const override;
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                    QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    void ConfigureAdapterOffset(unsigned input, double offset) override;
    void StartFindNearestDataPoint(double) override {}
    void StopFindNearestDataPoint() override;
    // The finder, made on first use; what it finds is raised as NearestValueFound.
    ZNearestDataPoint *GetNearestDataPointObject();
    void OnFindNearestPointComplete(ZData::IDataBundle &bundle, ZData::ZFindNearestPointEventArgs &args);

    // One input only, and no selections.
    unsigned AddDataInput(const ZDataToken &) { return 0xFFFFFFFFu; }
    void RemoveDataInput(unsigned) {}
    void BeginBatchAdd() {}
    void EndBatchAdd() {}
    void SetSelectionScope(const ExperimentUID &) {}
    void UpdateSelection(unsigned, ZSelection &, bool) override {}
    void DeleteSelection(unsigned, const ExperimentUID &) override {}
    ZSelection AddSelection(unsigned, unsigned, unsigned) { return ZSelection(); }
    ZSelection AddSelection(unsigned, ZDataValue &, ZDataValue &) { return ZSelection(); }
    ZSelection AddSelection(unsigned) { return ZSelection(); }
    bool AnyInputHasSelections() const override { return false; }
    bool IsInputUsingSelections(unsigned) const override { return false; }
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    ZSelectionList GetSelectionList(unsigned) const { return ZSelectionList(); }

    // A time measurement made for the input brings its master time's association when it has none.
    ZData::IIndependentMeasurement *CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type) override;

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
    // Only the bundle's own input connects; a time measurement it leaves is handed back.
    void ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                            bool useGivenSet, bool raiseEvents, bool keepState, bool fromRecovery) override;

private:
    ZDataInput *mInput = nullptr; // the core's input 0
    // Its thread reads this bundle: it goes before the input.
    std::unique_ptr<ZNearestDataPoint> mNearestPoint;
};
