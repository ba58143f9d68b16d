/*
 * Keeps symbols for the repository's measurements and constants and follows its events to keep
 * their names, values and links current. Symbols sit in mTable under bracketed names, while
 * mMapped reaches them by source id, including twins whose name another source already holds in
 * the table. A symbol whose source is removed goes to mDeleted when the removal can be undone and
 * to mRetired otherwise, because expression trees hold plain pointers to it. Where a source is a
 * calculation, counterpart links its symbol with the local one in a scope container, and both ends
 * have to be changed together.
 */
#include "calculator/expressions/ZCalcDataSourceManager.h"

#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/bundles/ZUnitConverter.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataSummary.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IImmediateCalculation.h"
#include "data/measurements/IModelRangeMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/UnitInfo.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetNameChangedEventArgs.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QSet>

#include <cmath>
#include <limits>

namespace ST = ZCalcParserLib::SymbolType;
namespace ScopeType = ZCalcParserLib::ScopeType;

namespace {

using Self = ZCalcDataSourceManager;
using AddedDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository &, ZData::ZDataSourceEventArgs &>;
using DeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>;
using UndeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &>;
using ReplacedDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &>;
using NameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZNameChangedEventArgs &>;
using QualifierDelegate = ZOneArgDelegate<Self, Self, ZData::IDataSource &>;
using UnitDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;
using FormatterDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &>;
using ValueDelegate =
    ZTwoArgDelegate<Self, Self, ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &>;
using SetNameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &>;

// Run names and group numbers are resolved with this same filter, so both look-ups agree on
// whether a measurement has sets of its own or the import repositories have to be asked.
constexpr auto kDataSetsOfRuns = ZData::DataSetFilter::Enum(13);

// Symbol type of a data measurement by its repository type.
ST::Enum MeasurementSymbolType(int type) {
    // The position in the table is the repository type minus 1000, so 1005 picks SymModelRangeData
    // and 1007 SymCalculationData; the order of the entries must not change. Types outside 1000 to
    // 1007 become SymOtherData.
    static const ST::Enum types[] = {ST::SymSensorData, ST::SymUserEnteredData, ST::SymTimeData,
                                     ST::SymOtherData,  ST::SymOtherData,       ST::SymModelRangeData,
                                     ST::SymOtherData,  ST::SymCalculationData};
    return type >= 1000 && type <= 1007 ? types[type - 1000] : ST::SymOtherData;
}

// A single value as its symbol holds it: NaN for an imaginary value.
double SymbolNumber(const ZDataValue &value) {
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
}

// The target keeps its own name and dependency list. The counterpart is copied in one direction
// only: the partner still points at the original until the caller relinks it. A built-in function
// passes on no definition.
void CopyFields(symbol *to, const symbol *from) {
    ZCalcParserLib::SetSymbolType(to, ZCalcParserLib::SymbolTypeOf(from));
    to->scope = from->scope;
    ZCalcParserLib::SetSymbolValue(to, ZCalcParserLib::SymbolValue(from));
    to->isDataSource = from->isDataSource;
    to->definition = from->stype != ST::SymBuiltInFunction ? from->definition : nullptr;
    to->dataSourceId = from->dataSourceId;
    to->counterpart = from->counterpart;
}

bool SameName(const symbol *a, const symbol *b) {
    return a->name != nullptr && b->name != nullptr && qstrcmp(a->name, b->name) == 0;
}

// Null for a null id, an absent repository or an unknown source, so callers can hand over the id
// of any symbol and test only the result.
ZData::IDataSource *SourceOf(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    return repository != nullptr && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
}

} // namespace

ZCalcDataSourceManager::ZCalcDataSourceManager(ZCalcParser *parser)
    : mParser(parser) {
    if (ZData::IRepository *repository = ZData::Repository()) {
        repository->DataSourceAddedEvent.AddDelegate(AddedDelegate(this, &Self::OnDataSourceAdded));
        repository->DataSourceDeletedEvent.AddDelegate(DeletedDelegate(this, &Self::OnDataSourceRemoved));
        repository->DataSourceUndeletedEvent.AddDelegate(UndeletedDelegate(this, &Self::OnDataSourceRecovered));
        repository->DataSourceReplacedEvent.AddDelegate(ReplacedDelegate(this, &Self::OnDataSourceReplaced));
    }
    AddExistingMeasurements();
}

ZCalcDataSourceManager::~ZCalcDataSourceManager() {
    if (ZData::IRepository *repository = ZData::Repository()) {
        // Each delegate is built anew here, so it has to name the same target and method as the
        // one added in the constructor; a new subscription there needs its match here.
        repository->DataSourceAddedEvent.RemoveDelegate(AddedDelegate(this, &Self::OnDataSourceAdded));
        repository->DataSourceDeletedEvent.RemoveDelegate(DeletedDelegate(this, &Self::OnDataSourceRemoved));
        repository->DataSourceUndeletedEvent.RemoveDelegate(UndeletedDelegate(this, &Self::OnDataSourceRecovered));
        repository->DataSourceReplacedEvent.RemoveDelegate(ReplacedDelegate(this, &Self::OnDataSourceReplaced));
    }
    ClearDataSetNameChangeMonitors();
    // Entries that point at table symbols are dropped from mMapped first. What remains there are
    // symbols outside the table, which RemoveMappedSymbols destroys, and the table keeps charge of
    // its own.
    for (symbol *s = mTable.NextSymbol(nullptr); s != nullptr; s = mTable.NextSymbol(s)) {
        RemoveDataSourceEventHandlers(SourceOf(s->dataSourceId));
        auto entry = mMapped.find(s->dataSourceId);
        if (entry != mMapped.end() && entry->second == s)
            mMapped.erase(entry);
    }
    RemoveMappedSymbols();
    ClearDeletedSymbols(true);
    mRetired.DeleteAllSymbols();
}

// A source named Temp is stored and looked up as [Temp], in UTF-8. The result owns the bytes, so a
// pointer from constData() is good only while the array lives; inside a single call expression a
// temporary lasts long enough.
QByteArray ZCalcDataSourceManager::Bracketed(const QString &name) {
    return (QLatin1Char('[') + name + QLatin1Char(']')).toUtf8();
}

// Null when there is no parser, no container manager yet or no container in that scope. Callers
// treat null as a scope with nothing to update.
ZCalcScopeContainer *ZCalcDataSourceManager::Container(ScopeType::Enum scope) const {
    if (mParser == nullptr || mParser->GetContainerManager() == nullptr)
        return nullptr;
    return mParser->GetContainerManager()->GetCalculationContainer(scope);
}

// Retired symbols stay allocated until the mirror is emptied or destroyed, so a tree that still
// points at one reads valid memory in the meantime.
void ZCalcDataSourceManager::Retire(symbol *s) {
    if (s != nullptr)
        mRetired.AddSymbol(s);
}

// ---- construction and teardown ----

bool ZCalcDataSourceManager::AddExistingMeasurements() {
    // A missing repository counts as success, since there is nothing to import. The sources found
    // are added with recovered false, so no recovery notice goes to the containers.
    ZData::IRepository *repository = ZData::Repository();
    if (repository == nullptr)
        return true;
    ZDataSummaryDefinition definition;
    // One child group makes the summary a single level deep, with a child per data source, so the
    // loop below needs no recursion.
    definition.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    repository->GetDataSummaryList(summary, definition, DataSummaryFilter::NotInternal,
                                   ZData::DataSetFilter::Ordinary, ZData::GenericMeasurementType::Enum(-1),
                                   ZData::UnitType::Enum(-1), ZData::GenericMeasurementTypeList());
    for (int i = 0; i < summary.GetNumberOfChildren(); ++i) {
        const ZDataSummary *child = summary.GetChildAtIndex(i);
        if (child != nullptr && child->GetType() == ZDataSummaryType::DataSource && child->GetDataSource() != nullptr)
            AddDataSource(child->GetDataSource(), false);
    }
    return true;
}

void ZCalcDataSourceManager::RemoveAllDataSources() {
    ZCalcContainerManager *containers = mParser != nullptr ? mParser->GetContainerManager() : nullptr;
    for (symbol *s = mTable.NextSymbol(nullptr); s != nullptr; s = mTable.NextSymbol(s)) {
        // The map entry goes before the symbol is deleted, or mMapped would keep a dangling
        // pointer. The comparison spares an entry that points at a different symbol with the same
        // id.
        auto entry = mMapped.find(s->dataSourceId);
        if (entry != mMapped.end() && entry->second == s)
            mMapped.erase(entry);
        RemoveDataSourceEventHandlers(SourceOf(s->dataSourceId));
        // The containers are told while s still exists, because they may have to look at its
        // fields to let go of it.
        if (containers != nullptr)
            containers->OnSymbolToBeEradicated(s);
        mTable.DeleteSymbol(s, true);
    }
    mRetired.DeleteAllSymbols();
    RemoveMappedSymbols();
}

bool ZCalcDataSourceManager::RefreshDataSourceSymbols() {
    // The symbols built afterwards are new objects, so pointers taken from mTable before a refresh
    // must not be used after it. Symbols waiting in mDeleted are not touched and can be picked up
    // again by name and id.
    RemoveAllDataSources();
    return AddExistingMeasurements();
}

// ---- adding ----

void ZCalcDataSourceManager::AddDataSource(ZData::IDataSource *source, bool recovered) {
    // The repository type picks the path: data measurements and constants get a symbol, and a
    // source of another kind gets neither a symbol nor event handlers.
    if (source == nullptr)
        return;
    const QString name = source->GetQualifiedLongName();
    const ExperimentUID id = source->GetDataSourceID();
    const auto type = source->GetDataSourceType();
    bool added = false;
    if (ZData::DataSourceType::IsDataMeasurement(type))
        added = AddDataMeasurement(name, id, source, MeasurementSymbolType(type), recovered);
    else if (ZData::DataSourceType::IsConstant(type))
        added = AddSingleValueDataSource(name, id, source);
    // Handlers go on only after a symbol exists, as they look that symbol up when an event
    // arrives.
    if (added)
        AddDataSourceEventHandlers(source);
}

bool ZCalcDataSourceManager::AddDataMeasurement(const QString &name, const ExperimentUID &id,
                                                ZData::IDataSource *source, ST::Enum type, bool recovered) {
    bool created = false;
    symbol *s = FindRecoverOrCreateDataSourceSymbol(Bracketed(name).constData(), id, source, created);
    if (s == nullptr)
        return false;
    // The type has to be set before FindLocalSymbolOfRepositorySymbol is called below, because
    // that method switches on it. The fields are written again even for a recovered or already
    // mapped symbol, which may carry older ones.
    ZCalcParserLib::SetSymbolType(s, type);
    s->scope = ScopeType::DataSources;
    ZCalcParserLib::SetSymbolValue(s, 0.0);
    s->dataSourceId = id;
    s->isDataSource = 1;
    // A recovered symbol can still have its counterpart from before the deletion, and that link is
    // kept. Otherwise the local symbol is taken from the source's own expression and both ends are
    // set.
    if (s->counterpart == nullptr) {
        if (symbol *local = FindLocalSymbolOfRepositorySymbol(s, source)) {
            s->counterpart = local;
            local->counterpart = s;
        }
    }
    // Containers hear about a recovery only for measurements that are not calculations; a new
    // source, added with recovered false, sends no notice.
    if (recovered && type != ST::SymCalculationData && mParser != nullptr && mParser->GetContainerManager() != nullptr)
        mParser->GetContainerManager()->OnDataSourceRecovered(s);
    CarefullyAddMappedSymbol(id, s);
    return true;
}

bool ZCalcDataSourceManager::AddSingleValueDataSource(const QString &name, const ExperimentUID &id,
                                                      ZData::IDataSource *source, bool, bool) {
    bool created = false;
    symbol *s = FindRecoverOrCreateDataSourceSymbol(Bracketed(name).constData(), id, nullptr, created);
    if (s == nullptr)
        return false;
    double value = 0.0;
    // The value is read from the source the repository holds under this id, not from the argument.
    // It stays 0.0 when that source is missing or holds no single value, and an imaginary value
    // becomes NaN.
    if (auto *single = dynamic_cast<ZData::ISingleValueDataSource *>(SourceOf(id))) {
        ZDataValue v;
        single->GetDataValue(v);
        value = SymbolNumber(v);
    }
    ZCalcParserLib::SetSymbolValue(s, value);
    // Set before the local symbol is searched, since SymConstant is what leads that search to an
    // immediate calculation.
    ZCalcParserLib::SetSymbolType(s, ST::SymConstant);
    s->scope = ScopeType::DataSources;
    s->dataSourceId = id;
    s->isDataSource = 1;
    if (s->counterpart == nullptr) {
        if (symbol *local = FindLocalSymbolOfRepositorySymbol(s, source)) {
            s->counterpart = local;
            local->counterpart = s;
        }
    }
    CarefullyAddMappedSymbol(id, s);
    return true;
}

void ZCalcDataSourceManager::AddDataSourceEventHandlers(ZData::IDataSource *source) {
    if (source == nullptr)
        return;
    source->NameChangedEvent.AddDelegate(NameDelegate(this, &Self::OnDataNameChanged));
    source->BaseUnitChangedEvent.AddDelegate(UnitDelegate(this, &Self::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.AddDelegate(QualifierDelegate(this, &Self::OnQualifierNameChanged));
    // Types other than 100 and 101 stop after the three common events. Both of these can report
    // value changes, but only 101, the type that can be an immediate calculation, also reports a
    // changed number formatter.
    const int type = source->GetDataSourceType();
    if (type != 100 && type != 101)
        return;
    if (type == 101)
        source->DefaultNumberFormatterChangedEvent.AddDelegate(
            FormatterDelegate(this, &Self::OnDefaultNumberFormatterChanged));
    if (auto *single = dynamic_cast<ZData::ISingleValueDataSource *>(source))
        single->DataValueChangedEvent.AddDelegate(ValueDelegate(this, &Self::OnDataValueChanged));
}

void ZCalcDataSourceManager::RemoveDataSourceEventHandlers(ZData::IDataSource *source) {
    if (source == nullptr)
        return;
    source->NameChangedEvent.RemoveDelegate(NameDelegate(this, &Self::OnDataNameChanged));
    source->BaseUnitChangedEvent.RemoveDelegate(UnitDelegate(this, &Self::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.RemoveDelegate(QualifierDelegate(this, &Self::OnQualifierNameChanged));
    // The type decides which delegates are removed, so this branch has to mirror the one that
    // added them. A delegate left behind would call into this manager after it is gone.
    const int type = source->GetDataSourceType();
    if (type != 100 && type != 101)
        return;
    if (type == 101)
        source->DefaultNumberFormatterChangedEvent.RemoveDelegate(
            FormatterDelegate(this, &Self::OnDefaultNumberFormatterChanged));
    if (auto *single = dynamic_cast<ZData::ISingleValueDataSource *>(source))
        single->DataValueChangedEvent.RemoveDelegate(ValueDelegate(this, &Self::OnDataValueChanged));
}

// ---- symbol bookkeeping ----

symbol *ZCalcDataSourceManager::GetDataSourceSymbol(const QString &name, bool create, bool &created) {
    created = false;
    return mTable.Lookup(Bracketed(name).constData(), create, created);
}

// The id is tried first, because a name can belong to two sources. With create false the name
// look-up may return the symbol of another source, so such a caller has to compare the id itself
// if that matters.
symbol *ZCalcDataSourceManager::GetDataSourceSymbol(ZData::IDataSource &source, bool create, bool &created) {
    const ExperimentUID id = source.GetDataSourceID();
    auto entry = mMapped.find(id);
    if (entry != mMapped.end()) {
        created = false;
        return entry->second;
    }
    symbol *s = GetDataSourceSymbol(source.GetQualifiedLongName(), create, created);
    if (s != nullptr && !created && s->dataSourceId != id && create) {
        // The name is another source's: a twin under the same name, reached by id alone.
        symbol *twin = ZCalcSymbolContainer::CreateSymbol(s->name);
        // CopyFields brings in the other source's id too, so the twin's own id is written
        // afterwards. The twin is not in mTable and created stays false: the caller has to store
        // it in mMapped, as HandleNameChanged does, or nothing here will reach it.
        CopyFields(twin, s);
        twin->dataSourceId = id;
        return twin;
    }
    return s;
}

symbol *ZCalcDataSourceManager::FindRecoverOrCreateDataSourceSymbol(const char *bracketedName,
                                                                    const ExperimentUID &id, ZData::IDataSource *,
                                                                    bool &created) {
    // The search runs from the table to the deleted symbols, then to mMapped, and ends with a new
    // symbol. Say [T] belongs to source A and source B asks for it: B gets its deleted symbol if
    // one waits, else its mapped one, else a fresh twin outside the table. created becomes true
    // only for a symbol the table itself made, not for a twin.
    created = false;
    symbol *s = mTable.Lookup(bracketedName);
    if (s == nullptr) {
        s = RemoveDeletedSymbol(bracketedName, id);
        if (s != nullptr)
            mTable.AddSymbol(s);
        else
            s = mTable.Lookup(bracketedName, true, created);
    } else if (s->dataSourceId != id) {
        // The name is taken: a recovered symbol stays outside the table.
        if (symbol *deleted = RemoveDeletedSymbol(bracketedName, id))
            return deleted;
    }
    if (s == nullptr)
        return nullptr;
    // created is tested first because a symbol just made by the table does not carry the id yet;
    // the caller fills it in.
    if (created || s->dataSourceId == id)
        return s;
    auto entry = mMapped.find(id);
    if (entry != mMapped.end())
        return entry->second;
    return ZCalcSymbolContainer::CreateSymbol(bracketedName);
}

symbol *ZCalcDataSourceManager::FindLocalSymbolOfRepositorySymbol(symbol *repositorySymbol,
                                                                 ZData::IDataSource *source) {
    if (source == nullptr || repositorySymbol == nullptr || repositorySymbol->counterpart != nullptr)
        return nullptr;
    ZData::ICommonCalculationSource *calculation = nullptr;
    // Only these three symbol types can stand for a source with an expression; for the rest
    // calculation stays null and no link is made. SymConstant needs the extra test for type 101,
    // because plain constants share that symbol type.
    switch (ZCalcParserLib::SymbolTypeOf(repositorySymbol)) {
    case ST::SymConstant:
        if (source->GetDataSourceType() == 101)
            calculation = dynamic_cast<ZData::IImmediateCalculation *>(source);
        break;
    case ST::SymModelRangeData:
        calculation = dynamic_cast<ZData::IModelRangeMeasurement *>(source);
        break;
    case ST::SymCalculationData:
        calculation = dynamic_cast<ZData::ICalculationMeasurement *>(source);
        break;
    default:
        break;
    }
    if (calculation == nullptr)
        return nullptr;
    // The expression a source holds is a scoped expression: its access interface is a sibling base.
    auto *access = dynamic_cast<ZCalcParserLib::ICalculationExpressionAccess *>(calculation->GetCalculationExpression());
    // The caller may get null here as well, and then leaves both counterparts unset.
    return access != nullptr ? access->GetExpressionAssignmentSymbol() : nullptr;
}

void ZCalcDataSourceManager::CarefullyAddMappedSymbol(const ExperimentUID &id, symbol *s) {
    // Adding the same symbol twice must change nothing: without this test the symbol would be
    // taken out of the table and retired while still in use.
    auto entry = mMapped.find(id);
    if (entry != mMapped.end() && entry->second == s)
        return;
    if (entry != mMapped.end()) {
        // Trees may still point at the earlier symbol: it is retired, not destroyed.
        symbol *earlier = entry->second;
        // The table is touched only if it holds this very symbol. When the earlier one is a twin,
        // the name leads to another source's symbol, which has to stay.
        if (mTable.Lookup(earlier->name) == earlier)
            mTable.RemoveSymbol(earlier);
        Retire(earlier);
    }
    mMapped[id] = s;
}

// Takes the symbol out of both the map and the table and hands it to the caller, who must keep,
// retire or shelve it. Say A and B are both named [T], with A in the table and B a twin. Removing
// A returns A and moves B into the table; removing B returns B with outsideTable true and leaves A
// in place.
symbol *ZCalcDataSourceManager::RemoveDataSourceSymbol(const ExperimentUID &id, bool &outsideTable) {
    symbol *m = nullptr;
    auto entry = mMapped.find(id);
    if (entry != mMapped.end()) {
        m = entry->second;
        mMapped.erase(entry);
    }
    // A null id is kept from the table search, as it identifies no source.
    symbol *t = id.IsNull() ? nullptr : mTable.RemoveSymbol(id);
    outsideTable = false;
    if (m != nullptr && m->name != nullptr) {
        // The name is held by another source, so m was a twin: the table stays as it is and no
        // name has become free.
        if (t == nullptr && mTable.Lookup(m->name) != nullptr) {
            outsideTable = true;
            return m;
        }
        // A twin displaced by the name clash takes over the freed name.
        if (mTable.Lookup(m->name) == nullptr) {
            for (auto &other : mMapped) {
                if (SameName(other.second, m) && other.second != m) {
                    mTable.AddSymbol(other.second);
                    // A name has one place in the table, so a single twin moves in and further
                    // ones stay reachable by id.
                    break;
                }
            }
        }
        if (t != nullptr && t != m)
            Retire(m); // kept, not destroyed: trees may point at it
    }
    if (t != nullptr)
        return t;
    outsideTable = true;
    return m;
}

symbol *ZCalcDataSourceManager::RemoveDataSourceSymbol(const ExperimentUID &id, const QString &name,
                                                       bool &outsideTable) {
    // The id decides when it finds anything. The old name serves only a symbol the id did not
    // reach, and even then the symbol held under it must carry the same id before it is removed.
    if (symbol *s = RemoveDataSourceSymbol(id, outsideTable))
        return s;
    const QByteArray bracketed = Bracketed(name);
    symbol *held = mTable.Lookup(bracketed.constData());
    if (held == nullptr)
        return nullptr;
    if (held->dataSourceId == id)
        return mTable.RemoveSymbol(held);
    // Here the name belongs to another source. A deleted symbol waiting under this name and id is
    // retired, so a later undo no longer finds it, and null tells the caller that there is no live
    // symbol.
    if (symbol *deleted = RemoveDeletedSymbol(bracketed.constData(), id))
        Retire(deleted);
    return nullptr;
}

void ZCalcDataSourceManager::AddDeletedSymbol(symbol *s) {
    if (s == nullptr)
        return;
    // RemoveDeletedSymbol searches by id and name and takes the first match, so one entry per pair
    // is enough. Symbols without a name are compared by pointer alone, since SameName is false for
    // them.
    for (symbol *d : mDeleted) {
        if (d == s || (d->dataSourceId == s->dataSourceId && SameName(d, s)))
            return;
    }
    mDeleted.push_back(s);
}

symbol *ZCalcDataSourceManager::RemoveDeletedSymbol(const char *bracketedName, const ExperimentUID &id) {
    for (auto it = mDeleted.begin(); it != mDeleted.end(); ++it) {
        symbol *d = *it;
        // Both id and name have to match: two sources may share a name. The symbol leaves the list
        // without being destroyed, and the caller takes it over.
        if (d->dataSourceId == id && d->name != nullptr && qstrcmp(d->name, bracketedName) == 0) {
            mDeleted.erase(it);
            return d;
        }
    }
    return nullptr;
}

void ZCalcDataSourceManager::ClearDeletedSymbols(bool destroy) {
    // With destroy false only the list is emptied and the symbols themselves live on.
    if (destroy) {
        for (symbol *d : mDeleted)
            ZCalcSymbolContainer::DestroySymbol(d);
    }
    mDeleted.clear();
}

void ZCalcDataSourceManager::RemoveMappedSymbols() {
    for (auto &entry : mMapped) {
        // A mapped symbol may also sit in the table or the retired list; each is destroyed once.
        if (mTable.Lookup(entry.second->name) == entry.second)
            mTable.RemoveSymbol(entry.second);
        mRetired.RemoveSymbol(entry.second);
        ZCalcSymbolContainer::DestroySymbol(entry.second);
    }
    mMapped.clear();
}

symbol *ZCalcDataSourceManager::GetMappedSymbol(const ExperimentUID &id) const {
    auto entry = mMapped.find(id);
    return entry != mMapped.end() ? entry->second : nullptr;
}

symbol *ZCalcDataSourceManager::GetContainedSymbol(ZCalcScopeContainer *container, const QString &name, bool create,
                                                   bool &created) {
    created = false;
    if (container == nullptr)
        return nullptr;
    const QByteArray utf8 = name.toUtf8();
    // Local scopes use the bare name, so no brackets are added here, unlike in look-ups through
    // mTable.
    symbol *s = container->LookupSymbol(utf8.constData());
    if (s == nullptr && create) {
        s = container->AddNewSymbol(utf8.constData());
        created = s != nullptr;
        // Whether the name needs delimiters follows from its text alone, so it is settled once,
        // when the symbol is made.
        if (s != nullptr)
            s->delimiterUse = ZCalcParserLib::NameRequiresDelimiter(utf8.constData());
    }
    return s;
}

void ZCalcDataSourceManager::ReplaceRepositorySymbol(symbol *oldSymbol, symbol *newSymbol) {
    if (oldSymbol == nullptr || newSymbol == nullptr)
        return;
    // newSymbol is filled in before the containers start to use it, so a line switched over to it
    // finds the type, value and id in place.
    CopyFields(newSymbol, oldSymbol);
    for (ScopeType::Enum scope : {ScopeType::SmoothedMeasurements, ScopeType::User, ScopeType::Constants}) {
        if (ZCalcScopeContainer *container = Container(scope))
            container->ReplaceSymbol(oldSymbol, newSymbol, false, false);
    }
}

void ZCalcDataSourceManager::ReplaceScopedSymbol(ScopeType::Enum scope, symbol *oldSymbol, symbol *newSymbol,
                                                 bool copyFields, bool pop) {
    if (oldSymbol == nullptr || newSymbol == nullptr)
        return;
    if (copyFields)
        CopyFields(newSymbol, oldSymbol);
    // A symbol can be used in its own scope and in those nested in it. One from Constants is
    // therefore replaced in three containers, one from User in two and one from
    // SmoothedMeasurements in its own only. Another scope leaves the order empty, so no container
    // is changed by the loop.
    std::vector<ScopeType::Enum> order;
    switch (scope) {
    case ScopeType::SmoothedMeasurements: order = {ScopeType::SmoothedMeasurements}; break;
    case ScopeType::User: order = {ScopeType::User, ScopeType::SmoothedMeasurements}; break;
    case ScopeType::Constants:
        order = {ScopeType::Constants, ScopeType::User, ScopeType::SmoothedMeasurements};
        break;
    default: break;
    }
    for (ScopeType::Enum each : order) {
        if (ZCalcScopeContainer *container = Container(each))
            container->ReplaceSymbol(oldSymbol, newSymbol, pop, false);
    }
    // The memento belongs to the symbol's own scope, so only that container pops it, and only
    // after the lines in the nested scopes have been switched.
    if (pop) {
        if (ZCalcScopeContainer *own = Container(scope))
            own->PopScopedSymbolMemento(oldSymbol, newSymbol);
    }
}

void ZCalcDataSourceManager::HandleNameChanged(ZData::IDataSource *source, const QString &oldName) {
    if (source == nullptr)
        return;
    const ExperimentUID id = source->GetDataSourceID();
    bool outsideTable = false;
    // A qualifier change arrives without an old name, so only the id can find the symbol. With an
    // old name the look-up can also fall back on the table.
    symbol *old = oldName.isEmpty() ? RemoveDataSourceSymbol(id, outsideTable)
                                    : RemoveDataSourceSymbol(id, oldName, outsideTable);
    if (old == nullptr)
        return;
    const QString newName = source->GetQualifiedLongName();
    symbol *local = old->counterpart;
    const ScopeType::Enum scope = GetScopeOfSymbol(local);
    ZCalcScopeContainer *container = Container(scope);
    bool createdNew = false;
    // This works only because the old symbol has just left mMapped: with the id still there, the
    // look-up would return the symbol under its old name. If another source holds the new name,
    // the result is a twin.
    symbol *newSymbol = GetDataSourceSymbol(*source, true, createdNew);
    symbol *newLocal = nullptr;
    bool pushed = false, pop = false, createdLocal = false;
    if (container != nullptr && local != nullptr) {
        // Suppose local a is renamed to b while some line already uses an undefined b. The second
        // branch pushes a memento, so that state can be restored, and lends b the type and id of
        // a. Renaming back to a then matches the memento and takes the first branch, which pops
        // it.
        if (container->MatchesScopedSymbolMemento(local, newName)) {
            newLocal = GetContainedSymbol(container, newName, true, createdLocal);
            pop = true;
        } else {
            newLocal = GetContainedSymbol(container, newName, true, createdLocal);
            // Only a name that existed before, is still undefined and is not local itself needs a
            // memento. A symbol just created has no earlier uses to remember.
            if (newLocal != nullptr && !createdLocal && ZCalcParserLib::SymbolTypeOf(newLocal) == ST::SymUndefined
                && newLocal != local) {
                pushed = container->PushScopedSymbolMemento(local, newLocal);
                ZCalcParserLib::SetSymbolType(newLocal, ZCalcParserLib::SymbolTypeOf(local));
                newLocal->dataSourceId = local->dataSourceId;
            }
        }
    }
    if (newSymbol == nullptr) {
        // Kept for undo or retired, never destroyed: trees may point at it.
        if (outsideTable)
            Retire(old);
        else
            AddDeletedSymbol(old);
        return;
    }
    if (newLocal == local)
        newLocal = nullptr; // a calculation outside any scope keeps its local name
    // Asked before any symbol is replaced, because the replacements below change what refers to
    // local.
    const bool depends = newLocal != nullptr && ZCalcNodeHelper::SymbolDependsOnSymbol(newLocal, local, true);
    ReplaceRepositorySymbol(old, newSymbol);
    if (depends) {
        // The link from newLocal to local is lifted for the swap, so that replacing local by
        // newLocal does not meet it, and is put back once the containers are done.
        ZCalcNodeHelper::RemoveSymbolDependency(newLocal, local);
        ReplaceScopedSymbol(scope, local, newLocal, true, pop);
        ZCalcNodeHelper::AddSymbolDependency(newLocal, local);
    } else if (newLocal != nullptr) {
        // Fields are copied only into a symbol created for this rename. One that was there already
        // keeps its own, apart from what the memento branch above has set.
        ReplaceScopedSymbol(scope, local, newLocal, createdLocal, pop);
        // Renamed back through a memento, the re-parsed lines gave the name its source and
        // dependencies already, and local took back its own (null) id: nothing is copied then.
        if (!pop) {
            newLocal->dataSourceId = local->dataSourceId;
            if (newLocal->stype != ST::SymBuiltInFunction && local->stype != ST::SymBuiltInFunction) {
                // The previous list is destroyed before its pointer is overwritten, or it would
                // leak. The clone gives newLocal a list of its own, so local's can be destroyed
                // separately.
                ZCalcNodeHelper::DestroySymbolList(newLocal->dependencies);
                newLocal->dependencies = ZCalcNodeHelper::CloneSymbolList(local->dependencies);
            }
        }
    }
    // The key is the id newSymbol took over from the old symbol. A twin has no place in mTable, so
    // this entry is what lets a look-up by id find it.
    mMapped[newSymbol->dataSourceId != id ? newSymbol->dataSourceId : id] = newSymbol;
    if (newLocal != nullptr) {
        newSymbol->counterpart = newLocal;
        newLocal->counterpart = newSymbol;
        // The old local symbol lets go only if it pointed at this pair; a link to some other
        // symbol is left alone.
        if (local->counterpart == old || local->counterpart == newSymbol)
            local->counterpart = nullptr;
    } else if (local != nullptr) {
        local->counterpart = newSymbol;
    }
    // Retired only now, since the steps above still read the old symbol and replaced it in the
    // containers.
    if (newSymbol != old)
        Retire(old);
    // Comes last, when types, links and the map entry already describe the new name, so the lines
    // recomputed here see the finished state.
    if (pushed)
        container->RecomputeRecentMementoExpressions(local, newLocal);
}

ScopeType::Enum ZCalcDataSourceManager::GetScopeOfSymbol(symbol *s) const {
    if (s == nullptr)
        return ScopeType::Enum(-1);
    // A scope of -1 means none was recorded on the symbol, and the containers have to be searched
    // for it.
    if (s->scope != -1)
        return ScopeType::Enum(s->scope);
    for (ScopeType::Enum scope : {ScopeType::SmoothedMeasurements, ScopeType::User, ScopeType::Constants}) {
        ZCalcScopeContainer *container = Container(scope);
        // The pointer is compared, not just the name: a nested scope may hold a different symbol
        // that is spelled the same.
        if (container != nullptr && container->LookupSymbol(s->name) == s)
            return scope;
    }
    return ScopeType::Enum(-1);
}

// ---- look-ups ----

symbol *ZCalcDataSourceManager::FindMeasurement(const char *name) const {
    // The name goes to the table as it is, so it has to come with its brackets, such as [Temp].
    return name != nullptr ? mTable.Lookup(name) : nullptr;
}

symbol *ZCalcDataSourceManager::FindExperimentalConstant(const char *name) const {
    symbol *s = FindMeasurement(name);
    return s != nullptr && ZCalcParserLib::SymbolTypeOf(s) == ST::SymConstant ? s : nullptr;
}

symbol *ZCalcDataSourceManager::FindDataSource(const ExperimentUID &id) const {
    if (!id.IsNull()) {
        auto entry = mMapped.find(id);
        if (entry != mMapped.end())
            return entry->second;
    }
    // Reached when the id has no map entry; the source's present qualified name is then tried. A
    // null id ends in null, because SourceOf finds no source for it.
    ZData::IDataSource *source = SourceOf(id);
    return source != nullptr ? mTable.Lookup(Bracketed(source->GetQualifiedLongName()).constData()) : nullptr;
}

symbol *ZCalcDataSourceManager::FindRepositorySymbolOfLocalSymbol(symbol *local) const {
    if (local == nullptr)
        return nullptr;
    if (!local->dataSourceId.IsNull()) {
        auto entry = mMapped.find(local->dataSourceId);
        if (entry != mMapped.end())
            return entry->second;
    }
    // A local symbol without a usable id is matched by spelling: Temp finds the repository symbol
    // [Temp].
    return local->name != nullptr ? mTable.Lookup(Bracketed(QString::fromUtf8(local->name)).constData()) : nullptr;
}

bool ZCalcDataSourceManager::AssociateScopedSymbolWithDataSymbol(symbol *local) const {
    symbol *repository = FindRepositorySymbolOfLocalSymbol(local);
    // When nothing matches, the existing link of the local symbol is left as it was.
    if (repository == nullptr)
        return false;
    repository->counterpart = local;
    local->counterpart = repository;
    return true;
}

ZData::UnitType::Enum ZCalcDataSourceManager::FindMeasurementUnitID(symbol *s, const char *unitName) const {
    if (s == nullptr || unitName == nullptr)
        return ZData::UnitType::Enum(-1);
    const QString name = QString::fromUtf8(unitName);
    // A source the repository knows gives the final answer, even when the unit is not in its list.
    // The import repositories are asked only about sources it lacks. Names have to match exactly,
    // including case, and -1 means not found.
    if (ZData::IDataSource *source = SourceOf(s->dataSourceId)) {
        QList<ZData::UnitInfo> units;
        source->GetListOfValidUnits(units);
        for (const ZData::UnitInfo &unit : std::as_const(units)) {
            if (unit.mName == name)
                return unit.mUnitType;
        }
        return ZData::UnitType::Enum(-1);
    }
    for (ZCalcParserLib::IImportRepository *import : ZCalcExpressionHelper::ImportRepositories()) {
        ZData::UnitType::Enum unit = ZData::UnitType::Enum(-1);
        if (import->GetUnitType(s->dataSourceId, name, unit))
            return unit;
    }
    return ZData::UnitType::Enum(-1);
}

ZData::UnitType::Enum ZCalcDataSourceManager::FindMeasurementDefaultUnitID(symbol *s) const {
    ZData::IDataSource *source = s != nullptr ? SourceOf(s->dataSourceId) : nullptr;
    return source != nullptr ? source->GetDefaultUnit() : ZData::UnitType::Enum(-1);
}

ExperimentUID ZCalcDataSourceManager::FindMeasurementRunID(symbol *s, const char *runName) const {
    if (s == nullptr || runName == nullptr)
        return ZData::NullSetID;
    const QString name = QString::fromUtf8(runName);
    if (auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(SourceOf(s->dataSourceId))) {
        QList<ZData::IDataInfo *> sets;
        measurement->GetDataSetList(sets, kDataSetsOfRuns);
        for (ZData::IDataInfo *set : std::as_const(sets)) {
            if (set != nullptr && set->GetName() == name)
                return set->GetDataSetID();
        }
        // A measurement with sets but no matching name ends the search here. One without sets is
        // treated like an unknown source, and the import repositories are asked for the run.
        if (!sets.isEmpty())
            return ZData::NullSetID;
    }
    for (ZCalcParserLib::IImportRepository *import : ZCalcExpressionHelper::ImportRepositories()) {
        ExperimentUID set;
        if (import->GetDataSetForRunName(s->dataSourceId, name, set))
            return set;
    }
    return ZData::NullSetID;
}

ZData::DataSourceType::Enum ZCalcDataSourceManager::GetDataSourceType(const symbol *s) const {
    ZData::IDataSource *source = s != nullptr ? SourceOf(s->dataSourceId) : nullptr;
    return source != nullptr ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
}

bool ZCalcDataSourceManager::GetDataSetGroupNumberFromID(bool ask, const ExperimentUID &sourceId,
                                                         const ExperimentUID &setId,
                                                         ZData::DataParameter::DataGroup::Enum &group,
                                                         unsigned int &number) const {
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(SourceOf(sourceId));
    if (measurement != nullptr) {
        if (ZData::IDataInfo *set = measurement->GetDataInfo(setId)) {
            group = set->GetDataGroup();
            number = set->GetDataGroupNumber();
            return true;
        }
    }
    // Import repositories are consulted only if the caller allows it and the measurement is
    // missing or has no sets under this filter; otherwise an unknown set id is simply not found.
    if ((measurement != nullptr && measurement->GetNumberOfDataSets(kDataSetsOfRuns) > 0) || !ask)
        return false;
    for (ZCalcParserLib::IImportRepository *import : ZCalcExpressionHelper::ImportRepositories()) {
        if (import->GetDataGroupAndNumber(sourceId, setId, group, number))
            return true;
    }
    return false;
}

bool ZCalcDataSourceManager::UnitConvertDataSourceValue(const ExperimentUID &sourceId, ZData::UnitType::Enum unit,
                                                        ZDataValue &value) const {
    ZData::IDataSource *source = SourceOf(sourceId);
    if (source == nullptr)
        return false;
    ZUnitConverter converter;
    // Both units are accepted before the value is touched, so a false result leaves it unchanged.
    // The value is taken to be in the source's base unit and is converted in place.
    if (converter.SetInUnit(source->GetBaseUnit()) != ZUnitConverter::Ok
        || converter.SetOutUnit(unit) != ZUnitConverter::Ok)
        return false;
    converter.ConvertDataValueOut(value);
    return true;
}

void ZCalcDataSourceManager::ReportSymbols(bool mappedAndDeleted) const {
    if (!mappedAndDeleted) {
        mTable.ListSymbols(0);
        return;
    }
    const QString line = QStringLiteral("%1: %2 ( stype = %3, ftype = %4, value = %5 ) ID = %6");
    auto describe = [&line](int n, const symbol *s) {
        return line.arg(n)
            .arg(QString::fromUtf8(s->name))
            .arg(int(s->stype))
            .arg(int(s->ftype))
            .arg(s->value, 0, 'g')
            .arg(s->dataSourceId.ToString());
    };
    qDebug().noquote() << QStringLiteral("# Mapped symbols found = ") + QString::number(mMapped.size());
    int n = 0;
    for (const auto &entry : mMapped) {
        const symbol *s = entry.second;
        if (s->name == nullptr)
            continue;
        const symbol *held = mTable.Lookup(s->name);
        const QString text = describe(n++, s);
        // A star marks a mapped symbol that the table does not hold under its name, either because
        // the name is absent there or because it leads to a symbol with another id, as with a
        // twin.
        qDebug().noquote() << (held == nullptr || held->dataSourceId != s->dataSourceId ? QStringLiteral("*") + text
                                                                                         : text);
    }
    qDebug().noquote() << QStringLiteral("# Deleted symbols found = ") + QString::number(mDeleted.size());
    for (int i = 0; i < static_cast<int>(mDeleted.size()); ++i)
        qDebug().noquote() << describe(i, mDeleted[i]);
}

// ---- data-set name-change monitors ----

int ZCalcDataSourceManager::FindDataSetNameChangeMonitor(const ExperimentUID &sourceId,
                                                         const ExperimentUID &setId) const {
    for (int i = 0; i < static_cast<int>(mMonitors.size()); ++i) {
        if (mMonitors[i].source == sourceId && mMonitors[i].set == setId)
            return i;
    }
    return -1;
}

int ZCalcDataSourceManager::GetDataSetNameChangeMonitorCount(int position) const {
    // An index outside the list counts as 0, so the -1 of a failed FindDataSetNameChangeMonitor
    // can be passed in directly.
    return position >= 0 && position < static_cast<int>(mMonitors.size()) ? mMonitors[position].count : 0;
}

ZData::IDataInfo *ZCalcDataSourceManager::GetDataSourceSetInfo(const ExperimentUID &sourceId,
                                                             const ExperimentUID &setId) {
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(SourceOf(sourceId));
    return measurement != nullptr ? measurement->GetDataInfo(setId) : nullptr;
}

void ZCalcDataSourceManager::IncrementDataSetNameChangeMonitor(const ExperimentUID &sourceId,
                                                               const ExperimentUID &setId) {
    // Monitors are counted per source and set, with one delegate however many users there are.
    // After two increments the first decrement returns false and the second removes the delegate
    // and returns true.
    const int found = FindDataSetNameChangeMonitor(sourceId, setId);
    if (found >= 0) {
        ++mMonitors[found].count;
        return;
    }
    // An unknown set gets no entry at all, so a later decrement for it returns false.
    ZData::IDataInfo *set = GetDataSourceSetInfo(sourceId, setId);
    if (set == nullptr)
        return;
    mMonitors.push_back(Monitor{sourceId, setId, 1});
    set->NameChanged.AddDelegate(SetNameDelegate(this, &Self::OnDataSetNameChanged));
}

bool ZCalcDataSourceManager::DecrementDataSetNameChangeMonitor(const ExperimentUID &sourceId,
                                                               const ExperimentUID &setId) {
    const int found = FindDataSetNameChangeMonitor(sourceId, setId);
    if (found < 0)
        return false;
    if (--mMonitors[found].count > 0)
        return false;
    mMonitors.erase(mMonitors.begin() + found);
    // The set may have gone from the repository by now, and then there is no delegate to remove;
    // the monitor still counts as ended.
    if (ZData::IDataInfo *set = GetDataSourceSetInfo(sourceId, setId))
        set->NameChanged.RemoveDelegate(SetNameDelegate(this, &Self::OnDataSetNameChanged));
    return true;
}

void ZCalcDataSourceManager::ClearDataSetNameChangeMonitors() {
    // Counts are ignored: the delegates go whatever users remain, so that no data set calls a
    // manager that is being destroyed.
    for (const Monitor &monitor : mMonitors) {
        if (ZData::IDataInfo *set = GetDataSourceSetInfo(monitor.source, monitor.set))
            set->NameChanged.RemoveDelegate(SetNameDelegate(this, &Self::OnDataSetNameChanged));
    }
    mMonitors.clear();
}

// ---- event handlers ----

void ZCalcDataSourceManager::OnDataSourceAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &args) {
    AddDataSource(args.GetDataSource(), false);
}

void ZCalcDataSourceManager::OnDataSourceRemoved(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
    ZData::IDataSource *source = args.GetDataSource();
    if (source == nullptr)
        return;
    const ExperimentUID id = source->GetDataSourceID();
    bool outsideTable = false;
    symbol *s = RemoveDataSourceSymbol(id, source->GetQualifiedLongName(), outsideTable);
    // Handlers are removed before the checks below, so this happens even for a source that had no
    // symbol.
    RemoveDataSourceEventHandlers(source);
    if (s == nullptr || s->dataSourceId != id)
        return;
    // The containers to notify are found through the symbol's counterpart, so the notice has to go
    // out before that link is cut further down.
    if (mParser != nullptr && mParser->GetContainerManager() != nullptr)
        mParser->GetContainerManager()->OnDataSourceInvalidated(s, args.IsRecoverable());
    if (args.IsRecoverable()) {
        // Outside the table too, the symbol waits for undo: trees still point at it.
        AddDeletedSymbol(s);
        return;
    }
    // For a final removal both ends are cleared, but the partner's only if it still points back
    // here; it may already be linked to another symbol.
    if (s->counterpart != nullptr && s->counterpart->counterpart == s)
        s->counterpart->counterpart = nullptr;
    s->counterpart = nullptr;
    if (mTable.Lookup(s->name) == s)
        mTable.RemoveSymbol(s);
    Retire(s);
}

void ZCalcDataSourceManager::OnDataSourceRecovered(ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &args) {
    AddDataSource(args.GetDataSource(), true);
}

void ZCalcDataSourceManager::OnDataSourceReplaced(ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &args) {
    // Both sources need a mapped symbol before this event arrives, or nothing happens. Only the
    // uses in the containers move to the new symbol; the map and the table keep both.
    symbol *oldSymbol = GetMappedSymbol(args.GetOldID());
    symbol *newSymbol = GetMappedSymbol(args.GetNewID());
    if (oldSymbol == nullptr || newSymbol == nullptr)
        return;
    for (ScopeType::Enum scope : {ScopeType::Constants, ScopeType::User, ScopeType::SmoothedMeasurements}) {
        if (ZCalcScopeContainer *container = Container(scope))
            container->SwitchDataSymbol(oldSymbol, newSymbol);
    }
}

void ZCalcDataSourceManager::OnDataNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args) {
    // Symbol names are built from the qualified long name, so a change to another name of the
    // source needs no work here.
    if (args.GetWhichName() == ZData::ChangedName::LongName)
        HandleNameChanged(&source, args.GetOldName());
}

void ZCalcDataSourceManager::OnQualifierNameChanged(ZData::IDataSource &source) {
    HandleNameChanged(&source, QString());
}

void ZCalcDataSourceManager::OnBaseUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &) {
    bool created = false;
    symbol *s = GetDataSourceSymbol(source.GetQualifiedLongName(), false, created);
    ZCalcScopeContainer *container = Container(ScopeType::User);
    if (s == nullptr || s->counterpart == nullptr || container == nullptr)
        return;
    bool definedThere = false;
    // The line that assigns the counterpart is looked up, as its result depends on the base unit.
    // A negative index means no such line, and then nothing is marked and no listener is called.
    const int i = container->GetAssignmentExpressionIndex(s->counterpart, true, definedThere);
    if (i >= 0) {
        container->AddToDirtyList(i, false);
        container->NotifyDirtyListeners();
    }
}

void ZCalcDataSourceManager::OnDefaultNumberFormatterChanged(ZData::IDataSource &source,
                                                             ZData::ZNumberFormatterChangedEventArgs &) {
    bool created = false;
    symbol *s = GetDataSourceSymbol(source.GetQualifiedLongName(), false, created);
    if (s == nullptr || s->counterpart == nullptr)
        return;
    ZCalcScopeContainer *container = Container(ScopeType::Enum(s->counterpart->scope));
    if (container == nullptr)
        return;
    const int i = container->GetDataSourceExpressionIndex(source.GetDataSourceID());
    if (i >= 0) {
        // The strings were made with the earlier number format, so they are dropped before the
        // line is marked dirty.
        container->GetScopedExpression(i)->ClearStrings();
        container->AddToDirtyList(i, true);
    }
}

void ZCalcDataSourceManager::OnDataValueChanged(ZData::ISingleValueDataSource &source,
                                                ZData::ZSingleValueChangedEventArgs &args) {
    // A twin outside the table is reached by its id.
    symbol *s = GetMappedSymbol(source.GetDataSourceID());
    if (s == nullptr)
        s = mTable.Lookup(Bracketed(source.GetLongName()).constData());
    if (s == nullptr)
        return;
    // Workers read the value while this thread stores it: one whole atomic store.
    ZCalcParserLib::SetSymbolValue(s, SymbolNumber(args.GetNewValue()));
    // The containers are told after the new value is stored, so a recalculation this sets off
    // reads the new number and not the earlier one.
    for (ScopeType::Enum scope : {ScopeType::SmoothedMeasurements, ScopeType::User, ScopeType::Constants}) {
        if (ZCalcScopeContainer *container = Container(scope))
            container->SymbolModified(s, ZCalcScopeContainer::ValueChanged, nullptr);
    }
}

void ZCalcDataSourceManager::OnDataSetNameChanged(ZData::IDataInfo &set, ZData::ZDataSetNameChangedEventArgs &) {
    if (mParser == nullptr)
        return;
    // The token supplies the source and set ids together, which the containers need to find the
    // lines that use this set.
    const ZDataToken token = set.GetDataToken();
    for (ScopeType::Enum scope : {ScopeType::SmoothedMeasurements, ScopeType::User, ScopeType::Constants}) {
        if (ZCalcScopeContainer *container = Container(scope))
            container->OnDataSetNameChanged(token.GetDataSourceID(), token.GetDataSetID());
    }
}

void ZCalcDataSourceManager::ForgetCounterparts(ZCalcSymbolContainer &locals) {
    // Has to run while locals still lists its symbols. Their addresses are gathered once, so each
    // repository symbol is checked with a single hash look-up, without following its counterpart
    // pointer.
    QSet<const symbol *> freed;
    for (symbol *s = locals.NextSymbol(nullptr); s != nullptr; s = locals.NextSymbol(s))
        freed.insert(s);
    if (freed.isEmpty())
        return;
    const auto forget = [&freed](symbol *s) {
        if (s != nullptr && freed.contains(s->counterpart))
            s->counterpart = nullptr;
    };
    for (symbol *s = mTable.NextSymbol(nullptr); s != nullptr; s = mTable.NextSymbol(s))
        forget(s);
    // Retired and deleted symbols are checked as well. A deleted one can return through undo, and
    // AddDataMeasurement keeps a counterpart that is not null without checking it, so a stale
    // pointer would come back into use.
    for (int k = 0; k < mRetired.GetSymbolCount(); ++k)
        forget(mRetired[k]);
    for (symbol *s : mDeleted)
        forget(s);
}
