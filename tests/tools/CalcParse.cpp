// Shows how the calculator reads one expression:
//   CalcParse [--comma] [--tokens] TEXT
// prints the scanner's tokens (with --tokens), then the staged tree, its validity and error span.
#include "calculator/language/ParserFixture.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    bool comma = false;
    bool tokens = false;
    const char *text = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--comma") == 0)
            comma = true;
        else if (std::strcmp(argv[i], "--tokens") == 0)
            tokens = true;
        else
            text = argv[i];
    }
    if (text == nullptr) {
        std::fprintf(stderr, "usage: %s [--comma] [--tokens] TEXT\n", argv[0]);
        return 2;
    }
    ParserSetup setup;
    if (tokens)
        std::printf("tokens: %s\n", setup.Tokens(text, comma).c_str());
    const std::string tree = setup.Parse(text, comma);
    const ExpressionResultInfo info = setup.parser.GetStagedExpressionResultInfo();
    unsigned firstLine, firstColumn, lastLine, lastColumn;
    setup.parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
    std::printf("tree: %s\nvalidity: %d\n", tree.c_str(), static_cast<int>(info.validity));
    if (info.validity != 0)
        std::printf("error span: %u.%u-%u.%u\n", firstLine, firstColumn, lastLine, lastColumn);
    return 0;
}
