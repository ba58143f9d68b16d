/*
 * Exposes an implementation class through the abstract independent measurement interface. Impl is
 * itself a base class here, so each override calls the method of the same name on the same object.
 * The template holds no state and adds no locks or checks, so those rest with Impl.
 */
#pragma once

#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

// ZDataMeasurementInterface for independent measurements: also routes the independent
// measurement's own operations of the interface to the implementation (ZIndependentMeasurement).
template <class Impl>
class ZIndependentMeasurementInterface : public ZDataMeasurementInterface<Impl, ZData::IIndependentMeasurement> {
public:
    using ZDataMeasurementInterface<Impl, ZData::IIndependentMeasurement>::ZDataMeasurementInterface;
    using Impl::RemoveAssociation;

    // The Impl:: qualifier matters in these overrides: an unqualified call would find the override
    // itself and recurse without end.
    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override {
        return Impl::GetIndependentMeasurementType();
    }
    void AddAssociation(const ZDataToken &token) override { Impl::AddAssociation(token); }
    // Declaring this override hides the name's inherited overloads; the using-declaration above
    // keeps Impl's other ones callable.
    void RemoveAssociation(const ZDataToken &token) override { Impl::RemoveAssociation(token); }
    void UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID) override {
        Impl::UpdateAssociationDataSet(token, newID);
    }
    // While mInBatch is set, EvaluateAssociations returns at once, leaving the own sets as they
    // are.
    void BeginBatchAddRemove() override { Impl::BeginBatchAddRemove(); }
    void EndBatchAddRemove() override { Impl::EndBatchAddRemove(); }
    // With mInformationOnly set, EvaluateAssociations expects no sets and deletes the own ones it
    // lists.
    void SetInformationOnly(bool informationOnly) override { Impl::SetInformationOnly(informationOnly); }
    bool IsInformationOnly() const override { return Impl::IsInformationOnly(); }
    bool IsPrimary() const override { return Impl::IsPrimary(); }
    // _GetResolution skips associated measurements whose answer is not finite and above zero.
    double GetResolution() const override { return Impl::GetResolution(); }
    bool HasDataSets() const override { return Impl::HasDataSets(); }
    int GetDataSourceKind() const override { return Impl::GetDataSourceKind(); }
    ZData::DataType::Enum GetDataType() const override { return Impl::GetDataType(); }
    bool CanSetCustomUnit() const override { return Impl::CanSetCustomUnit(); }
    bool CanSetGenericType() const override { return Impl::CanSetGenericType(); }
    bool CanSetBaseUnit() const override { return Impl::CanSetBaseUnit(); }
    bool DataSetsTrackRuns() const override { return Impl::DataSetsTrackRuns(); }
    bool IsCalculationDerived() const override { return Impl::IsCalculationDerived(); }
    bool HasStoredData() const override { return Impl::HasStoredData(); }
};
