// Shows how the calculator reads one expression:
//   CalcParse [--comma] [--tokens] TEXT
// prints the scanner's tokens (with --tokens), then the staged tree, its validity and error span.
//   CalcParse --eval [--degrees] TEXT
// evaluates the staged tree as a single value: value, kind, status and validity.
//   CalcParse --validate TEXT
// validates it: validity, bad-argument index and expected argument type.
//   CalcParse --infix [--html] TEXT
// writes the staged tree back as plain text, and with --html also as HTML.
#include "calculator/language/ParserFixture.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcValidator.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    bool comma = false;
    bool tokens = false;
    bool evaluate = false;
    bool degrees = false;
    bool validate = false;
    bool infix = false;
    bool html = false;
    const char *text = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--comma") == 0)
            comma = true;
        else if (std::strcmp(argv[i], "--tokens") == 0)
            tokens = true;
        else if (std::strcmp(argv[i], "--eval") == 0)
            evaluate = true;
        else if (std::strcmp(argv[i], "--degrees") == 0)
            degrees = true;
        else if (std::strcmp(argv[i], "--validate") == 0)
            validate = true;
        else if (std::strcmp(argv[i], "--infix") == 0)
            infix = true;
        else if (std::strcmp(argv[i], "--html") == 0)
            html = true;
        else
            text = argv[i];
    }
    if (text == nullptr) {
        std::fprintf(stderr, "usage: %s [--comma] [--tokens] [--eval [--degrees] | --validate | --infix [--html]] TEXT\n", argv[0]);
        return 2;
    }
    ParserSetup setup;
    setup.parser.SetUsesDegrees(degrees);
    if (tokens)
        std::printf("tokens: %s\n", setup.Tokens(text, comma).c_str());
    const std::string tree = setup.Parse(text, comma);
    const ExpressionResultInfo info = setup.parser.GetStagedExpressionResultInfo();
    unsigned firstLine, firstColumn, lastLine, lastColumn;
    setup.parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
    std::printf("tree: %s\nvalidity: %d\n", tree.c_str(), static_cast<int>(info.validity));
    if (info.validity != 0)
        std::printf("error span: %u.%u-%u.%u\n", firstLine, firstColumn, lastLine, lastColumn);
    ASTNode *root = setup.parser.GetStagedExpression()->GetRoot();
    if (evaluate) {
        static const char *const kinds[] = {"empty", "number", "text", "imaginary"};
        ZCalcEvaluator::Unevaluate(root);
        ZCalcEvaluator evaluator(degrees);
        const ZCalcResultData result = evaluator.Evaluate(root, false);
        const unsigned kind = result.result.GetKind();
        std::printf("value: %.17g\nkind: %s\nstatus: %d\n", result.result.GetNumber(), kind < 4 ? kinds[kind] : "?",
                    static_cast<int>(result.status));
    }
    if (validate) {
        ZCalcValidator validator;
        ZCalcNodeArray refs, calls;
        validator.Validate(root, &refs, &calls, nullptr, nullptr);
        std::printf("validated: %d\nbad argument: %d\nexpected type: %d\n", static_cast<int>(validator.GetValidity()),
                    static_cast<int>(validator.GetBadArgumentIndex()),
                    static_cast<int>(validator.GetExpectedArgumentType()));
    }
    if (infix) {
        ExpressionConfigurationInfo config;
        config.usesDecimalComma = comma;
        for (bool rich : {false, true}) {
            if (rich && !html)
                break;
            ZCalcStringGenerator generator(config, root, nullptr, rich, false, false, false, false);
            generator.mDirectionMarks = false;
            QString out;
            generator.GenerateInfixString(out);
            std::printf("%s: %s\n", rich ? "html" : "infix", out.toUtf8().constData());
        }
    }
    return 0;
}
