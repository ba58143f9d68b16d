#pragma once

#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/ICalculationTransactionInfo.h"

#include <QHash>
#include <QString>

#include <mutex>

class IDiagramScene;

class QDomElement;
struct ASTNode;
struct symbol;
class ZCalcExpression;
class ZCalcScopeContainer;
class ZCalcSymbolArray;
class ZCalcValidator;

// One slot of a scope container: holds the slot's expression object and is how the rest of the
// system sees the calculation. The repository's calculated sources hold it as an
// ICalculationExpression, the calculator's side as an ICalculationExpressionAccess.
//
// Threads: calculated measurements and the evaluation cache evaluate through it on their workers
// while the calculator thread redefines, moves, removes and configures the slot. The slot guard
// is held by every worker entry for one call and by every change of the held expression, so a
// change waits for the row in flight; the expression's own guard then covers its tree. Events are
// raised with the slot guard released.
class ZCalcScopedExpression : public ZCalculationSupport::ICalculationExpression,
                              public ZCalcParserLib::ICalculationExpressionAccess {
public:
    // Takes the expression (may be null).
    ZCalcScopedExpression(ZCalcScopeContainer *container, ZCalcExpression *expression);
    // Detaches from its data source, then deletes the expression (which removes its data source
    // from the repository, kept for recovery).
    ~ZCalcScopedExpression() override;
    ZCalcScopedExpression(const ZCalcScopedExpression &) = delete;
    ZCalcScopedExpression &operator=(const ZCalcScopedExpression &) = delete;

    // ---- ICalculationExpression ----
    bool IsExpressionValid(bool) override;
    bool IsExpressionReferenceOnly() override;
    bool IsImmediateCalculation(bool &valid, ZDataValue &value) override;
    bool IsModelRange(bool &first, bool &second) override;
    bool IsModel(bool &first, bool &second) override;
    bool IsClassifiedAsAnEquation() override;
    bool PrefersToBeVisible() override;
    bool UsesSpanOfData(unsigned long &span) override;
    bool SomeDependenciesHaveSpecifiedRuns() override;
    bool AllDependenciesHaveSpecifiedRuns() override;
    bool HasSensorMeasurementDependencies() override;
    bool IsLossyCalculation(bool &lossy, unsigned long &before, unsigned long &after) override;
    bool MayHaveIrregularInterval(bool &a, bool &b) override;
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index,
                                                           unsigned int &fromIndex) override;
    bool GetExpressionTimerMode() override;
    bool GetExpressionModelRangeInfo(bool &byStep, double &start, double &end, double &step, int &count) override;
    bool GetNumberFormatterHint(ZNumberFormatter &formatter) override;
    ExperimentUID QueryExpressionDataSourceID() override { return GetExpressionDataSourceID(); }
    ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() override { return GetExpressionDataGroup(); }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override;
    void IndependentDataDependencyIdentified(int position, const ExperimentUID &source, unsigned int input) override;
    void ClearIndependentDataDependency(int position, const ExperimentUID &source, unsigned int input) override;
    void DataDependencyDataSetChanged(int position, const ExperimentUID &source, const ExperimentUID &oldSet,
                                      const ExperimentUID &newSet) override;
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &list) override;
    void OnDataDependencyBaseUnitChanged(unsigned int position, const ExperimentUID &source, ZData::UnitType::Enum a,
                                         ZData::UnitType::Enum b, ZData::UnitType::Enum c) override;
    bool RevalidateExpression(ZCalculationSupport::ValidationReason::Enum reason) override;
    int OnEvaluate(const ExperimentUID &dataSet, unsigned int row, ZData::IDataBundlenD *bundle, bool noIndependent,
                   ZDataPoint2D &out) override;
    unsigned int OnEvaluateRows(const ExperimentUID &dataSet, unsigned int first, unsigned int count,
                                ZData::IDataBundlenD *bundle, bool noIndependent, int *statuses,
                                ZDataPoint2D *points) override;
    int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters, ZDataValue &out) override;
    int OnEvaluate(ZDataValue x, ZDataValue &out) override;

    // ---- ICalculationExpressionAccess ----
    int GetExpressionIndex(ZCalcParserLib::ScopeType::Enum &scope) override;
    QString GetExpressionName(bool quoted) override;
    QString GetExpressionString(bool html, bool omitTarget, bool currentRunLabel, bool directionMarks) override;
    QString GetExpressionString(unsigned int flags) override;
    symbol *GetExpressionAssignmentSymbol() override;
    const ExpressionConfigurationInfo *GetExpressionConfigInfo() override { return GetConfigInfo(); }
    ExperimentUID GetExpressionDataSourceID() override;
    ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() override;
    ZCalcParserLib::ResultType::Enum GetExpressionResultType() override;
    qint32 GetExpressionValidity() override;
    double GetExpressionValue() override;
    QChar GetUnrecognizedCharacter() override;
    QString GetUnrecognizedString() override;
    bool GetFunctionTypeHint(ZCalcParserLib::FuncType::Enum &type) override;
    void IncrementExpressionReferenceCount() override { ++mReferenceCount; }
    void DecrementExpressionReferenceCount() override { --mReferenceCount; }
    int GetExpressionReferenceCount() override { return mReferenceCount; }
    bool FixSmoothingSpanArgument() override;
    bool FixDerivativeOrIntegralMissingArgs(QStringList &oldNames, QStringList &newNames) override;
    void SetOriginIndex(int index) override { mOriginIndex = index; }
    int GetOriginIndex() const override { return mOriginIndex; }
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() override { return this; }

    // ---- what the scope container reads ----
    ZCalcExpression *GetExpression() const { return mExpression; }
    ZCalcScopeContainer *GetContainer() const { return mContainer; }
    const ExpressionConfigurationInfo *GetConfigInfo() const;
    const ExpressionResultInfo *GetResultInfo() const;
    ExperimentUID GetDataSourceID() const;
    ASTNode *GetRootNode() const;
    const ZCalcSymbolArray *GetDependencies() const;
    symbol *GetAssignedSymbol(bool includeRejected) const;
    bool OwnsValidNode() const;
    bool OwnsUnassignedDependencies() const;
    bool OwnsFailedAssignment(const symbol *s) const;
    bool EnumerateSymbols(QList<symbol *> &found) const;
    void GetExpressionDependencies(ZCalcSymbolArray &out) const;

    // ---- text ----
    bool GetExpressionName(QString &out, bool quoted);
    // True when the text was generated now, false when it came from a cache or there is no tree.
    bool GetExpressionString(QString &out, unsigned int flags);
    bool GenerateInfixString(QString &out, unsigned int flags);
    void ClearStrings();
    // MathML of the expression: bits 0x1000 table row, 0x2000 appended value, 0x4000 full document.
    // Cached, except full documents.
    QString GetExpressionMMLString(bool asTableRow, bool appendValue, bool fullMath) override;
    QString GetExpressionMMLString(unsigned int flags) override;
    bool GenerateMMLString(QString &out, unsigned int flags, const QString *extra);
    // Diagnostic diagrams of the tree and of the data it reads; false without a tree.
    bool ShowExpressionDiagram(IDiagramScene *scene);
    bool ShowExpressionDataDiagram(IDiagramScene *scene);

    // ---- changes the scope container makes ----
    // Its data source and the hidden sources of its series functions let go of it; each source's
    // worker stops after the row in flight. Before the trees, or the symbols they read, are freed.
    void StopEvaluation();
    // Holds next (a current expression must exist) and deletes the old one. The symbol whose
    // definition the old valid assignment was, or null.
    symbol *SetExpression(ZCalcExpression *next, bool flag);
    void OnAssignedSymbolChanged();
    void InvalidateExpression(symbol *lost, bool unevaluate, bool flag, bool revalidate);
    void RestoreExpressionValidity(bool flag);
    bool SetConfiguration(const ExpressionConfigurationInfo &configuration, bool flag, bool &valueChanged);
    // asData: the data source recomputes its data; else the single value is recomputed and the
    // immediate-value event raised. Always false.
    bool ReevaluateExpression(bool asData);
    // The validity after validating again (option: annotate); a changed one marks the slot.
    qint32 RevalidateExpression(ZCalculationSupport::ValidationReason::Enum reason, bool option);
    // Takes the expression out and deletes it; with detach its data source stays in the repository.
    void RemoveExpression(bool detach, bool flag);
    void NotifyMorphedExpression(const ExperimentUID &previous, ZCalcParserLib::PreferredSourceBehavior::Enum behaviour,
                                 bool);

    // ---- forwarded to the expression ----
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefined, bool prepare);
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefined, ZCalcSymbolArray *used,
                            bool prepare);
    bool PrepareOpenedExpression(ZCalcValidator *validator, bool prepare);
    void DeleteExpression(bool forgetDataSource);
    void HandleResultInfoChange(const ExpressionResultInfo &previous);
    bool UseLoadedValidity(qint32 validity);
    bool UseLoadedValidity(qint32 validity, QChar text);

    // ---- the document: the "Expression" element ----
    // Flags, data source, a rejected assignment's validity and the tree, through the container's
    // save/open helper.
    void Save(QDomElement &element);
    // Takes a new expression made from the element, validity 3 until the container validates it.
    void Open(QDomElement &element);

    // A new symbol of the container named after base with the first free number from 2 on; null
    // without a base or once the numbers up to 9999 are taken.
    symbol *NewArgumentSymbol(const symbol *base);

private:
    using SlotGuard = std::lock_guard<std::recursive_mutex>;
    // Replaces the held expression under the slot guard; answers the old one.
    ZCalcExpression *Exchange(ZCalcExpression *next);
    void DetachFromDataSource(ZCalcExpression *expression);

    ZCalcScopeContainer *mContainer;
    ZCalcExpression *mExpression;
    QHash<unsigned int, QString> mTextCache; // by the whole flag word
    QHash<unsigned int, QString> mMathML;    // by the MathML flag bits; emptied with the texts
    int mReferenceCount = 0;
    int mOriginIndex = -1000000;
    mutable std::recursive_mutex mSlotGuard;
};
