#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"

#include <QString>

#include <memory>
#include <vector>

class ZCalcDataSourceManager;
class ZCalcParser;
class ZCalcScopeContainer;
struct symbol;

// The scope containers of the calculator, one place per scope type (0, 1, 2, 3 and 5), and the
// name look-ups through nested scopes, and the data-source manager that mirrors the repository's
// data sources as symbols. Owned by the parser. Calculator thread only.
class ZCalcContainerManager {
public:
    explicit ZCalcContainerManager(ZCalcParser *parser);
    ~ZCalcContainerManager();
    ZCalcContainerManager(const ZCalcContainerManager &) = delete;
    ZCalcContainerManager &operator=(const ZCalcContainerManager &) = delete;

    ZCalcScopeContainer *GetCalculationContainer(ZCalcParserLib::ScopeType::Enum scope) const;
    // Stores the container in the place of its scope type, replacing without deleting.
    void SetCalculationContainer(ZCalcScopeContainer *container);
    void UnassignCalculationContainer(ZCalcParserLib::ScopeType::Enum scope);
    // The container in that place, created when empty; null for a scope type without a place.
    ZCalcScopeContainer *CreateCalculationContainer(ZCalcParserLib::ScopeType::Enum scope, bool createsDataSources);
    void FreeCalculationContainer(ZCalcParserLib::ScopeType::Enum scope);

    // The first container of the scope's look-up order that holds the name.
    symbol *FindSymbol(const char *name, ZCalcParserLib::ScopeType::Enum scope) const;
    symbol *AddSymbol(const char *name, ZCalcParserLib::ScopeType::Enum scope);

    symbol *FindDataSource(const ExperimentUID &id) const;
    symbol *FindExperimentalConstant(const char *name) const;
    symbol *FindMeasurement(const char *name) const;
    symbol *FindAsMeasurement(const char *name) const;
    ZData::UnitType::Enum FindMeasurementUnitID(symbol *measurement, const char *unitName) const;
    ExperimentUID FindMeasurementRunID(symbol *measurement, const char *runName) const;
    ZData::UnitType::Enum FindMeasurementDefaultUnitID(symbol *measurement) const;
    // The repository type of the data source a symbol stands for; 0 when it stands for none.
    int GetDataSourceType(const symbol *s) const;
    // A single value of a data source in the unit asked for; unchanged when it cannot be converted.
    ZDataValue UnitConvertDataSourceValue(const ExperimentUID &source, ZData::UnitType::Enum unit,
                                          const ZDataValue &value) const;
    // A measurement the parser adds by name; the symbol type follows the repository's source type.
    bool AddDataMeasurement(const QString &name, const ExperimentUID &id);
    ZCalcDataSourceManager *GetDataSourceManager() const { return mDataSources.get(); }

    // ---- notices about data symbols, to the containers that can see them ----
    void OnDataSourceInvalidated(symbol *s, bool keepDependency);
    void OnSymbolToBeInvalidated(symbol *s, ZCalcParserLib::ScopeType::Enum scope);
    void OnSymbolToBeEradicated(symbol *s);
    void OnDataSourceRecovered(symbol *s);

private:
    static int PlaceOf(ZCalcParserLib::ScopeType::Enum scope); // -1 without a place
    // The containers a notice about s reaches: the scope of its counterpart and those nested in it.
    std::vector<ZCalcScopeContainer *> NoticeTargets(const symbol *s) const;

    ZCalcParser *mParser;
    ZCalcScopeContainer *mContainers[5] = {}; // scope types 2, 1, 0, 3, 5
    bool mCreated[5] = {};                    // made here, so deleted here
    std::unique_ptr<ZCalcDataSourceManager> mDataSources;
};
