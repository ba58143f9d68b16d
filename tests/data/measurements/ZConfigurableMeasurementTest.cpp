/*
 * Tests a measurement that is told its group, buffer storage, data type and single-set and
 * run-tracking flags when it is made. Make builds one from the few settings the cases vary, and
 * Reopen sends it through Save and Open by way of an XML element. The first test checks which
 * calls add a set and which ID comes back. The second checks the configuration an opened
 * measurement ends up with, read from its attributes or worked out from its sets.
 */
#include "data/measurements/ZConfigurableMeasurement.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;
constexpr auto kIndex = ZData::IndependentVariableType::Enum(2);
constexpr auto kTime = ZData::IndependentVariableType::Enum(1);

class ZConfigurableMeasurementTest : public StartedRepositoryTest {
protected:
    static ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
    // The data type follows the storage: Numbers gives Number, other storage gives Text. The
    // generic type 7 is read back by the save test, so the two must change together.
    static std::unique_ptr<ZConfigurableMeasurement> Make(Group group, ZData::BufferStorageType::Enum storage,
                                                          bool single, bool tracksRuns = false) {
        return std::make_unique<ZConfigurableMeasurement>(
            NextID(), ZData::GenericMeasurementType::Enum(7), group, storage,
            storage == ZData::BufferStorageType::Numbers ? ZData::DataType::Number : ZData::DataType::Text, kIndex,
            kTime, single, tracksRuns, ZData::RunTrackingMode::Enum(2), true);
    }
    // The element becomes the root of the caller's document, and XML has one root, so each call
    // needs an empty document. The result starts default-built, so its settings come from Open.
    static std::unique_ptr<ZConfigurableMeasurement> Reopen(ZConfigurableMeasurement &measurement,
                                                            QDomDocument &document, bool dropConfiguration) {
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        measurement.Save(element);
        // Without these attributes Open must derive the settings from the saved sets. The data
        // group and generic type are not among those removed, so the save test expects 3 and 7 in
        // each case.
        if (dropConfiguration) {
            for (const char *name : {"UserBuffStorageType", "UserDataType2", "MeasurementIndVarType",
                                     "NaturalIndependentVarType", "DataSetsTrackRuns", "SingleDataSet",
                                     "RunTrackingMode"})
                element.removeAttribute(QString::fromLatin1(name));
        }
        auto opened = std::make_unique<ZConfigurableMeasurement>();
        opened->Open(element);
        return opened;
    }
};

} // namespace

TEST_F(ZConfigurableMeasurementTest, SingleSetAndRunSets) {
    auto single = Make(Group(2), ZData::BufferStorageType::Numbers, true);
    ExperimentUID id;
    // The null ID is filled in with the new set's ID, and the number 3 takes the place of %1 in
    // the name.
    single->CreateDataSet(id, QStringLiteral("Standard %1"), 3);
    ASSERT_NE(single->GetDataSet(id), nullptr);
    EXPECT_EQ(single->GetDataSet(id)->GetName(), QStringLiteral("Standard 3"));
    // The independent values are stored numbers even for an index measurement.
    ZDataSet *set = single->GetDataSet(id);
    EXPECT_EQ(set->GetDependentStorageType(), 1);
    ASSERT_EQ(set->AppendDataValue(ZDataValue(5.5), ZDataValue(2.0)), ZData::DataError::NoError);
    ZDataValue x;
    ASSERT_EQ(set->GetIndependentValueAtIndex(0, x), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 5.5);
    // The one set already exists, so asking again adds nothing and leaves the ID passed in as it
    // was.
    ExperimentUID kept = id;
    single->CreateDataSet(kept, QStringLiteral("again"), 4);
    EXPECT_EQ(kept, id);
    // A null ID comes back filled, yet the count stays at 1.
    ExperimentUID fresh;
    single->CreateDataSet(fresh);
    EXPECT_FALSE(fresh.IsNull());
    EXPECT_EQ(single->GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    ExperimentUID prediction;
    single->CreatePredictionDataSet(prediction, QStringLiteral("p"), 1, kIndex);
    EXPECT_EQ(single->GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    EXPECT_FALSE(single->HasStoredData());

    // Run sets: only in group 1, not while tracking runs, only for runs with parameters.
    const ExperimentUID run = NextID();
    // Ties run number 5 to this ID, and a set made for run 5 then takes that ID.
    ZDataRepository::PrepareNewRunParameters(run, 5, QStringLiteral("Run 5"));
    struct Case {
        const char *name;
        Group group;
        bool tracksRuns;
        unsigned number;
        bool made;
    };
    // Each refused row differs from the first in one respect, so its refusal has one cause.
    const Case cases[] = {{"a run", Group(1), false, 5, true},
                          {"group 2", Group(2), false, 5, false},
                          {"tracking runs", Group(1), true, 5, false},
                          {"no run parameters", Group(1), false, 6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto measurement = Make(c.group, ZData::BufferStorageType::Texts, false, c.tracksRuns);
        // Starts as an unrelated ID so that both outcomes show: success overwrites it with the
        // run's ID, refusal with NullSetID.
        ExperimentUID made = NextID();
        measurement->CreateDataSet(made, c.number);
        EXPECT_EQ(made, c.made ? run : ZData::NullSetID);
        EXPECT_EQ(measurement->GetNumberOfDataSets(ZData::DataSetFilter::All), c.made ? 1u : 0u);
    }
}

TEST_F(ZConfigurableMeasurementTest, ConfigurationSurvivesASave) {
    struct Case {
        const char *name;
        ZData::BufferStorageType::Enum storage;
        bool single;
        int sets;
        bool dropConfiguration;
        int storageOpened, typeOpened;
        bool singleOpened, tracksOpened;
    };
    // The first and fourth rows both save one numeric set. With the attributes kept, the saved
    // flag still says many sets; with them dropped, the lone set makes it a single-set
    // measurement. Run tracking is on before each save and is lost with its attribute. With
    // neither attributes nor sets, storage and type open as 0.
    const Case cases[] = {
        {"kept: many holding one", ZData::BufferStorageType::Numbers, false, 1, false, 1, 1, false, true},
        {"kept: no set", ZData::BufferStorageType::Texts, false, 0, false, -1, 2, false, true},
        {"derived: two text sets", ZData::BufferStorageType::Texts, false, 2, true, -1, 2, false, false},
        {"derived: one numeric set", ZData::BufferStorageType::Numbers, false, 1, true, 1, 1, true, false},
        {"derived: no set", ZData::BufferStorageType::Numbers, false, 0, true, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto measurement = Make(Group(3), c.storage, c.single, true);
        for (int i = 0; i < c.sets; ++i) {
            ExperimentUID id;
            measurement->CreateDataSet(id);
        }
        QDomDocument document;
        auto opened = Reopen(*measurement, document, c.dropConfiguration);
        EXPECT_EQ(int(opened->GetBufferStorageType()), c.storageOpened);
        EXPECT_EQ(int(opened->GetDataType()), c.typeOpened);
        EXPECT_EQ(opened->GetConfiguration().mSingleDataSet, c.singleOpened);
        EXPECT_EQ(opened->DataSetsTrackRuns(), c.tracksOpened);
        EXPECT_EQ(int(opened->GetDataGroup()), 3);
        EXPECT_EQ(int(opened->GetGenericMeasurementType()), 7);
        EXPECT_TRUE(opened->GetRepositorySave());
        // A measurement of many sets still takes another; without a known storage it stores numbers.
        ExperimentUID id;
        // Refused when the opened measurement is single and already holds its set, as in the row
        // with one derived numeric set.
        opened->CreateDataSet(id);
        ZDataSet *set = opened->GetDataSet(id);
        EXPECT_EQ(set != nullptr, !c.singleOpened);
        if (set) {
            EXPECT_EQ(set->GetDependentStorageType(), c.storageOpened == -1 ? -1 : 1);
        }
    }
}
