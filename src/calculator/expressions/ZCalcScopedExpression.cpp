/*
 * Gives one expression of a scope container a lasting place: the slot object stays while the
 * ZCalcExpression inside it is swapped, evaluated, validated, turned into text, saved or reopened.
 * Queries and evaluation calls mostly hold mSlotGuard, answer with a fixed default when the slot
 * is empty, and otherwise forward to the expression. Replacement goes through Exchange, which
 * hands the old expression back so that the caller can raise events and cut the data source's link
 * before deleting it. Generated infix and MathML texts are cached per flag word and dropped by
 * ClearStrings after a change. Open builds a fresh expression with a starting validity and leaves
 * any stored validity with the save/open helper.
 */
#include "calculator/expressions/ZCalcScopedExpression.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSaveOpenHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/IDataSource.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>

#include <cmath>
#include <limits>
#include <string>

namespace NT = ZCalcParserLib::NodeType;
namespace BF = ZCalcParserLib::BehaviourFlag;
using ZCalculationSupport::ZExpressionChangedEventArgs;

namespace {

// These four bits give the shape of an infix text, and GetExpressionString decides from them
// whether the text is cached. The two bits below modify a shape and are part of the cache key.
constexpr unsigned int kHtml = 0x1, kOmitTarget = 0x2, kRunLabel = 0x4, kDirectionMarks = 0x8;
constexpr unsigned int kReferById = 0x10, kOmitUnits = 0x20;
// Evaluation status returned by the slot itself when it holds no expression.
constexpr int kNoSlotExpression = 2;
// Highest validity code that Open accepts from a document; 47 and above are ignored, as are
// negative codes.
constexpr int kLastValidityCode = 46;
constexpr ZData::DataParameter::DataGroup::Enum kNoDataGroup = ZData::DataParameter::DataGroup::Enum(10);

bool IsAssignmentRoot(const ASTNode *root) { return root != nullptr && root->type == NT::Assignment; }

// The caller must have checked that the expression and its root exist, because both are used here
// without a test. The four shape options come as separate arguments since the cached path fixes
// them itself; flags supplies just the kReferById and kOmitUnits bits.
QString Generate(ZCalcExpression *expression, bool html, bool omitTarget, bool runLabel, bool directionMarks,
                 unsigned int flags) {
    ZCalcStringGenerator generator(expression->GetConfiguration(), expression->GetRoot(),
                                   &expression->GetResultInfo(), html, omitTarget, runLabel,
                                   (flags & kReferById) != 0, (flags & kOmitUnits) != 0);
    // Direction marks are not a constructor argument, so they have to be set before the text is
    // generated.
    generator.mDirectionMarks = directionMarks;
    QString text;
    generator.GenerateInfixString(text);
    return text;
}

// A number node keeps its value in left.number and the literal as written in right.text. The text
// is an array owned by the node, so it is released with delete[] and allocated again at the new
// length. A node without a literal text stays without one.
void ReplaceNumberText(ASTNode *number, long long value) {
    if (number->right.text == nullptr)
        return;
    const std::string digits = std::to_string(value);
    delete[] number->right.text;
    number->right.text = new char[digits.size() + 1];
    // One more than the digit count is copied to bring the terminating zero along: 999999 has six
    // digits and fills seven bytes.
    std::copy(digits.c_str(), digits.c_str() + digits.size() + 1, number->right.text);
}

// Every built-in call of the tree, parents before children.
void CollectCalls(ASTNode *node, QList<ASTNode *> &calls) {
    if (node == nullptr)
        return;
    if (node->type == NT::BuiltInCall)
        calls << node;
    // What left and right hold depends on the node type: a child, a symbol, a number or a text. A
    // side is followed only when the helper says it is a child, otherwise a number or symbol would
    // be walked as a node.
    if (ZCalcParserLib::UsesLeftNode(node))
        CollectCalls(node->left.node, calls);
    if (ZCalcParserLib::UsesRightNode(node))
        CollectCalls(node->right.node, calls);
}

// Depth-first search that tests the node itself, then its left side, then its right, so the
// leftmost reference below an operator wins. A null node gives null, which lets callers pass a
// child without testing it first.
ASTNode *FirstReference(ASTNode *node) {
    if (node == nullptr)
        return nullptr;
    if (node->type == NT::Reference)
        return node;
    if (ZCalcParserLib::UsesLeftNode(node))
        if (ASTNode *found = FirstReference(node->left.node))
            return found;
    return ZCalcParserLib::UsesRightNode(node) ? FirstReference(node->right.node) : nullptr;
}

} // namespace

// The slot takes over the expression and deletes it in its destructor or when it is replaced. The
// container is merely pointed to and is not deleted here.
ZCalcScopedExpression::ZCalcScopedExpression(ZCalcScopeContainer *container, ZCalcExpression *expression)
    : mContainer(container)
    , mExpression(expression) {}

ZCalcScopedExpression::~ZCalcScopedExpression() {
    // The pointer leaves the slot under the guard before anything is deleted, so a call that takes
    // the guard meanwhile finds an empty slot instead of a dying expression. Detaching comes
    // before the delete because it reads the expression's data source ID.
    ZCalcExpression *expression = Exchange(nullptr);
    if (expression != nullptr) {
        DetachFromDataSource(expression);
        delete expression;
    }
}

// Swaps the pointer and does nothing else: no event, no detaching, no delete. The caller becomes
// the owner of the returned expression, which may be null. The guard is held just for the swap, so
// the follow-up work runs without it.
ZCalcExpression *ZCalcScopedExpression::Exchange(ZCalcExpression *next) {
    SlotGuard guard(mSlotGuard);
    ZCalcExpression *old = mExpression;
    mExpression = next;
    return old;
}

// A data source that still names this slot as its expression must not keep it once the slot goes
// or holds another expression with another source.
void ZCalcScopedExpression::DetachFromDataSource(ZCalcExpression *expression) {
    // Asked of the repository: a source deleted for good is gone, whatever the expression held.
    ZData::IDataSource *source = expression->GetCalculationDataSource() != nullptr
                                     ? ZCalcExpressionHelper::GetCalculationDataSource(expression->GetDataSourceID())
                                     : nullptr;
    if (source == nullptr)
        return;
    // The link is cleared only if the source names this very slot. A source that has since been
    // given to another slot keeps that link.
    if (auto *part = dynamic_cast<ZData::ICommonCalculationSource *>(source))
        if (part->GetCalculationExpression() == this)
            expression->SetCalculationMeasurementExpression(nullptr);
}

// ---- ICalculationExpression ----

bool ZCalcScopedExpression::IsExpressionValid(bool) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && ZCalcParserLib::IsValidExpression(mExpression->GetResultInfo().validity);
}

bool ZCalcScopedExpression::IsExpressionReferenceOnly() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && (mExpression->GetResultInfo().behaviourFlags & BF::ReferenceOnly) != 0;
}

// True means that the expression is an immediate calculation, not that a value is ready; in that
// case value comes back empty. An empty slot leaves both valid and value as the caller passed
// them.
bool ZCalcScopedExpression::IsImmediateCalculation(bool &valid, ZDataValue &value) {
    SlotGuard guard(mSlotGuard);
    if (mExpression == nullptr || !mExpression->IsAnImmediateCalculation(valid))
        return false;
    const ASTNode *root = mExpression->GetRoot();
    // The root's value is taken in evaluation state 1 alone; in any other state a value left in
    // the node must not be passed on as a result.
    if (root->state == ZCalcParserLib::EvaluationState::Enum(1))
        value = ZDataValue(root->value);
    else
        value.SetEmpty();
    return true;
}

// Both qualifiers are reset first, so they are false whenever the answer is false, including for
// an empty slot.
bool ZCalcScopedExpression::IsModelRange(bool &first, bool &second) {
    SlotGuard guard(mSlotGuard);
    first = second = false;
    if (mExpression == nullptr || !mExpression->IsAModelRange())
        return false;
    const quint64 flags = mExpression->GetResultInfo().behaviourFlags;
    first = (flags & BF::ModelQualifier1) != 0;
    second = (flags & BF::ModelQualifier2) != 0;
    return true;
}

bool ZCalcScopedExpression::IsModel(bool &first, bool &second) {
    SlotGuard guard(mSlotGuard);
    first = second = false;
    // The masked flags must equal the whole pattern. Testing for any common bit would also accept
    // data that matches the pattern only in part.
    if (mExpression == nullptr
        || (mExpression->GetResultInfo().dataFlags & ZCalcParserLib::DataFlag::ModelMask)
            != ZCalcParserLib::DataFlag::ModelPattern)
        return false;
    const quint64 flags = mExpression->GetResultInfo().behaviourFlags;
    first = (flags & BF::ModelQualifier1) != 0;
    second = (flags & BF::ModelQualifier2) != 0;
    return true;
}

bool ZCalcScopedExpression::IsClassifiedAsAnEquation() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && mExpression->IsClassifiedAsAnEquation();
}

// Validity plays no part: an expression that failed validation still counts, as long as it has a
// tree to show.
bool ZCalcScopedExpression::PrefersToBeVisible() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && mExpression->GetRoot() != nullptr;
}

// A span of 0 means that there is none; the result is then false and span keeps the caller's
// value.
bool ZCalcScopedExpression::UsesSpanOfData(unsigned long &span) {
    SlotGuard guard(mSlotGuard);
    if (mExpression == nullptr || mExpression->GetResultInfo().dataSpan == 0)
        return false;
    span = static_cast<unsigned long>(mExpression->GetResultInfo().dataSpan);
    return true;
}

bool ZCalcScopedExpression::SomeDependenciesHaveSpecifiedRuns() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && (mExpression->GetResultInfo().behaviourFlags & (1ull << 21)) != 0;
}

bool ZCalcScopedExpression::AllDependenciesHaveSpecifiedRuns() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && (mExpression->GetResultInfo().behaviourFlags & (1ull << 22)) != 0;
}

bool ZCalcScopedExpression::HasSensorMeasurementDependencies() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && (mExpression->GetResultInfo().dataFlags & (1ull << 17)) != 0;
}

// The return value tells whether the question can be answered, and lossy holds the answer. When
// the result is false lossy is not written, although the two point counts are filled in as soon as
// there is an expression.
bool ZCalcScopedExpression::IsLossyCalculation(bool &lossy, unsigned long &before, unsigned long &after) {
    SlotGuard guard(mSlotGuard);
    if (mExpression == nullptr)
        return false;
    const ExpressionResultInfo &info = mExpression->GetResultInfo();
    before = static_cast<unsigned long>(info.pointsBefore);
    after = static_cast<unsigned long>(info.pointsAfter);
    // This bit is tested first and wins over the ones below: flags of 0x50000 report a lossy
    // calculation, while 0x10000 alone reports a lossless one.
    if ((info.behaviourFlags & 0x40000) != 0) {
        lossy = true;
        return true;
    }
    if ((info.behaviourFlags & (0x30000 | 0x2000)) != 0) {
        lossy = false;
        return true;
    }
    return false;
}

// Both a and b are reported for any expression, whatever the result, so a caller can read them
// even when the answer is false.
bool ZCalcScopedExpression::MayHaveIrregularInterval(bool &a, bool &b) {
    SlotGuard guard(mSlotGuard);
    a = b = false;
    if (mExpression == nullptr)
        return false;
    const quint64 flags = mExpression->GetResultInfo().behaviourFlags;
    a = (flags & 0x4000) != 0;
    b = (flags & 0x2000) != 0;
    // Bit 0x1000 counts only while 0x8000 is clear: 0x1000 gives true and 0x9000 gives false. Bit
    // 0x40000 gives true on its own, so 0x49000 is true again.
    return (flags & 0x40000) != 0 || (flags & 0x9000) == 0x1000;
}

bool ZCalcScopedExpression::LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &dataSet,
                                                                              unsigned int index,
                                                                              unsigned int &fromIndex) {
    SlotGuard guard(mSlotGuard);
    // The mask tests four bits at once: 0x2000000 must be set while 0x10000, 0x20000 and 0x40000
    // are clear. Flags of 0x2000000 go on to the expression, but 0x2010000 stops here and leaves
    // fromIndex untouched.
    if (mExpression == nullptr || (mExpression->GetResultInfo().behaviourFlags & 0x2070000) != 0x2000000)
        return false;
    return mExpression->RequiresRecalculationFromIndex(dataSet, index, fromIndex);
}

bool ZCalcScopedExpression::GetExpressionTimerMode() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && mExpression->GetConfiguration().usesTimerMode;
}

// A range is described either by a step or by a count, and byStep tells which. The other of the
// two is set to 0, so callers must look at byStep before using them. Nothing is written when the
// expression is not a model range.
bool ZCalcScopedExpression::GetExpressionModelRangeInfo(bool &byStep, double &start, double &end, double &step,
                                                        int &count) {
    bool first = false, second = false;
    if (!IsModelRange(first, second))
        return false;
    SlotGuard guard(mSlotGuard);
    const ASTNode *node = mExpression->GetRoot();
    // In an assignment the range is the right-hand side, so the search moves past the target
    // first.
    if (IsAssignmentRoot(node))
        node = node->right.node;
    byStep = false;
    const ASTNode *part = node != nullptr && node->type == NT::ModelRange ? node->right.node : nullptr;
    // A sign in the right part of the range marks a step: +0.5, -0.5 or a negative literal gives
    // byStep with a count of 0. A plain 10 is read as a count and leaves step at 0.
    if (part != nullptr
        && (part->type == NT::UnaryPlus || part->type == NT::UnaryMinus
            || (part->type == NT::Number && part->left.number < 0))) {
        byStep = true;
        count = 0;
        ZCalcNodeHelper::GetModelRangeParameters(node, start, end, step);
    } else {
        step = 0;
        ZCalcNodeHelper::GetModelRangeParameters(node, start, end, count);
    }
    return true;
}

bool ZCalcScopedExpression::GetNumberFormatterHint(ZNumberFormatter &formatter) {
    SlotGuard guard(mSlotGuard);
    bool valid = false;
    // Only a single value or a model range is shown as the literals were written; a data series
    // keeps the formatter of its measurement.
    if (mExpression == nullptr || mExpression->GetRoot() == nullptr
        || !(mExpression->IsAModelRange() || mExpression->IsAnImmediateCalculation(valid)))
        return false;
    // The hint is collected in a local formatter that starts with no decimals, and is copied out
    // only on success. A failed search therefore leaves the caller's formatter as it was.
    ZNumberFormatter hint;
    hint.SetFixedPrecision(0);
    if (!ZCalcNodeHelper::GetNumberFormatterHint(mExpression->GetRoot(), hint))
        return false;
    formatter = hint;
    return true;
}

void ZCalcScopedExpression::GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) {
    SlotGuard guard(mSlotGuard);
    // Cleared even for an empty slot, so entries from an earlier call are not mistaken for current
    // dependencies.
    list.clear();
    if (mExpression != nullptr)
        mExpression->GetExpressionDataDependencies(list);
}

void ZCalcScopedExpression::IndependentDataDependencyIdentified(int position, const ExperimentUID &source,
                                                                unsigned int input) {
    SlotGuard guard(mSlotGuard);
    if (mExpression != nullptr)
        mExpression->IndependentDataDependencyIdentified(position, source, input);
}

void ZCalcScopedExpression::ClearIndependentDataDependency(int position, const ExperimentUID &source,
                                                           unsigned int input) {
    SlotGuard guard(mSlotGuard);
    if (mExpression != nullptr)
        mExpression->ClearIndependentDataDependency(position, source, input);
}

void ZCalcScopedExpression::DataDependencyDataSetChanged(int position, const ExperimentUID &source,
                                                         const ExperimentUID &oldSet, const ExperimentUID &newSet) {
    SlotGuard guard(mSlotGuard);
    if (mExpression != nullptr)
        mExpression->DataDependencyDataSetChanged(position, source, oldSet, newSet);
}

void ZCalcScopedExpression::DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &list) {
    SlotGuard guard(mSlotGuard);
    if (mExpression != nullptr)
        mExpression->DataDependencyInputIndicesReady(list);
}

// Here b is the base unit the dependency is expected to have and c the one it gets. A dependency
// that has moved on, with another source or another unit at this position, is left alone and
// nothing is re-evaluated.
void ZCalcScopedExpression::OnDataDependencyBaseUnitChanged(unsigned int position, const ExperimentUID &source,
                                                            ZData::UnitType::Enum a, ZData::UnitType::Enum b,
                                                            ZData::UnitType::Enum c) {
    ExperimentUID own;
    {
        // The guard covers the check and the update together, then ends with this block. The
        // container and the re-evaluation below are called without it, since that work can come
        // back to this slot.
        SlotGuard guard(mSlotGuard);
        ZExpressionDataDependencyInfo info;
        if (mExpression == nullptr || !mExpression->GetExpressionDataDependency(position, info)
            || info.dataSource != source || info.baseUnit != b)
            return;
        info.baseUnit = c;
        if (!mExpression->UpdateDataDependency(position, info))
            return;
        // Copied while the guard is held, because the expression may be replaced once it is
        // released.
        own = mExpression->GetDataSourceID();
    }
    ZCalcParserLib::ScopeType::Enum scope;
    const int index = GetExpressionIndex(scope);
    if (index >= 0)
        mContainer->AddToDirtyList(index, true);
    // While the source this one reads is being edited, the container evaluates it at the end.
    if (a != b && !mContainer->IsSuspendingDependentExpressionEvaluation(own, true))
        ZCalcExpressionHelper::ReevaluateMeasurementExpression(own, this);
}

// Turns the validity code returned by the other overload into a yes or no: true when the code
// differs from the one before the call.
bool ZCalcScopedExpression::RevalidateExpression(ZCalculationSupport::ValidationReason::Enum reason) {
    const qint32 before = GetExpressionValidity();
    return RevalidateExpression(reason, false) != before;
}

int ZCalcScopedExpression::OnEvaluate(const ExperimentUID &dataSet, unsigned int row, ZData::IDataBundlenD *bundle,
                                      bool noIndependent, ZDataPoint2D &out) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr ? mExpression->OnEvaluate(dataSet, row, bundle, noIndependent, out)
                                  : kNoSlotExpression;
}

unsigned int ZCalcScopedExpression::OnEvaluateRows(const ExperimentUID &dataSet, unsigned int first, unsigned int count,
                                                   ZData::IDataBundlenD *bundle, bool noIndependent, int *statuses,
                                                   ZDataPoint2D *points) {
    SlotGuard guard(mSlotGuard);
    // The expression decides how many of the rows it handles and returns that number, which may be
    // used to continue from the next row.
    if (mExpression != nullptr)
        return mExpression->OnEvaluateRows(dataSet, first, count, bundle, noIndependent, statuses, points);
    // With no rows asked for, the statuses array may have no element, so nothing may be written to
    // it. Otherwise an empty slot reports one handled row whose status tells the caller why there
    // is no point.
    if (count == 0)
        return 0;
    statuses[0] = kNoSlotExpression;
    return 1;
}

int ZCalcScopedExpression::OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters,
                                      ZDataValue &out) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr ? mExpression->OnEvaluate(x, parameters, out) : kNoSlotExpression;
}

int ZCalcScopedExpression::OnEvaluate(ZDataValue x, ZDataValue &out) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr ? mExpression->OnEvaluate(x, out) : kNoSlotExpression;
}

// ---- ICalculationExpressionAccess ----

int ZCalcScopedExpression::GetExpressionIndex(ZCalcParserLib::ScopeType::Enum &scope) {
    scope = mContainer->GetScopeType();
    for (int i = 0; i < mContainer->NumExpressions(); ++i)
        if (mContainer->GetScopedExpression(i) == this)
            return i;
    return -1;
}

QString ZCalcScopedExpression::GetExpressionName(bool quoted) {
    QString name;
    GetExpressionName(name, quoted);
    return name;
}

// Packs the four switches into the flag word used below. References by identifier and omitted
// units can be asked for only through the overload that takes the flags directly.
QString ZCalcScopedExpression::GetExpressionString(bool html, bool omitTarget, bool currentRunLabel,
                                                   bool directionMarks) {
    return GetExpressionString((html ? kHtml : 0) | (omitTarget ? kOmitTarget : 0) | (currentRunLabel ? kRunLabel : 0)
                               | (directionMarks ? kDirectionMarks : 0));
}

QString ZCalcScopedExpression::GetExpressionString(unsigned int flags) {
    QString text;
    GetExpressionString(text, flags);
    return text;
}

symbol *ZCalcScopedExpression::GetExpressionAssignmentSymbol() {
    return mExpression != nullptr ? mExpression->GetAssignmentSymbol() : nullptr;
}

ExperimentUID ZCalcScopedExpression::GetExpressionDataSourceID() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr ? mExpression->GetDataSourceID() : ZData::NullDataSourceID;
}

ZData::DataParameter::DataGroup::Enum ZCalcScopedExpression::GetExpressionDataGroup() {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr ? mExpression->DetermineDataGroup() : kNoDataGroup;
}

ZCalcParserLib::ResultType::Enum ZCalcScopedExpression::GetExpressionResultType() {
    return mExpression != nullptr ? mExpression->GetResultInfo().resultType : ZCalcParserLib::ResultType::None;
}

// An empty slot reports code 3, the same code that Open gives a newly read expression before it is
// validated.
qint32 ZCalcScopedExpression::GetExpressionValidity() {
    return mExpression != nullptr ? mExpression->GetResultInfo().validity
                                  : ZCalcParserLib::ExpressionValidity::Enum(3);
}

// An empty slot gives 0.0, which looks like a real result of zero; the validity has to be asked to
// tell them apart.
double ZCalcScopedExpression::GetExpressionValue() {
    return mExpression != nullptr ? mExpression->GetResultInfo().value : 0.0;
}

// Gives the first UTF-16 unit of the result text, so a character outside the BMP comes back as its
// first surrogate. A zero character means that there is no text.
QChar ZCalcScopedExpression::GetUnrecognizedCharacter() {
    if (mExpression == nullptr || mExpression->GetResultInfo().text.isEmpty())
        return QChar(0);
    return mExpression->GetResultInfo().text.at(0);
}

QString ZCalcScopedExpression::GetUnrecognizedString() {
    return mExpression != nullptr ? mExpression->GetResultInfo().text : QString();
}

bool ZCalcScopedExpression::GetFunctionTypeHint(ZCalcParserLib::FuncType::Enum &type) {
    const qint32 validity = GetExpressionValidity();
    if (validity < 5 || validity > 15)
        return false;
    // For codes 5 to 15 the text does not hold readable characters: its first unit is the function
    // type as a number, so a unit of 12 means type 12, and an empty text means 0. The expression
    // exists here, since an empty slot reports code 3 and has already returned.
    const QString &text = mExpression->GetResultInfo().text;
    type = ZCalcParserLib::FuncType::Enum(text.isEmpty() ? 0 : text.at(0).unicode());
    return true;
}

// Edits the tree in place so that a literal smoothing span becomes an odd number from 5 to 999999.
// The result is true when at least one span was changed.
bool ZCalcScopedExpression::FixSmoothingSpanArgument() {
    if (mExpression == nullptr)
        return false;
    QList<ASTNode *> calls;
    CollectCalls(mExpression->GetRoot(), calls);
    bool corrected = false;
    for (ASTNode *call : calls) {
        if (call->left.sym == nullptr || call->left.sym->stype != ZCalcParserLib::SymbolType::SymBuiltInFunction
            || call->left.sym->ftype != ZCalcParserLib::FuncType::Smooth)
            continue;
        ASTNode *list = call->right.node;
        // The span is the first argument, held on the left side of the argument list. Only a
        // literal can be rewritten; a span given by a reference or a calculation is skipped.
        if (list == nullptr || list->type != NT::ArgumentList || list->left.node == nullptr
            || list->left.node->type != NT::Number)
            continue;
        ASTNode *number = list->left.node;
        // Saturated into int range first: a span of 1e300 is the largest span, not undefined.
        const double raw = std::trunc(number->left.number);
        // Converting a double outside the range of the integer type is undefined, so the limits
        // are applied while the value is still a double. NaN compares false with everything and
        // needs its own test; it ends at the low limit and so becomes 5 below.
        const long long given = std::isnan(raw) || raw < std::numeric_limits<int>::min()
            ? std::numeric_limits<int>::min()
            : raw > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                     : static_cast<long long>(raw);
        // Below 5 becomes 5, above 999999 becomes 999999, and an even number goes up by one: 3
        // gives 5, 8 gives 9, 999998 gives 999999. The upper limit is odd itself, so adding one
        // cannot pass it.
        const long long span = given < 5 ? 5 : given > 999999 ? 999999 : given % 2 == 0 ? given + 1 : given;
        if (span != given) {
            number->left.number = static_cast<double>(span);
            corrected = true;
        }
        if (corrected) // once one span was corrected, every later one is written as an integer
            ReplaceNumberText(number, span);
    }
    // Cached texts still show the old number, so they are dropped once the tree has changed.
    if (corrected)
        ClearStrings();
    return corrected;
}

// Completes derivative and integral calls that are exactly one argument short by adding a
// reference to a new symbol. The two lists grow in step: entry n of newNames is the symbol derived
// from entry n of oldNames. The owner is needed because it knows the argument counts.
bool ZCalcScopedExpression::FixDerivativeOrIntegralMissingArgs(QStringList &oldNames, QStringList &newNames) {
    if (mExpression == nullptr || mContainer->GetOwner() == nullptr)
        return false;
    const ZCalcFunctionInfo &functions = mContainer->GetOwner()->GetFunctionInfo();
    const int derivativeArgs = functions.GetFunctionArgCount(ZCalcParserLib::FuncType::Derivative);
    const int integralArgs = functions.GetFunctionArgCount(ZCalcParserLib::FuncType::Integral);
    QList<ASTNode *> calls;
    CollectCalls(mExpression->GetRoot(), calls);
    bool changed = false;
    for (ASTNode *call : calls) {
        const symbol *function = call->left.sym;
        if (function == nullptr || function->stype != ZCalcParserLib::SymbolType::SymBuiltInFunction)
            continue;
        // Other functions get -1 and are skipped by the test below. With 3 arguments wanted, a
        // call with 2 is completed, while calls with 1 or 3 stay as they are.
        const int wanted = function->ftype == ZCalcParserLib::FuncType::Derivative ? derivativeArgs
            : function->ftype == ZCalcParserLib::FuncType::Integral             ? integralArgs
                                                                                 : -1;
        ZCalcNodeArray lists;
        if (wanted < 1 || ZCalcNodeHelper::FindArgumentNodes(call, lists) != wanted - 1)
            continue;
        // The last argument hangs on the right of the innermost argument list. A call with a
        // single argument has no list, so there the argument is the right side of the call itself.
        ASTNode *at = lists.GetNodeCount() > 0 ? lists[lists.GetNodeCount() - 1] : call;
        ASTNode *last = at->right.node;
        ASTNode *reference = FirstReference(last);
        if (last == nullptr || reference == nullptr || reference->left.sym == nullptr)
            continue;
        // The symbol is obtained before any node is created, so when no name is free the tree
        // remains unchanged.
        symbol *added = NewArgumentSymbol(reference->left.sym);
        if (added == nullptr)
            continue;
        ASTNode *list = ZCalcNodeHelper::NewCalcNode(NT::ArgumentList);
        ASTNode *extra = ZCalcNodeHelper::NewCalcNode(NT::Reference);
        extra->left.sym = added;
        extra->right.node = nullptr;
        // The old last argument moves into a new list and the added reference follows it. For
        // arguments x and y, list(x, y) becomes list(x, list(y, y2)), which keeps the order of the
        // existing arguments.
        list->left.node = last;
        list->right.node = extra;
        at->right.node = list;
        ClearStrings();
        oldNames << QString::fromUtf8(reference->left.sym->name);
        newNames << QString::fromUtf8(added->name);
        // The dependency symbols were worked out from the shorter tree; they are determined again
        // so that the added symbol is among them.
        mExpression->DetermineDependencies();
        changed = true;
    }
    return changed;
}

// ---- what the scope container reads ----

const ExpressionConfigurationInfo *ZCalcScopedExpression::GetConfigInfo() const {
    // The pointer leads into the held expression and dies with it, so it must not be kept across a
    // replacement, a removal or a reopening. The same holds for the other pointers handed out
    // below.
    return mExpression != nullptr ? &mExpression->GetConfiguration() : nullptr;
}

const ExpressionResultInfo *ZCalcScopedExpression::GetResultInfo() const {
    return mExpression != nullptr ? &mExpression->GetResultInfo() : nullptr;
}

ExperimentUID ZCalcScopedExpression::GetDataSourceID() const {
    return mExpression != nullptr ? mExpression->GetDataSourceID() : ZData::NullDataSourceID;
}

ASTNode *ZCalcScopedExpression::GetRootNode() const {
    return mExpression != nullptr ? mExpression->GetRoot() : nullptr;
}

const ZCalcSymbolArray *ZCalcScopedExpression::GetDependencies() const {
    return mExpression != nullptr ? mExpression->GetDependencySymbols() : nullptr;
}

symbol *ZCalcScopedExpression::GetAssignedSymbol(bool includeRejected) const {
    const ASTNode *root = GetRootNode();
    if (root == nullptr)
        return nullptr;
    // A rejected assignment keeps its target in the same place as an accepted one. It is returned
    // only on request, since such an expression does not define the symbol.
    if (root->type == NT::Assignment || (includeRejected && root->type == NT::RejectedAssignment))
        return root->left.sym;
    return nullptr;
}

bool ZCalcScopedExpression::OwnsValidNode() const { return GetRootNode() != nullptr; }

bool ZCalcScopedExpression::OwnsUnassignedDependencies() const {
    const ASTNode *root = GetRootNode();
    // A rejected assignment counts as unassigned here, because its root type differs from
    // Assignment.
    return root != nullptr && root->type != NT::Assignment && GetDependencies() != nullptr;
}

bool ZCalcScopedExpression::OwnsFailedAssignment(const symbol *s) const {
    const ASTNode *root = GetRootNode();
    return root != nullptr && root->type == NT::RejectedAssignment && root->left.sym == s;
}

// True means that there was a tree to search, even when no symbol was found in it.
bool ZCalcScopedExpression::EnumerateSymbols(QList<symbol *> &found) const {
    if (GetRootNode() == nullptr)
        return false;
    ZCalcNodeHelper::FindDescendantSymbols(GetRootNode(), found);
    return true;
}

void ZCalcScopedExpression::GetExpressionDependencies(ZCalcSymbolArray &out) const {
    if (mExpression != nullptr)
        mExpression->RetrieveDependencies(out);
}

// ---- text ----

bool ZCalcScopedExpression::GetExpressionName(QString &out, bool quoted) {
    const ASTNode *root = GetRootNode();
    if (root == nullptr)
        return false;
    // An accepted or rejected assignment is named after its target symbol. Anything else has no
    // name of its own and falls through to its full text.
    if ((root->type == NT::Assignment || root->type == NT::RejectedAssignment) && root->left.sym != nullptr) {
        const symbol *s = root->left.sym;
        out = QString::fromUtf8(s->name);
        // Quotes are added only for a symbol that is marked as needing delimiters, so plain names
        // stay bare even when quoting is requested.
        if (quoted && s->delimiterUse != 0)
            out = QLatin1Char('"') + out + QLatin1Char('"');
        return true;
    }
    GetExpressionString(out, 0);
    return true;
}

// The two texts lists and editors ask for again and again are cached, each by its whole flag word:
// a request that differs only in identifiers or units gets its own text.
bool ZCalcScopedExpression::GetExpressionString(QString &out, unsigned int flags) {
    const unsigned int shape = flags & (kHtml | kOmitTarget | kRunLabel | kDirectionMarks);
    // Two shapes are cached: 0x8 for marked plain text and 0xD for marked HTML with the run label.
    // Together with the two modifier bits that makes at most eight entries.
    const bool cached = shape == kDirectionMarks || shape == (kHtml | kRunLabel | kDirectionMarks);
    if (!cached)
        return GenerateInfixString(out, flags);
    // Bits that do not affect the text are masked out, so they cannot create duplicate entries.
    // HTML with run label, marks and omitted units is stored under 0x2D.
    const unsigned int key = flags & (kHtml | kOmitTarget | kRunLabel | kDirectionMarks | kReferById | kOmitUnits);
    auto entry = mTextCache.constFind(key);
    if (entry != mTextCache.constEnd()) {
        out = *entry;
        // False on a cache hit: the return value tells whether the text was generated by this
        // call, not whether there is one.
        return false;
    }
    // The empty text is not stored, so a slot that gets a tree later is not answered from a stale
    // entry.
    if (mExpression == nullptr || mExpression->GetRoot() == nullptr) {
        out.clear();
        return false;
    }
    const bool html = (flags & kHtml) != 0;
    // In both cached shapes the run label goes with HTML, the target is kept and direction marks
    // are on, so html serves for two arguments and the others are constants.
    out = Generate(mExpression, html, false, html, true, flags);
    mTextCache.insert(key, out);
    return true;
}

bool ZCalcScopedExpression::GenerateInfixString(QString &out, unsigned int flags) {
    out.clear();
    if (mExpression == nullptr || mExpression->GetRoot() == nullptr)
        return false;
    out = Generate(mExpression, (flags & kHtml) != 0, (flags & kOmitTarget) != 0, (flags & kRunLabel) != 0,
                   (flags & kDirectionMarks) != 0, flags);
    return true;
}

// Both caches are derived from the tree and from symbol names. After an edit of either this has to
// run, or the next request would be answered with the former text.
void ZCalcScopedExpression::ClearStrings() {
    mTextCache.clear();
    mMathML.clear();
}

bool ZCalcScopedExpression::GenerateMMLString(QString &out, unsigned int flags, const QString *extra) {
    out.clear();
    if (mExpression == nullptr || mExpression->GetRoot() == nullptr)
        return false;
    const auto generate = [&](QString &text) {
        ZCalcStringGenerator generator(mExpression->GetConfiguration(), mExpression->GetRoot(),
                                       &mExpression->GetResultInfo(), false, false, false, false, false);
        generator.GenerateMMLString(text, mExpression->GetDataSourceID(), flags, extra);
    };
    // Text requested with this bit is generated anew for each call and is neither looked up nor
    // stored.
    if ((flags & 0x4000) != 0) {
        generate(out);
        return true;
    }
    // Cached per form: a table row asked after the plain form must not get the plain text.
    auto cached = mMathML.find(flags);
    if (cached == mMathML.end()) {
        QString text;
        generate(text);
        cached = mMathML.insert(flags, text);
    }
    out = cached.value();
    return true;
}

QString ZCalcScopedExpression::GetExpressionMMLString(unsigned int flags) {
    QString out;
    GenerateMMLString(out, flags, nullptr);
    return out;
}

QString ZCalcScopedExpression::GetExpressionMMLString(bool asTableRow, bool appendValue, bool fullMath) {
    // The three switches become bits 0x1000, 0x2000 and 0x4000, so a table row with its value asks
    // for 0x3000. Asking for fullMath also bypasses the cache.
    return GetExpressionMMLString((asTableRow ? 0x1000u : 0u) | (appendValue ? 0x2000u : 0u) | (fullMath ? 0x4000u : 0u));
}

bool ZCalcScopedExpression::ShowExpressionDiagram(IDiagramScene *scene) {
    ASTNode *root = GetRootNode();
    if (root == nullptr || scene == nullptr)
        return false;
    ZCalcNodeHelper::DiagramCalcNode(scene, root);
    return true;
}

bool ZCalcScopedExpression::ShowExpressionDataDiagram(IDiagramScene *scene) {
    return mExpression != nullptr && mExpression->ShowExpressionBundleDiagram(scene);
}

// ---- changes the scope container makes ----

void ZCalcScopedExpression::StopEvaluation() {
    // The expression stays in the slot. Its internal expressions are stopped first, and then the
    // data source loses its link to this slot, so it no longer asks here for values.
    ZCalcExpression *expression = GetExpression();
    if (expression == nullptr)
        return;
    for (int i = 0; i < expression->NumInternalExpressions(); ++i)
        expression->GetInternalExpression(i)->StopEvaluation();
    DetachFromDataSource(expression);
}

// Installs the next expression, which may be null, and deletes the old one. The result is the
// target symbol of a valid old assignment, or null; the symbol itself is not deleted.
symbol *ZCalcScopedExpression::SetExpression(ZCalcExpression *next, bool flag) {
    symbol *released = nullptr;
    ASTNode *root = GetRootNode();
    // This has to come before the swap, because the root belongs to the old expression. Only a
    // valid assignment can have been the definition of its symbol.
    if (IsAssignmentRoot(root) && ZCalcParserLib::IsValidExpression(mExpression->GetResultInfo().validity)) {
        released = root->left.sym;
        // The symbol may meanwhile be defined by another tree, so its definition is cleared only
        // if it still points at this root. Left in place, it would point at a deleted node.
        if (released != nullptr && released->definition == root)
            released->definition = nullptr;
    }
    ZCalcExpression *old = Exchange(next);
    // The first argument tells listeners what happened: 0 for a replaced expression, 1 for a
    // changed target symbol, 2 for an invalidated expression, 3 for a restored validity and 4 for
    // a new configuration.
    ZExpressionChangedEventArgs args(0, false, flag);
    // Raised after the swap, so listeners that read the slot find the new expression. The old one
    // is deleted only after they have returned.
    ExpressionChangedEvent.Raise(*this, args);
    if (old != nullptr) {
        // If both expressions have the same data source, the link must stay, because the new
        // expression still uses it. GetDataSourceID already answers for the new expression here.
        if (old->GetCalculationDataSource() != nullptr && old->GetDataSourceID() != GetDataSourceID())
            DetachFromDataSource(old);
        delete old;
    }
    ClearStrings();
    return released;
}

void ZCalcScopedExpression::OnAssignedSymbolChanged() {
    // The cached texts contain the old name of the symbol. They go before the event is raised, so
    // that a listener asking for the text gets the new one.
    ClearStrings();
    ZExpressionChangedEventArgs args(1, false, false);
    ExpressionChangedEvent.Raise(*this, args);
}

void ZCalcScopedExpression::InvalidateExpression(symbol *lost, bool unevaluate, bool flag, bool revalidate) {
    {
        // Invalidation and the optional validation happen under one hold of the guard, so no
        // guarded reader sees the state between them. The guard is released before the event, as
        // listeners may call back into the slot.
        SlotGuard guard(mSlotGuard);
        if (mExpression == nullptr)
            return;
        mExpression->InvalidateExpression(lost, unevaluate);
        if (revalidate) {
            ZCalcValidator validator;
            mExpression->ValidateExpression(validator, nullptr, false);
        }
    }
    ClearStrings();
    ZExpressionChangedEventArgs args(2, false, flag);
    ExpressionChangedEvent.Raise(*this, args);
}

// Changes nothing in the expression; it just tells listeners that the validity is back, so the
// validity has to be in place before this is called.
void ZCalcScopedExpression::RestoreExpressionValidity(bool flag) {
    ZExpressionChangedEventArgs args(3, false, flag);
    ExpressionChangedEvent.Raise(*this, args);
}

bool ZCalcScopedExpression::SetConfiguration(const ExpressionConfigurationInfo &configuration, bool flag,
                                             bool &valueChanged) {
    bool valuesAffected = false;
    {
        SlotGuard guard(mSlotGuard);
        // False covers both an empty slot and a configuration the expression did not take up; no
        // event is raised in either case.
        if (mExpression == nullptr || !mExpression->SetConfiguration(configuration, flag, valuesAffected, valueChanged))
            return false;
    }
    ZExpressionChangedEventArgs args(4, valuesAffected, flag);
    ExpressionChangedEvent.Raise(*this, args);
    return true;
}

// With asData the work is handed over by data source ID to the routine for model ranges or for
// measurements. Otherwise the single value is calculated here and announced at once.
bool ZCalcScopedExpression::ReevaluateExpression(bool asData) {
    if (mExpression == nullptr)
        return false;
    if (asData) {
        const ExperimentUID id = mExpression->GetDataSourceID();
        // Without a data source there is nothing to fill with results.
        if (id.IsNull())
            return false;
        if (ZCalcParserLib::IsModelRangeData(mExpression->GetResultInfo().resultType))
            ZCalcExpressionHelper::ReevaluateModelRangeExpression(id, this);
        else
            ZCalcExpressionHelper::ReevaluateMeasurementExpression(id, this);
        return false;
    }
    // The value is copied first because OnEvaluate overwrites it in the result info. The event
    // carries both values and is raised even when they are equal, so listeners must compare if
    // that matters to them.
    const ZDataValue before(mExpression->GetResultInfo().value);
    mExpression->OnEvaluate();
    const ZDataValue after(mExpression->GetResultInfo().value);
    ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs args(before, after);
    ImmediateValueChangedEvent.Raise(*this, args);
    return false;
}

qint32 ZCalcScopedExpression::RevalidateExpression(ZCalculationSupport::ValidationReason::Enum, bool option) {
    if (mExpression == nullptr)
        return GetExpressionValidity();
    const qint32 before = mExpression->GetResultInfo().validity;
    {
        SlotGuard guard(mSlotGuard);
        ZCalcValidator validator;
        // The option controls whether the validator annotates while it checks.
        validator.mAnnotate = option;
        mExpression->ValidateExpression(validator, nullptr, false);
    }
    const qint32 after = mExpression->GetResultInfo().validity;
    // An unchanged code ends here, so the slot does not go onto the container's dirty list for
    // nothing.
    if (after == before)
        return before;
    ZCalcParserLib::ScopeType::Enum scope;
    const int index = GetExpressionIndex(scope);
    if (index >= 0)
        mContainer->AddToDirtyList(index, true);
    return after;
}

void ZCalcScopedExpression::RemoveExpression(bool detach, bool flag) {
    if (mExpression == nullptr)
        return;
    // Read before the source is decoupled, so that the removal event can still say which source
    // the expression had.
    const ExperimentUID id = mExpression->GetDataSourceID();
    if (detach) {
        // The source's link to the slot is cleared while the expression still has its source;
        // after decoupling it could not be reached through the expression.
        mExpression->SetCalculationMeasurementExpression(nullptr);
        mExpression->DecoupleDataSource();
    }
    ASTNode *root = mExpression->GetRoot();
    // As in SetExpression, the symbol gives up its definition only if that is this root, and it
    // must do so before the tree is deleted.
    if (IsAssignmentRoot(root) && ZCalcParserLib::IsValidExpression(mExpression->GetResultInfo().validity)
        && root->left.sym != nullptr && root->left.sym->definition == root)
        root->left.sym->definition = nullptr;
    // The slot is already empty when listeners hear of the removal, while the old expression lives
    // until they have returned.
    ZCalcExpression *old = Exchange(nullptr);
    ZCalcParserLib::ZExpressionRemovedEventArgs args(id, mContainer->GetScopeType(), flag);
    ExpressionRemovedEvent.Raise(*this, args);
    DetachFromDataSource(old);
    delete old;
    ClearStrings();
}

void ZCalcScopedExpression::NotifyMorphedExpression(const ExperimentUID &previous,
                                                    ZCalcParserLib::PreferredSourceBehavior::Enum behaviour, bool) {
    // With no listeners the event arguments need not be built.
    if (ExpressionMorphedEvent.GetDelegateCount() == 0)
        return;
    // The current ID is read from the slot, so the expression must have its new data source before
    // this is called; the former one is passed in as previous. Listeners learn of the behaviour
    // only whether it was value 3.
    ZCalcParserLib::ZExpressionMorphedEventArgs args(previous, GetDataSourceID(),
                                                     behaviour == ZCalcParserLib::PreferredSourceBehavior::Enum(3));
    ExpressionMorphedEvent.Raise(*this, args);
}

// ---- forwarded to the expression ----

bool ZCalcScopedExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefined, bool prepare) {
    SlotGuard guard(mSlotGuard);
    // An empty slot gives false, the same answer as a failed validation.
    return mExpression != nullptr && mExpression->ValidateExpression(validator, undefined, prepare);
}

bool ZCalcScopedExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefined,
                                               ZCalcSymbolArray *used, bool prepare) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && mExpression->ValidateExpression(validator, undefined, used, prepare);
}

bool ZCalcScopedExpression::PrepareOpenedExpression(ZCalcValidator *validator, bool prepare) {
    SlotGuard guard(mSlotGuard);
    return mExpression != nullptr && mExpression->PrepareOpenedExpression(validator, prepare, this);
}

void ZCalcScopedExpression::DeleteExpression(bool forgetDataSource) {
    {
        SlotGuard guard(mSlotGuard);
        if (mExpression == nullptr)
            return;
        // The ZCalcExpression object remains in the slot and handles the deletion itself, so
        // unlike RemoveExpression this raises no event here and leaves mExpression set.
        mExpression->DeleteExpression(forgetDataSource);
    }
    ClearStrings();
}

void ZCalcScopedExpression::HandleResultInfoChange(const ExpressionResultInfo &previous) {
    if (mExpression == nullptr)
        return;
    mExpression->HandleResultInfoChange(previous);
    ClearStrings();
    // Done last, so that the source the expression has after handling the change is the one that
    // refers to this slot.
    mExpression->SetCalculationMeasurementExpression(this);
}

// Writes the stored code straight into the result info, with no validation and no event. False
// means that there was no expression to receive it.
bool ZCalcScopedExpression::UseLoadedValidity(qint32 validity) {
    if (mExpression == nullptr)
        return false;
    mExpression->GetResultInfo().validity = validity;
    return true;
}

bool ZCalcScopedExpression::UseLoadedValidity(qint32 validity, QChar text) {
    if (!UseLoadedValidity(validity))
        return false;
    mExpression->GetResultInfo().text = QString(text);
    return true;
}

symbol *ZCalcScopedExpression::NewArgumentSymbol(const symbol *base) {
    if (base == nullptr || base->name == nullptr)
        return nullptr;
    // Names are built as strings, so a long base name cannot overrun anything; past 9999 there is
    // no name to give.
    const std::string stem(base->name);
    // Numbers are appended from 2 upward and the first unused name is taken: with Time2 already
    // present, Time gives Time3. The digits are simply appended, so v2 gives v22.
    for (int number = 2; number <= 9999; ++number) {
        const std::string candidate = stem + std::to_string(number);
        if (mContainer->LookupSymbol(candidate.c_str()) == nullptr)
            return mContainer->AddNewSymbol(candidate.c_str());
    }
    return nullptr;
}

// ---- the document ----

void ZCalcScopedExpression::Save(QDomElement &element) {
    if (mExpression == nullptr)
        return;
    const ExpressionConfigurationInfo &configuration = mExpression->GetConfiguration();
    DomUtils::WriteBool(element, QStringLiteral("UsesDeg"), configuration.usesDegrees);
    DomUtils::WriteBool(element, QStringLiteral("UsesDC"), configuration.usesDecimalComma);
    DomUtils::WriteBool(element, QStringLiteral("UsesTM"), configuration.usesTimerMode);
    const ExperimentUID id = mExpression->GetDataSourceID();
    // A null ID is not written; when the attribute is absent Open leaves the ID null, so both
    // sides agree.
    if (!id.IsNull())
        element.setAttribute(QStringLiteral("EUID"), id.ToString());
    ASTNode *root = mExpression->GetRoot();
    // The validity is stored for a rejected assignment alone. Other trees carry no code in the
    // document.
    if (root != nullptr && root->type == NT::RejectedAssignment) {
        const qint32 validity = mExpression->GetResultInfo().validity;
        element.setAttribute(QStringLiteral("ExpValidity"), validity);
        if (validity == ZCalcParserLib::ExpressionValidity::UnrecognisedCharacter) {
            // A character outside the BMP is kept whole; the reader takes its first unit, as held.
            const QString text = mExpression->GetResultInfo().text;
            // Two units are kept when the text starts with a surrogate pair, as half a pair cannot
            // be written as valid XML text. The size test comes first, so at(0) and at(1) are not
            // reached for shorter texts.
            const int length = text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
            DomUtils::WriteText(element, QStringLiteral("UnknownChar"), text.left(length));
        }
    }
    if (ZCalcSaveOpenHelper *helper = mContainer != nullptr ? mContainer->GetSaveOpenHelper() : nullptr)
        helper->SaveAbstractSyntaxTree(element, root);
}

void ZCalcScopedExpression::Open(QDomElement &element) {
    ZCalcSaveOpenHelper *helper = mContainer != nullptr ? mContainer->GetSaveOpenHelper() : nullptr;
    if (helper == nullptr)
        return;
    bool decimalComma = false, argumentComma = false;
    // The manager's preference decides the current separator, and the owner's setting is used only
    // when there is no manager. With neither, the decimal point applies.
    if (ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager())
        manager->GetSeparatorPreferences(decimalComma, argumentComma);
    else if (mContainer->GetOwner() != nullptr)
        decimalComma = mContainer->GetOwner()->GetUsesDecimalComma();

    ExpressionConfigurationInfo configuration;
    DomUtils::ReadBool(element, QStringLiteral("UsesDeg"), configuration.usesDegrees);
    DomUtils::ReadBool(element, QStringLiteral("UsesDC"), configuration.usesDecimalComma);
    DomUtils::ReadBool(element, QStringLiteral("UsesTM"), configuration.usesTimerMode);
    ExperimentUID id;
    if (element.hasAttribute(QStringLiteral("EUID")))
        id = ExperimentUID::FromString(element.attribute(QStringLiteral("EUID")));

    if (element.hasAttribute(QStringLiteral("ExpValidity"))) {
        const int validity = ZCalcSaveOpenHelper::LoadAttributeValue(element, QStringLiteral("ExpValidity"), 0);
        // Codes this system never gives are not taken from a file.
        if (validity >= 0 && validity <= kLastValidityCode) {
            // The new expression does not exist yet, so the code and the character are left with
            // the helper under this slot and not written into a result info.
            helper->CacheExpressionValidity(this, ZCalcParserLib::ExpressionValidity::Enum(validity));
            QString character;
            if (validity == ZCalcParserLib::ExpressionValidity::UnrecognisedCharacter
                && ZCalcSaveOpenHelper::LoadAttributeValue(element, QStringLiteral("UnknownChar"), character))
                helper->CacheExpressionUnrecognizedCharacter(this, character.isEmpty() ? QChar(0) : character.at(0));
        }
    }
    // Must come before the tree is read, because it tells the helper which separator the number
    // texts were saved with and which one they need now. A document with decimal commas opened
    // under decimal points passes true and false.
    helper->SetConversionState(configuration.usesDecimalComma, decimalComma);
    ASTNode *root = nullptr;
    helper->OpenAbstractSyntaxTree(element, &root);

    // The expression and the symbol it assigns should name the same data source. A symbol without
    // an ID takes the one from the element; two different IDs are put to the helper.
    if (root != nullptr && root->type == NT::Assignment && root->left.sym != nullptr && !id.IsNull()) {
        symbol *assigned = root->left.sym;
        if (assigned->dataSourceId.IsNull()) {
            assigned->dataSourceId = id;
        } else if (assigned->dataSourceId != id) {
            // With 1 the element's ID replaces the symbol's, with 2 the symbol's ID is used for
            // the expression, and any other answer leaves both as they are.
            switch (ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(id, assigned)) {
            case 1: assigned->dataSourceId = id; break;
            case 2: id = assigned->dataSourceId; break;
            default: break;
            }
        }
    }
    // The number texts now follow the current separator.
    configuration.usesDecimalComma = decimalComma;
    ExpressionResultInfo info;
    ZCalcParserLib::InitializeExpressionResultInfo(info);
    info.validity = ZCalcParserLib::ExpressionValidity::Enum(3);
    // Built only now because the reconciliation above may have changed id, and the separator
    // setting has to match the converted texts.
    auto *expression = new ZCalcExpression(configuration, root, info, id);
    // A plain swap: unlike SetExpression it raises no change event while the document is being
    // read.
    ZCalcExpression *old = Exchange(expression);
    if (old != nullptr) {
        // A repeated index: the source the earlier element named belongs to the document, not to
        // the expression read before.
        old->DecoupleDataSource();
        delete old;
    }
    ClearStrings();
}
