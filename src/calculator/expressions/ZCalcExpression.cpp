/*
 * Keeps one calculation's syntax tree, evaluates it to a single value, a curve point or rows of
 * data, and ties it to the data source that carries the result. Validation fills the result info
 * and the reference nodes and, when asked to prepare, makes the evaluator. Analysis then turns the
 * references into the list of input dependencies and gives nested or mixed transforms hidden
 * internal expressions of their own. Row evaluation reads that list, so analysis has to come
 * first. Worker threads share the tree, evaluator and list under one re-entrant guard.
 */
#include "calculator/expressions/ZCalcExpression.h"

#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/measurements/IDataSource.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NT = ZCalcParserLib::NodeType;
namespace BF = ZCalcParserLib::BehaviourFlag;

namespace {

// A result as expressions keep it: an imaginary value reads as NaN.
ZDataValue PlainValue(const ZDataValue &value) {
    return value.IsImaginary() ? ZDataValue(std::numeric_limits<double>::quiet_NaN()) : value;
}

// The hidden sources' evaluation guards, taken after the parent's own: their workers walk the
// series calls' nodes, which a change of the parent's tree may write.
std::vector<std::unique_lock<std::recursive_mutex>> HoldHidden(
    const std::vector<std::unique_ptr<ZCalcInternalExpression>> &internals) {
    // The locks live as long as the returned vector, so a caller has to keep it in a named local
    // until its change is done; a discarded result would release them at once.
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    held.reserve(internals.size());
    for (const std::unique_ptr<ZCalcInternalExpression> &internal : internals)
        held.push_back(internal->HoldEvaluation());
    return held;
}

// NaN never equals anything, so a NaN value always counts as changed.
bool ValueChanged(double before, double after) {
    return std::isnan(before) || std::isnan(after) || before != after;
}

// Copies node pointers, not nodes: the tree still owns them. The target is cleared first, so both
// arguments must be different arrays.
void CopyNodes(const ZCalcNodeArray &from, ZCalcNodeArray &to) {
    to.ClearNodes();
    for (int i = 0; i < from.GetNodeCount(); ++i)
        to.AddNode(from[i]);
}

} // namespace

// ---- ZCalcBaseExpression ----

ZCalcBaseExpression::~ZCalcBaseExpression() = default;

// Does nothing at this level; ZCalcExpression defines a form that passes the value through its
// input symbol.
void ZCalcBaseExpression::OnEvaluate(ZDataValue &) {}

// Evaluates the tree for one x. Status 0 is success and the only case in which out is written; 3
// means there is no tree or no evaluator, and other codes come straight from the evaluator.
int ZCalcBaseExpression::OnEvaluate(ZDataValue x, ZDataValue &out) {
    Guard guard(mGuard);
    if (!mEvaluator || mRoot == nullptr)
        return 3;
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, x);
    if (result.status == 0)
        out = PlainValue(result.result);
    return result.status;
}

// Keeps the same status contract as the form without parameters, and hands the curve fit
// parameters on to the evaluator.
int ZCalcBaseExpression::OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters,
                                    ZDataValue &out) {
    Guard guard(mGuard);
    if (!mEvaluator || mRoot == nullptr)
        return 3;
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, x, parameters);
    if (result.status == 0)
        out = PlainValue(result.result);
    return result.status;
}

// Evaluates one row of a bundle into a point, with the independent input as x and the tree's
// result as y. Status 4 means no bundle or a row past its aligned size; out keeps its old content
// for any status but 0.
int ZCalcBaseExpression::OnEvaluate(const ExperimentUID &dataSet, unsigned int row, ZData::IDataBundlenD *bundle,
                                    bool noIndependent, ZDataPoint2D &out) {
    Guard guard(mGuard);
    if (!mEvaluator || mRoot == nullptr)
        return 3;
    if (bundle == nullptr || row >= bundle->GetAlignedDataSize())
        return 4;
    // A negative mIndependentInput means that no independent input is known. It has to be tested
    // before the cast, since -1 as unsigned would pass for a huge input index.
    const unsigned int input = noIndependent || mIndependentInput < 0 ? ZCalcEvaluator::NoInput
                                                                        : unsigned(mIndependentInput);
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, dataSet, row, input, &mDataDependencies, bundle);
    if (result.status == 0) {
        out.x = result.independent;
        out.y = result.result;
    }
    return result.status;
}

// Evaluates consecutive rows and returns how many entries of statuses were filled, including the
// one that stopped the run. With first 0, count 1000 and an aligned size of 700, the rounds take
// 512 and then 188 rows; the third finds row 700 out of range, writes status 4 at index 700 and
// returns 701. A point is written only where its status is 0.
unsigned int ZCalcBaseExpression::OnEvaluateRows(const ExperimentUID &dataSet, unsigned int first, unsigned int count,
                                                 ZData::IDataBundlenD *bundle, bool noIndependent, int *statuses,
                                                 ZDataPoint2D *points) {
    // Bounds both the result buffer on the stack and the number of rows computed during one hold
    // of the guard.
    constexpr unsigned int Chunk = 512;
    std::array<ZCalcResultData, Chunk> results;
    unsigned int done = 0;
    while (done < count) {
        // Held a range at a time, so that a change waits for a range, not for all of them.
        Guard guard(mGuard);
        // Checked in every round, because the guard is free between rounds and the expression may
        // have lost its tree meanwhile.
        if (!mEvaluator || mRoot == nullptr) {
            statuses[done] = 3;
            return done + 1;
        }
        const unsigned int input = noIndependent || mIndependentInput < 0 ? ZCalcEvaluator::NoInput
                                                                            : unsigned(mIndependentInput);
        // The aligned size read as each row's evaluation would: a growing bundle gives more rows.
        const unsigned int row = first + done;
        const unsigned int size = bundle != nullptr ? bundle->GetAlignedDataSize() : 0;
        if (row >= size) {
            statuses[done] = 4;
            return done + 1;
        }
        // The difference size - row cannot wrap around, as row is known to be below size here.
        const unsigned int asked = std::min({count - done, size - row, Chunk});
        const unsigned int evaluated =
            mEvaluator->Evaluate(mRoot, dataSet, row, asked, input, &mDataDependencies, bundle, results.data());
        for (unsigned int i = 0; i < evaluated; ++i) {
            statuses[done + i] = results[i].status;
            if (results[i].status == 0) {
                points[done + i].x = results[i].independent;
                points[done + i].y = results[i].result;
            }
        }
        done += evaluated;
        // Fewer rows than asked means the evaluator stopped early, so the run ends here instead of
        // asking again for the rest.
        if (evaluated < asked)
            return done;
    }
    return done;
}

// A plain expression has no transform; ZCalcExpression overrides this with the helper of its
// aligned transform node.
ZCalcTransformHelper *ZCalcBaseExpression::GetTransformHelper() {
    return nullptr;
}

// Only a transform can make a change at one index reach back to other rows. Without a helper the
// answer is false and fromIndex is left untouched.
bool ZCalcBaseExpression::RequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index,
                                                         unsigned int &fromIndex) {
    Guard guard(mGuard);
    ZCalcTransformHelper *helper = GetTransformHelper();
    return helper != nullptr && helper->TransformRequiresRecalculationFromIndex(dataSet, index, fromIndex);
}

bool ZCalcBaseExpression::ShowExpressionBundleDiagram(IDiagramScene *scene) {
    ZCalcExpressionHelper::ShowBundleDiagram(scene, mDataSourceID);
    return true;
}

int ZCalcBaseExpression::GetNumDataDependencies() const {
    Guard guard(mGuard);
    return mDataDependencies.size();
}

// Copies the entry out, so the caller can read it after the guard is released. A position past the
// end returns false and leaves info as it was.
bool ZCalcBaseExpression::GetExpressionDataDependency(unsigned int position, ZExpressionDataDependencyInfo &info) const {
    Guard guard(mGuard);
    if (position >= unsigned(mDataDependencies.size()))
        return false;
    info = mDataDependencies.at(int(position));
    return true;
}

void ZCalcBaseExpression::GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) const {
    Guard guard(mGuard);
    list = mDataDependencies;
}

// Appends to the caller's list without clearing it, unlike GetExpressionDataDependencies, which
// replaces the content. Entries with no data set yet are skipped.
void ZCalcBaseExpression::GetExpressionDataSetDependencies(QList<ZExpressionDataDependencyInfo> &list) const {
    Guard guard(mGuard);
    for (const ZExpressionDataDependencyInfo &entry : mDataDependencies) {
        if (entry.dataSet != ZData::NullSetID)
            list.append(entry);
    }
}

// Records which input supplies x. A position inside the list means the dependency is there already
// and only the index is noted; any other position, such as -1, appends a new entry marked as
// independent.
void ZCalcBaseExpression::IndependentDataDependencyIdentified(int position, const ExperimentUID &source,
                                                              unsigned int inputIndex) {
    Guard guard(mGuard);
    mIndependentInput = int(inputIndex);
    if (position >= 0 && position < mDataDependencies.size())
        return;
    ZExpressionDataDependencyInfo entry;
    entry.dataSource = source;
    entry.inputIndex = qint32(inputIndex);
    entry.independent = true;
    mDataDependencies.append(entry);
}

// Undoes the identification only if position, source and input index all agree with what is
// stored, so a late call about another input changes nothing. Entries behind the removed one move
// down by one position.
void ZCalcBaseExpression::ClearIndependentDataDependency(int position, const ExperimentUID &source,
                                                         unsigned int inputIndex) {
    Guard guard(mGuard);
    if (position < 0 || position >= mDataDependencies.size() || int(inputIndex) != mIndependentInput
        || mDataDependencies.at(position).dataSource != source)
        return;
    mIndependentInput = -1;
    mDataDependencies.removeAt(position);
}

// The entry changes only while it still names both the source and the old set, so a notice that
// arrives after another change is ignored.
void ZCalcBaseExpression::DataDependencyDataSetChanged(int position, const ExperimentUID &source,
                                                       const ExperimentUID &oldSet, const ExperimentUID &newSet) {
    Guard guard(mGuard);
    if (position < 0 || position >= mDataDependencies.size())
        return;
    ZExpressionDataDependencyInfo &entry = mDataDependencies[position];
    if (entry.dataSource == source && entry.dataSet == oldSet)
        entry.dataSet = newSet;
}

// Pairs the two lists by position and copies the input index alone. If the lengths differ, the
// surplus entries of the longer list are not touched.
void ZCalcBaseExpression::DataDependencyInputIndicesReady(const QList<ZExpressionDataDependencyInfo> &list) {
    Guard guard(mGuard);
    for (int i = 0; i < list.size() && i < mDataDependencies.size(); ++i)
        mDataDependencies[i].inputIndex = list.at(i).inputIndex;
}

// ---- ZCalcExpression: making and ending ----

ZCalcExpression::ZCalcExpression() {
    mResultInfo.validity = ZCalcParserLib::ExpressionValidity::NoTree;
}

// Takes over the tree, which DestroyRootNode later destroys. The validity passed in counts only
// when there is a tree; a null tree always reads as NoTree.
ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree, qint32 validity)
    : mConfiguration(configuration) {
    mRoot = tree;
    ZCalcParserLib::InitializeExpressionResultInfo(mResultInfo);
    mResultInfo.pointsBefore = mResultInfo.pointsAfter = 0;
    mResultInfo.validity = tree != nullptr ? validity : qint32(ZCalcParserLib::ExpressionValidity::NoTree);
}

// Starts from result info known beforehand, so no validation is needed for it to be readable. Only
// the validity is overruled, and only when the tree is null.
ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                                 const ExpressionResultInfo &resultInfo)
    : mConfiguration(configuration)
    , mResultInfo(resultInfo) {
    mRoot = tree;
    if (tree == nullptr)
        mResultInfo.validity = ZCalcParserLib::ExpressionValidity::NoTree;
}

// Attaches to a data source that already has an ID and makes the evaluator at once, since rows can
// be asked for before any validation has run.
ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                                 const ExpressionResultInfo &resultInfo, const ExperimentUID &dataSource)
    : ZCalcExpression(configuration, tree, resultInfo) {
    mDataSourceID = dataSource;
    mDataSource = ZCalcExpressionHelper::GetCalculationDataSource(dataSource);
    CreateEvaluator();
}

// Takes the guard first, so an evaluation that is under way ends before the members go. An
// uncommitted source is deleted directly, while a committed one is removed through its ID.
ZCalcExpression::~ZCalcExpression() {
    Guard guard(mGuard);
    // The hidden calculations read the tree: they go before it.
    DeleteInternalExpressions();
    ForgetUncommittedDataSource();
    mDataSource = nullptr;
    ZCalcExpressionHelper::RemoveCalculationDataSource(mDataSourceID, true);
    DestroyRootNode();
    mDependencySymbols.reset();
    mEvaluator.reset();
}

void ZCalcExpression::ForgetUncommittedDataSource() {
    // A source made without committing is not the repository's yet: it is ours to delete.
    if (mDataSource != nullptr && mDataSourceID.IsNull())
        delete mDataSource;
    // The pointer is dropped in either case; a source with an ID stays with the repository.
    mDataSource = nullptr;
}

// Destroys the tree after cutting the links that symbols hold into it. It also clears what pointed
// at its nodes: the reference nodes, the transform count and the aligned transform.
void ZCalcExpression::DestroyRootNode() {
    Guard guard(mGuard);
    if (mRoot != nullptr) {
        // Only these two root types make a symbol point into the tree. A function declaration's
        // symbol points at the body on the right, an assignment's symbol at the root itself.
        symbol *s = mRoot->type == NT::UserFunctionDeclaration || mRoot->type == NT::Assignment ? mRoot->left.sym
                                                                                                : nullptr;
        // The comparison matters: if the symbol has since been given another definition, that one
        // belongs to a different tree and must survive.
        if (s != nullptr && mRoot->type == NT::UserFunctionDeclaration && s->definition == mRoot->right.node)
            s->definition = nullptr;
        if (s != nullptr && mRoot->type == NT::Assignment && s->definition == mRoot) {
            s->definition = nullptr;
            // The dependency list was made for this definition and is freed with it, except on
            // built-in function symbols, whose list is left alone.
            if (s->stype != ZCalcParserLib::SymbolType::SymBuiltInFunction) {
                ZCalcNodeHelper::DestroySymbolList(s->dependencies);
                s->dependencies = nullptr;
            }
        }
        ZCalcNodeHelper::DestroyCalcNode(mRoot, true);
        mRoot = nullptr;
    }
    mReferenceNodes.ClearNodes();
    mFunctionTransformCount = 0;
    mAlignedTransformNode = nullptr;
}

void ZCalcExpression::ClearDependencies() {
    Guard guard(mGuard);
    mDependencySymbols.reset();
}

// Has to run before the tree or its transforms are destroyed, because each internal expression
// works on a transform node of this tree.
void ZCalcExpression::DeleteInternalExpressions() {
    Guard guard(mGuard);
    // In list order, each removing its data source.
    for (std::unique_ptr<ZCalcInternalExpression> &internal : mInternalExpressions)
        internal.reset();
    mInternalExpressions.clear();
}

// Returns null for an index out of range, which includes the -1 that CreateInternalExpression
// gives on failure. The expression keeps ownership.
ZCalcInternalExpression *ZCalcExpression::GetInternalExpression(int i) const {
    return i >= 0 && i < NumInternalExpressions() ? mInternalExpressions[static_cast<size_t>(i)].get() : nullptr;
}

// Makes a hidden calculation for one transform and returns its index, or -1 when there is no
// transform node or nothing for it to read. The source is created here but not started;
// AnalyzeAndConnect does that once the whole tree is settled.
int ZCalcExpression::CreateInternalExpression(ASTNode *parentRoot, ASTNode *transformNode,
                                              const ZCalcNodeArray &references) {
    if (transformNode == nullptr || references.GetNodeCount() == 0)
        return -1;
    auto internal = std::make_unique<ZCalcInternalExpression>(this, transformNode);
    // The hidden source's name is based on the assigned symbol's name, or on an empty string when
    // the root is not an assignment.
    const char *base = parentRoot != nullptr && parentRoot->type == NT::Assignment && parentRoot->left.sym != nullptr
                           ? parentRoot->left.sym->name
                           : "";
    const ExperimentUID id = internal->CreateCalcDataSource(base, references);
    // Notes the hidden source's ID at the transform, so that the parent can find the computed data
    // in place of the call.
    if (transformNode->left.transform != nullptr)
        transformNode->left.transform->SetAlignedDataSetID(id);
    mInternalExpressions.push_back(std::move(internal));
    return NumInternalExpressions() - 1;
}

// Empties the expression but keeps the object usable. Unless forgetDataSource is set, the link to
// the data source stays and can serve a later tree.
void ZCalcExpression::DeleteExpression(bool forgetDataSource) {
    Guard guard(mGuard);
    DeleteInternalExpressions();
    DestroyRootNode();
    mDependencySymbols.reset();
    mEvaluator.reset();
    mAlignedTransformNode = nullptr;
    ZCalcParserLib::InitializeExpressionResultInfo(mResultInfo);
    if (forgetDataSource)
        DecoupleDataSource();
}

// ---- ZCalcExpression: evaluation ----

void ZCalcExpression::OnEvaluate(ZDataValue &inout) {
    Guard guard(mGuard);
    // The input symbol is looked up where DetermineDependencies stored it: on the assigned symbol
    // for an assignment, otherwise in this expression's own array. If there is none, inout comes
    // back unchanged.
    symbol *input = nullptr;
    if (mRoot != nullptr && mRoot->type == NT::Assignment && mRoot->left.sym != nullptr)
        input = ZCalcNodeHelper::FindSymbolDependencyByType(mRoot->left.sym, ZCalcParserLib::SymbolType::SymInputValue);
    else if (mDependencySymbols)
        input = mDependencySymbols->FindSymbolByType(ZCalcParserLib::SymbolType::SymInputValue);
    if (input == nullptr || !mEvaluator || mRoot == nullptr)
        return;
    // The argument travels through the symbol's value rather than through a parameter of the
    // evaluator, so it has to be set before the tree is evaluated.
    input->value = ZData::RealNumber(inout);
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, ZCalcParserLib::IsMultiValueData(mResultInfo.resultType));
    inout = ZDataValue(ZData::RealNumber(result.result));
}

// Null unless validation or analysis has settled on one transform that the expression's own data
// source computes.
ZCalcTransformHelper *ZCalcExpression::GetTransformHelper() {
    return mAlignedTransformNode != nullptr ? mAlignedTransformNode->left.transform : nullptr;
}

void ZCalcExpression::OnEvaluate() {
    Guard guard(mGuard);
    if (!mEvaluator || mRoot == nullptr)
        return;
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, ZCalcParserLib::IsMultiValueData(mResultInfo.resultType));
    const double value = ZData::RealNumber(result.result);
    // An equal result ends here, so the assigned symbol is not written again. A NaN result does go
    // on and is stored each time.
    if (!ValueChanged(mResultInfo.value, value))
        return;
    mResultInfo.value = value;
    if (mRoot->type == NT::Assignment && mRoot->left.sym != nullptr)
        ZCalcParserLib::SetSymbolValue(mRoot->left.sym, value);
}

// Keeps an evaluator that exists already, which lets the preparing paths call this freely. The
// angle unit is read from the configuration only at the moment of making.
void ZCalcExpression::CreateEvaluator() {
    Guard guard(mGuard);
    if (!mEvaluator)
        mEvaluator = std::make_unique<ZCalcEvaluator>(mConfiguration.usesDegrees);
}

// ---- ZCalcExpression: questions ----

ZCalcParserLib::ResultType::Enum ZCalcExpression::GetExpressionType(bool deduce) const {
    namespace RT = ZCalcParserLib::ResultType;
    // A type already found wins. Deduction from the data source is tried only when the type is
    // None, the caller asks for it and a source is attached.
    if (mResultInfo.resultType != RT::None || !deduce || mDataSource == nullptr)
        return mResultInfo.resultType;
    const bool assignment = mRoot != nullptr && mRoot->type == NT::Assignment;
    bool modelRange = false;
    // The sum relies on the enum's layout: each assigned kind of series or model range has to lie
    // exactly 3 above its plain kind. Reordering the enum would break this.
    if (ZCalcExpressionHelper::IsMeasurementType(mDataSource, modelRange))
        return RT::Enum((modelRange ? RT::ModelRange : RT::DataSeries) + (assignment ? 3 : 0));
    return assignment ? RT::AssignedSingleValue : RT::SingleValue;
}

ZData::DataParameter::DataGroup::Enum ZCalcExpression::DetermineDataGroup() const {
    return ::DetermineDataGroup(mResultInfo.behaviourFlags, mResultInfo.dataFlags);
}

// Includes rejected assignments, so a name is available even for an expression whose assignment
// was not accepted.
symbol *ZCalcExpression::GetAssignmentSymbol() const {
    if (mRoot != nullptr && (mRoot->type == NT::Assignment || mRoot->type == NT::RejectedAssignment))
        return mRoot->left.sym;
    return nullptr;
}

// Flags are only added here, never cleared; a validation run that refreshes mResultInfo is what
// can take them back.
void ZCalcExpression::SetExpressionFlags(quint64 behaviourFlags, quint64 dataFlags) {
    mResultInfo.behaviourFlags |= behaviourFlags;
    mResultInfo.dataFlags |= dataFlags;
}

// True for an expression that can be computed on the spot: it has a tree, owns no measurement, and
// is neither a model range nor in need of a transform. The valid argument is written only when the
// result is true, so callers have to initialise it.
bool ZCalcExpression::IsAnImmediateCalculation(bool &valid) const {
    if (mRoot == nullptr || ZCalcExpressionInfoFlags::OwnsAnyMeasurement(mResultInfo.dataFlags)
        || (mResultInfo.behaviourFlags & (BF::ModelRange | BF::NeedsTransform)) != 0)
        return false;
    valid = ZCalcParserLib::IsValidExpression(mResultInfo.validity);
    return true;
}

bool ZCalcExpression::IsAModelRange() const {
    return mRoot != nullptr && (mResultInfo.behaviourFlags & BF::ModelRange) != 0;
}

// Dependencies live in one of two places: on the assigned symbol for an assignment, or in
// mDependencySymbols for anything else. Both are checked.
bool ZCalcExpression::OwnsDependencies() const {
    if (mDependencySymbols && !mDependencySymbols->IsEmpty())
        return true;
    return mRoot != nullptr && mRoot->type == NT::Assignment && mRoot->left.sym != nullptr
        && ZCalcParserLib::DependencyList(mRoot->left.sym) != nullptr;
}

// Fills out from the same two places, after clearing it. For an assignment the symbol's list is
// used even when it is empty.
void ZCalcExpression::RetrieveDependencies(ZCalcSymbolArray &out) const {
    out.ClearSymbols();
    if (mRoot != nullptr && mRoot->type == NT::Assignment && mRoot->left.sym != nullptr) {
        for (const symlist *cell = ZCalcParserLib::DependencyList(mRoot->left.sym); cell != nullptr; cell = cell->next)
            out.AddSymbol(cell->sym);
    } else if (mDependencySymbols) {
        for (int i = 0; i < mDependencySymbols->GetSymbolCount(); ++i)
            out.AddSymbol((*mDependencySymbols)[i]);
    }
}

// Series and model ranges always count. A single value counts only when it depends on symbols, so
// a sum of plain numbers does not. With no result type yet, the expression must be waiting for an
// undefined symbol and have dependencies.
bool ZCalcExpression::IsClassifiedAsAnEquation() const {
    switch (mResultInfo.resultType) {
    case ZCalcParserLib::ResultType::None:
        return mResultInfo.validity == ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol && OwnsDependencies();
    case ZCalcParserLib::ResultType::SingleValue:
    case ZCalcParserLib::ResultType::AssignedSingleValue:
        return OwnsDependencies();
    case ZCalcParserLib::ResultType::DataSeries:
    case ZCalcParserLib::ResultType::ModelRange:
    case ZCalcParserLib::ResultType::AssignedDataSeries:
    case ZCalcParserLib::ResultType::AssignedModelRange:
        return true;
    }
    return true;
}

// ---- ZCalcExpression: configuration ----

bool ZCalcExpression::SetConfiguration(const ExpressionConfigurationInfo &configuration, bool flag,
                                       bool &valuesAffected, bool &valueChanged) {
    // Returns whether the configuration change matters to this expression. valueChanged is reset
    // here, but valuesAffected is only ever raised, so one variable can gather the answer over
    // several expressions.
    Guard guard(mGuard);
    valueChanged = false;
    bool changed = false;
    if (configuration.usesDegrees != mConfiguration.usesDegrees) {
        mConfiguration.usesDegrees = configuration.usesDegrees;
        // A switch between degrees and other angle units counts as a change only for trees that
        // use angles.
        if ((mResultInfo.behaviourFlags & BF::AngleDependent) != 0) {
            valuesAffected = true;
            // Results kept in the nodes were computed in the old unit. They are discarded before
            // the new evaluation, which could otherwise reuse them.
            ZCalcEvaluator::Unevaluate(mRoot);
            if (mEvaluator)
                mEvaluator->SetUsesDegrees(configuration.usesDegrees);
            bool valid = false;
            // Only an immediate calculation is recomputed here; one that works on measurements
            // reports through valuesAffected instead.
            if (mEvaluator && IsAnImmediateCalculation(valid)) {
                const ZCalcResultData result =
                    mEvaluator->Evaluate(mRoot, ZCalcParserLib::IsMultiValueData(mResultInfo.resultType));
                const double value = ZData::RealNumber(result.result);
                if (ValueChanged(mResultInfo.value, value)) {
                    mResultInfo.value = value;
                    valueChanged = true;
                }
            }
            changed = true;
        }
    }
    if (configuration.usesTimerMode != mConfiguration.usesTimerMode) {
        mConfiguration.usesTimerMode = configuration.usesTimerMode;
        changed = true;
    }
    // Passed on even when nothing changed for the parent, so the hidden expressions keep the same
    // settings.
    for (const std::unique_ptr<ZCalcInternalExpression> &internal : mInternalExpressions)
        internal->SetConfiguration(mConfiguration, valuesAffected, flag);
    return changed;
}

// ---- ZCalcExpression: validation and preparation ----

bool ZCalcExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols, bool prepare) {
    return ValidateExpression(validator, undefinedSymbols, nullptr, prepare);
}

// Runs the validator, then optionally prepares and evaluates. True is returned only if preparation
// was asked for, the validity is exactly Valid and the evaluation succeeded. After false,
// mResultInfo still holds the validator's findings, so callers read the validity there.
bool ZCalcExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols,
                                         ZCalcSymbolArray *usedSymbols, bool prepare) {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    // Both hold pointers from the previous validation, and the run below collects the reference
    // nodes anew.
    mReferenceNodes.ClearNodes();
    mAlignedTransformNode = nullptr;
    if (mRoot != nullptr)
        mRoot->state = ZCalcParserLib::EvaluationState::NotEvaluated;
    ZCalcNodeArray transformCalls;
    validator.Validate(mRoot, &mReferenceNodes, &transformCalls, nullptr, undefinedSymbols);
    validator.GetResultInfo(mResultInfo);
    if (usedSymbols != nullptr) {
        for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i)
            usedSymbols->AddSymbol(mReferenceNodes[i]->left.sym);
    }
    if (!prepare || !ZCalcParserLib::IsValidExpression(mResultInfo.validity))
        return false;
    CreateEvaluator();
    // A tree validated again keeps the transforms it has; the validator lists only plain calls.
    mFunctionTransformCount = ZCalcNodeHelper::CreateFunctionTransforms(&transformCalls);
    // The loop runs only when there is exactly one transform in total, since only then can the
    // expression's own data source be the one that computes it. With two or more, the analysis
    // decides.
    for (int i = 0; mFunctionTransformCount == 1 && i < transformCalls.GetNodeCount(); ++i) {
        if (transformCalls[i]->type == NT::TransformCall)
            mAlignedTransformNode = transformCalls[i];
    }
    // The check further up can let through validities other than Valid. Those keep their evaluator
    // and transforms but get no value yet.
    if (mResultInfo.validity != ZCalcParserLib::ExpressionValidity::Valid)
        return false;
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, ZCalcParserLib::IsMultiValueData(mResultInfo.resultType));
    mResultInfo.value = ZData::RealNumber(result.result);
    return result.status == 0;
}

// Marks each reference node as measurement data again and stores the position of its dependency in
// the low bits of the node's value. With dependencies A, B and C, a node whose symbol names source
// C gets 2. If a source is listed twice the first entry counts. At the first node without a match
// it returns false, leaving the earlier nodes marked.
bool ZCalcExpression::RestoreExpressionEvaluationState() {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i) {
        ASTNode *node = mReferenceNodes[i];
        if (node->left.sym == nullptr)
            return false;
        int position = -1;
        for (int k = 0; k < mDataDependencies.size() && position < 0; ++k) {
            if (mDataDependencies.at(k).dataSource == node->left.sym->dataSourceId)
                position = k;
        }
        if (position < 0)
            return false;
        node->state = ZCalcParserLib::EvaluationState::MeasurementData;
        ZCalcParserLib::SetLowBits(node->value, quint32(position));
    }
    return true;
}

// Chooses the nodes that the analysis starts from. Without transforms these are the reference
// nodes found by validation; with two or more they are collected from the tree, where a transform
// call can stand as one dependency. For a single transform the choice depends on whether the
// search finds references besides those in the call.
bool ZCalcExpression::PrepareExpression(ZCalcNodeArray &out) {
    Guard guard(mGuard);
    if (mFunctionTransformCount == 1) {
        ZCalcNodeArray outside;
        if (mRoot != nullptr && ZCalcNodeHelper::FindDescendantNodes(mRoot, NT::Reference, NT::TransformCall, outside)) {
            out.ClearNodes();
            ZCalcNodeHelper::FindMeasurementDependencies(mRoot, out);
        } else {
            CopyNodes(mReferenceNodes, out);
        }
        return true;
    }
    // Any count other than one clears the aligned transform; the analysis may set it again when a
    // single call encloses all the others.
    mAlignedTransformNode = nullptr;
    if (mFunctionTransformCount >= 2) {
        out.ClearNodes();
        ZCalcNodeHelper::FindMeasurementDependencies(mRoot, out);
    } else {
        CopyNodes(mReferenceNodes, out);
    }
    return true;
}

// Reduces the nodes to what the main data source reads as inputs, and returns true only if that
// source computes the outermost transform itself. For T1(T2(a)) the top call sees T1 alone, makes
// it the aligned transform and descends to T2. T2 gets a hidden expression that reads a, so out
// ends up holding T2. An empty refs leaves out untouched.
bool ZCalcExpression::RecAnalyzeReferenceNodes(bool top, const ZCalcNodeArray &refs, ZCalcNodeArray &out) {
    const int count = refs.GetNodeCount();
    if (count == 0)
        return false;
    bool anyTransform = false;
    for (int i = 0; i < count && !anyTransform; ++i)
        anyTransform = refs[i]->type == NT::TransformCall;
    if (!anyTransform) {
        CopyNodes(refs, out);
        return false;
    }
    if (count == 1) {
        ASTNode *transform = refs[0];
        if (top) {
            // The expression's own data source computes the transform: it reads the data of the
            // transform's arguments and needs no internal expression.
            mAlignedTransformNode = transform;
            ZCalcNodeArray inner;
            ZCalcNodeHelper::FindMeasurementDependencies(transform->right.node, inner);
            RecAnalyzeReferenceNodes(false, inner, out);
            return true;
        }
        // A nested transform stands for an internal data source; it never replaces the
        // expression's own aligned transform.
        if (RecAnalyzeAlignedTransformNode(transform))
            out.AddNode(transform);
        return false;
    }
    // With several inputs no transform can be the expression's own, so each gets a hidden source
    // while plain references pass through in their order. A transform that could not get one is
    // left out of the inputs.
    for (int i = 0; i < count; ++i) {
        ASTNode *node = refs[i];
        if (node->type != NT::TransformCall || RecAnalyzeAlignedTransformNode(node))
            out.AddNode(node);
    }
    return false;
}

// Gives one transform its hidden expression. The arguments are analysed first, so inner transforms
// enter mInternalExpressions before the outer ones that read them, and starting the list in order
// starts the inner sources first. False means the node is no transform call or has no data to
// read.
bool ZCalcExpression::RecAnalyzeAlignedTransformNode(ASTNode *transformNode) {
    if (transformNode == nullptr || transformNode->type != NT::TransformCall)
        return false;
    ZCalcNodeArray inner, analysed;
    ZCalcNodeHelper::FindMeasurementDependencies(transformNode->right.node, inner);
    RecAnalyzeReferenceNodes(false, inner, analysed);
    // A hidden calculation computes the transform; the parent reads its data source as an input.
    return CreateInternalExpression(mRoot, transformNode, analysed) >= 0;
}

// Once hidden sources supply the transforms, the tree behaves differently from what the first
// validation reported. A second run treats them as precomputed and replaces mResultInfo; the null
// arguments leave the collected nodes alone.
bool ZCalcExpression::RedetermineBehaviorWithTransforms() {
    if (mFunctionTransformCount <= 0 || !HasInternalExpressions())
        return false;
    ZCalcValidator validator;
    validator.mAnnotate = false;
    validator.mPrecomputedTransforms = true;
    validator.Validate(mRoot, nullptr, nullptr, nullptr, nullptr);
    validator.GetResultInfo(mResultInfo);
    return true;
}

void ZCalcExpression::AnalyzeAndConnect() {
    // Every analysis makes the hidden calculations afresh: earlier ones would pile up, hidden,
    // and keep computing.
    DeleteInternalExpressions();
    // Takes no guard of its own: callers have to hold mGuard throughout, because the tree, the
    // hidden expressions and the dependency list change together here.
    ZCalcNodeArray prepared, analysed;
    PrepareExpression(prepared);
    RecAnalyzeReferenceNodes(true, prepared, analysed);
    // Needs the finished analysis, since transform nodes in the list received the ID of their
    // hidden source only in CreateInternalExpression.
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(analysed, mDataDependencies);
    RedetermineBehaviorWithTransforms();
    // The hidden sources evaluate nodes of this tree: they start only now that its marking is done.
    for (const std::unique_ptr<ZCalcInternalExpression> &internal : mInternalExpressions)
        internal->StartCalcDataSource();
}

// Stores the symbols the tree depends on, either on the assigned symbol or in mDependencySymbols.
// True is returned only for a tree without an assignment that has dependencies; an assignment
// returns false even when its list was updated.
bool ZCalcExpression::DetermineDependencies() {
    Guard guard(mGuard);
    mDependencySymbols.reset();
    if (mRoot == nullptr)
        return false;
    ZCalcSymbolArray found;
    if (mRoot->type == NT::Assignment && mRoot->left.sym != nullptr) {
        symbol *assigned = mRoot->left.sym;
        assigned->definition = mRoot;
        ZCalcNodeHelper::FindSymbolDependencies(assigned, mRoot, found);
        // The list is replaced only when its content differs. The new list is linked in before the
        // old one is freed, so the symbol never points at freed cells.
        if (!found.MatchesSymbolList(ZCalcParserLib::DependencyList(assigned))) {
            symlist *old = ZCalcParserLib::DependencyList(assigned);
            assigned->dependencies = found.GenerateSymbolList();
            ZCalcNodeHelper::DestroySymbolList(old);
        }
        return false;
    }
    ZCalcNodeHelper::FindSymbolDependencies(nullptr, mRoot, found);
    if (found.IsEmpty())
        return false;
    mDependencySymbols = std::make_unique<ZCalcSymbolArray>(found);
    return true;
}

// Rebuilds everything derived from the tree: transforms, validity, hidden expressions and
// dependencies. The tree itself and the data source stay.
void ZCalcExpression::RefreshExpression(ZCalculationSupport::ICalculationExpression *expression) {
    bool valid = false;
    {
        Guard guard(mGuard);
        mResultInfo.validity = ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol;
        mResultInfo.resultType = ZCalcParserLib::ResultType::None;
        mAlignedTransformNode = nullptr;
        DeleteInternalExpressions();
        mIndependentInput = -1;
        mDataDependencies.clear();
        ZCalcValidator validator;
        // Validation lists only calls that have no transform yet, so the old transforms have to go
        // for the count to come out right. The hidden expressions that used them were deleted just
        // before.
        ZCalcValidator::ClearTransforms(mRoot);
        ValidateExpression(validator, nullptr, true);
        if (mRoot != nullptr)
            AnalyzeAndConnect();
        DetermineDependencies();
        // Read into a local while the guard is held, as mResultInfo may change once it is
        // released.
        valid = mRoot != nullptr && ZCalcParserLib::IsValidExpression(mResultInfo.validity);
    }
    // Handed over with the guard released: the data source asks the slot, whose guard a worker
    // may hold while it waits for this expression's.
    if (valid)
        SetCalculationMeasurementExpression(expression);
}

// Brings a loaded expression back to work and returns whether it has a data source. A null
// validator skips validation and relies on the result info already present.
bool ZCalcExpression::PrepareOpenedExpression(ZCalcValidator *validator, bool prepare,
                                              ZCalculationSupport::ICalculationExpression *expression) {
    Guard guard(mGuard);
    if (validator != nullptr)
        ValidateExpression(*validator, nullptr, prepare);
    // Without a tree or a source ID there is nothing to reconnect, so only the dependencies are
    // determined.
    if (mRoot == nullptr || mDataSourceID.IsNull()) {
        ZCalcNodeArray prepared;
        PrepareExpression(prepared);
        DetermineDependencies();
        return mDataSource != nullptr;
    }
    AnalyzeAndConnect();
    DetermineDependencies();
    // Comes after the analysis, so the source finds the dependency list and hidden expressions in
    // place when it is connected.
    mDataSource = ZCalcExpressionHelper::ReconnectToDataSource(mDataSourceID, expression, prepare);
    return mDataSource != nullptr;
}

// Looks the data source up again after a validation changed its role. That happens when the result
// type and the ownership of measurements both changed under the same validity, or when an
// undefined symbol was resolved and the expression became Valid. The source is not restored if it
// is gone.
void ZCalcExpression::HandleResultInfoChange(const ExpressionResultInfo &previous) {
    const bool ownershipChanged = ZCalcExpressionInfoFlags::OwnsAnyMeasurement(mResultInfo.dataFlags)
        != ZCalcExpressionInfoFlags::OwnsAnyMeasurement(previous.dataFlags);
    const bool kindChanged = mResultInfo.validity == previous.validity
        && mResultInfo.resultType != previous.resultType && ownershipChanged;
    const bool becameValid = previous.validity == ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol
        && mResultInfo.validity == ZCalcParserLib::ExpressionValidity::Valid;
    if (kindChanged || becameValid)
        AdoptCalcDataSource(mDataSourceID, false);
}

// Marks the expression as waiting for a symbol. With a null symbol only the result info changes;
// otherwise the nodes that use the symbol lose their evaluated state too.
void ZCalcExpression::InvalidateExpression(symbol *s, bool flag) {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    mResultInfo.validity = ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol;
    mResultInfo.resultType = ZCalcParserLib::ResultType::None;
    if (s == nullptr)
        return;
    // A missing indexed parameter counts as an unresolved reference instead, and its nodes go to
    // the error state.
    if (s->stype == ZCalcParserLib::SymbolType::SymIndexedParameter) {
        mResultInfo.validity = ZCalcParserLib::ExpressionValidity::UnresolvedReference;
        ZCalcNodeHelper::UnevaluateNodesForSymbol(mRoot, s, ZCalcParserLib::EvaluationState::Error, !flag);
    } else {
        ZCalcNodeHelper::UnevaluateNodesForSymbol(mRoot, s, ZCalcParserLib::EvaluationState::UndefinedSymbol, false);
    }
}

// Replaces one dependency and carries a new base unit into the tree. If the unit changes from 4 to
// 7, unit nodes of that source holding 4 become 7, while a node holding 5 was chosen separately
// and stays.
bool ZCalcExpression::UpdateDataDependency(unsigned int position, const ZExpressionDataDependencyInfo &info) {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    if (position >= unsigned(mDataDependencies.size()))
        return false;
    // A copy, because the loop compares against the old source and unit and the entry itself is
    // overwritten at the end.
    const ZExpressionDataDependencyInfo old = mDataDependencies.at(int(position));
    for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i) {
        ASTNode *node = mReferenceNodes[i];
        if (node->type != NT::Reference || node->left.sym == nullptr || node->left.sym->dataSourceId != old.dataSource)
            continue;
        ASTNode *unit = node->right.node;
        if (unit != nullptr && unit->type == NT::Unit && unit->left.integer == qint32(old.baseUnit))
            unit->left.integer = qint32(info.baseUnit);
    }
    mDataDependencies[int(position)] = info;
    return true;
}

// ---- ZCalcExpression: the calculation data source ----

void ZCalcExpression::DecoupleDataSource() {
    Guard guard(mGuard);
    // This must come before the ID is cleared. A null ID marks the source as uncommitted, so in
    // the reverse order a source owned by the repository would be deleted here.
    ForgetUncommittedDataSource();
    mDataSourceID = ZData::NullDataSourceID;
}

void ZCalcExpression::RemoveDataSource(bool keepForRecovery) {
    Guard guard(mGuard);
    // The repository removes the source first, while the ID is still known. As the ID is not null
    // at that point, decoupling then only drops the pointer.
    ZCalcExpressionHelper::RemoveCalculationDataSource(mDataSourceID, keepForRecovery);
    DecoupleDataSource();
}

void ZCalcExpression::SetCalculationMeasurementExpression(ZCalculationSupport::ICalculationExpression *expression) {
    // Runs without the guard, which lets RefreshExpression call it after releasing its own.
    ZCalcExpressionHelper::SetCalculationMeasurementExpression(mDataSource, expression);
}

// The name is the assigned symbol's, or else the expression written out in infix form. An
// expression without a tree has an empty name.
QString ZCalcExpression::GetCalcName() const {
    if (symbol *assigned = GetAssignmentSymbol())
        return QString::fromUtf8(assigned->name);
    if (mRoot == nullptr)
        return QString();
    // The generator takes a pointer it could write through, so this const method gives it a copy.
    ExpressionResultInfo info = mResultInfo;
    ZCalcStringGenerator generator(mConfiguration, mRoot, &info, false, false, false, false, false);
    QString text;
    generator.GenerateInfixString(text);
    return text;
}

// Makes a data source and connects the tree to it. True is returned only for a source that still
// awaits CommitCalcDataSource; with commitNow the result is false and success shows in
// mDataSourceID.
bool ZCalcExpression::CreateCalcDataSource(bool commitNow) {
    Guard guard(mGuard);
    ZCalcNodeArray prepared;
    PrepareExpression(prepared);
    if (mRoot == nullptr)
        return false;
    ForgetUncommittedDataSource();
    mDataSource = ZCalcExpressionHelper::CreateCalculationDataSource(
        GetCalcName(), mRoot, mResultInfo.behaviourFlags, mResultInfo.dataFlags, commitNow);
    if (commitNow && mDataSource != nullptr)
        mDataSourceID = mDataSource->GetDataSourceID();
    AnalyzeAndConnect();
    return !commitNow && mDataSource != nullptr;
}

// Hands a source made earlier to the repository. It can be called again after success, which
// returns true without a second commit.
bool ZCalcExpression::CommitCalcDataSource() {
    Guard guard(mGuard);
    if (mDataSource == nullptr || mRoot == nullptr)
        return false;
    // Adding a source the repository holds already would make it delete that very source.
    if (!mDataSourceID.IsNull() && ZCalcExpressionHelper::GetCalculationDataSource(mDataSourceID) == mDataSource)
        return true;
    const ExperimentUID id = ZCalcExpressionHelper::CommitCalculationDataSource(mDataSource, mRoot);
    if (id.IsNull()) {
        mDataSource = nullptr; // refused, and deleted with the refusal
        return false;
    }
    // From here on the repository owns the source: with an ID set, ForgetUncommittedDataSource no
    // longer deletes it.
    mDataSourceID = id;
    return true;
}

// Takes over the source with the given ID, optionally restoring it first. A valid expression is
// also analysed and connected; one that is not valid just keeps the link for later.
void ZCalcExpression::AdoptCalcDataSource(const ExperimentUID &id, bool restore) {
    Guard guard(mGuard);
    ZData::IDataSource *source = ZCalcExpressionHelper::GetCalculationDataSource(id);
    if (source == nullptr && restore)
        source = ZCalcExpressionHelper::RestoreCalculationDataSource(id);
    if (source == nullptr) {
        // Nothing to take over: the expression is left without a data source.
        ForgetUncommittedDataSource();
        mDataSourceID = ZData::NullDataSourceID;
        return;
    }
    // An uncommitted source of our own is given up before the new ID is stored, as afterwards it
    // would pass for a committed one and never be deleted. The comparison keeps the adopted source
    // itself from being deleted.
    if (source != mDataSource)
        ForgetUncommittedDataSource();
    if (ZCalcParserLib::IsValidExpression(mResultInfo.validity)) {
        ZCalcNodeArray prepared;
        PrepareExpression(prepared);
        if (mRoot == nullptr)
            return;
        mDataSourceID = id;
        mDataSource = source;
        AnalyzeAndConnect();
        // The assigned symbol gets the ID, because references to that name find their data through
        // the symbol's source ID.
        if (mRoot->type == NT::Assignment && mRoot->left.sym != nullptr)
            mRoot->left.sym->dataSourceId = id;
        return;
    }
    mDataSourceID = id;
    mDataSource = source;
    // Even a rejected assignment passes the ID to its symbol, so the name stays tied to the source
    // while the expression is not valid.
    if (mRoot != nullptr && mRoot->type == NT::RejectedAssignment && mRoot->left.sym != nullptr)
        mRoot->left.sym->dataSourceId = id;
}

bool ZCalcExpression::PrepareForMorphing(const ExperimentUID &id) {
    return ZCalcExpressionHelper::PrepareForMorphing(id, mDataSource);
}

// The name is worked out afresh, so an expression without an assignment reports its current infix
// text.
void ZCalcExpression::NotifyDataSourceNameChanged() {
    ZCalcExpressionHelper::NotifyNameChanged(mDataSourceID, GetCalcName());
}

// Announces that a source is turning into this expression's own. The notice goes out before the
// optional removal, while the old source is still there; a null ID does nothing.
void ZCalcExpression::NotifyMorphedDataSource(const ExperimentUID &id,
                                              ZCalcParserLib::PreferredSourceBehavior::Enum behaviour,
                                              bool deleteMorphed, bool flag) {
    if (id.IsNull())
        return;
    symbol *assigned = GetAssignmentSymbol();
    ZCalcExpressionHelper::NotifyCalculationIsMorphing(id, mDataSourceID, assigned != nullptr ? assigned->name : nullptr,
                                                       behaviour == ZCalcParserLib::PreferredSourceBehavior::Reversal, flag);
    if (deleteMorphed)
        DeleteMorphedDataSource(id, behaviour);
}

// Behaviours 2 and 3 remove the source but keep it for recovery, 1 removes it without keeping it,
// and any other value leaves it in place.
void ZCalcExpression::DeleteMorphedDataSource(const ExperimentUID &id,
                                              ZCalcParserLib::PreferredSourceBehavior::Enum behaviour) {
    if (id.IsNull())
        return;
    if (behaviour == 2 || behaviour == 3)
        ZCalcExpressionHelper::RemoveCalculationDataSource(id, true);
    else if (behaviour == 1)
        ZCalcExpressionHelper::RemoveCalculationDataSource(id, false);
}

void ZCalcExpression::UnevaluateExpression(bool keepData) {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    ZCalcValidator::UnevaluateExpression(mRoot, keepData);
}

// Validates without collecting nodes and without touching mResultInfo; the caller reads the
// outcome from its own validator.
void ZCalcExpression::ValidateRoot(ZCalcValidator &validator) {
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    validator.Validate(mRoot, nullptr, nullptr, nullptr, nullptr);
}

bool ZCalcExpression::ReplaceSymbolInTree(symbol *old, symbol *replacement, bool skipAssignmentRoot) {
    // Workers evaluate the tree under this guard; they never see a half-replaced tree.
    Guard guard(mGuard);
    const auto hidden = HoldHidden(mInternalExpressions);
    // With skipAssignmentRoot the walk starts at the right-hand side, so the assigned symbol on
    // the left of the root keeps its place even when it equals old.
    ASTNode *start = mRoot;
    if (skipAssignmentRoot && start != nullptr && start->type == ZCalcParserLib::NodeType::Assignment)
        start = start->right.node;
    return ZCalcScopeContainer::RecReplaceSymbol(start, old, replacement);
}

// Affects only the array used by expressions without an assignment. An assignment's dependencies
// hang on its symbol and are not changed here.
void ZCalcExpression::RemoveDependencySymbol(symbol *s) {
    Guard guard(mGuard);
    if (mDependencySymbols)
        mDependencySymbols->RemoveSymbol(s);
}

// Has the same limit as RemoveDependencySymbol, and does not touch the tree; ReplaceSymbolInTree
// is the counterpart for the nodes.
void ZCalcExpression::ReplaceDependencySymbol(symbol *old, symbol *replacement) {
    Guard guard(mGuard);
    if (mDependencySymbols)
        mDependencySymbols->ReplaceSymbol(old, replacement);
}
