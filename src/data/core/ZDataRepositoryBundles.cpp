// The repository's bundles and the independent measurements bundles use, and the tokens of the
// master measurements.

#include "data/core/ZDataRepository.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataBundleCurveFit.h"
#include "data/bundles/ZDataBundleFFT.h"
#include "data/bundles/ZDataBundleHistogram.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/measurements/ZWavelengthMeasurement.h"

namespace {

// A null source, such as a master measurement that does not exist, gives a default-constructed
// token, so the token getters below need no null check of their own.
ZDataToken TokenOf(const ZDataSource *source) {
    return source ? source->GetDataToken() : ZDataToken();
}

// dynamic_cast of a null pointer gives null, so a null source and one that is not an independent
// measurement both come back as None.
ZData::IndependentMeasurementType::Enum IndependentKindOf(ZData::IDataSource *source) {
    const auto *independent = dynamic_cast<const ZData::IIndependentMeasurement *>(source);
    return independent ? independent->GetIndependentMeasurementType() : ZData::IndependentMeasurementType::None;
}

} // namespace

// ---- bundles ----

template <typename Bundle> ZData::IDataBundle *ZDataRepository::CreateBundle(ZData::IDataBundleOwner *owner) {
    // The map is keyed by the id the bundle already has after construction. ReleaseBundleInterface
    // and GetIBundleDetailInterface look it up by that same id, so the id must not change while
    // the bundle is in the map.
    auto *bundle = new Bundle(owner);
    mBundles.insert(bundle->GetBundleID(), bundle);
    return bundle;
}

ZData::IDataBundle *ZDataRepository::CreateDataBundle1D(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundle1D>(owner);
}
ZData::IDataBundle *ZDataRepository::CreateDataBundle2D(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundle2D>(owner);
}
ZData::IDataBundle *ZDataRepository::CreateDataBundlenD(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundlenD>(owner);
}
ZData::IDataBundle *ZDataRepository::CreateDataBundleFFT(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundleFFT>(owner);
}
ZData::IDataBundle *ZDataRepository::CreateDataBundleHistogram(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundleHistogram>(owner);
}
ZData::IDataBundle *ZDataRepository::CreateDataBundleCurveFit(ZData::IDataBundleOwner *owner) {
    return CreateBundle<ZDataBundleCurveFit>(owner);
}

// Nothing is deleted here. The bundle moves from the live map to mReleasedBundles and the garbage
// collection timer is started.
void ZDataRepository::ReleaseBundleInterface(ZData::IDataBundle *bundle) {
    if (!bundle)
        return;
    // A bundle released twice has left the map the first time: the second release does nothing.
    ZDataBundle *released = mBundles.take(bundle->GetBundleID());
    if (!released)
        return;
    // The bundle is told only after it has left the map, so a lookup by its id made during this
    // call no longer finds it.
    released->BundleHasBeenReleased();
    mReleasedBundles.append(released);
    mGarbageCollectionTimer.Start();
}

// Answers from the live map only: a null bundle, an unknown one or one already released gives
// null.
IBundleDetail *ZDataRepository::GetIBundleDetailInterface(ZData::IDataBundle *bundle) const {
    return bundle ? mBundles.value(bundle->GetBundleID()) : nullptr;
}

// ---- independent measurements of bundles ----

ZDataToken ZDataRepository::GetIndependentMeasurementTypeDataToken(ZData::IndependentMeasurementType::Enum type) const {
    switch (type) {
    case ZData::IndependentMeasurementType::Time:
        return GetTimeDataToken();
    case ZData::IndependentMeasurementType::DateTime:
        return GetDateTimeDataToken();
    case ZData::IndependentMeasurementType::Index:
        return GetIndexDataToken();
    case ZData::IndependentMeasurementType::Wavelength:
        return GetWavelengthDataToken();
    case ZData::IndependentMeasurementType::None:
        break;
    }
    // Reached for None and for a value outside the enum; both give a default-constructed token.
    return ZDataToken();
}

ZData::IIndependentMeasurement *
ZDataRepository::AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Enum type, ZDataBundle *bundle) {
    // The id is drawn before the type is looked at, so a request for None draws one too, although
    // it makes nothing and returns null.
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // Both pointers refer to the same new object: proxy is the view the source list stores, answer
    // the interface the caller gets. They are set inside each case, where the concrete class is
    // known and converts to both.
    ZDataSource *proxy = nullptr;
    ZData::IIndependentMeasurement *answer = nullptr;
    switch (type) {
    case ZData::IndependentMeasurementType::Time:
    case ZData::IndependentMeasurementType::DateTime: {
        const bool dateTime = type == ZData::IndependentMeasurementType::DateTime;
        // One class serves both kinds, and the flag and the master must agree: DateTime passes
        // true with mDateTimeMeasurement, Time passes false with mTimeMeasurement.
        auto *time = new ZTimeMeasurement(id, dateTime, dateTime ? mDateTimeMeasurement : mTimeMeasurement, bundle);
        proxy = time;
        answer = time;
        break;
    }
    case ZData::IndependentMeasurementType::Index: {
        // Unlike the time and wavelength proxies, this one is given neither a master nor the
        // bundle, so it is marked explicitly as not being the master index.
        auto *index = new ZIndexMeasurement(id);
        index->SetVisible(false);
        index->SetMasterIndexSource(false);
        proxy = index;
        answer = index;
        break;
    }
    case ZData::IndependentMeasurementType::Wavelength: {
        auto *wavelength = new ZWavelengthMeasurement(id, mWavelengthMeasurement, bundle);
        wavelength->SetVisible(false);
        proxy = wavelength;
        answer = wavelength;
        break;
    }
    case ZData::IndependentMeasurementType::None:
        break;
    }
    if (!proxy)
        return nullptr;
    // The proxy must be in this list for its release to work, since
    // ReleaseIndependentMeasurementType goes no further when removeOne does not find the source.
    mDataSources.append(proxy);
    return answer;
}

void ZDataRepository::ReleaseIndependentMeasurementType(ZData::IIndependentMeasurement *measurement) {
    // The list holds ZDataSource pointers, so the interface is first turned back into one. A
    // second release finds nothing to remove and leaves the released list and the timer alone.
    ZDataSource *source = GetActualDataSource(measurement);
    if (!source || !mDataSources.removeOne(source))
        return;
    mReleasedIndependentMeasurements.append(source);
    mGarbageCollectionTimer.Start();
}

// ---- tokens ----

ZDataToken ZDataRepository::GetTimeDataToken() const {
    return TokenOf(mTimeMeasurement);
}
ZDataToken ZDataRepository::GetDateTimeDataToken() const {
    return TokenOf(mDateTimeMeasurement);
}
ZDataToken ZDataRepository::GetIndexDataToken() const {
    return TokenOf(mIndexMeasurement);
}
ZDataToken ZDataRepository::GetWavelengthDataToken() const {
    return TokenOf(mWavelengthMeasurement);
}

// Only the source id is wild. The set is NullSetID and the unit None, and CompareTokens compares
// those literally when MatchDataSet or MatchUnit is asked for.
ZDataToken ZDataRepository::GetWildCardDataToken() const {
    return ZDataToken(ZDataToken::WildCardDataSourceID, ZData::NullSetID, ZData::DataSourceType::Enum(0),
                      ZData::UnitType::None);
}

// The criteria are bit flags tested in three groups: source or generic type, set or run number,
// then unit. Within the first two groups the stricter flag wins, so MatchDataSource together with
// MatchGenericType ignores the generic type. A group with no flag set rules nothing out.
bool ZDataRepository::CompareTokens(const ZDataToken &a, const ZDataToken &b, ZData::MatchCriteria::Enum criteria) const {
    const bool aNull = a.GetDataSourceID().IsNull();
    const bool bNull = b.GetDataSourceID().IsNull();
    // Null ids are settled before any criterion: two null tokens match whatever is asked, and a
    // null one never matches one that is not null.
    if (aNull || bNull)
        return aNull && bNull;
    auto *self = const_cast<ZDataRepository *>(this); // the lookups change nothing
    if (criteria & ZData::MatchCriteria::MatchDataSource) {
        // Independent measurements are compared by kind, not by id. A bundle's time proxy has a
        // different id from the master time measurement, yet the two should count as the same
        // source. Both must still be found in the repository.
        if (ZData::DataSourceType::IsIndependentMeasurementType(a.GetDataSourceType())) {
            if (!ZData::DataSourceType::IsIndependentMeasurementType(b.GetDataSourceType()))
                return false;
            ZData::IDataSource *first = self->GetDataSource(a.GetDataSourceID());
            ZData::IDataSource *second = self->GetDataSource(b.GetDataSourceID());
            if (!first || !second || IndependentKindOf(first) != IndependentKindOf(second))
                return false;
        } else if (a.GetDataSourceID() != ZDataToken::WildCardDataSourceID &&
                   b.GetDataSourceID() != ZDataToken::WildCardDataSourceID &&
                   a.GetDataSourceID() != b.GetDataSourceID()) {
            // Reached only when the ids differ and neither is the wildcard, so a wildcard on
            // either side passes this step.
            return false;
        }
    } else if (criteria & ZData::MatchCriteria::MatchGenericType) {
        // The generic type is read from the sources themselves, not from the tokens, so a token
        // whose source cannot be found does not match.
        ZData::IDataSource *first = self->GetDataSource(a.GetDataSourceID());
        ZData::IDataSource *second = self->GetDataSource(b.GetDataSourceID());
        if (!first || !second || first->GetGenericMeasurementType() != second->GetGenericMeasurementType())
            return false;
    }
    if (criteria & ZData::MatchCriteria::MatchDataSet) {
        if (a.GetDataSetID() != b.GetDataSetID())
            return false;
    } else if (criteria & ZData::MatchCriteria::MatchRunNumber) {
        // Different sets match here when their run numbers are equal. A missing manager or a
        // lookup that returns anything but 0 counts as no match, even if both tokens name the same
        // set.
        const ZDataParameterManager *parameters = ZDataParameterManager::Instance();
        QVariant first, second;
        if (!parameters ||
            parameters->_GetRunParameterValue(first, a.GetDataSetID(), ZData::DataParameter::RunNumber) != 0 ||
            parameters->_GetRunParameterValue(second, b.GetDataSetID(), ZData::DataParameter::RunNumber) != 0 ||
            first != second)
            return false;
    }
    return !(criteria & ZData::MatchCriteria::MatchUnit) || a.GetUnit() == b.GetUnit();
}
