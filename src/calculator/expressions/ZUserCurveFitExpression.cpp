/*
 * Turns the text of a curve-fit formula into something that can be computed point by point.
 * ParseExpression borrows the calculator's parser, moves the parsed tree into a container this
 * object owns, numbers the formula's names as parameters and compiles the tree into a flat
 * program. One name is then chosen as the independent variable, and EvaluateExpression puts x into
 * that name's symbol before it runs the program or walks the tree. A new parse forgets that
 * choice, so it has to be made again. The private helpers take no lock and count on the public
 * method that called them to hold mGuard.
 */
#include "calculator/expressions/ZUserCurveFitExpression.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ICalculationParser.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcValidator.h"

#include "data/core/ZDataValue.h"

#include <QDebug>

#include <cmath>

using namespace ZCalcParserLib;

// The list holds pointers into the container's symbol table, so it is emptied before the container
// is deleted.
ZUserCurveFitExpression::~ZUserCurveFitExpression() {
    mVariables.clear();
    delete mContainer;
}

// Everything that points into the container is dropped before the container itself: the program,
// the names and the independent variable. With mContainer null, Slot answers null, so later calls
// find no formula, and mAbandoned makes ParseExpression refuse a new one. A second call does
// nothing more, as deleting null has no effect.
void ZUserCurveFitExpression::Abandon() {
    Guard guard(mGuard);
    mAbandoned = true;
    mProgram.Clear();
    mVariables.clear();
    mIndependent = nullptr;
    mExpressionIndex = -1;
    delete mContainer;
    mContainer = nullptr;
}

bool ZUserCurveFitExpression::IsAbandoned() const {
    Guard guard(mGuard);
    return mAbandoned;
}

// Looks the expression up anew on each call instead of keeping a pointer, because a new parse or
// Abandon replaces what the index refers to. Callers must expect null.
ZCalcScopedExpression *ZUserCurveFitExpression::Slot() const {
    return mContainer != nullptr ? mContainer->GetScopedExpression(mExpressionIndex) : nullptr;
}

// The first parse makes the container and later ones empty and reuse it. The program and the
// symbol pointers go first, since they were made from the tree and the names that are about to be
// freed.
bool ZUserCurveFitExpression::PrepareScopeContainer() {
    mProgram.Clear();
    if (mContainer != nullptr) {
        mIndependent = nullptr;
        mVariables.clear();
        mContainer->FreeScopedResources(false);
    } else {
        mContainer = new ZCalcScopeContainer(ScopeType::UserCurveFit, true);
    }
    return mContainer != nullptr;
}

// True means that the parse ran, not that the formula is valid; GetExpressionValidity tells that.
// False leaves the earlier formula as it was when the calculator or its parser is absent.
bool ZUserCurveFitExpression::ParseExpression(const QString &text) {
    Guard guard(mGuard);
    ICalculationManager *manager = CalculationManager();
    // An abandoned formula's calculator is gone; without one there is nothing to parse with.
    if (mAbandoned || manager == nullptr || manager->GetCalcParser() == nullptr
        || manager->GetCalcParserConfiguration() == nullptr)
        return false;
    if (!PrepareScopeContainer())
        return false;
    ICalculationParserConfiguration *configuration = manager->GetCalcParserConfiguration();
    ICalculationParser *parser = manager->GetCalcParser();
    // The parser is shared with the calculator, so its scope and its measurement setting are kept
    // here and put back after the parse.
    const ScopeType::Enum savedScope = parser->GetCurrentScope();
    const bool savedAllowMeasurements = configuration->GetAllowMeasurements();

    // The formula's names land in its own container; measurements are refused by the validator.
    parser->SetCalculationContainer(ScopeType::UserCurveFit, mContainer);
    parser->SetCurrentScope(ScopeType::UserCurveFit);
    configuration->SetAllowMeasurements(false);
    parser->ClearParseState();
    parser->ParseFromString(text, false);
    // The move must come before the second ClearParseState, while the parsed expression is still
    // staged. The index is what Slot uses from now on.
    mExpressionIndex = parser->MoveExpressionIntoContainer(ScopeType::UserCurveFit);
    parser->ClearParseState();
    parser->SetCurrentScope(savedScope);
    // The parser must not keep a pointer to a container that this object owns and may delete.
    parser->SetCalculationContainer(ScopeType::UserCurveFit, nullptr);
    configuration->SetAllowMeasurements(savedAllowMeasurements);

    // Runs before OrganizeParameters, which gives the formula's names their final type and value.
    mContainer->InitializeSymbols(SymbolType::SymConstant, 0.0);
    OrganizeParameters();
    CompileProgram();
    return true;
}

// Must follow each change of the tree or its symbols, as after a parse or a replaced name. A
// failed compile is followed by Clear, so nothing of a partial program stays behind.
void ZUserCurveFitExpression::CompileProgram() {
    ZCalcScopedExpression *slot = Slot();
    ZCalcExpression *expression = slot != nullptr ? slot->GetExpression() : nullptr;
    // Without an evaluator the walk has no answer either; the program would give one.
    if (expression == nullptr || expression->GetEvaluator() == nullptr || !mProgram.Compile(expression->GetRoot()))
        mProgram.Clear();
}

// Gives each name its parameter index, stored in the low bits of its symbol's value rather than as
// a number. The names come from the expression itself, or from the container's table when there is
// no expression to ask.
void ZUserCurveFitExpression::OrganizeParameters() {
    mVariables.clear();
    if (mContainer == nullptr)
        return;
    QList<symbol *> found;
    ZCalcScopedExpression *slot = Slot();
    if (slot != nullptr && slot->EnumerateSymbols(found)) {
        // Only the formula's own names are its parameters: a constant of the calculator, or a
        // measurement an invalid formula still names, is shared and must keep its meaning.
        for (symbol *s : std::as_const(found))
            if (s != nullptr && s->scope == ScopeType::UserCurveFit)
                mVariables.append(s);
        // Numbering starts after the filter, so shared names leave no gaps: if a, a calculator
        // constant and x are found, a gets 0 and x gets 1.
        for (int k = 0; k < mVariables.size(); ++k) {
            double value = 0.0;
            SetLowBits(value, static_cast<quint32>(k));
            SetSymbolType(mVariables[k], SymbolType::SymIndexedParameter);
            SetSymbolValue(mVariables[k], value);
        }
        return;
    }
    QStringList names;
    mContainer->EnumerateSymbols(names);
    for (int i = 0; i < names.size(); ++i) {
        symbol *s = mContainer->LookupSymbol(names[i].toUtf8().constData());
        if (s == nullptr)
            continue;
        double value = 0.0;
        SetLowBits(value, static_cast<quint32>(i));
        SetSymbolType(s, SymbolType::SymIndexedParameter);
        SetSymbolValue(s, value);
        mVariables.append(s);
    }
}

// The temporary UTF-8 bytes live until the end of the full expression, which covers the lookup.
symbol *ZUserCurveFitExpression::GetVariableSymbol(const QString &name) const {
    return mContainer != nullptr ? mContainer->LookupSymbol(name.toUtf8().constData()) : nullptr;
}

QString ZUserCurveFitExpression::GetExpression(bool html) {
    Guard guard(mGuard);
    ZCalcScopedExpression *slot = Slot();
    return slot != nullptr ? slot->GetExpressionString(html ? 9u : 8u) : QString();
}

// Gives the formula with "%1" wherever the independent variable stands, ready for QString's arg.
// Empty when no independent variable is chosen.
QString ZUserCurveFitExpression::GetExpressionFormatString() {
    Guard guard(mGuard);
    ZCalcScopedExpression *slot = Slot();
    if (mIndependent == nullptr || slot == nullptr)
        return QString();
    // The name is lent for one generation; written bare, so "%1" is not quoted.
    static char placeholder[] = "%1";
    char *name = mIndependent->name;
    const DelimiterUse::Enum use = mIndependent->delimiterUse;
    mIndependent->name = placeholder;
    mIndependent->delimiterUse = static_cast<DelimiterUse::Enum>(0);
    QString text;
    slot->GenerateInfixString(text, 8u);
    // The symbol gets its own name back before the guard is released, so no other call on this
    // object meets the placeholder.
    mIndependent->name = name;
    mIndependent->delimiterUse = use;
    return text;
}

// Without an expression the answer is 3 and unrecognized is left untouched.
ExpressionValidity::Enum ZUserCurveFitExpression::GetExpressionValidity(QChar &unrecognized) {
    Guard guard(mGuard);
    ZCalcScopedExpression *slot = Slot();
    if (slot == nullptr)
        return ExpressionValidity::Enum(3);
    unrecognized = slot->GetUnrecognizedCharacter();
    return ExpressionValidity::Enum(slot->GetExpressionValidity());
}

// With a, x and b, and x independent, the count is 3 or 2. Before a variable is chosen both forms
// give the same count.
unsigned int ZUserCurveFitExpression::VariableCount(bool includeIndependent) const {
    unsigned int count = static_cast<unsigned int>(mVariables.size());
    if (!includeIndependent && mIndependent != nullptr && mVariables.contains(mIndependent))
        --count;
    return count;
}

unsigned int ZUserCurveFitExpression::GetVariableCount(bool includeIndependent) const {
    Guard guard(mGuard);
    return VariableCount(includeIndependent);
}

unsigned int ZUserCurveFitExpression::QueryVariableCount(bool includeIndependent) const {
    return GetVariableCount(includeIndependent);
}

// Names are appended to what the list already holds. The answer tells whether the formula has
// names at all: with x alone and the independent left out, it is true and nothing is added.
bool ZUserCurveFitExpression::GetVariableNames(bool includeIndependent, QStringList &names) const {
    Guard guard(mGuard);
    for (const symbol *s : mVariables)
        if (includeIndependent || s != mIndependent)
            names << QString::fromUtf8(s->name);
    return !mVariables.isEmpty();
}

// A name in the table that is no parameter gives index -1, which Identify refuses.
int ZUserCurveFitExpression::IdentifyIndependentVariable(const QString &name) {
    Guard guard(mGuard);
    symbol *s = GetVariableSymbol(name);
    if (s == nullptr)
        return -1;
    return Identify(mVariables.indexOf(s));
}

int ZUserCurveFitExpression::IdentifyIndependentVariable(int index) {
    Guard guard(mGuard);
    return Identify(index);
}

// A bad index is refused before anything changes, so the earlier choice stands. Otherwise the old
// variable is turned back first and the new one set last, which also makes choosing the same name
// twice come out right.
int ZUserCurveFitExpression::Identify(int index) {
    if (index < 0 || index >= mVariables.size() || mVariables[index] == nullptr)
        return -1;
    if (mIndependent != nullptr) {
        // The tree cached values computed with the old choice.
        if (ZCalcScopedExpression *slot = Slot())
            ZCalcValidator::UnevaluateExpression(slot->GetRootNode(), true);
        // Its value held x at each evaluation: it becomes a parameter at its own place again.
        const int position = mVariables.indexOf(mIndependent);
        double value = 0.0;
        SetLowBits(value, static_cast<quint32>(position < 0 ? 0 : position));
        SetSymbolValue(mIndependent, value);
        SetSymbolType(mIndependent, SymbolType::SymIndexedParameter);
    }
    mIndependent = mVariables[index];
    // No value is set here, as EvaluateExpression writes x into the symbol for each point.
    SetSymbolType(mIndependent, SymbolType::SymVariable);
    return index;
}

// Puts the new name at the old one's position, so the other parameters keep their indexes: a, x, b
// with x replaced by t becomes a, t, b, and the answer is 1.
int ZUserCurveFitExpression::ReplaceIndependentVariable(const QString &oldName, const QString &newName) {
    Guard guard(mGuard);
    if (mContainer == nullptr)
        return -1;
    symbol *replacement = GetVariableSymbol(newName);
    // The chosen variable takes precedence; oldName counts only when none is chosen.
    symbol *old = mIndependent != nullptr ? mIndependent : GetVariableSymbol(oldName);
    if (old == nullptr)
        return -1;
    const int position = mVariables.indexOf(old);
    if (replacement == nullptr)
        replacement = mContainer->AddNewSymbol(newName.toUtf8().constData());
    if (position < 0 || replacement == nullptr)
        return -1;
    SetSymbolType(replacement, SymbolType::SymVariable);
    mContainer->ReplaceSymbol(old, replacement, false, false);
    mIndependent = replacement;
    mVariables[position] = replacement;
    // The old program was compiled while the tree still named the old symbol.
    CompileProgram();
    return position;
}

// x travels in the independent symbol's value, while the other names find theirs in parameters by
// index. The result is gathered in a local, and y is written only once it is accepted.
bool ZUserCurveFitExpression::EvaluateExpression(double x, const ZData::CurveFit::ParamList &parameters, double &y) {
    Guard guard(mGuard);
    ZCalcScopedExpression *slot = Slot();
    if (slot == nullptr)
        return false;
    if (mIndependent != nullptr)
        SetSymbolValue(mIndependent, x);
    // The flat program answers nearly every point; the tree walk whatever it leaves.
    double value = 0.0;
    if (!mProgram.Run(parameters, value)) {
        ZDataValue result;
        if (slot->OnEvaluate(ZDataValue(x), parameters, result) != 0)
            return false;
        // The low byte of the flags is the kind of value, tested apart from the number, because an
        // unusable result can still carry an ordinary number.
        const unsigned int kind = result.GetFlags() & 0xFF;
        if (std::isnan(result.GetNumber()) || kind == 0 || kind == 3 || result.GetFlags() >= 0x10000000u)
            return false;
        value = result.GetNumber();
    }
    y = value;
    if (mTrace)
        qDebug().noquote() << QStringLiteral("EvaluateExpression(%1) -> %2").arg(x, 0, 'g', 6).arg(y, 0, 'g', 6);
    return true;
}
