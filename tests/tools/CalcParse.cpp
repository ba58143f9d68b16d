// Shows how the calculator reads one expression:
//   CalcParse [--comma] [--tokens] TEXT
// prints the scanner's tokens (with --tokens), then the staged tree, its validity and error span.
//   CalcParse --eval [--degrees] TEXT
// evaluates the staged tree as a single value: value, kind, status and validity; a text that did
// not parse, or an invalid tree, has no value. Comparisons (<, >, <=, >=, ==, <>) take numbers that
// differ by less than 1e-9 as equal, whatever their size: 1e-10 > 0 is 0, 1 + 1e-10 == 1 is 1.
//   CalcParse --validate TEXT
// validates it: validity, bad-argument index and expected argument type.
//   CalcParse --infix [--html] TEXT
// writes the staged tree back as plain text, and with --html also as HTML.
//   CalcParse --mathml TEXT
// writes it as MathML; --dump prints the debug dump of the tree.
//   CalcParse --series TEXT < rows.csv
// evaluates the text over the series [x] (or x), rows of "t,x" read from the standard input (an empty x
// field is an empty value), and prints each row's output point or its code.
#include "calculator/language/ColumnBundle.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/language/ParserFixture.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcValidator.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Reads "t,x" rows; lines that are no rows (a header) are skipped.
void ReadRows(std::vector<double> &t, std::vector<double> &x, std::vector<unsigned> &empty) {
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        char *end = nullptr;
        const std::string time = line.substr(0, comma), value = line.substr(comma + 1);
        const double tv = std::strtod(time.c_str(), &end);
        if (end == time.c_str())
            continue;
        const double xv = std::strtod(value.c_str(), &end);
        if (end == value.c_str())
            empty.push_back(static_cast<unsigned>(t.size()));
        t.push_back(tv);
        x.push_back(end == value.c_str() ? 0.0 : xv);
    }
}

int RunSeries(ParserSetup &setup, const char *text) {
    // The series is the measurement [x] (measurement names carry their brackets), and x for short.
    ZCalcContainerManager *containers = setup.parser.GetContainerManager();
    containers->AddSymbol("x", ZCalcParserLib::ScopeType::User)->stype = ZCalcParserLib::SymbolType::SymSensorData;
    if (ZCalcDataSourceManager *sources = containers->GetDataSourceManager()) {
        bool created = false;
        sources->GetSymbolTable().Lookup("[x]", true, created)->stype = ZCalcParserLib::SymbolType::SymSensorData;
    }
    const std::string tree = setup.Parse(text);
    const ZCalcExpression *staged = setup.parser.GetStagedExpression();
    std::printf("tree: %s\nvalidity: %d\n", tree.c_str(), static_cast<int>(setup.parser.GetStagedExpressionResultInfo().validity));
    if (staged == nullptr || staged->GetRoot() == nullptr || !ZCalcParserLib::IsValidExpression(staged->GetResultInfo().validity))
        return 1;
    ASTNode *root = staged->GetRoot();
    ZCalcEvaluator::Unevaluate(root);
    const ZCalcNodeArray &refs = staged->GetReferenceNodes();
    for (int i = 0; i < refs.GetNodeCount(); ++i) {
        refs[i]->state = ZCalcParserLib::EvaluationState::MeasurementData;
        ZCalcParserLib::SetLowBits(refs[i]->value, 0);
    }
    QList<ZExpressionDataDependencyInfo> inputs;
    ZExpressionDataDependencyInfo info;
    info.inputIndex = 1;
    inputs << info;
    std::vector<double> t, values;
    std::vector<unsigned> empty;
    ReadRows(t, values, empty);
    ColumnBundle bundle;
    bundle.AddColumn(&t);
    bundle.AddColumn(&values);
    for (unsigned row : empty)
        bundle.SetEmpty(1, row);
    ZCalcEvaluator evaluator;
    const ExperimentUID run(QUuid(1u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    for (unsigned row = 0; row < t.size(); ++row) {
        const ZCalcResultData r = evaluator.Evaluate(root, run, row, 0, &inputs, &bundle);
        if (r.status != 0)
            std::printf("%u: code %d\n", row, static_cast<int>(r.status));
        else if (r.result.IsEmpty())
            std::printf("%u: %.17g empty\n", row, r.independent.GetNumber());
        else
            std::printf("%u: %.17g %.17g\n", row, r.independent.GetNumber(), ZData::RealNumber(r.result));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    bool comma = false;
    bool tokens = false;
    bool evaluate = false;
    bool degrees = false;
    bool validate = false;
    bool infix = false;
    bool html = false;
    bool mathml = false;
    bool dump = false;
    bool series = false;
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
        else if (std::strcmp(argv[i], "--mathml") == 0)
            mathml = true;
        else if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (std::strcmp(argv[i], "--html") == 0)
            html = true;
        else if (std::strcmp(argv[i], "--series") == 0)
            series = true;
        else
            text = argv[i];
    }
    if (text == nullptr) {
        std::fprintf(stderr, "usage: %s [--comma] [--tokens] [--eval [--degrees] | --validate | --infix [--html] | --mathml | --dump | --series] TEXT\n"
                             "Comparisons take numbers within 1e-9 of each other as equal, whatever their size.\n", argv[0]);
        return 2;
    }
    ParserSetup setup;
    if (series)
        return RunSeries(setup, text);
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
    if (evaluate && !ZCalcParserLib::IsValidExpression(info.validity)) {
        // Nothing to evaluate: a text that did not parse is kept as text, and an invalid tree has no value.
        const bool unparsed = root == nullptr || root->type == ZCalcParserLib::NodeType::ExpressionString
            || root->type == ZCalcParserLib::NodeType::RejectedAssignment;
        std::printf("value: none, %s\n", unparsed ? "the text did not parse" : "the expression is invalid");
    } else if (evaluate) {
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
    if (mathml) {
        ExpressionConfigurationInfo config;
        config.usesDecimalComma = comma;
        ZCalcStringGenerator generator(config, root, nullptr, false, false, false, false, false);
        QString out;
        generator.GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
        std::printf("mathml: %s\n", out.toUtf8().constData());
    }
    if (dump)
        std::printf("%s", ZCalcNodeHelper::DumpText(root).toUtf8().constData());
    return 0;
}
