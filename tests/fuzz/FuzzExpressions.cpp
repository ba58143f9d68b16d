// Expression texts as users type or paste them: scanned, parsed and staged under the decimal
// setting the first byte picks, then the staged tree copied and walked. Whatever the text, one
// expression is staged, a valid one has a tree within the depth limit, and an error's span lies
// within the text
// (as parsed: a left side of several words gains quotes).

#include "FuzzSupport.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"

#include <string>

using namespace ZCalcParserLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (text.find('\0') != std::string::npos)
        return 0; // the parser reads NUL-terminated texts

    // A fresh parser each time: every name a text mentions becomes a symbol of the scope.
    ZCalcFunctionInfo functions;
    ZCalcParser parser(functions);
    parser.PrepareContainerManager();
    parser.GetContainerManager()->CreateCalculationContainer(ScopeType::Constants, false);
    parser.GetContainerManager()->CreateCalculationContainer(ScopeType::User, true);
    parser.SetCurrentScope(ScopeType::User);
    parser.AddStandardFunctions();
    parser.SetFunctionDisabled(FuncType::Neg, (data[0] & 2) != 0);
    parser.SetUsesDecimalComma((data[0] & 1) != 0);

    parser.ClearParseState(true);
    parser.ParseFromString(text.c_str(), (data[0] & 4) != 0);
    const ZCalcExpression *staged = parser.GetStagedExpression();
    if (staged == nullptr)
        Fuzz::Fail("nothing staged");
    ASTNode *root = staged->GetRoot();
    if (!text.empty() && root == nullptr)
        Fuzz::Fail("a text staged without a tree");
    const ExpressionResultInfo info = staged->GetResultInfo();
    if (info.validity == ExpressionValidity::Valid) {
        if (root == nullptr || root->type == NodeType::ExpressionString)
            Fuzz::Fail("a valid expression without its tree");
        if (ZCalcNodeHelper::TreeDepth(root) > MaxTreeDepth)
            Fuzz::Fail("a tree deeper than the limit");
    } else if (parser.IsErrorDetected()) {
        unsigned firstLine, firstColumn, lastLine, lastColumn;
        parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
        // Spans count in the parsed text, whose left side may have gained two quotes.
        if (firstColumn > text.size() + 3)
            Fuzz::Fail("an error span beyond the text");
    }

    ASTNode *copy = ZCalcNodeHelper::RecCloneCalcNode(root);
    ZCalcNodeHelper::ReplaceNegationFunctionNodes(copy);
    ZCalcNodeHelper::DestroyCalcNode(copy, true);
    parser.GenerateTokenList(text.c_str());
    return 0;
}
