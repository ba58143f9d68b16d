#include "calculator/expressions/ZUserCurveFitExpression.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"

#include <QRegularExpression>

#include <cmath>

using namespace ZCalcParserLib;

ZUserCurveFitExpression::ZUserCurveFitExpression()
    : mFunctions(std::make_unique<ZCalcFunctionInfo>())
    , mParser(std::make_unique<ZCalcParser>(*mFunctions)) {
    // Set up as the calculation manager sets up its parser: constants, a scope for the names,
    // the standard functions.
    mParser->PrepareContainerManager();
    mParser->GetContainerManager()->CreateCalculationContainer(ScopeType::Constants, false);
    mParser->GetContainerManager()->CreateCalculationContainer(ScopeType::User, true);
    mParser->SetCurrentScope(ScopeType::User);
    mParser->AddStandardFunctions();
    mParser->SetFunctionDisabled(FuncType::Neg, true);
}

ZUserCurveFitExpression::~ZUserCurveFitExpression() = default;

unsigned int ZUserCurveFitExpression::QueryVariableCount(bool includeIndependent) const {
    return static_cast<unsigned int>(GetVariableCount(includeIndependent));
}

bool ZUserCurveFitExpression::EvaluateExpression(double x, const ZData::CurveFit::ParamList &parameters, double &y) {
    std::scoped_lock lock(mMutex);
    if (!mRoot || parameters.size() < mVariables.size())
        return false;
    ZData::CurveFit::ParamList values = parameters;
    if (mIndependent >= 0)
        values[mIndependent].value = x;
    ZCalcEvaluator::Unevaluate(mRoot);
    ZCalcEvaluator evaluator(false);
    const ZCalcResultData result = evaluator.Evaluate(mRoot, ZDataValue(x), values);
    if (result.status != 0 || result.result.GetKind() != ZData::DataValueKind::Number)
        return false;
    y = result.result.GetNumber();
    return true;
}

void ZUserCurveFitExpression::ParseExpression(const QString &text) {
    std::scoped_lock lock(mMutex);
    mText = text;
    mVariables.clear();
    mIndependent = -1;
    mRoot = nullptr;
    mParser->ClearParseState(true);
    mParser->ParseFromString(text, false);
    mValidity = static_cast<ExpressionValidity::Enum>(mParser->GetStagedExpressionValidity());
    const ZCalcExpression *staged = mParser->GetStagedExpression();
    if (!staged || !staged->GetRoot()) {
        if (IsValidExpression(mValidity))
            mValidity = ExpressionValidity::NoTree;
        return;
    }
    if (!IsValidExpression(mValidity))
        return;
    // Every name that is not a constant or a function is a variable; each reads its slot of the
    // parameter list.
    const ZCalcNodeArray &references = staged->GetReferenceNodes();
    QVector<symbol *> symbols;
    for (int i = 0; i < references.GetNodeCount(); ++i) {
        symbol *s = references[i] ? references[i]->left.sym : nullptr;
        if (!s || !s->name)
            continue;
        const SymbolType::Enum type = SymbolTypeOf(s);
        if (type == SymbolType::SymConstant || type == SymbolType::SymBuiltInFunction ||
            type == SymbolType::SymUserFunction)
            continue;
        if (symbols.contains(s))
            continue;
        symbols.append(s);
        mVariables.append(QString::fromUtf8(s->name));
    }
    for (int i = 0; i < symbols.size(); ++i) {
        symbol *s = symbols[i];
        __atomic_store_n(&s->stype, SymbolType::SymIndexedParameter, __ATOMIC_RELAXED);
        double value = 0.0;
        SetLowBits(value, static_cast<quint32>(i));
        SetSymbolValue(s, value);
    }
    mRoot = staged->GetRoot();
}

QString ZUserCurveFitExpression::GetExpressionFormatString() const {
    std::scoped_lock lock(mMutex);
    if (mIndependent < 0)
        return mText;
    QString text = mText;
    const QString name = QRegularExpression::escape(mVariables[mIndependent]);
    text.replace(QRegularExpression(QStringLiteral("(?<![\\w.])%1(?![\\w])").arg(name)), QStringLiteral("%1"));
    return text;
}

ExpressionValidity::Enum ZUserCurveFitExpression::GetExpressionValidity(QChar &offending) const {
    std::scoped_lock lock(mMutex);
    offending = QChar();
    return mValidity;
}

int ZUserCurveFitExpression::GetVariableCount(bool includeIndependent) const {
    std::scoped_lock lock(mMutex);
    return mVariables.size() - (!includeIndependent && mIndependent >= 0 ? 1 : 0);
}

void ZUserCurveFitExpression::GetVariableNames(bool includeIndependent, QStringList &names) const {
    std::scoped_lock lock(mMutex);
    names.clear();
    for (int i = 0; i < mVariables.size(); ++i)
        if (includeIndependent || i != mIndependent)
            names.append(mVariables[i]);
}

int ZUserCurveFitExpression::IdentifyIndependentVariable(const QString &name) {
    std::scoped_lock lock(mMutex);
    mIndependent = mVariables.indexOf(name);
    return mIndependent;
}

ZCalculationSupport::IUserCurveFitExpression *ZUserCurveFitExpressionService::CreateUserCurveFitExpression() {
    return new ZUserCurveFitExpression;
}

void ZUserCurveFitExpressionService::ReleaseUserCurveFitExpression(
    ZCalculationSupport::IUserCurveFitExpression *expression) {
    delete expression;
}
