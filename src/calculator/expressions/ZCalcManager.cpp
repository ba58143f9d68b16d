/*
 * Owns the calculator's parser, the smoothed measurements and the curve-fit formulas, and reaches
 * the scope containers through the parser. Start creates the single instance; Initialize builds
 * parser and scopes, FreeResources takes them down in an order that keeps workers away from freed
 * trees, and Reset runs one after the other. Edits can go through a sandbox scope, opened one at a
 * time and then applied or cancelled. Import repositories add function aliases to the parser and
 * answer for the sources they know. Between FreeResources and Initialize there is no parser, which
 * is why so many methods test for it.
 */
#include "calculator/expressions/ZCalcManager.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/ZUserCurveFitExpression.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcValidator.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSaveOpenHelper.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/measurements/ICommonCalculationSource.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"

#include <QDomElement>

using namespace ZCalcParserLib;

ZCalcManager *ZCalcManager::sInstance = nullptr;

void ZCalcParserLib::StartCalculationManager() {
    ZCalcManager::Start();
}

void ZCalcParserLib::StopCalculationManager() {
    ZCalcManager::Stop();
}

void ZCalcManager::Start() {
    // A second Start while an instance exists does nothing, so the running calculator and its
    // scopes are kept.
    if (sInstance != nullptr)
        return;
    // Stored only once constructed: the first initialisation therefore adds no standard functions,
    // and the application's Reset() right after start does.
    auto *manager = new ZCalcManager;
    sInstance = manager;
    sCalculationManager = manager;
}

void ZCalcManager::Stop() {
    ZCalcManager *manager = sInstance;
    if (manager == nullptr)
        return;
    // sInstance stays set until the destructor has finished, so code reached from there still
    // finds the manager.
    delete manager;
    sInstance = nullptr;
    // Cleared only while it still names this manager; a pointer set to another one in the meantime
    // stays.
    if (sCalculationManager == manager)
        sCalculationManager = nullptr;
}

namespace {
// Formulas still held by a curve fit when their calculator stopped: abandoned, deleted when handed
// back to a later calculator or when the process ends.
std::vector<std::unique_ptr<ZUserCurveFitExpression>> &Orphans() {
    // Being a function-local static, the list belongs to no manager, so formulas moved here
    // outlive the one that created them.
    static std::vector<std::unique_ptr<ZUserCurveFitExpression>> orphans;
    return orphans;
}

bool EraseFrom(std::vector<std::unique_ptr<ZUserCurveFitExpression>> &list,
               ZCalculationSupport::IUserCurveFitExpression *expression) {
    // Callers hold interface pointers, so each entry is cast to the interface before the addresses
    // are compared.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (static_cast<ZCalculationSupport::IUserCurveFitExpression *>(it->get()) == expression) {
            // Erasing the entry deletes the formula with its unique_ptr. The loop must end here,
            // since the erase invalidates the iterator.
            list.erase(it);
            return true;
        }
    return false;
}
} // namespace

ZCalcManager::ZCalcManager() {
    Initialize();
    // The data-source manager and the expression helper consult the same list.
    ZCalcExpressionHelper::SetImportRepositories(&mImportRepositories);
    // Registered last, when the parser, the scopes and the list of import repositories are ready
    // to answer calls.
    ZDataRepository::RegisterCalculationServices(this);
}

ZCalcManager::~ZCalcManager() {
    // Another calculator may have registered since; only our own registration goes.
    if (ZDataRepository::GetCalculationServices() == this)
        ZDataRepository::UnregisterCalculationServices();
    FreeResources(true);
    // This has to follow FreeResources, which walks mUserCurveFits to empty the formulas. Moved
    // earlier, they would keep trees that point into the freed constants scope.
    for (auto &expression : mUserCurveFits)
        Orphans().push_back(std::move(expression));
    mUserCurveFits.clear();
    ZCalcExpressionHelper::SetImportRepositories(nullptr);
}

ZCalcContainerManager *ZCalcManager::ContainerManager() const {
    return mParser ? mParser->GetContainerManager() : nullptr;
}

int ZCalcManager::Initialize() {
    // The order is fixed: the parser provides the container manager, and the container manager
    // creates the scopes.
    mParser = std::make_unique<ZCalcParser>(mFunctionInfo);
    ZCalcContainerManager *containers = mParser->PrepareContainerManager();
    // Names of built-in functions are quoted when written: the quoting asks this parser.
    SetManagerParser(mParser.get());
    mParser->SetUsesDecimalComma(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint()
                                 == QLatin1String(","));
    mParser->SetUsesDegrees(false);
    if (sInstance != nullptr) {
        mParser->AddStandardFunctions();
        mParser->SetFunctionDisabled(FuncType::Neg, true);
    }
    if (containers != nullptr) {
        // mConstants and mUser only borrow the containers. FreeResources frees them through the
        // container manager and then nulls both pointers, so nothing may keep a copy across a
        // Reset.
        mConstants = containers->CreateCalculationContainer(ScopeType::Constants, true);
        mUser = containers->CreateCalculationContainer(ScopeType::User, true);
        AddSpecialSymbols(ScopeType::Constants);
    }
    mParser->SetCurrentScope(ScopeType::User);
    mSandbox = nullptr;
    // Scope -1 stands for none: no sandbox is open after initialisation and there is no earlier
    // scope to go back to.
    mSandboxSourceScope = static_cast<ScopeType::Enum>(-1);
    mSavedCurrentScope = static_cast<ScopeType::Enum>(-1);
    return 0;
}

void ZCalcManager::AddSpecialSymbols(ScopeType::Enum scope) {
    // Other scopes pass through without effect, so Open can call this for each scope it restores
    // without choosing.
    if (scope != ScopeType::Constants || mConstants == nullptr)
        return;
    const struct {
        const char *name;
        double value;
    } constants[] = {{"\xCF\x80", 3.141592653589793}, {"e", 2.718281828459045}};
    for (const auto &constant : constants) {
        // A null answer leaves out just this constant; the loop still goes on to the next.
        if (symbol *s = mConstants->AddNewSymbol(constant.name)) {
            SetSymbolType(s, SymbolType::SymConstant);
            SetSymbolValue(s, constant.value);
        }
    }
}

// Works in passes: stop the evaluations, empty what points into the scopes, free the scopes, then
// drop the parser. Each pass relies on the one before it, so a new kind of expression needs its
// place in the stopping pass as well as in the freeing one. Without a parser there are no
// containers, and a repeated call has only fields to clear.
void ZCalcManager::FreeResources(bool removeDataSources) {
    // Calculated measurements evaluate the trees freed below on their workers: every one of them
    // lets go of its expression and its worker stops first, so no row reads a freed tree or symbol.
    ZCalcContainerManager *containers = ContainerManager();
    if (containers != nullptr)
        for (const ScopeType::Enum scope : {ScopeType::Sandbox, ScopeType::User, ScopeType::Constants})
            if (ZCalcScopeContainer *container = containers->GetCalculationContainer(scope))
                container->StopEvaluations();
    if (mSmoothing)
        mSmoothing->StopEvaluations();
    // A formula's tree points into the constants scope that goes below; a curve fit may still hold
    // the formula, so it is emptied, not deleted.
    for (const auto &expression : mUserCurveFits)
        expression->Abandon();
    // The smoothed expressions point at the data-source manager's symbols, which go below.
    mSmoothing.reset();
    // A staged expression's tree points at the containers' symbols: it goes first.
    if (mParser)
        mParser->ClearParseState();
    if (containers != nullptr) {
        // The sandbox goes unapplied, with the user's and the constants' containers: a reset
        // while it is open discards it. Freeing a slot waits for a worker evaluating its tree.
        containers->FreeCalculationContainer(ScopeType::Sandbox);
        // removeDataSources decides only about the sources of the data-source manager; the scopes
        // are freed either way.
        if (removeDataSources && containers->GetDataSourceManager() != nullptr)
            containers->GetDataSourceManager()->RemoveAllDataSources();
        containers->FreeCalculationContainer(ScopeType::User);
        // The constants go last, after the scopes whose trees can name them.
        containers->FreeCalculationContainer(ScopeType::Constants);
    }
    mSandbox = nullptr;
    mSandboxSourceScope = static_cast<ScopeType::Enum>(-1);
    // The quoting must not keep a pointer to a parser about to be destroyed. Another manager's
    // parser, if registered since, is left in place.
    if (ManagerParser() == mParser.get())
        SetManagerParser(nullptr);
    mParser.reset();
    mAddedAliases.clear(); // a new parser has none of them
    mConstants = nullptr;
    mUser = nullptr;
}

int ZCalcManager::Reset() {
    // The curve-fit formulas stay listed, though emptied, so a curve fit can still hand its
    // pointer back after the reset. The registered import repositories stay in their list too.
    FreeResources(true);
    return Initialize();
}

void ZCalcManager::Save(QDomElement &element) {
    if (!mParser || element.isNull())
        return;
    // The sandbox is never saved: an edit not yet applied is not part of the document.
    for (const ScopeType::Enum scope : {ScopeType::Constants, ScopeType::User, ScopeType::SmoothedMeasurements}) {
        // The order of the scopes matters for loading: Open reads the elements in document order,
        // so the constants are back before the user expressions that can name them.
        ZCalcScopeContainer *container = mParser->GetCalculationScopeContainer(scope);
        if (container == nullptr)
            continue;
        QDomElement part = element.ownerDocument().createElement(QStringLiteral("Container"));
        container->Save(part);
        element.appendChild(part);
    }
}

void ZCalcManager::Open(QDomElement &element) {
    if (!mParser)
        return;
    // The measurement symbols are brought up to date before a container is read, so that restored
    // expressions can refer to them.
    if (ZCalcContainerManager *containers = ContainerManager())
        if (ZCalcDataSourceManager *sources = containers->GetDataSourceManager())
            sources->RefreshDataSourceSymbols();
    for (QDomElement part = element.firstChildElement(QStringLiteral("Container")); !part.isNull();
         part = part.nextSiblingElement(QStringLiteral("Container"))) {
        // A missing Scope attribute gives -1, which is none of the accepted scopes, so the element
        // is skipped.
        const int scope = ZCalcSaveOpenHelper::LoadAttributeValue(part, QStringLiteral("Scope"), -1);
        // Only the scopes a document holds: a file cannot reach the sandbox or other scopes.
        if (scope != ScopeType::Constants && scope != ScopeType::User && scope != ScopeType::SmoothedMeasurements)
            continue;
        ZCalcScopeContainer *container = mParser->GetCalculationScopeContainer(ScopeType::Enum(scope));
        if (container == nullptr)
            continue;
        // Emptied first, so the document's content replaces the present one instead of joining it.
        // The built-in constants then go back in before the saved expressions are read, since
        // these may use them.
        container->FreeScopedResources(false);
        AddSpecialSymbols(ScopeType::Enum(scope));
        container->Open(part);
    }
}

// ---- parser, containers and expressions ----

ICalculationParserConfiguration *ZCalcManager::GetCalcParserConfiguration() {
    // This getter and the next two hand out the same parser under different interfaces. The
    // pointer is null without a parser and goes stale with a Reset, which builds a new one.
    return mParser.get();
}

ICalculationParser *ZCalcManager::GetCalcParser() {
    return mParser.get();
}

ICalculationParserTester *ZCalcManager::GetCalcParserTester() {
    return mParser.get();
}

ICalculationScopeContainer *ZCalcManager::GetCalcContainer(ScopeType::Enum scope) {
    return mParser ? mParser->GetCalculationScopeContainer(scope) : nullptr;
}

ICalculationExpressionAccess *ZCalcManager::GetCalcExpression(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    // A null id is answered here, without asking the repository.
    ZData::IDataSource *source = repository != nullptr && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
    if (source == nullptr)
        return nullptr;
    // Only these three source types can lead to an expression. The cast below still checks that
    // the source really has the calculation interface.
    switch (source->GetDataSourceType()) {
    case ZData::DataSourceType::ImmediateCalculation:
    case ZData::DataSourceType::Calculation:
    case ZData::DataSourceType::ModelRange:
        break;
    default:
        return nullptr;
    }
    auto *calculation = dynamic_cast<ZData::ICommonCalculationSource *>(source);
    return calculation != nullptr ? GetCalculationExpressionAccess(calculation->GetCalculationExpression()) : nullptr;
}

ICalculationExpressionAccess *ZCalcManager::GetCalcExpression(symbol *s) {
    if (s == nullptr)
        return nullptr;
    // The symbol records the scope it lives in, and that scope's container knows which of its
    // expressions assigns it. A symbol no expression assigns gives a negative index and so null.
    ZCalcScopeContainer *container = mParser ? mParser->GetCalculationScopeContainer(
                                                   static_cast<ScopeType::Enum>(s->scope))
                                             : nullptr;
    if (container == nullptr)
        return nullptr;
    bool definedThere = false;
    const int index = container->GetAssignmentExpressionIndex(s, false, definedThere);
    return index >= 0 ? container->GetExpressionAccess(index) : nullptr;
}

ICalculationExpressionAccess *ZCalcManager::GetCalculationExpressionAccess(
    ZCalculationSupport::ICalculationExpression *expression) {
    // The two interfaces are separate bases, so this casts across the object. A null expression,
    // or one without the access interface, gives null, which spares GetCalcExpression a test of
    // its own.
    return dynamic_cast<ICalculationExpressionAccess *>(expression);
}

bool ZCalcManager::RemoveCalcExpression(ICalculationExpressionAccess *access, bool removeData) {
    if (access == nullptr)
        return false;
    ScopeType::Enum scope = static_cast<ScopeType::Enum>(-1);
    // The access itself names its scope and slot. Hidden expressions such as
    // ZCalcInternalExpression answer -1 and are refused before a container is looked up.
    const int index = access->GetExpressionIndex(scope);
    ZCalcScopeContainer *container = index >= 0 && mParser ? mParser->GetCalculationScopeContainer(scope) : nullptr;
    return container != nullptr && container->RemoveExpression(index, removeData, nullptr);
}

ICalculationTransactionInfo *ZCalcManager::CreateTransaction(PreferredSourceBehavior::Enum behavior) {
    // The manager keeps no pointer to the transaction, so its lifetime is the caller's concern.
    return new ZCalcTransactionInfo(behavior);
}

// ---- the sandbox ----

bool ZCalcManager::EditContainerExpressionsViaSandboxScope(ScopeType::Enum scope, bool copy,
                                                           bool createsDataSources) {
    ZCalcContainerManager *containers = ContainerManager();
    // Only one sandbox can be open, because just one source scope and one earlier scope are
    // remembered. The tests come before the container is created, so a refusal changes nothing.
    if (mSandbox != nullptr || containers == nullptr || containers->GetCalculationContainer(scope) == nullptr)
        return false;
    // The source scope is never the sandbox itself.
    if (scope == ScopeType::Sandbox)
        return false;
    mSandbox = containers->CreateCalculationContainer(ScopeType::Sandbox, createsDataSources);
    if (mSandbox == nullptr)
        return false;
    // The scope must be read before the switch on the next line; applying or cancelling returns
    // the parser to it.
    mSavedCurrentScope = mParser->GetCurrentScope();
    mParser->SetCurrentScope(ScopeType::Sandbox);
    mSandboxSourceScope = scope;
    // Without copy the sandbox starts empty instead of with the expressions of the scope being
    // edited.
    if (copy)
        mSandbox->CloneFrom(containers->GetCalculationContainer(scope));
    return true;
}

bool ZCalcManager::ApplySandboxModifications(const QList<ExperimentUID> &ids, QMap<int, ExperimentUID> &sources) {
    if (mSandbox == nullptr)
        return false;
    // The parser leaves the sandbox scope before its changes are applied and its container is
    // freed, so it never stands on a scope that is gone.
    mParser->SetCurrentScope(mSavedCurrentScope);
    bool applied = false;
    if (ZCalcContainerManager *containers = ContainerManager()) {
        ZCalcScopeContainer *target = containers->GetCalculationContainer(mSandboxSourceScope);
        // The sandbox is closed below whether or not this succeeds. After a false answer the edits
        // are gone, and editing has to begin again with a new sandbox.
        applied = target != nullptr && mSandbox->ApplyChangesTo(target, ids, sources);
        mParser->ClearParseState();
        containers->FreeCalculationContainer(ScopeType::Sandbox);
    }
    mSandbox = nullptr;
    mSandboxSourceScope = static_cast<ScopeType::Enum>(-1);
    return applied;
}

bool ZCalcManager::CancelSandboxModifications() {
    if (mSandbox == nullptr)
        return false;
    // A staged expression may point at the sandbox's symbols: it goes before them.
    mParser->ClearParseState();
    if (ZCalcContainerManager *containers = ContainerManager())
        containers->FreeCalculationContainer(ScopeType::Sandbox);
    mSandbox = nullptr;
    mSandboxSourceScope = static_cast<ScopeType::Enum>(-1);
    // mSavedCurrentScope was recorded when the sandbox opened. Without this step the parser would
    // remain on a scope whose container has been freed.
    mParser->SetCurrentScope(mSavedCurrentScope);
    return true;
}

// ---- names and tokens ----

int ZCalcManager::ClassifyExpressionToken(const QString &text, ExperimentUID &id, FuncType::Enum &type) {
    if (!mParser)
        return 0;
    // The answer is 1 for a measurement, with id filled, 4 for a built-in function, with type
    // filled, and 0 for neither, with both left as they were. Measurements are asked first, so a
    // name that is both counts as a measurement. The bytes are held in a local because constData
    // points into them.
    const QByteArray utf8 = text.toUtf8();
    if (ZCalcContainerManager *containers = ContainerManager()) {
        if (symbol *measurement = containers->FindMeasurement(utf8.constData())) {
            id = measurement->dataSourceId;
            return 1;
        }
    }
    if (symbol *function = mParser->LookupFunction(utf8.constData())) {
        if (function->stype == SymbolType::SymBuiltInFunction) {
            type = function->ftype;
            return 4;
        }
    }
    return 0;
}

bool ZCalcManager::GetSeparatorPreferences(bool &decimalComma, bool &argumentComma) {
    const ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // The two flags are read independently: a locale with "," for decimals and ";" between
    // arguments gives true and false.
    decimalComma = locale.GetApplicationDecimalPoint() == QLatin1String(",");
    argumentComma = locale.GetApplicationArgumentSeparator() == QLatin1String(",");
    return true;
}

symbol *ZCalcManager::GetPreferredFunctionSymbol(FuncType::Enum type, symbol *s) {
    const quint16 language = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageID();
    // A symbol already in the application's language needs no search.
    if (s != nullptr && s->languageId == language)
        return s;
    const char *name = mFunctionInfo.GetFunctionName(type);
    if (name == nullptr || name[0] == '\0' || !mParser)
        return s;
    const QByteArray copy(name); // the table's buffer is reused by the next call
    symbol *found = mParser->LookupFunction(copy.constData());
    if (found == nullptr)
        return s;
    if (found->languageId == language)
        return found;
    // Neither symbol is in the application's language by now. The caller's own is preferred, and
    // the one found serves only when s is null.
    return s != nullptr ? s : found;
}

bool ZCalcManager::AddStandardFunctionsToParser() {
    return mParser && mParser->AddStandardFunctions();
}

void ZCalcManager::SpecifyFunctionDisabled(FuncType::Enum type, bool disabled) {
    if (mParser)
        mParser->SetFunctionDisabled(type, disabled);
}

// ---- resource strings and events ----

void ZCalcManager::SetResourceString(CalcStringResourceID::Enum id, const QString &text) {
    mResourceStrings.insert(id, text);
}

QString ZCalcManager::GetResourceString(CalcStringResourceID::Enum id) const {
    // An id without a text gives an empty string, and setting an id again replaces its earlier
    // text.
    return mResourceStrings.value(id);
}

void ZCalcManager::NotifyExpressionRestored(ICalculationExpressionAccess *access, ScopeType::Enum scope) {
    // Without a listener the access is not asked for its data source and no arguments are built.
    if (access == nullptr || ExpressionRestoredEvent.GetDelegateCount() == 0)
        return;
    ZExpressionRestoredEventArgs arguments(access, access->GetExpressionDataSourceID(), scope);
    ExpressionRestoredEvent.Raise(*this, arguments);
}

// ---- import repositories ----

void ZCalcManager::RegisterImportRepository(IImportRepository *repository) {
    // Each repository is listed once. Unregistering removes a single entry, so a second one would
    // leave a pointer behind.
    if (repository == nullptr || mImportRepositories.contains(repository))
        return;
    // The position in the list matters: when several repositories know the same source, the one
    // registered first answers for it.
    mImportRepositories.append(repository);
    AddFunctionAliases(repository);
}

void ZCalcManager::UnregisterImportRepository(IImportRepository *repository) {
    const int at = mImportRepositories.indexOf(repository);
    if (at < 0)
        return;
    mImportRepositories.remove(at);
    // Takes out the function names recorded under this pointer, so the parser no longer accepts
    // names that came with the repository.
    RemoveFunctionAliases(repository);
}

int ZCalcManager::AddFunctionAliases(IImportRepository *repository) {
    QList<ZCalcFunctionAlias> aliases;
    if (repository == nullptr || !mParser || !repository->GetFunctionAliases(aliases))
        return 0;
    int added = 0;
    bool conflict = false;
    for (const ZCalcFunctionAlias &alias : aliases) {
        const QByteArray name = alias.name.toUtf8();
        symbol *existing = mParser->GetFunctionTable().Lookup(name.constData());
        // There are three cases. A free name is added, a name that already means the same function
        // is passed over, and a name with another meaning keeps it and counts as a conflict. A
        // conflict does not stop the remaining aliases.
        if (existing == nullptr) {
            const unsigned int index = mFunctionInfo.GetFunctionIndex(alias.funcType);
            if (index >= mFunctionInfo.GetFunctionCount())
                continue; // no such function
            if (mParser->AddFunction(name.constData(), alias.funcType,
                                     static_cast<unsigned int>(mFunctionInfo.GetFunctionArgCount(index)),
                                     alias.languageId)) {
                // Recorded only when the parser accepted the name, so that RemoveFunctionAliases
                // takes out just what was added here.
                mAddedAliases[repository].append(qMakePair(name, alias.funcType));
                ++added;
            }
        } else if (existing->stype != SymbolType::SymBuiltInFunction || existing->ftype != alias.funcType) {
            conflict = true;
        }
    }
    // The sign reports a conflict: three names added and one clash give -3, three without a clash
    // give 3. A clash with nothing added gives 0.
    return conflict ? -added : added;
}

int ZCalcManager::RemoveFunctionAliases(IImportRepository *repository) {
    // Only the names this repository added: an alias that matched a standard function name must
    // not take the standard function with it.
    const QList<QPair<QByteArray, FuncType::Enum>> added = mAddedAliases.take(repository);
    // take() has emptied the repository's record while reading it, so a second call finds no names
    // and answers 0.
    int removed = 0;
    for (const auto &alias : added) {
        if (mParser && mParser->RemoveFunction(alias.first.constData(), alias.second))
            ++removed;
    }
    return removed;
}

// ---- calculation services ----

bool ZCalcManager::GetImportRepositoryDataSourceInfo(const ExperimentUID &id, ZData::DataSourceType::Enum &type,
                                                     int &dataSetCount, bool &tracksRuns) {
    // The constant view keeps the loop from detaching the shared Qt list, which would copy it.
    for (IImportRepository *repository : std::as_const(mImportRepositories)) {
        if (repository == nullptr || !repository->GetDataSourceType(id, type))
            continue;
        // The first repository that knows the source decides. The count starts from the caller's
        // value and is copied back, so a repository that does not write it leaves that value
        // standing.
        qint32 count = dataSetCount;
        repository->GetNumDataSets(id, count, tracksRuns);
        dataSetCount = count;
        return true;
    }
    return false;
}

bool ZCalcManager::GetDelayComputation(const ExperimentUID &id) const {
    // One repository asking for the delay is enough; with none registered the answer is false.
    for (IImportRepository *repository : mImportRepositories)
        if (repository != nullptr && repository->GetDelayComputation(id))
            return true;
    return false;
}

ZCalculationSupport::IUserCurveFitExpression *ZCalcManager::CreateUserCurveFitExpression() {
    // The manager owns the formula and the caller gets a plain pointer. It stays valid when the
    // vector grows, since only the unique_ptr entries move and not the formulas.
    mUserCurveFits.push_back(std::make_unique<ZUserCurveFitExpression>());
    return mUserCurveFits.back().get();
}

void ZCalcManager::ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression *expression) {
    if (expression == nullptr)
        return;
    // A formula made by a manager that has since stopped is found only among the orphans, so both
    // lists are tried. A pointer found in neither is ignored.
    if (!EraseFrom(mUserCurveFits, expression))
        EraseFrom(Orphans(), expression);
}

ZCalcParserLib::IUserCurveFitExpressionAccess *ZCalcManager::GetUserCurveFitExpressionAccess(
    ZCalculationSupport::IUserCurveFitExpression *expression) const {
    // Only addresses are compared; the argument itself is not accessed. The orphans are not
    // searched, so a formula of a stopped manager gives null here.
    for (const auto &listed : mUserCurveFits)
        if (static_cast<ZCalculationSupport::IUserCurveFitExpression *>(listed.get()) == expression)
            return listed.get();
    return nullptr;
}

// ---- smoothed measurements ----

ZCalcExpression *ZCalcManager::ConstructSmoothExpression(int span, const ExperimentUID &dataSourceId,
                                                         ZData::UnitType::Enum unitType, const ExperimentUID &dataSetId) {
    // Builds by hand the tree a parser would otherwise make for a smooth call: the call holds the
    // function and an argument list, the list holds the span and a reference, the reference holds
    // the measurement and a unit, and the unit may hold a run. SmoothedInput reads this shape
    // back, so the two must change together.
    ZCalcContainerManager *containers = ContainerManager();
    ZCalcDataSourceManager *sources = containers != nullptr ? containers->GetDataSourceManager() : nullptr;
    const char *name = mFunctionInfo.GetFunctionName(FuncType::Smooth);
    symbol *function = mParser && name != nullptr ? mParser->LookupFunction(name) : nullptr;
    symbol *source = sources != nullptr ? sources->FindDataSource(dataSourceId) : nullptr;
    // Function and measurement are looked up before a node exists, so failing here needs no
    // cleanup.
    if (function == nullptr || source == nullptr)
        return nullptr;
    ZCalcNodeArray nodes;
    ASTNode *call = ZCalcNodeHelper::NewCalcNode(NodeType::BuiltInCall, &nodes);
    ASTNode *list = ZCalcNodeHelper::NewCalcNode(NodeType::ArgumentList, &nodes);
    ASTNode *number = ZCalcNodeHelper::NewCalcNode(NodeType::Number, &nodes);
    ASTNode *reference = ZCalcNodeHelper::NewCalcNode(NodeType::Reference, &nodes);
    ASTNode *unit = ZCalcNodeHelper::NewCalcNode(NodeType::Unit, &nodes);
    // The array knows each node from its creation, linked or not, so a failure halfway can release
    // them one by one without a tree to walk.
    const auto destroyAll = [&nodes] {
        for (int i = 0; i < nodes.GetNodeCount(); ++i)
            ZCalcNodeHelper::DestroyCalcNode(nodes[i], false);
    };
    if (call == nullptr || list == nullptr || number == nullptr || reference == nullptr || unit == nullptr) {
        destroyAll();
        return nullptr;
    }
    ASTNode *group = nullptr;
    // NullSetID means that no run is named; group then stays null and the unit node ends the
    // branch.
    if (dataSetId != ZData::NullSetID) {
        ZData::IRepository *repository = ZData::Repository();
        ZData::IDataMeasurement *measurement = repository != nullptr ? repository->GetDataMeasurement(dataSourceId) : nullptr;
        ZData::IDataInfo *set = measurement != nullptr ? measurement->GetDataInfo(dataSetId) : nullptr;
        // The group node is created inside the condition, and only once the set is known to exist.
        // Either failure releases all nodes made so far.
        if (set == nullptr || (group = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup, &nodes)) == nullptr) {
            destroyAll();
            return nullptr;
        }
        // The run is stored as its group and number, not as a set id. SmoothedInput turns the pair
        // back into an id.
        group->left.integer = set->GetDataGroup();
        group->right.unsignedInteger = set->GetDataGroupNumber();
    }
    // Linked only after the last point of failure, because destroyAll treats the nodes as single
    // ones.
    call->left.sym = function;
    call->right.node = list;
    list->left.node = number;
    list->right.node = reference;
    number->left.number = span;
    reference->left.sym = source;
    reference->right.node = unit;
    unit->left.integer = unitType;
    unit->right.node = group;
    return new ZCalcExpression(ExpressionConfigurationInfo(), call, 3);
}

ICalculationExpressionAccess *ZCalcManager::CreateSmoothedMeasurementExpression(int span, const ZDataToken &token,
                                                                               const ExperimentUID &expressionId) {
    if (token.GetDataSourceID() == ZData::NullDataSourceID)
        return nullptr;
    // Created on first use. FreeResources drops the container, so the first smoothed expression
    // after a Reset makes a new one.
    if (!mSmoothing)
        mSmoothing = std::make_unique<ZCalcScopeContainer>(ScopeType::SmoothedMeasurements, true);
    ZCalcExpression *expression =
        ConstructSmoothExpression(span, token.GetDataSourceID(), token.GetUnit(), token.GetDataSetID());
    if (expression == nullptr)
        return nullptr;
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    int newIndex = -1;
    // The index one past the last slot asks for a new slot: with two expressions held, 2 is
    // passed. A result other than 0 means the container did not take the expression, so it is
    // deleted here.
    if (mSmoothing->AssignExpression(mSmoothing->NumExpressions(), expression, nullptr, false, expressionId, nullptr,
                                     newIndex)
        != 0) {
        delete expression;
        return nullptr;
    }
    return mSmoothing->GetExpressionAccess(newIndex);
}

// The measurement, unit and run a smoothed expression reads, from its own tree: its dependency
// list is filled only once its calculated source has asked for its inputs.
static bool SmoothedInput(ZCalcScopeContainer *container, int index, ZExpressionDataDependencyInfo &info) {
    ZCalcScopedExpression *slot = container->GetScopedExpression(index);
    const ASTNode *call = slot != nullptr ? slot->GetRootNode() : nullptr;
    const ASTNode *list = call != nullptr ? call->right.node : nullptr;
    const ASTNode *reference = list != nullptr && list->type == NodeType::ArgumentList ? list->right.node : nullptr;
    // A tree of another shape is turned down before info is written.
    if (reference == nullptr || reference->type != NodeType::Reference || reference->left.sym == nullptr)
        return false;
    info.dataSource = reference->left.sym->dataSourceId;
    const ASTNode *unit = reference->right.node;
    info.baseUnit = unit != nullptr && unit->type == NodeType::Unit ? ZData::UnitType::Enum(unit->left.integer)
                                                                    : ZData::UnitType::None;
    // Stays like this when the tree has no group node, which means the expression names no run.
    info.dataSet = ZData::NullSetID;
    const ASTNode *group = unit != nullptr && unit->type == NodeType::Unit ? unit->right.node : nullptr;
    if (group != nullptr && group->type == NodeType::DataGroup) {
        ZData::IRepository *repository = ZData::Repository();
        ZData::IDataMeasurement *measurement = repository != nullptr ? repository->GetDataMeasurement(info.dataSource)
                                                                     : nullptr;
        ZData::IDataInfo *set = measurement != nullptr
            ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Enum(group->left.integer),
                                       group->right.unsignedInteger)
            : nullptr;
        // A run that is named but cannot be found fails the whole lookup. Going on with NullSetID
        // would quietly rebuild the expression without its run.
        if (set == nullptr)
            return false;
        info.dataSet = set->GetDataSetID();
    }
    return true;
}

// The slot of an access the container handed out, found by identity: a released access is
// gone and must not be asked anything, and an expression without its data source yet has no
// identifier to look up.
static int IndexOfAccess(const ZCalcScopeContainer *container, const ICalculationExpressionAccess *access) {
    for (int i = 0; i < container->NumExpressions(); ++i)
        if (container->GetExpressionAccess(i) == access)
            return i;
    return -1;
}

void ZCalcManager::SetSmoothedMeasurementExpressionSpan(ICalculationExpressionAccess *access, int span) {
    if (access == nullptr || !mSmoothing)
        return;
    // The access is searched for by address before it is used, because it may have been released
    // already.
    const int index = IndexOfAccess(mSmoothing.get(), access);
    if (index < 0)
        return;
    // From here the access is known to be held by the container. Its id is read before the
    // replacement, so that the new expression is assigned under the same one.
    const ExperimentUID id = access->GetExpressionDataSourceID();
    ZCalculationSupport::ICalculationExpression *calculation = access->GetCalculationExpression();
    QList<ZExpressionDataDependencyInfo> dependencies;
    if (calculation != nullptr)
        calculation->GetExpressionDataDependencies(dependencies);
    ZExpressionDataDependencyInfo input;
    // A smooth call has one input, so the first dependency is the one needed. The tree is read
    // only while the list is still empty.
    if (!dependencies.isEmpty())
        input = dependencies.first();
    else if (!SmoothedInput(mSmoothing.get(), index, input))
        return;
    // The span is not changed in place: a complete new expression is built over the old input and
    // assigned to the same slot. If it cannot be built, the old one stays as it is.
    ZCalcExpression *expression = ConstructSmoothExpression(span, input.dataSource, input.baseUnit, input.dataSet);
    if (expression == nullptr)
        return;
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    int newIndex = -1;
    // No transaction: the smoothed view is not an edit the user undoes.
    if (mSmoothing->AssignExpression(index, expression, nullptr, false, id, nullptr, newIndex) != 0)
        delete expression;
}

void ZCalcManager::ReleaseSmoothedMeasurementExpression(ICalculationExpressionAccess *access) {
    if (access == nullptr || !mSmoothing)
        return;
    // An access without a slot, such as one released before, is ignored.
    const int index = IndexOfAccess(mSmoothing.get(), access);
    if (index >= 0)
        mSmoothing->RemoveExpression(index, false, nullptr);
}

// ---- other languages ----

void ZCalcManager::SetAllowForeignFunctionsInParser(bool allow, bool includeLegacy) {
    // Only a change of the setting does work, so repeated calls neither add nor remove names
    // twice. includeLegacy is not remembered: passing a different value does nothing while allow
    // stays the same.
    if (allow == mAllowForeignFunctions)
        return;
    if (allow)
        AddFunctionSymbolsForOtherLocales(includeLegacy);
    else
        RemoveFunctionSymbolsForOtherLocales(includeLegacy);
    mAllowForeignFunctions = allow;
}

static void WalkOtherLocales(ZCalcParser *parser, const ZCalcFunctionInfo &info, bool includeLegacy, bool add) {
    if (parser == nullptr)
        return;
    const ZResourceManager &resources = ZResourceManager::sInstance;
    const QList<unsigned short> languages = resources.GetLanguageIDList();
    // The language list and each token list run in parallel, so k picks the name in the function
    // table's own language. With languages 7, 9 and 12 and a table in 9, k is 1 and tokens[1] is
    // the name the parser gets as the known one. A language missing from the list ends the walk.
    const int k = languages.indexOf(info.GetLanguageID());
    if (k < 0)
        return;
    for (int i = 0; i < resources.GetNumCalculatorTokenIDs(); ++i) {
        unsigned int id = 0;
        const QStringList tokens = resources.GetCalculatorTokenListByIndex(i, id);
        // A token list too short to reach k has no name in the table's language to attach the
        // others to.
        if (k >= tokens.size())
            continue;
        if (add)
            parser->AddMultiLanguageFunctionTokens(tokens[k], languages, tokens);
        else
            parser->RemoveMultiLanguageFunctionTokens(tokens[k], languages, tokens);
    }
    if (!includeLegacy)
        return;
    // Legacy tokens each bring their own language, so they need no position in the list. One that
    // cannot be read is skipped.
    for (int j = 0; j < resources.GetNumCalculatorLegacyTokens(); ++j) {
        QString name, text;
        unsigned short language = 0;
        if (!resources.GetCalculatorLegacyTokenByIndex(j, name, language, text))
            continue;
        if (add)
            parser->AddMultiLanguageFunctionToken(name, language, text);
        else
            parser->RemoveMultiLanguageFunctionToken(name, language, text);
    }
}

void ZCalcManager::AddFunctionSymbolsForOtherLocales(bool includeLegacy) {
    WalkOtherLocales(mParser.get(), mFunctionInfo, includeLegacy, true);
}

void ZCalcManager::RemoveFunctionSymbolsForOtherLocales(bool includeLegacy) {
    // The same walk as for adding, with the last argument turned round, so both visit the same
    // tokens. Legacy names go only if includeLegacy is true here as well.
    WalkOtherLocales(mParser.get(), mFunctionInfo, includeLegacy, false);
}
