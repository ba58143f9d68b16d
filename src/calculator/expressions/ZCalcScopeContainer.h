#pragma once

#include "calculator/expressions/ICalculationScopeContainer.h"
#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class ZCalcExpression;
class QDomElement;
class ZCalcParser;
class ZCalcSaveOpenHelper;
class ZCalcScopedExpression;
class ZCalcSymbolArray;
class ZCalcSymbolDependencyMap;
class ZCalcContainerManager;
class ZCalcDataSourceManager;
struct ZExpressionDataDependencyInfo;

// The calculations of one scope as numbered slots (0 to count-1, never a gap), and the symbol
// table of the names they define or mention. Each slot's scoped expression owns its expression
// object; placing an expression gives it its repository data source. Owned by the container
// manager (or the object that created it). Calculator thread only; workers reach a slot's
// expression through its scoped expression, never the container.
class ZCalcScopeContainer : public ZCalcParserLib::ICalculationScopeContainer {
public:
    // Why a symbol changed, passed along with it.
    enum SymbolModificationReason : qint32 {
        ValueChanged = 1,
        Redefined = 2,
        Defined = 3,
        TypeChanged = 4,
        Recovered = 5,
    };

    ZCalcScopeContainer(ZCalcParserLib::ScopeType::Enum scope, bool createsDataSources);
    // Frees the slots and symbols; data sources stay in the repository.
    ~ZCalcScopeContainer() override;
    ZCalcScopeContainer(const ZCalcScopeContainer &) = delete;
    ZCalcScopeContainer &operator=(const ZCalcScopeContainer &) = delete;

    // ---- ICalculationScopeContainer ----
    ZCalcParserLib::ScopeType::Enum GetScopeType() const override { return mScope; }
    symbol *LookupSymbol(const char *name) const override { return mSymbols.Lookup(name); }
    ZCalculationSupport::ICalculationExpression *GetExpression(int i) const override;
    ZCalcParserLib::ICalculationExpressionAccess *GetExpressionAccess(int i) const override;
    int NumSymbols() const override { return static_cast<int>(mSymbols.GetNumSymbols()); }
    int NumExpressions() const override { return static_cast<int>(mSlots.size()); }
    bool IsExpressionEmpty(int i) const override;
    int GetEmptyExpressionIndex() const override;
    int InsertEmptyExpression(int i) override;
    int MoveExpression(int from, int to) override;
    bool RemoveExpression(int i, bool removeData, ZCalcParserLib::ICalculationTransactionInfo *transaction) override;
    int GetDataSourceExpressionIndex(const ExperimentUID &id) const override;
    int GetAssignmentExpressionIndex(symbol *s, bool includeRejected, bool &definedThere) const override;
    bool SetExpressionConfiguration(int i, const ExpressionConfigurationInfo &config, bool flag) override;
    int NumModifiedExpressions() const override { return static_cast<int>(mModified.size()); }
    int GetModifiedExpressionIndex(int k) const override;
    void FreeScopedResources(bool removeDataSources) override;

    bool CreatesDataSources() const { return mCreatesDataSources; }
    void SetOwner(ZCalcParser *owner) { mOwner = owner; }
    ZCalcParser *GetOwner() const { return mOwner; }
    ZCalcSymbolContainer &GetSymbolTable() { return mSymbols; }
    // The symbol of that name in this scope, created (type 0, this scope) when new.
    symbol *AddNewSymbol(const char *name);
    void EnumerateSymbols(QStringList &names) const;
    void InitializeSymbols(ZCalcParserLib::SymbolType::Enum type, double value);
    bool IsEmpty() const;
    // Tells the manager, symbol by symbol, that this container's symbols become invalid.
    void NotifyContainersOfInvalidSymbols(ZCalcContainerManager *manager);
    ZCalcScopedExpression *GetScopedExpression(int i) const;

    // ---- placing expressions; the container owns the expression when they answer 0 ----
    // 0 placed, 1 unusable index, 2 duplicate assignment refused.
    int AssignExpression(int index, ZCalcExpression *expression, symbol *assigned, bool move,
                         const ExperimentUID &dataSourceId, ZCalcParserLib::ICalculationTransactionInfo *transaction,
                         int &newIndex);
    int InsertExpression(int index, ZCalcExpression *expression, symbol *assigned, bool move,
                         const ExperimentUID &dataSourceId, ZCalcParserLib::ICalculationTransactionInfo *transaction,
                         int &newIndex);
    int SetNewExpression(ZCalcExpression *expression, int &newIndex);
    int AddAssignmentExpression(ZCalcExpression *expression, symbol *assigned, const ExperimentUID &dataSourceId,
                                int &newIndex);
    int GetBadAssignmentExpressionIndex(symbol *s, bool any) const;
    void ClearExpressions(bool removeDataSources);
    // Every slot's data sources let go of its expression, their workers stopped (before a reset
    // frees the trees and the symbols they read).
    void StopEvaluations();

    // ---- modified slots ----
    void AddToDirtyList(int i, bool notify);
    void AddIndicesToDirtyList(int first, int last);
    void NotifyDirtyListeners();

    // ---- outcome of a definition, invalidation ----
    symbol *HandleExpressionChanged(int i, SymbolModificationReason reason, bool attach,
                                    ZCalcParserLib::ICalculationTransactionInfo *transaction, bool &modified);
    // How many expressions were invalidated.
    int SymbolInvalidated(symbol *s, ZCalcParserLib::ICalculationTransactionInfo *transaction);
    // The slot holding dependant's definition, invalidated against lost; -1 when none.
    int InvalidateExpression(symbol *dependant, symbol *lost, bool keep, bool);

    // ---- result kinds and morphed data sources ----
    static bool ExpressionTypeHasChanged(ZCalcParserLib::ResultType::Enum oldType,
                                         ZCalcParserLib::ResultType::Enum newType, bool &becameNone);
    static bool ExpressionTypeHasChanged(ZCalcExpression *oldExpression, ZCalcExpression *newExpression,
                                         const ExperimentUID &id, ZCalcParserLib::ResultType::Enum &oldType,
                                         ZCalcParserLib::ResultType::Enum &newType, bool &becameNone);
    static bool ExpressionTypeHasChanged(ZCalcExpression *expression, ZCalcParserLib::ResultType::Enum newType,
                                         ZCalcParserLib::ICalculationTransactionInfo *transaction, bool &becameNone,
                                         bool &keep);
    // Whether the new data source still needs committing.
    bool HandleSourceTypeChanged(int i, ZCalcExpression *expression, ZCalcParserLib::ResultType::Enum oldType,
                                 const ExperimentUID &oldId, bool created, bool deleteMorphed,
                                 ZCalcParserLib::ICalculationTransactionInfo *transaction);
    bool QueryMorphedSourceID(ZCalcParserLib::ResultType::Enum oldType, ZCalcParserLib::ResultType::Enum newType,
                              const ExperimentUID &oldId, ExperimentUID &found) const;
    bool QueryMorphedSVSourceID(const ExperimentUID &id, ExperimentUID &series, ExperimentUID &range) const;
    bool QueryMorphedMVSourceID(const ExperimentUID &id, ExperimentUID &single, ExperimentUID &range) const;
    bool QueryMorphedMRSourceID(const ExperimentUID &id, ExperimentUID &single, ExperimentUID &series) const;
    // True when a new record was appended.
    bool AddMorphedDataSourceIDTriplet(ZCalcParserLib::ResultType::Enum oldType, const ExperimentUID &oldId,
                                       ZCalcExpression *expression);
    bool AddMorphedDataSourceIDTriplet(const ExperimentUID &single, const ExperimentUID &series,
                                       const ExperimentUID &range);
    int NumMorphedDataSourceIDTriplets() const { return static_cast<int>(mTriplets.size()); }
    void RedefineExpressionSymbol(int i, symbol *s, ZCalcParserLib::ICalculationTransactionInfo *transaction,
                                  bool keep);

    // ---- propagation ----
    // Re-evaluates every dependant of s once, after its changed inputs, then the unassigned
    // expressions that read s; one scope-changed event lists every slot that changed.
    void SymbolModified(symbol *s, SymbolModificationReason reason,
                        ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void ReevaluateSymbol(symbol *dependant, symbol *changed, SymbolModificationReason reason,
                          ZCalcParserLib::ICalculationTransactionInfo *transaction);
    // Re-validates the unassigned expression of slot i and marks it when its result changed.
    void ReevaluateExpression(int i, ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void TestValidityRestoration(symbol *dependant, int i, SymbolModificationReason reason,
                                 ZCalcParserLib::ICalculationTransactionInfo *transaction);
    // A repository data source became invalid / is about to be destroyed.
    void InvalidateDataSymbol(symbol *s, bool keepDependency);
    void EradicateDataSymbol(symbol *s);

    // ---- suspension of dependants' evaluation ----
    bool BeginSuspendingDependentExpressionEvaluation(const ExperimentUID &id);
    bool EndSuspendingDependentExpressionEvaluation(const ExperimentUID &id);
    bool IsSuspendingDependentExpressionEvaluation(const ExperimentUID &id, bool request);

    // ---- data sets and symbol replacement ----
    void HandleChangedDataSetDependencies(QList<ZExpressionDataDependencyInfo> &oldList,
                                          QList<ZExpressionDataDependencyInfo> &newList);
    void OnDataSetNameChanged(const ExperimentUID &sourceId, const ExperimentUID &setId);
    // The number of expressions whose text changed.
    int ReplaceSymbol(symbol *old, symbol *replacement, bool useMemento, bool skipAssignmentRoot);
    static bool RecReplaceSymbol(ASTNode *node, symbol *old, symbol *replacement);
    bool HasSymbolDependency(int i, symbol *s, symlist **cell) const;
    bool SwitchDataSymbol(symbol *old, symbol *replacement);
    void ReparseExpressionDueToNameChange(int i, symbol *, symbol *, const QString &text, const ExperimentUID &id);

    // ---- scoped-symbol mementos: a data source renamed onto an undefined name of this scope ----
    bool PushScopedSymbolMemento(symbol *former, symbol *renamed);
    bool PopScopedSymbolMemento(symbol *, symbol *);
    bool MatchesScopedSymbolMemento(symbol *s, const QString &name) const;
    bool RecomputeRecentMementoExpressions(symbol *, symbol *);
    void RevisitExpressionDueToNameChange(int i);
    int NumScopedSymbolMementos() const { return static_cast<int>(mMementos.size()); }

    // ---- the sandbox: a copy edited apart, then written back or dropped ----
    // Run on the sandbox: copies source's lines as freshly parsed expressions that know their
    // source slot. False only for a null source.
    bool CloneFrom(ZCalcScopeContainer *source);
    // Sandbox slot number to the symbol its origin slot of target defines (null when none).
    static QMap<int, symbol *> FindOriginSymbols(ZCalcScopeContainer *sandbox, ZCalcScopeContainer *target,
                                                 QMap<int, bool> &usedTargetSlots);
    // Run on the sandbox: writes its lines back into target through the ordinary placing
    // operations. newSourceIds[i] is the data source prepared for sandbox line i; originSources
    // receives, per origin key, the data source of each line inserted. False for a null target.
    bool ApplyChangesTo(ZCalcScopeContainer *target, const QList<ExperimentUID> &newSourceIds,
                        QMap<int, ExperimentUID> &originSources);
    // The key of sandbox line i in originSources: its origin slot, or for a line added in the
    // sandbox a negative key of its own.
    int GetOriginKey(int i) const;
    bool TrimEmptyExpressions(bool removeInner, bool trimTrailing, bool keepOneTrailing);
    bool RemoveEmptyExpression(int i);

    // ---- the document ----
    // The "Container" element: scope, slot count, rules version and one "Expression" per slot
    // holding an expression.
    void Save(QDomElement &element);
    // Reads the element into this (cleared) container and prepares what was read.
    void Open(QDomElement &element);
    // Validates the loaded slots and prepares each once the symbols it uses exist.
    void HandleLoadedExpressions();
    // While Save or Open runs; null otherwise.
    ZCalcSaveOpenHelper *GetSaveOpenHelper() const { return mSaveOpenHelper.get(); }
    // An index this far past the slots read so far is taken for damage and skipped.
    static constexpr int MaxIndexGap = 10000;

private:
    struct MorphedTriplet {
        ExperimentUID single, series, range;
    };
    // The other two ids of the morph record whose key id is id; false when no record has it.
    bool QueryMorphedSourceID(ExperimentUID MorphedTriplet::*key, const ExperimentUID &id,
                              ExperimentUID MorphedTriplet::*first, ExperimentUID &firstID,
                              ExperimentUID MorphedTriplet::*second, ExperimentUID &secondID) const;

    struct ScopedSymbolMemento {
        ZCalcParserLib::SymbolType::Enum savedType = ZCalcParserLib::SymbolType::SymUndefined;
        QByteArray renamedName;
        ExperimentUID savedId;
        QByteArray formerName;
        ExperimentUID formerId;
        std::map<int, QString> texts;
        std::map<int, ExperimentUID> ids;
    };

    ZCalcDataSourceManager *DataSourceManager() const;
    std::vector<symbol *> DependantsInOrder(symbol *s);
    // The dependency cell found by HasSymbolDependency, or the expression's own list, switched.
    void SwitchSlotDependency(int i, symlist *cell, symbol *old, symbol *replacement);

    ZCalcScopedExpression *NewSlot(ZCalcExpression *expression);
    void EraseSlot(int i);
    int VerifyExpressionIndex(int index, bool create);
    int PrepareForExpressionAssignment(int index, ASTNode *root, bool move, bool recycling, int &existing);
    void RemoveOrphanedSymbols(const ZCalcSymbolArray &symbols,
                               ZCalcParserLib::ICalculationTransactionInfo *transaction);
    static void ForgetDependencies(symbol *s);

    // The definition routines; slot i exists. A missing record stands for the defaults.
    void DefineNewExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                             ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void DefineNewExpressionForDeletedSymbol(int i, ZCalcExpression *expression, const ExperimentUID &id,
                                             ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void RedefineNewExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                               ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void RedefineExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                            ZCalcParserLib::ICalculationTransactionInfo *transaction);
    void RedefineExpressionAtIndex(int from, int to, ZCalcExpression *expression, const ExperimentUID &id,
                                   ZCalcParserLib::ICalculationTransactionInfo *transaction);
    // The data source of a redefinition with an old expression: adopted, or created when the kind
    // changed; morph tells whether it changed.
    bool ChooseRedefinitionSource(ZCalcScopedExpression *slot, ZCalcExpression *expression, const ExperimentUID &id,
                                  const ExperimentUID &oldId, bool lookForMorphed,
                                  ZCalcParserLib::ICalculationTransactionInfo *transaction,
                                  ZCalcParserLib::ResultType::Enum &oldType, bool &morph);

    ZCalcParserLib::ScopeType::Enum mScope;
    ZCalcParser *mOwner = nullptr;
    ZCalcSymbolContainer mSymbols;
    std::vector<ZCalcScopedExpression *> mSlots; // owned
    std::vector<int> mModified;
    std::vector<MorphedTriplet> mTriplets;
    std::vector<ScopedSymbolMemento> mMementos; // the last is the top
    std::unique_ptr<ZCalcSymbolDependencyMap> mSuspensionMap;
    std::unique_ptr<ZCalcSaveOpenHelper> mSaveOpenHelper; // during Save and Open only
    symbol *mSuspended = nullptr;
    int mPropagationDepth = 0; // SymbolModified calls in progress
    bool mCreatesDataSources;
};
