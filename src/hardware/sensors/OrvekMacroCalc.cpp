/*
 * Turns an equation's text into a tree of operations and evaluates it. BuildCalculation parses the
 * text and makes an operation for each node, looking up operators and functions in a shared table
 * of factories. ResolveInputs then connects the bracketed IDs to the macros of the sensor's
 * measurements, and DoCalc or CalcBlock runs the tree from its root. The root owns the operations
 * below it, while mInputs only points into the tree, so the two must be cleared together. Without
 * a tree, DoCalc and the queries answer false.
 */
#include "hardware/sensors/OrvekMacroCalc.h"

#include "hardware/sensors/EquationParser.h"
#include "hardware/sensors/OrvekMacroOperation.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include <QDebug>

#include <functional>
#include <map>

namespace {

using Factory = std::function<std::unique_ptr<OrvekMacroOperation>()>;

// The table stores a maker and not an operation, so each use of a function in an equation gets its
// own object.
template <class Operation> Factory Make() {
    return [] { return std::make_unique<Operation>(); };
}

// Operators by their exact text, functions by their lower-case name.
const std::map<QString, Factory> &Operations() {
    // Built on the first call and shared by all calculations. A function's key must be in lower
    // case, because the lookup lowers the name from the equation first; a key with a capital would
    // never be found.
    static const std::map<QString, Factory> sOperations = {
        {QStringLiteral("+"), Make<OrvekMacroOpAdd>()},
        {QStringLiteral("-"), Make<OrvekMacroOpSubtract>()},
        {QStringLiteral("*"), Make<OrvekMacroOpMultiply>()},
        {QStringLiteral("/"), Make<OrvekMacroOpDivide>()},
        {QStringLiteral("^"), Make<OrvekMacroOpPower>()},
        {QStringLiteral("%"), Make<OrvekMacroOpMod>()},
        {QStringLiteral("sqrt"), Make<OrvekMacroOpSquareRoot>()},
        {QStringLiteral("deriv"), Make<OrvekMacroOpDerivative>()},
        {QStringLiteral("combine"), Make<OrvekMacroOpCombine>()},
        {QStringLiteral("chgfilter"), Make<OrvekMacroOpChgFilter>()},
        {QStringLiteral("sum"), Make<OrvekMacroOpSum>()},
        {QStringLiteral("last"), Make<OrvekMacroOpLast>()},
        {QStringLiteral("cache"), Make<OrvekMacroOpCache>()},
        {QStringLiteral("limit"), Make<OrvekMacroOpLimit>()},
        {QStringLiteral("smooth"), Make<OrvekMacroOpSmooth>()},
        {QStringLiteral("diff"), Make<OrvekMacroOpDiff>()},
        {QStringLiteral("count"), Make<OrvekMacroOpCount>()},
        {QStringLiteral("dewpoint"), Make<OrvekMacroOpDewPoint>()},
        {QStringLiteral("windchill"), Make<OrvekMacroOpWindChill>()},
        {QStringLiteral("heatindex"), Make<OrvekMacroOpHeatIndex>()},
        {QStringLiteral("bloodpressure"), Make<OrvekMacroOpBloodPressure>()},
        {QStringLiteral("bpmap"), Make<OrvekMacroOpBPMAP>()},
        {QStringLiteral("systolic"), Make<OrvekMacroOpSystolic>()},
        {QStringLiteral("diastolic"), Make<OrvekMacroOpDiastolic>()},
        {QStringLiteral("bppulse"), Make<OrvekMacroOpBPPulse>()},
        {QStringLiteral("bppeak"), Make<OrvekMacroOpBPPeak>()},
        {QStringLiteral("usound"), Make<OrvekMacroOpUSound>()},
    };
    return sOperations;
}

// The decimal digits right after the "[" of a bracketed measurement ID.
int BracketedID(const QString &name) {
    // Starts past the "[" and stops at the first character that is not an ASCII digit, as isDigit
    // alone also accepts digits of other scripts. "[12]" gives 12; "[]" has no digits and gives 0.
    int end = 1;
    while (end < name.size() && name.at(end).isDigit() && name.at(end).unicode() < 128)
        ++end;
    return name.mid(1, end - 1).toInt();
}

} // namespace

OrvekMacroCalc::OrvekMacroCalc(OrvekSensor *sensor)
    : mSensor(sensor) {}

OrvekMacroCalc::~OrvekMacroCalc() = default;

OrvekMacroOperation *OrvekMacroCalc::BuildCalculation(const QString &equation) {
    // The text is kept even when no tree can be built, so GetEquation still returns it after a
    // failure.
    mEquation = equation;
    mRoot.reset();
    mInputs.clear();
    {
        EquationParser parser;
        if (!parser.Parse(equation) || !BuildCalculation(parser.GetRoot(), nullptr)) {
            mRoot.reset();
            mInputs.clear();
        }
    }
    return mRoot.get();
}

// Builds the node's operation, attaches it to its parent or makes it the root, then recurses into
// the children in order. For "[1]+2" the add becomes the root, then takes input 1 and constant 2
// as operands. A failure returns null at once and leaves the part built so far; the overload that
// takes the text deletes it.
OrvekMacroOperation *OrvekMacroCalc::BuildCalculation(const EquationParserNode *node, OrvekMacroOperation *parent) {
    if (!node)
        return nullptr;
    std::unique_ptr<OrvekMacroOperation> built;
    OrvekMacroOpInput *input = nullptr;
    switch (node->mType) {
    case EquationTokenType::Number:
        built = std::make_unique<OrvekMacroOpConst>(node->mText.toDouble());
        break;
    case EquationTokenType::Name:
        if (!node->mText.startsWith(QLatin1Char('['))) {
            qDebug().noquote() << QStringLiteral("Variable '%1' does not start with '['").arg(node->mText);
            return nullptr;
        }
        built = std::make_unique<OrvekMacroOpInput>(BracketedID(node->mText));
        input = static_cast<OrvekMacroOpInput *>(built.get());
        break;
    case EquationTokenType::Operator:
    case EquationTokenType::Function:
    case EquationTokenType::Separator: {
        // Operators by their exact text, function names without regard to case.
        const QString key = node->mType == EquationTokenType::Function ? node->mText.toLower() : node->mText;
        const auto found = Operations().find(key);
        // A separator that reaches this point as a node of its own is refused like an unknown
        // name, whatever the table holds.
        if (node->mType == EquationTokenType::Separator || found == Operations().end()) {
            qDebug().noquote() << QStringLiteral("Unrecognized operator/function '%1'").arg(node->mText);
            return nullptr;
        }
        built = found->second();
        break;
    }
    }
    // Taken before the move below, which empties built; the children still need the pointer as
    // their parent.
    OrvekMacroOperation *operation = built.get();
    if (parent) {
        if (!parent->AddOperand(std::move(built)))
            return nullptr;
    } else {
        mRoot = std::move(built);
    }
    // Listed only once the tree owns it: had the parent refused the operand, the input would be
    // gone and the list would hold a dangling pointer.
    if (input)
        mInputs.append(input);
    // A fifth or later argument is not built.
    for (int i = 0; i < node->mChildren.size() && i < OrvekMacroOperation::sMaxOperands; ++i) {
        if (!BuildCalculation(node->mChildren[i], operation))
            return nullptr;
    }
    return operation;
}

// Needs the measurements' macros to be in place, as each input is given the macro its measurement
// has at this moment. With no inputs it returns true, even if there is no tree.
bool OrvekMacroCalc::ResolveInputs() {
    for (OrvekMacroOpInput *input : std::as_const(mInputs)) {
        OrvekMeasurement *measurement = mSensor ? mSensor->FindMeasurement(input->GetMeasurementID()) : nullptr;
        if (!measurement) {
            qDebug().noquote() << QStringLiteral("Failed to find measurement id %1").arg(input->GetMeasurementID());
            // The inputs live in the tree: none may be kept past it.
            mInputs.clear();
            mRoot.reset();
            return false;
        }
        input->SetSource(measurement->GetMacro());
    }
    return true;
}

void OrvekMacroCalc::Reset() {
    if (mRoot)
        mRoot->ResetAll();
}

bool OrvekMacroCalc::DoCalc(ZPointEx<double> &point) {
    if (!mRoot)
        return false;
    // The time has to be set before the evaluation. When there is no result the caller's point
    // stays as it was.
    mRoot->SetTime(point.x);
    if (!mRoot->DoCalc())
        return false;
    point = mRoot->GetPoint();
    return true;
}

bool OrvekMacroCalc::CanCalcBlock(const OrvekMeasurementMacro *owner) const {
    return mRoot && mRoot->CanCalcBlock(owner);
}

OrvekMacroOperation::BlockResult OrvekMacroCalc::CalcBlock(int count, const double *times) {
    // No check for a missing tree here: the caller must have had true from CanCalcBlock, which is
    // false without one.
    return mRoot->CalcBlock(count, times);
}

bool OrvekMacroCalc::HasRegularTimeInterval() {
    return mRoot && mRoot->HasRegularTimeInterval();
}

bool OrvekMacroCalc::IsFirstValueOnInterval() {
    return mRoot && mRoot->IsFirstValueOnInterval();
}
