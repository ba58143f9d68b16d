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

// The names a tree mentions, in order of first appearance: unresolved ones and our own parameter
// symbols, not constants. Which child words hold nodes follows the node type.
static void CollectNames(const ASTNode *node, QStringList &names, int depth) {
    if (!node || depth > MaxTreeDepth)
        return;
    const int type = static_cast<int>(node->type);
    switch (type) {
    case 3: {
        QString name;
        if (!node->left.sym) {
            name = node->right.text ? QString::fromUtf8(node->right.text) : QString();
        } else {
            const SymbolType::Enum kind = SymbolTypeOf(node->left.sym);
            if (kind == SymbolType::SymUndefined || kind == SymbolType::SymDeclared ||
                kind == SymbolType::SymIndexedParameter || kind == SymbolType::SymVariable)
                name = QString::fromUtf8(node->left.sym->name);
        }
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
        return;
    }
    case 10: case 11: case 12: case 28:
        CollectNames(node->left.node, names, depth + 1);
        return;
    case 21: case 22: case 23: case 24: case 27: case 30:
        CollectNames(node->right.node, names, depth + 1);
        return;
    case 5: case 6: case 7: case 8: case 9: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 25: case 26: case 31: case 32: case 33: case 34: case 35:
        CollectNames(node->left.node, names, depth + 1);
        CollectNames(node->right.node, names, depth + 1);
        return;
    default:
        return; // leaves: numbers, units, texts, infinity, data groups
    }
}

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
    ZCalcExpression *staged = mParser->GetStagedExpression();
    if (!staged || !staged->GetRoot()) {
        if (IsValidExpression(mValidity))
            mValidity = ExpressionValidity::NoTree;
        return;
    }
    if (!IsValidExpression(mValidity))
        return;
    // Every name that is not a constant is a variable, numbered by first appearance; each is made
    // a symbol that reads its slot of the parameter list, and the text is parsed again so that
    // the tree refers to them.
    QStringList names;
    CollectNames(staged->GetRoot(), names, 0);
    ZCalcContainerManager *containers = mParser->GetContainerManager();
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray utf8 = names[i].toUtf8();
        symbol *s = containers->FindSymbol(utf8.constData(), ScopeType::User);
        if (!s)
            s = containers->AddSymbol(utf8.constData(), ScopeType::User);
        if (!s) {
            mValidity = ExpressionValidity::UnresolvedReference;
            return;
        }
        __atomic_store_n(&s->stype, SymbolType::SymIndexedParameter, __ATOMIC_RELAXED);
        double value = 0.0;
        SetLowBits(value, static_cast<quint32>(i));
        SetSymbolValue(s, value);
    }
    mParser->ClearParseState(true);
    mParser->ParseFromString(text, false);
    staged = mParser->GetStagedExpression();
    if (!staged || !staged->GetRoot() ||
        !IsValidExpression(static_cast<ExpressionValidity::Enum>(mParser->GetStagedExpressionValidity()))) {
        mValidity = ExpressionValidity::UnresolvedReference;
        return;
    }
    mVariables = names;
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
