/*
 * Tests the repository's bundles, proxy measurements and token comparison, and the creation of
 * storages. All but the last test run on a started repository from the shared fixture, reached
 * through mRepository. Released bundles leave the repository's list at once but are deleted only
 * when posted events are processed, so the order of release, check and ProcessPostedEvents
 * matters. Token comparison is checked with hand-made tokens whose identifiers come from Id.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/ZModelRangeCache.h"

namespace {

namespace Match = ZData::MatchCriteria;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("test owner"); }
};

// Identifiers from different numbers differ in the first component only, and the same number gives
// an equal identifier each time.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3);
}

using ZDataRepositoryBundlesTest = StartedRepositoryTest;

} // namespace

TEST_F(ZDataRepositoryBundlesTest, BundlesOfEveryKindLiveUntilReleased) {
    Owner owner;
    using Factory = ZData::IDataBundle *(ZData::IRepository::*)(ZData::IDataBundleOwner *);
    // The kind numbers are those of GetBundleType: 0 one-input to 5 histogram.
    const std::pair<Factory, int> factories[] = {
        {&ZData::IRepository::CreateDataBundle1D, 0},        {&ZData::IRepository::CreateDataBundle2D, 1},
        {&ZData::IRepository::CreateDataBundlenD, 2},        {&ZData::IRepository::CreateDataBundleFFT, 3},
        {&ZData::IRepository::CreateDataBundleHistogram, 5}, {&ZData::IRepository::CreateDataBundleCurveFit, 4},
    };
    ZData::IRepository &repository = *mRepository;
    QList<ZData::IDataBundle *> bundles;
    for (const auto &[create, kind] : factories) {
        ZData::IDataBundle *bundle = (repository.*create)(&owner);
        ASSERT_NE(bundle, nullptr);
        ASSERT_NE(mRepository->GetIBundleDetailInterface(bundle), nullptr);
        EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle)->GetBundleType(), kind);
        EXPECT_EQ(bundle->GetBundleType(), kind);
        // The cast is unchecked and relies on the detail interface belonging to a ZDataBundle.
        EXPECT_EQ(static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(bundle))->GetOwner(), &owner);
        bundles << bundle;
    }
    // The spectrum bundle's source and the histogram's are the repository's bundles too.
    EXPECT_EQ(mRepository->GetNumberOfBundles(), 8);

    // Released twice in one turn: deleted once, on the next turn (AddressSanitizer would tell).
    ZData::IDataBundle *released = bundles.takeFirst();
    // The pointer may still be passed in after the first release because the deletion waits for
    // the posted events. Once ProcessPostedEvents has run it must not be used any more. Releasing
    // null is accepted and changes nothing.
    repository.ReleaseBundleInterface(released);
    repository.ReleaseBundleInterface(released);
    repository.ReleaseBundleInterface(nullptr);
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(released), nullptr);
    // The count falls from 8 to 7 before the object is deleted, and by one only, despite the two
    // releases.
    EXPECT_EQ(mRepository->GetNumberOfBundles(), 7);
    ProcessPostedEvents();
    // The others go with the repository if their owners never release them (LeakSanitizer).
}

TEST_F(ZDataRepositoryBundlesTest, ProxyIndependentMeasurements) {
    const int sources = mRepository->GetDataSources().size();
    // 5 lies just after the known kinds 1 to 4. It must give null and leave the list of data
    // sources as it was.
    EXPECT_EQ(mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Enum(5), nullptr), nullptr);
    EXPECT_EQ(mRepository->GetDataSources().size(), sources);

    ZData::IIndependentMeasurement *time =
        mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Time, nullptr);
    ZData::IIndependentMeasurement *index =
        mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Index, nullptr);
    ASSERT_TRUE(time && index);
    EXPECT_FALSE(time->IsPrimary());
    EXPECT_TRUE(time->IsInternal());
    EXPECT_FALSE(index->IsPrimary());
    EXPECT_FALSE(index->IsVisible());
    EXPECT_EQ(mRepository->GetDataSources().size(), sources + 2);

    // The proxy matches its master by kind, not by id; another kind never does.
    const ZDataToken proxyToken = time->GetDataToken();
    EXPECT_TRUE(mRepository->CompareTokens(mRepository->GetTimeDataToken(), proxyToken, Match::MatchDataSource));
    EXPECT_FALSE(mRepository->CompareTokens(mRepository->GetIndexDataToken(), proxyToken, Match::MatchDataSource));
    EXPECT_FALSE(mRepository->CompareTokens(mRepository->GetDateTimeDataToken(), proxyToken, Match::MatchDataSource));

    mRepository->ReleaseIndependentMeasurementType(time);
    mRepository->ReleaseIndependentMeasurementType(time); // not listed any more: ignored
    // Two proxies were added and one was released, so one remains; the repeated release must not
    // lower the count again.
    EXPECT_EQ(mRepository->GetDataSources().size(), sources + 1);
    ProcessPostedEvents();
}

TEST_F(ZDataRepositoryBundlesTest, TokensOfTheMastersAndTheWildCard) {
    using Type = ZData::IndependentMeasurementType::Enum;
    EXPECT_EQ(mRepository->GetIndependentMeasurementTypeDataToken(Type(1)).GetDataSourceID(),
              mRepository->GetTimeMeasurement()->GetDataSourceID());
    EXPECT_EQ(mRepository->GetIndependentMeasurementTypeDataToken(Type(2)).GetDataSourceID(),
              mRepository->GetDateTimeMeasurement()->GetDataSourceID());
    EXPECT_EQ(mRepository->GetIndependentMeasurementTypeDataToken(Type(3)).GetDataSourceID(), ZData::MasterIndexSourceID);
    EXPECT_EQ(mRepository->GetIndependentMeasurementTypeDataToken(Type(4)).GetDataSourceID(),
              ZData::MasterWavelengthMeasurementID);
    // An unknown kind yields a token with a null source identifier instead of an error.
    EXPECT_TRUE(mRepository->GetIndependentMeasurementTypeDataToken(Type(5)).GetDataSourceID().IsNull());

    const ZDataToken wild = mRepository->GetWildCardDataToken();
    // some and sameSet share set and unit but not the source; noSet shares the source with some
    // but has neither its set nor its unit. Each pair thus isolates one criterion.
    const ZDataToken some(Id(1), Id(2), ZData::DataSourceType::SensorMeasurement, ZData::UnitType::Seconds);
    const ZDataToken sameSet(Id(7), Id(2), ZData::DataSourceType::SensorMeasurement, ZData::UnitType::Seconds);
    const ZDataToken noSet(Id(1), ZData::NullSetID, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::m);
    const ZDataToken null;
    struct Case {
        const char *name;
        ZDataToken a, b;
        // An int because combining two criteria with | gives an integer; the call below casts it
        // back to the enum.
        int criteria;
        bool match;
    };
    // The wild card replaces the source only: its data set is still compared and matches a null
    // set, not Id(2). A null token differs from a real one even with no criterion, while two real
    // tokens then match whatever they contain. The generic type cannot be determined for sources
    // the repository does not hold, so a token does not even match itself.
    const Case cases[] = {
        {"wild card, any source", wild, some, Match::MatchDataSource, true},
        {"wild card, data set", wild, some, Match::MatchDataSource | Match::MatchDataSet, false},
        {"wild card, no data set", wild, noSet, Match::MatchDataSource | Match::MatchDataSet, true},
        {"two null tokens", null, null, Match::MatchDataSource | Match::MatchUnit, true},
        {"null and a source", null, some, Match::None, false},
        {"any two sources", some, sameSet, Match::None, true},
        {"another source", some, sameSet, Match::MatchDataSource, false},
        {"the same set", some, sameSet, Match::MatchDataSet, true},
        {"another unit", some, noSet, Match::MatchUnit, false},
        {"generic type of unknown sources", some, some, Match::MatchGenericType, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mRepository->CompareTokens(c.a, c.b, ZData::MatchCriteria::Enum(c.criteria)), c.match);
    }
}

TEST_F(ZDataRepositoryBundlesTest, RunNumbersOfDataSets) {
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    // Run n gets the identifier Id(n), which the tokens below use as their data set. That is how a
    // set number leads to a run number.
    for (uint n : {3u, 4u}) {
        parameters->CreateRunParameterSet(Id(n));
        QVariant number(n);
        ASSERT_EQ(parameters->_SetRunParameterValue(Id(n), ZData::DataParameter::RunNumber, number, true), 0);
    }
    // The source is 100 + set, so token(3) and token(4) differ in source, 103 and 104, as well as
    // in set; only the run number is asked for.
    auto token = [](uint set) {
        return ZDataToken(Id(100 + set), Id(set), ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    };
    EXPECT_TRUE(mRepository->CompareTokens(token(3), token(3), Match::MatchRunNumber));
    EXPECT_FALSE(mRepository->CompareTokens(token(3), token(4), Match::MatchRunNumber));
    // Run 9 was never created, so it has no number that could match.
    EXPECT_FALSE(mRepository->CompareTokens(token(3), token(9), Match::MatchRunNumber)); // no parameter set
}

// The factory functions are static, so no started repository is needed. The storage made from the
// range must have the same concrete type, which the dynamic_cast checks, and the same begin, end
// and step count; copy only observes what like owns.
TEST(ZDataRepositoryStorages, LikeAModelRange) {
    ZModelRangeCache range(0.0, 10.0, 5u);
    std::unique_ptr<IDataStorage> like = ZDataRepository::CreateDataStorageFromStorage(&range);
    auto *copy = dynamic_cast<ZModelRangeCache *>(like.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBegin(), 0.0);
    EXPECT_EQ(copy->GetEnd(), 10.0);
    EXPECT_EQ(copy->GetSteps(), 5u);
    EXPECT_EQ(ZDataRepository::CreateIndexDataStorage()->GetStorageType(), ZData::StorageType::IndexCache);
}
