/*
 * Joins a measurement interface to the class that does the work. A call that comes in through the
 * interface lands in an override here, which passes it with unchanged arguments to the member of
 * the same name in Impl. Events go out through the raisers at the end, which share one helper that
 * first looks for listeners. The class adds no data members of its own, so the state lies in its
 * bases.
 */
#pragma once

#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataSourceInterface.h"

// ZDataSourceInterface for data measurements: also forwards the measurement operations of the
// interface to the implementation (ZDataMeasurement or a descendant) and raises the measurement's
// own events. Its destructor deletes the sets while the raisers still work, so that listeners hear
// of every set that goes.
template <class Impl, class Interface = ZData::IDataMeasurement>
class ZDataMeasurementInterface : public ZDataSourceInterface<Impl, Interface> {
public:
    using ZDataSourceInterface<Impl, Interface>::ZDataSourceInterface;
    // While this body runs, virtual calls still reach the raisers below; once the base destructors
    // run, they no longer do. The this-> is needed because the base depends on template
    // parameters, and a plain name would not be looked up there.
    ~ZDataMeasurementInterface() override { this->ClearDataSetList(); }

    // The object is its own measurement, so both getters hand out a borrowed pointer to it that
    // must not be deleted. The conversion needs IDataMeasurement among the base classes, which the
    // default Interface supplies.
    ZData::IDataMeasurement *GetDataMeasurementInterface() override { return this; }
    ZData::IDataMeasurement *GetContainerMeasurementInterface() override { return this; }

    // The Impl:: prefix is essential here and in the forwarders below: a plain GetData(id) would
    // find this override and call itself without end. The prefix also switches off virtual
    // dispatch, so the version that Impl has or inherits runs.
    ZData::IDataRead *GetData(const ExperimentUID &id) const override { return Impl::GetData(id); }
    ZData::IDataRead *GetLatestData(ZData::DataParameter::DataGroup::Enum group) const override {
        return Impl::GetLatestData(group);
    }
    // Both overloads are declared together, because declaring one alone would hide the other from
    // callers that use this class directly.
    ExperimentUID GetLatestDataSetID() const override { return Impl::GetLatestDataSetID(); }
    ExperimentUID GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const override {
        return Impl::GetLatestDataSetID(group);
    }
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const override { return Impl::GetDataEdit(id); }
    ZData::IDataInfo *GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const override {
        return Impl::GetDataInfo(group, number);
    }
    ZData::IDataInfo *GetDataInfo(const ExperimentUID &id) const override { return Impl::GetDataInfo(id); }
    // The list is passed on as it came, neither cleared nor checked here, so Impl decides what
    // becomes of entries already in it.
    void GetDataSetList(QList<ZData::IDataInfo *> &list, ZData::DataSetFilter::Enum filter) const override {
        Impl::GetDataSetList(list, filter);
    }
    void GetDataSetIDList(QList<ExperimentUID> &list, ZData::DataSetFilter::Enum filter) const override {
        Impl::GetDataSetIDList(list, filter);
    }
    unsigned GetNumberOfDataSets(ZData::DataSetFilter::Enum filter) const override {
        return Impl::GetNumberOfDataSets(filter);
    }
    ZDataAdapter *GetDataSetAdapter(const ExperimentUID &id) const override { return Impl::GetDataSetAdapter(id); }
    // Not const, unlike its neighbours: the signature has to match the interface, and override
    // makes the compiler reject any difference.
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return Impl::GetBufferStorageType(); }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return Impl::GetIndependentVariableType();
    }
    bool HasRegularInterval() const override { return Impl::HasRegularInterval(); }
    double GetRegularInterval() const override { return Impl::GetRegularInterval(); }
    bool IsStartValueOnInterval(const ExperimentUID &id) const override { return Impl::IsStartValueOnInterval(id); }
    // The source ID is a non-const reference, so Impl can write to the caller's variable in
    // addition to returning the type.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &sourceId) const override {
        return Impl::GetNaturalIndependentVariableType(sourceId);
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &setId,
                                                                           ExperimentUID &sourceId) const override {
        return Impl::GetNaturalIndependentVariableType(setId, sourceId);
    }
    double GetIndependentVariableDefaultAccuracy() override { return Impl::GetIndependentVariableDefaultAccuracy(); }
    bool CanUseIntervalStorage() override { return Impl::CanUseIntervalStorage(); }
    double GetSampleRate(const ExperimentUID &id) const override { return Impl::GetSampleRate(id); }
    void GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const override {
        Impl::GetDefaultDataRange(low, high);
    }
    void SetNeverPreviews(bool never) override { Impl::SetNeverPreviews(never); }
    void SetExpectsFramedData(bool framed) override { Impl::SetExpectsFramedData(framed); }
    void CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                 ZData::IndependentVariableType::Enum type) override {
        Impl::CreatePredictionDataSet(id, name, number, type);
    }
    bool GetMeasurementOption() override { return Impl::GetMeasurementOption(); }
    void RestorePreferredColorUse(ZColor color) override { Impl::RestorePreferredColorUse(color); }
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol> &symbols) override {
        Impl::RestorePreferredColorUse(symbols);
    }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return Impl::GetDataGroup(); }
    ZNumberFormatter GetNumberFormatter() const override { return Impl::GetNumberFormatter(); }
    void SetNumberFormatter(ZNumberFormatter &formatter) override { Impl::SetNumberFormatter(formatter); }
    void SetUsePreferredColor(bool use) override { Impl::SetUsePreferredColor(use); }
    void SetPreferredColor(ZColor color) override { Impl::SetPreferredColor(color); }

    void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs &args) override {
        RaiseIfHeard(this->DataSetAddedEvent, args);
    }
    void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs &args) override {
        RaiseIfHeard(this->DataSetRemovedEvent, args);
    }
    void RaiseDataSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs &args) override {
        RaiseIfHeard(this->DataSetRecoveredEvent, args);
    }
    void RaiseDataSetsTrackRunsChangedEvent(ZData::ZDataSetsTrackRunsChangedEventArgs &args) override {
        RaiseIfHeard(this->DataSetsTrackRunsChangedEvent, args);
    }

private:
    // Does nothing when no delegate is subscribed. Otherwise the object itself goes out as the
    // sender, together with the caller's args object, which is not copied here. Being a template
    // on both types, the helper serves events whose args classes differ.
    template <class Event, class Args> void RaiseIfHeard(Event &event, Args &args) {
        if (event.GetDelegateCount() > 0)
            event.Raise(*this, args);
    }
};
