#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/expressions/ICalculationTransactionInfo.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "data/analysis/CurveFitParams.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataValue.h"

#include <QList>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

struct ASTNode;
struct symbol;
class IDiagramScene;
class ZCalcEvaluator;
class ZCalcInternalExpression;
class ZCalcSymbolArray;
class ZCalcTransformHelper;
class ZCalcValidator;
namespace ZCalculationSupport {
class ICalculationExpression;
}
namespace ZData {
class IDataBundlenD;
class IDataSource;
} // namespace ZData

// What a full expression and its internal sub-expressions share: the tree, the repository data
// source publishing the result, the data the expression reads and the evaluation entry points
// the calculated measurements call.
//
// Threads: workers (calculated measurements, the evaluation cache, curve fits) call the
// evaluation entry points while the calculator thread changes the same expression, and
// evaluation writes cached values into the tree. One guard per expression: an entry point holds
// it for one call, and every change of tree, evaluator or dependency list takes it, so a change
// waits for the row in flight and a row never sees half a change.
class ZCalcBaseExpression {
public:
    ZCalcBaseExpression() = default;
    virtual ~ZCalcBaseExpression();
    ZCalcBaseExpression(const ZCalcBaseExpression &) = delete;
    ZCalcBaseExpression &operator=(const ZCalcBaseExpression &) = delete;

    // Function-style evaluation; nothing in the base.
    virtual void OnEvaluate(ZDataValue &inout);
    // Once at the argument (and the parameters); the result only on status 0. 3 without evaluator.
    virtual int OnEvaluate(ZDataValue x, ZDataValue &out);
    virtual int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters, ZDataValue &out);
    // One point of a data series at a bundle row: 3 without evaluator, 4 without bundle or for a
    // row at or past the aligned size, else the evaluator's status; the point only on status 0.
    virtual int OnEvaluate(const ExperimentUID &dataSet, unsigned int row, ZData::IDataBundlenD *bundle,
                           bool noIndependent, ZDataPoint2D &out);
    // Rows first to first + count - 1 as the form above answers each, a range at a time, up to the
    // first status other than 0 and 1: the rows evaluated.
    virtual unsigned int OnEvaluateRows(const ExperimentUID &dataSet, unsigned int first, unsigned int count,
                                        ZData::IDataBundlenD *bundle, bool noIndependent, int *statuses,
                                        ZDataPoint2D *points);
    virtual ZCalcTransformHelper *GetTransformHelper();

    // Whether a transform needs rows from fromIndex on computed again; false without one.
    bool RequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index, unsigned int &fromIndex);
    bool ShowExpressionBundleDiagram(IDiagramScene *scene);

    ASTNode *GetRoot() const { return mRoot; }
    // For a staged expression being reshaped: the tree is replaced, not freed.
    void SetRoot(ASTNode *root) { mRoot = root; }
    ZData::IDataSource *GetCalculationDataSource() const { return mDataSource; }
    const ExperimentUID &GetDataSourceID() const { return mDataSourceID; }
    int GetIndependentInputIndex() const { return mIndependentInput; }
    // Null until a validation prepared the expression.
    ZCalcEvaluator *GetEvaluator() const { return mEvaluator.get(); }

    // ---- the data the expression reads, one entry per repository input ----
    int GetNumDataDependencies() const;
    bool GetExpressionDataDependency(unsigned int position, ZExpressionDataDependencyInfo &info) const;
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) const;
    // Appends the entries that name a data set.
    void GetExpressionDataSetDependencies(QList<ZExpressionDataDependencyInfo> &list) const;
    void IndependentDataDependencyIdentified(int position, const ExperimentUID &source, unsigned int inputIndex);
    void ClearIndependentDataDependency(int position, const ExperimentUID &source, unsigned int inputIndex);
    void DataDependencyDataSetChanged(int position, const ExperimentUID &source, const ExperimentUID &oldSet,
                                      const ExperimentUID &newSet);
    void DataDependencyInputIndicesReady(const QList<ZExpressionDataDependencyInfo> &list);

protected:
    using Guard = std::lock_guard<std::recursive_mutex>;

    mutable std::recursive_mutex mGuard;
    ASTNode *mRoot = nullptr; // owned by a full expression; an internal one points into its parent's
    ZData::IDataSource *mDataSource = nullptr; // the repository's
    ExperimentUID mDataSourceID;
    int mIndependentInput = -1;
    std::unique_ptr<ZCalcEvaluator> mEvaluator;
    QList<ZExpressionDataDependencyInfo> mDataDependencies;
};

// One user expression: the parser stages it, a scope slot owns it, the scope container validates
// it, gives it its data source and re-evaluates it. Calculator thread, except the entry points of
// the base.
class ZCalcExpression : public ZCalcBaseExpression {
public:
    // Empty tree, validity 4.
    ZCalcExpression();
    // Result info reset, then the validity (4 without a tree).
    ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree, qint32 validity);
    // The whole result info (validity 4 without a tree); with an identifier, the data source is
    // looked up and the evaluator made at once.
    ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                    const ExpressionResultInfo &resultInfo);
    ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                    const ExpressionResultInfo &resultInfo, const ExperimentUID &dataSource);
    // Removes its data source from the repository, kept for recovery.
    ~ZCalcExpression() override;

    void OnEvaluate(ZDataValue &inout) override;
    using ZCalcBaseExpression::OnEvaluate;
    // The transform helper of the aligned transform node, or null.
    ZCalcTransformHelper *GetTransformHelper() override;

    const ExpressionConfigurationInfo &GetConfiguration() const { return mConfiguration; }
    const ExpressionResultInfo &GetResultInfo() const { return mResultInfo; }
    ExpressionResultInfo &GetResultInfo() { return mResultInfo; }
    const ZCalcNodeArray &GetReferenceNodes() const { return mReferenceNodes; }
    // Calls of series functions turned into transform nodes by the last preparing validation.
    int GetFunctionTransformCount() const { return mFunctionTransformCount; }
    // The single transform node the expression reads its data through, or null; in the tree.
    ASTNode *GetAlignedTransformNode() const { return mAlignedTransformNode; }
    const ZCalcSymbolArray *GetDependencySymbols() const { return mDependencySymbols.get(); }

    void CreateEvaluator();
    // The stored result type; when 0 and deduce, the one the data source implies.
    ZCalcParserLib::ResultType::Enum GetExpressionType(bool deduce) const;
    ZData::DataParameter::DataGroup::Enum DetermineDataGroup() const;
    // The symbol an assignment (or a rejected one) assigns; null otherwise.
    symbol *GetAssignmentSymbol() const;
    // ORs the bits into the two flag words.
    void SetExpressionFlags(quint64 behaviourFlags, quint64 dataFlags);
    bool IsAnImmediateCalculation(bool &valid) const;
    bool IsAModelRange() const;
    bool UsesDataSource() const { return mRoot != nullptr; }
    bool ShouldCreateDataSource() const { return mRoot != nullptr; }
    // Forgets the data source without telling the repository.
    void DecoupleDataSource();
    void RemoveDataSource(bool keepForRecovery);
    // True when something the values depend on changed; valuesAffected is set when the angle
    // unit changed for an expression with angle functions, valueChanged when its single value
    // moved. The decimal comma is neither compared nor stored.
    bool SetConfiguration(const ExpressionConfigurationInfo &configuration, bool flag, bool &valuesAffected,
                          bool &valueChanged);

    // Runs the validator over the tree into the result info; with prepare, a valid expression is
    // also made ready to evaluate and, when it has no undefined name, evaluated once as a single
    // value. True only when that evaluation succeeded. undefinedSymbols collects undefined names,
    // usedSymbols the symbol of every reference, in order; either may be null.
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols, bool prepare);
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols,
                            ZCalcSymbolArray *usedSymbols, bool prepare);
    // Marks every reference node with the position of the entry reading its source; false when a
    // source has no entry.
    bool RestoreExpressionEvaluationState();
    // The nodes the expression's data is read through; always true.
    bool PrepareExpression(ZCalcNodeArray &out);
    bool RecAnalyzeReferenceNodes(bool top, const ZCalcNodeArray &refs, ZCalcNodeArray &out);
    bool RecAnalyzeAlignedTransformNode(ASTNode *transformNode);
    bool RedetermineBehaviorWithTransforms();
    bool DetermineDependencies();
    // After a symbol the expression reads was replaced or re-evaluated.
    void RefreshExpression(ZCalculationSupport::ICalculationExpression *expression);
    // Clears the tree's evaluation states (keepData: measurement nodes keep theirs).
    void UnevaluateExpression(bool keepData);
    // Validates the tree from its root alone, leaving the result info as it is.
    void ValidateRoot(ZCalcValidator &validator);
    // Points every use of old in the tree at replacement (from the assignment's right side when
    // skipAssignmentRoot); true when a node changed.
    bool ReplaceSymbolInTree(symbol *old, symbol *replacement, bool skipAssignmentRoot);
    // The own dependency symbols of an unassigned expression: s dropped / switched to replacement.
    void RemoveDependencySymbol(symbol *s);
    void ReplaceDependencySymbol(symbol *old, symbol *replacement);
    // After a document was read; true when the expression ends with a data source.
    bool PrepareOpenedExpression(ZCalcValidator *validator, bool prepare,
                                 ZCalculationSupport::ICalculationExpression *expression);
    void HandleResultInfoChange(const ExpressionResultInfo &previous);

    // Empties the expression in place; the repository is not touched.
    void DeleteExpression(bool forgetDataSource);
    void InvalidateExpression(symbol *s, bool flag);
    // Whether the tree refers to any symbol (for an assignment: whether the assigned symbol
    // depends on one).
    bool OwnsDependencies() const;
    void RetrieveDependencies(ZCalcSymbolArray &out) const;
    // Points the reference nodes reading the entry's source in its old unit at the new unit, then
    // replaces the entry; false for a position past the list.
    bool UpdateDataDependency(unsigned int position, const ZExpressionDataDependencyInfo &info);
    // Whether the expression yields data over an independent variable rather than a constant:
    // single values only when they depend on something, an unclassified expression only when it
    // is valid so far and depends on something, every other result type always.
    bool IsClassifiedAsAnEquation() const;

    // ---- the calculation data source ----
    void SetCalculationMeasurementExpression(ZCalculationSupport::ICalculationExpression *expression);
    // True when a data source was made and waits for CommitCalcDataSource.
    bool CreateCalcDataSource(bool commitNow);
    QString GetCalcName() const;
    bool CommitCalcDataSource();
    void AdoptCalcDataSource(const ExperimentUID &id, bool restore);
    bool PrepareForMorphing(const ExperimentUID &id);
    void NotifyDataSourceNameChanged();
    void NotifyMorphedDataSource(const ExperimentUID &id, ZCalcParserLib::PreferredSourceBehavior::Enum behaviour,
                                 bool deleteMorphed, bool flag);
    // Behaviours 2 and 3 keep the morphed source for recovery, 1 removes it for good, 0 keeps it.
    void DeleteMorphedDataSource(const ExperimentUID &id, ZCalcParserLib::PreferredSourceBehavior::Enum behaviour);

    // Recomputes the single value; an assignment's symbol takes it too.
    void OnEvaluate();

    // A hidden calculation of transformNode over references; its position, -1 when none is made.
    int CreateInternalExpression(ASTNode *parentRoot, ASTNode *transformNode, const ZCalcNodeArray &references);
    void DeleteInternalExpressions();
    int NumInternalExpressions() const { return static_cast<int>(mInternalExpressions.size()); }
    ZCalcInternalExpression *GetInternalExpression(int i) const;
    void DestroyRootNode();
    void ClearDependencies();

private:
    bool HasInternalExpressions() const { return !mInternalExpressions.empty(); }
    void AnalyzeAndConnect(); // references, dependency list, behaviour after transforms
    void ForgetUncommittedDataSource();

    ExpressionConfigurationInfo mConfiguration;
    std::unique_ptr<ZCalcSymbolArray> mDependencySymbols;
    ExpressionResultInfo mResultInfo;
    ZCalcNodeArray mReferenceNodes; // the tree's data references from the last validation
    int mFunctionTransformCount = 0;
    ASTNode *mAlignedTransformNode = nullptr;
    std::vector<std::unique_ptr<ZCalcInternalExpression>> mInternalExpressions;
};
