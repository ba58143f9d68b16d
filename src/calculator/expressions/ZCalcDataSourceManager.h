/*
 * Declares the bookkeeping that ties data sources, identified by ExperimentUID, to calculator
 * symbols that expressions look up by name. One symbol table serves the look-ups by name and a
 * separate map those by id, so a change to a source may concern both. Symbols that leave normal
 * use go to a deleted list or a retired list. Further methods pair repository symbols with local
 * ones in other scopes, answer questions about units, runs and data sets, and count the data sets
 * whose name changes are being watched.
 */
#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"

#include <QList>
#include <QString>

#include <map>
#include <vector>

// Forward declarations are enough here because these types appear only as pointers or references.
// ZCalcSymbolContainer and ZCalcSymbolArray are held by value below, so their headers must be
// included.
class ZCalcParser;
class ZCalcScopeContainer;
struct symbol;

namespace ZData {
class IDataInfo;
class IDataSource;
class IRepository;
class ISingleValueDataSource;
class ZDataSetNameChangedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceEventArgs;
class ZDataSourceReplacedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZNameChangedEventArgs;
class ZNumberFormatterChangedEventArgs;
class ZSingleValueChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// The repository's data measurements and single values as calculator symbols named "[long name]",
// kept current from the repository's and each source's events. A deleted source's symbol is kept
// for undo and a renamed one retired, never destroyed while trees may point at it. Owned by the
// container manager. Calculator thread only.
class ZCalcDataSourceManager : public ZEventHandlerHost {
public:
    explicit ZCalcDataSourceManager(ZCalcParser *parser);
    ~ZCalcDataSourceManager() override;
    // The manager owns symbols through raw pointers, so a member-by-member copy would leave two
    // managers owning the same symbols.
    ZCalcDataSourceManager(const ZCalcDataSourceManager &) = delete;
    ZCalcDataSourceManager &operator=(const ZCalcDataSourceManager &) = delete;

    bool AddExistingMeasurements();
    void RemoveAllDataSources();
    bool RefreshDataSourceSymbols();

    void AddDataSource(ZData::IDataSource *source, bool recovered);
    bool AddDataMeasurement(const QString &name, const ExperimentUID &id, ZData::IDataSource *source,
                            ZCalcParserLib::SymbolType::Enum type, bool recovered);
    bool AddSingleValueDataSource(const QString &name, const ExperimentUID &id, ZData::IDataSource *source,
                                  bool = false, bool = false);
    void AddDataSourceEventHandlers(ZData::IDataSource *source);
    void RemoveDataSourceEventHandlers(ZData::IDataSource *source);

    // ---- symbol bookkeeping ----
    symbol *GetDataSourceSymbol(const QString &name, bool create, bool &created);
    // created is a reference, so even a caller that passes create as false and only wants a
    // look-up has to supply a variable for it.
    symbol *GetDataSourceSymbol(ZData::IDataSource &source, bool create, bool &created);
    symbol *FindRecoverOrCreateDataSourceSymbol(const char *bracketedName, const ExperimentUID &id,
                                                ZData::IDataSource *source, bool &created);
    // Being static, it has no access to the table or the map and must work from the two arguments
    // and what they lead to.
    static symbol *FindLocalSymbolOfRepositorySymbol(symbol *repositorySymbol, ZData::IDataSource *source);
    // The map holds one symbol per id. A plain std::map insert would keep the old pointer when the
    // id is already present, while assignment through operator[] would overwrite it, so a
    // duplicate id needs a deliberate choice.
    void CarefullyAddMappedSymbol(const ExperimentUID &id, symbol *s);
    symbol *RemoveDataSourceSymbol(const ExperimentUID &id, bool &outsideTable);
    symbol *RemoveDataSourceSymbol(const ExperimentUID &id, const QString &name, bool &outsideTable);
    void AddDeletedSymbol(symbol *s);
    // The list owns a symbol only while it is listed, so whoever receives the returned pointer has
    // to place it somewhere or destroy it.
    symbol *RemoveDeletedSymbol(const char *bracketedName, const ExperimentUID &id);
    // The list stores raw pointers, so emptying the vector frees no symbol by itself; destroying
    // them is a separate step.
    void ClearDeletedSymbols(bool destroy);
    void RemoveMappedSymbols();
    symbol *GetContainedSymbol(ZCalcScopeContainer *container, const QString &name, bool create, bool &created);
    void ReplaceRepositorySymbol(symbol *oldSymbol, symbol *newSymbol);
    // copyFields and pop are adjacent bools, so swapping them at a call still compiles; check
    // their order when editing callers.
    void ReplaceScopedSymbol(ZCalcParserLib::ScopeType::Enum scope, symbol *oldSymbol, symbol *newSymbol,
                             bool copyFields, bool pop);
    void HandleNameChanged(ZData::IDataSource *source, const QString &oldName);
    ZCalcParserLib::ScopeType::Enum GetScopeOfSymbol(symbol *s) const;

    // ---- look-ups ----
    symbol *FindMeasurement(const char *name) const;
    symbol *FindExperimentalConstant(const char *name) const;
    symbol *FindDataSource(const ExperimentUID &id) const;
    symbol *FindRepositorySymbolOfLocalSymbol(symbol *local) const;
    // const protects only the manager's own members. The symbol arrives through a non-const
    // pointer and can still be modified.
    bool AssociateScopedSymbolWithDataSymbol(symbol *local) const;
    ZData::UnitType::Enum FindMeasurementUnitID(symbol *s, const char *unitName) const;
    ZData::UnitType::Enum FindMeasurementDefaultUnitID(symbol *s) const;
    ExperimentUID FindMeasurementRunID(symbol *s, const char *runName) const;
    ZData::DataSourceType::Enum GetDataSourceType(const symbol *s) const;
    bool GetDataSetGroupNumberFromID(bool askImportRepositories, const ExperimentUID &sourceId,
                                     const ExperimentUID &setId, ZData::DataParameter::DataGroup::Enum &group,
                                     unsigned int &number) const;
    // value is in the source's base unit; false (value unchanged) when either unit is refused.
    bool UnitConvertDataSourceValue(const ExperimentUID &sourceId, ZData::UnitType::Enum unit,
                                    ZDataValue &value) const;
    void ReportSymbols(bool mappedAndDeleted) const;

    // ---- data-set name-change monitors ----
    int FindDataSetNameChangeMonitor(const ExperimentUID &sourceId, const ExperimentUID &setId) const;
    void IncrementDataSetNameChangeMonitor(const ExperimentUID &sourceId, const ExperimentUID &setId);
    bool DecrementDataSetNameChangeMonitor(const ExperimentUID &sourceId, const ExperimentUID &setId);
    void ClearDataSetNameChangeMonitors();
    static ZData::IDataInfo *GetDataSourceSetInfo(const ExperimentUID &sourceId, const ExperimentUID &setId);
    int GetDataSetNameChangeMonitorCount(int position) const;

    // ---- what the tests and the report read ----
    ZCalcSymbolContainer &GetSymbolTable() { return mTable; }
    // Before a scope's symbols are freed: no repository symbol keeps pointing at one of them,
    // whether or not the link still runs both ways.
    void ForgetCounterparts(ZCalcSymbolContainer &locals);
    int NumMappedSymbols() const { return static_cast<int>(mMapped.size()); }
    symbol *GetMappedSymbol(const ExperimentUID &id) const;
    int NumDeletedSymbols() const { return static_cast<int>(mDeleted.size()); }
    bool IsRetired(const symbol *s) const { return mRetired.ContainsSymbol(s); }

    // ---- event handlers ----
    void OnDataSourceAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &args);
    void OnDataSourceRemoved(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataSourceRecovered(ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &args);
    void OnDataSourceReplaced(ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &args);
    void OnDataNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args);
    // Unlike OnDataNameChanged, this handler receives no event arguments, so anything it needs to
    // know about the change must come from the source or from state already held here.
    void OnQualifierNameChanged(ZData::IDataSource &source);
    void OnBaseUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource &source, ZData::ZNumberFormatterChangedEventArgs &args);
    void OnDataValueChanged(ZData::ISingleValueDataSource &source, ZData::ZSingleValueChangedEventArgs &args);
    // The sender here is the data set's info object, not the data source as in the handlers above
    // it.
    void OnDataSetNameChanged(ZData::IDataInfo &set, ZData::ZDataSetNameChangedEventArgs &args);

private:
    // One watched data set, identified by the source and set ids together. count starts at zero,
    // so a newly built entry stands for no watcher until it is raised.
    struct Monitor {
        ExperimentUID source;
        ExperimentUID set;
        int count = 0;
    };

    ZCalcScopeContainer *Container(ZCalcParserLib::ScopeType::Enum scope) const;
    void Retire(symbol *s);
    // Returns the bytes by value. A const char pointer taken from an unnamed result dies at the
    // end of that full expression, so keep the array in a variable if the pointer is needed
    // longer.
    static QByteArray Bracketed(const QString &name);

    ZCalcParser *mParser;
    ZCalcSymbolContainer mTable;
    ZCalcSymbolArray mRetired;                 // owned; destroyed by RemoveAllDataSources
    // Erasing an entry drops only the pointer; the symbol itself lives on. The key is the id, so
    // an entry stays reachable when its source's name changes.
    std::map<ExperimentUID, symbol *> mMapped; // by data-source id
    std::vector<symbol *> mDeleted;            // owned while listed
    std::vector<Monitor> mMonitors;
};
