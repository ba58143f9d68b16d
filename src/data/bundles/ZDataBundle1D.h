#pragma once

#include "data/bundles/IDataBundle1D.h"
#include "data/bundles/ZDataBundle.h"

// A bundle of one input read as its current value, its one input there from construction on. Made
// and deleted by the repository for its owner; GUI thread.
class ZDataBundle1D : public ZDataBundle, public ZData::IDataBundle1D {
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner *owner);
    ~ZDataBundle1D() override { RaiseBundleDeletedEvent(); }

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
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
