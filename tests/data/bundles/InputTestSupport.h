/*
 * Sets up a started repository whose one temperature run a test can fill with rows, read and edit.
 * The unit catalogue goes into the unit manager while the fixture is constructed, then SetUp
 * starts the repository, registers the measurement and hangs an empty data set on it. Tests add
 * rows with FillRun and reach the same data through the raw pointers or through the repository's
 * lookup. The catalogue pointer and the repository are shared state, so the order of construction
 * and SetUp matters.
 */
#pragma once

#include "data/bundles/ZDataInput.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/IDataEdit.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDomDocument>
#include <QVector>

namespace InputTest {

// A unit's number is its group's ID times 256 plus its own ID in the XML below: group 2, unit 1
// gives 2 * 256 + 1 = 513, °F. Changing an ID there means changing these constants and the switch
// in GetLocalizedUnitName too.
constexpr auto Celsius = ZData::UnitType::Enum(512);
constexpr auto Fahrenheit = ZData::UnitType::Enum(513);
constexpr auto Kelvin = ZData::UnitType::Enum(514);

// Units of time, temperature and length as the datasheet index writes them, installed in the unit
// manager for the life of the object (made before the repository starts).
class TemperatureUnits : public ZData::IUnitCatalogue {
public:
    TemperatureUnits() {
        mDocument.setContent(QStringLiteral(
            "<Units>"
            "<UnitGroup ID=\"0\"><Unit ID=\"0\" Tag=\"Unitless\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"1\" Default=\"Seconds\"><Unit ID=\"0\" Tag=\"Seconds\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"2\" Default=\"DegC\"><Unit ID=\"0\" Tag=\"DegC\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"1\" Tag=\"DegF\" Scale=\"1.8\" Offset=\"32\"/>"
            "<Unit ID=\"2\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/></UnitGroup>"
            "<UnitGroup ID=\"5\" Default=\"m\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/></UnitGroup>"
            "</Units>"));
        // The document is filled before this point because the manager gets this object and is
        // initialized at once; GetUnitsSection has to have its elements ready by then.
        ZUnitManager::SetUnitCatalogue(this);
        ZUnitManager::Initialize();
    }
    ~TemperatureUnits() override {
        // The manager holds a plain pointer to this object, so it is taken back before the members
        // go, and the manager is initialized again without the catalogue.
        ZUnitManager::SetUnitCatalogue(nullptr);
        ZUnitManager::Initialize();
    }
    QDomElement GetUnitsSection() const override { return mDocument.documentElement(); }
    bool GetUnitFormatTypesFromSensorMeasurement(int, int, ZData::UnitType::Enum &,
                                                 ZData::UnitType::Enum &) const override {
        return false;
    }
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override {
        switch (int(unit)) {
        case 256: return QStringLiteral("s");
        case 512: return QStringLiteral("°C");
        case 513: return QStringLiteral("°F");
        case 514: return QStringLiteral("K");
        case 1280: return QStringLiteral("m");
        case 1281: return QStringLiteral("cm");
        default: return {};
        }
    }
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum) const override { return {}; }
    bool IsSensorInGroup(int, int) override { return false; }
    QString GetLocalizedSensorMeasurementName(const QString &) const override { return {}; }
    QString GetLocalizedMeasurementSymbolName(const QString &) const override { return {}; }

private:
    QDomDocument mDocument;
};

// °C shown as °F.
inline ZUnitConverter CelsiusAsFahrenheit() {
    ZUnitConverter converter;
    converter.SetOutUnit(Fahrenheit);
    converter.SetInUnit(Celsius);
    return converter;
}

// A started repository with a sensor-like measurement of temperatures in °C owning one run over
// memory-mapped numeric caches, beside the repository's time and index measurements.
class RepositoryInputTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        // The base class goes first: the lines below need its mRepository.
        StartedRepositoryTest::SetUp();
        mColumn = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                      ZData::DataSourceType::SensorMeasurement);
        mColumn->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Celsius, true, false);
        mRepository->_AddDataSource(mColumn);
        mRun = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        // Each Cache() call builds a separate cache, one for the times and one for the values, and
        // both move into the set.
        mSet = new ZDataSet(mRun, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                            ZData::IndependentVariableType::Time, Cache(), Cache(), mColumn);
        mColumn->AddDataSetToList(mSet);
    }
    static std::unique_ptr<ZDataCache> Cache() {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(1000);
        cache->SetEpsilon(1e-9);
        return cache;
    }
    ZData::IDataSource *Column() const { return mRepository->GetDataSource(mColumn->GetDataSourceID()); }
    ZData::IDataEdit *RunEdit() const { return mSet; }
    // Rows (i / 1000 s, ys[i]) after the rows already there.
    void FillRun(const QVector<double> &ys) {
        // The row count is read before appending, so a second call continues the times: after 20
        // rows the next one is at 0.020 s. A failed append ends only this function, since
        // ASSERT_EQ returns from FillRun and not from the calling test.
        const unsigned from = mSet->GetDataSize();
        QVector<ZDataValue> xs(ys.size()), values(ys.size());
        for (int i = 0; i < ys.size(); ++i) {
            xs[i] = ZDataValue((from + unsigned(i)) / 1000.0);
            values[i] = ZDataValue(ys[i]);
        }
        ASSERT_EQ(mSet->AppendDataRange(xs, values), ZData::DataError::NoError);
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown.
    TemperatureUnits mUnits; // before the repository starts
    TestMeasurement *mColumn = nullptr; // the repository's
    ZDataSet *mSet = nullptr;            // the measurement's
    ExperimentUID mRun;
};

} // namespace InputTest
