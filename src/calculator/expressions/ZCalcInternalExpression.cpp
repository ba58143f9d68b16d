/*
 * Runs one series-function call of a larger formula as a hidden calculated measurement of its own.
 * Construction validates the call's node and keeps its flag words and point counts, which later
 * answer questions about spans, runs and lost points; questions about type, validity and value go
 * to the parent's result. The source is made in two steps: CreateCalcDataSource builds and names
 * it, StartCalcDataSource connects and commits it, and only the second sets mDataSourceID. On
 * destruction the source is detached first, then mGuard is taken and the evaluator and tree
 * pointer are dropped.
 */
#include "calculator/expressions/ZCalcInternalExpression.h"

#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcValidator.h"

#include "data/measurements/IDataSource.h"

#include <atomic>

namespace NT = ZCalcParserLib::NodeType;

namespace {

// The third part of an internal source's name: unique for the life of the process, where an
// address could come back after a free.
quint64 NextInternalNumber() {
    // fetch_add answers the old value in one atomic step, so two threads creating sources at the
    // same time still get different numbers, beginning with 1.
    static std::atomic<quint64> next{1};
    return next.fetch_add(1);
}

} // namespace

ZCalcInternalExpression::ZCalcInternalExpression(ZCalcExpression *parent, ASTNode *transformNode)
    : mParent(parent) {
    mRoot = transformNode;
    // A null id marks a source that is not committed yet; both the destructor and
    // StartCalcDataSource decide by it.
    mDataSourceID = ZData::NullDataSourceID;
    DetermineExpressionFlags();
}

ZCalcInternalExpression::~ZCalcInternalExpression() {
    // The source stops asking first; a row in flight finishes under the guard before anything goes.
    StopEvaluation();
    Guard guard(mGuard);
    if (mDataSourceID.IsNull())
        delete mDataSource; // never started: not the repository's
    mDataSource = nullptr;
    ZCalcExpressionHelper::RemoveCalculationDataSource(mDataSourceID, false);
    mEvaluator.reset();
    mRoot = nullptr;
}

void ZCalcInternalExpression::StopEvaluation() {
    // The source is looked up by id instead of through mDataSource, so one the lookup no longer
    // finds is left alone.
    if (ZData::IDataSource *source = ZCalcExpressionHelper::GetCalculationDataSource(mDataSourceID))
        ZCalcExpressionHelper::SetCalculationMeasurementExpression(source, nullptr);
}

ZCalcTransformHelper *ZCalcInternalExpression::GetTransformHelper() {
    return mRoot != nullptr && mRoot->type == NT::TransformCall ? mRoot->left.transform : nullptr;
}

void ZCalcInternalExpression::DetermineExpressionFlags() {
    Guard guard(mGuard);
    ZCalcValidator validator;
    validator.mAnnotate = false;
    validator.mPrecomputedTransforms = true;
    validator.Validate(mRoot, nullptr, nullptr, nullptr, nullptr);
    ExpressionResultInfo info;
    validator.GetResultInfo(info);
    mBehaviourFlags = info.behaviourFlags;
    mDataFlags = info.dataFlags;
    mDataSpan = info.dataSpan;
    mPointsBefore = info.pointsBefore;
    mPointsAfter = info.pointsAfter;
    // The helper gets the same data flags, so after each validation it and this expression agree
    // on them.
    if (ZCalcTransformHelper *helper = GetTransformHelper())
        helper->SetAlignedDataFlags(mDataFlags);
}

ExperimentUID ZCalcInternalExpression::CreateCalcDataSource(const char *baseName, const ZCalcNodeArray &references) {
    const QString base = QString::fromUtf8(baseName != nullptr ? baseName : "");
    const QString number = QString::number(NextInternalNumber(), 16);
    ZCalcTransformHelper *helper = GetTransformHelper();
    // With base name x, a function named f and number 26 the name is "internal_x_f_1a", the number
    // being in base 16; a negative function type leaves the function part out. All parts go into
    // one arg call, so a base name that contains "%2" stays plain text.
    if (helper != nullptr && helper->GetFunctionType() >= 0)
        mName = QStringLiteral("internal_%1_%2_%3").arg(base, QString::fromUtf8(helper->GetFunctionName()), number);
    else
        mName = QStringLiteral("internal_%1_%2").arg(base, number);

    ZData::IDataSource *source = ZCalcExpressionHelper::CreateCalculationDataSource(mName, mRoot, 0, 1, false);
    if (source == nullptr)
        return ZData::NullDataSourceID;
    source->SetVisible(false);
    source->SetInternal(true);
    Guard guard(mGuard);
    // The pointer is set while mDataSourceID stays null. This pair tells the destructor to delete
    // the source itself.
    mDataSource = source;
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(references, mDataDependencies);
    // An existing evaluator is kept. A new one starts with the parent's present angle setting, and
    // later changes reach it through SetConfiguration.
    if (!mEvaluator && mParent != nullptr)
        mEvaluator = std::make_unique<ZCalcEvaluator>(mParent->GetConfiguration().usesDegrees);
    return source->GetDataSourceID();
}

void ZCalcInternalExpression::StartCalcDataSource() {
    ZData::IDataSource *source = mDataSource;
    if (source == nullptr || !mDataSourceID.IsNull())
        return;
    // Connected before the commit, so that a worker started by the commit already finds its
    // expression.
    ZCalcExpressionHelper::SetCalculationMeasurementExpression(source, this);
    source->SetVisible(false); // the hand-over shows a source whose expression prefers it
    mDataSourceID = ZCalcExpressionHelper::CommitCalculationDataSource(source, mRoot);
    // The pointer must be cleared here: with a null id the destructor would take the source for
    // one never started and delete it a second time.
    if (mDataSourceID.IsNull()) {
        mDataSource = nullptr; // refused, and deleted with the refusal
        if (ZCalcTransformHelper *helper = GetTransformHelper())
            helper->SetAlignedDataSetID(ZData::NullDataSourceID);
    }
}

void ZCalcInternalExpression::SetConfiguration(const ExpressionConfigurationInfo &configuration, bool valuesAffected,
                                               bool flag) {
    {
        // The lock ends with this block, so the delegates raised below run without the guard held
        // by this call.
        Guard guard(mGuard);
        if (mEvaluator)
            mEvaluator->SetUsesDegrees(configuration.usesDegrees);
    }
    if (ExpressionChangedEvent.GetDelegateCount() == 0)
        return;
    ZCalculationSupport::ZExpressionChangedEventArgs args(4, valuesAffected, flag); // 4: configuration
    ExpressionChangedEvent.Raise(*this, args);
}

// ---- answers from the parent ----

int ZCalcInternalExpression::GetExpressionIndex(ZCalcParserLib::ScopeType::Enum &scope) {
    // It sits in no container, hence scope and index -1; ZCalcManager::RemoveCalcExpression
    // refuses a negative index.
    scope = static_cast<ZCalcParserLib::ScopeType::Enum>(-1);
    return -1;
}

ExperimentUID ZCalcInternalExpression::GetExpressionDataSourceID() {
    return mDataSourceID;
}

ZData::DataParameter::DataGroup::Enum ZCalcInternalExpression::GetExpressionDataGroup() {
    return mParent != nullptr ? mParent->DetermineDataGroup() : ZData::DataParameter::DataGroup::Enum(10);
}

ZCalcParserLib::ResultType::Enum ZCalcInternalExpression::GetExpressionResultType() {
    return ParentInfo() != nullptr ? ParentInfo()->resultType : ZCalcParserLib::ResultType::None;
}

qint32 ZCalcInternalExpression::GetExpressionValidity() {
    return ParentInfo() != nullptr ? ParentInfo()->validity : ZCalcParserLib::ExpressionValidity::SyntaxError;
}

double ZCalcInternalExpression::GetExpressionValue() {
    return ParentInfo() != nullptr ? ParentInfo()->value : 0.0;
}

QChar ZCalcInternalExpression::GetUnrecognizedCharacter() {
    // at(0) needs at least one character, so an empty text is answered with the null character.
    return ParentInfo() != nullptr && !ParentInfo()->text.isEmpty() ? ParentInfo()->text.at(0) : QChar(0);
}

QString ZCalcInternalExpression::GetUnrecognizedString() {
    return ParentInfo() != nullptr ? ParentInfo()->text : QString();
}

bool ZCalcInternalExpression::GetFunctionTypeHint(ZCalcParserLib::FuncType::Enum &type) {
    const qint32 validity = GetExpressionValidity();
    // Only validities 5 to 15 carry a function type in the result's text, as the code of its first
    // character: a text beginning with "A" gives type 65. On false, type keeps the caller's value.
    if (ParentInfo() == nullptr || validity < 5 || validity > 15)
        return false;
    const QString &text = ParentInfo()->text;
    type = ZCalcParserLib::FuncType::Enum(text.isEmpty() ? 0 : text.at(0).unicode());
    return true;
}

bool ZCalcInternalExpression::IsExpressionValid(bool) {
    const qint32 validity = GetExpressionValidity();
    return ParentInfo() != nullptr && (validity == 0 || validity == 1);
}

bool ZCalcInternalExpression::GetExpressionTimerMode() {
    return mParent != nullptr && mParent->GetConfiguration().usesTimerMode;
}

// ---- answers from its own flag words ----

bool ZCalcInternalExpression::IsExpressionReferenceOnly() {
    return (mBehaviourFlags & 0x4) != 0;
}

bool ZCalcInternalExpression::UsesSpanOfData(unsigned long &span) {
    // A span of 0 means none, and the caller's variable is then left untouched.
    if (mDataSpan == 0)
        return false;
    span = static_cast<unsigned long>(mDataSpan);
    return true;
}

bool ZCalcInternalExpression::SomeDependenciesHaveSpecifiedRuns() {
    return (mBehaviourFlags & (1ull << 21)) != 0;
}

bool ZCalcInternalExpression::AllDependenciesHaveSpecifiedRuns() {
    return (mBehaviourFlags & (1ull << 22)) != 0;
}

bool ZCalcInternalExpression::HasSensorMeasurementDependencies() {
    return (mDataFlags & (1ull << 17)) != 0;
}

bool ZCalcInternalExpression::IsLossyCalculation(bool &lossy, unsigned long &before, unsigned long &after) {
    before = static_cast<unsigned long>(mPointsBefore);
    after = static_cast<unsigned long>(mPointsAfter);
    // Bit 18 is tested first and wins over bits 16 and 17: 0x50000 answers lossy, 0x10000 answers
    // lossless. With none of the three the result is false and lossy is not written, though both
    // point counts are.
    if ((mBehaviourFlags & 0x40000) != 0) {
        lossy = true;
        return true;
    }
    if ((mBehaviourFlags & 0x30000) != 0) {
        lossy = false;
        return true;
    }
    return false;
}

bool ZCalcInternalExpression::MayHaveIrregularInterval(bool &a, bool &b) {
    a = (mBehaviourFlags & 0x4000) != 0;
    b = (mBehaviourFlags & 0x2000) != 0;
    // a and b are filled whatever the answer: flags 0x6000 set both and still return false, since
    // only bit 12 or bit 18 makes it true.
    return (mBehaviourFlags & 0x40000) != 0 || (mBehaviourFlags & 0x1000) != 0;
}

bool ZCalcInternalExpression::LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &dataSet,
                                                                                unsigned int index,
                                                                                unsigned int &fromIndex) {
    // The comparison wants bit 25 set and bits 16 to 18 clear: 0x2000000 goes on, 0x2010000
    // returns false and leaves fromIndex unwritten.
    if ((mBehaviourFlags & 0x2070000) != 0x2000000)
        return false;
    return RequiresRecalculationFromIndex(dataSet, index, fromIndex);
}
