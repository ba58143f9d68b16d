/*
 * Turns one typed line into a staged expression: the left side is quoted or trimmed, the text
 * checked, scanned and parsed, and the finished tree validated. Grammar actions build nodes listed
 * in mNodes until a staged expression takes them over. When that fails, the line is scanned again
 * into mTokens, an analysis of neighbouring tokens chooses a more exact code and span, and the
 * text itself is staged. These stages share mResultInfo, mErrorSpan and mErrorDetected.
 * ParseFromString does not reset them, so ClearParseState has to run between two lines. Name,
 * function and measurement lookups supply the symbols the nodes refer to.
 */
#include "calculator/language/ZCalcParser.h"

#include "calculator/expressions/ZCalcDataSourceManager.h"

#include "calculator/language/CalcScanner.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcValidator.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"

#include "calculator/language/CalcGrammar.h"

#include "data/core/ZDataIdentifiers.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZNumberSymbols.h"

#include <QDebug>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using namespace ZCalcParserLib;
using Token = yy::CalculationParser::token;

// The parser whose parse runs on this thread, and only while it runs. Per thread, so that the
// evaluator's worker threads never reach the parser through yyerror.
static thread_local ZCalcParser *gCurrentParser = nullptr;

namespace {

// Owns a new[] text for the length of a scope.
struct OwnedText {
    explicit OwnedText(char *text)
        : text(text) {}
    // delete[] of null does nothing, so a helper that may return null can be wrapped directly, as
    // LookupSymbol and LookupFunctionHandlingCaseSensitivity do.
    ~OwnedText() { delete[] text; }
    // A copy would hold the same pointer, and the buffer would be freed twice.
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
    char *text;
};

// The caller owns the result and releases it with delete[]. The extra byte takes the terminator
// along, so an empty string becomes a single zero byte and not null.
char *CopyText(const std::string &text) {
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Scanner positions count from 1, stored ones from 0. A 0 stays 0, because subtracting from an
// unsigned 0 would wrap round to the largest value: SetErrorSpan(0, 0, 0, 1) therefore stores four
// zeros.
unsigned ZeroBased(unsigned value) {
    return value > 0 ? value - 1 : 0;
}

// The literal syntax of the language, the same in every locale.
const ZNumberSymbols &LiteralSymbols() {
    // Built on the first call and shared afterwards; the language guarantees that the
    // initialisation runs once even when threads meet here.
    static const ZNumberSymbols symbols = [] {
        ZNumberSymbols s;
        s.decimalPoint = QStringLiteral(".");
        s.positiveSign = QStringLiteral("+");
        s.negativeSign = QStringLiteral("-");
        s.scientificExponentSign = QStringLiteral("e");
        return s;
    }();
    return symbols;
}

// The longest start of text that reads as a number: digits, an optional point and digits, an
// optional exponent with at least one digit. What the C library's atof would read.
std::string NumberPrefix(const std::string &text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Counts the digits on both sides of the point together, so "5." and ".5" are numbers, while
    // "." or a lone sign gives the empty string.
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::string();
    // The end stays before the exponent until a digit of it has been read: "2e+" gives "2", and
    // "2e+3x" gives "2e+3".
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    return text.substr(0, end);
}

// Judges the length of a UTF-8 sequence by its first byte alone. The answer 1 covers ASCII as well
// as bytes that cannot begin a sequence (0x80 to 0xC1, 0xF5 and above), so a caller that must tell
// these apart tests for ASCII first.
int ExpectedUtf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// The byte offset of the first sequence that is not UTF-8 (a stray or overlong byte, an encoded
// surrogate, a code point past U+10FFFF, a cut sequence) and in length its bytes up to the first
// that cannot continue it; -1 when the whole text is UTF-8.
int FirstInvalidUtf8(const char *text, int &length) {
    // Compared as unsigned values: where char is signed, bytes from 0x80 upward would be negative
    // and fail the range tests.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; bytes[i] != 0;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const int expected = ExpectedUtf8Length(lead);
        // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        // For the encoded surrogate ED A0 80 the upper limit is 0x9F, so A0 does not fit, k stays
        // 1 and the byte ED is reported alone with length 1.
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        int k = 1;
        // The terminating zero lies outside these ranges, so a sequence cut off by the end of the
        // text stops the loop there and no byte behind the terminator is read.
        while (expected > 1 && k < expected) {
            const unsigned char next = bytes[i + k];
            const bool fits = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits)
                break;
            ++k;
        }
        // An expected length of 1 at this point means a byte that cannot lead, since ASCII was
        // skipped above. E2 82 followed by a blank stops with k at 2, so two bytes are reported.
        if (expected == 1 || k < expected) {
            length = k;
            return i;
        }
        i += expected;
    }
    length = 0;
    return -1;
}

// Folds A to Z only. The bytes of longer UTF-8 sequences are 0x80 or above and pass unchanged. The
// name must not be null, and the caller owns the result.
char *AsciiLowerCase(const char *name) {
    const size_t length = std::strlen(name);
    if (length > 127)
        return nullptr; // longer than any function name
    char *lower = new char[length + 1];
    // Runs up to and including length, which copies the terminator as well.
    for (size_t i = 0; i <= length; ++i)
        lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + 32) : name[i];
    return lower;
}

} // namespace

ZCalcParser::ZCalcParser(ZCalcFunctionInfo &functions)
    : mFunctionInfo(functions) {
    ClearParseState(true);
}

ZCalcParser::~ZCalcParser() {
    ClearParseState(true);
    // Goes after the parse state, because the staged tree and the alias map refer to symbols that
    // were found through this manager.
    mContainerManager.reset();
}

// The name printed in front of line and column in syntax error messages. Being static, it can be
// returned by reference.
const std::string &ZCalcParser::LocationFileName() {
    static const std::string name("stdin");
    return name;
}

// Creates the manager on the first call and returns the same one afterwards. Without a manager
// LookupSymbol and LookupMeasurement return null, and there are no scope containers.
ZCalcContainerManager *ZCalcParser::PrepareContainerManager() {
    if (!mContainerManager)
        mContainerManager = std::make_unique<ZCalcContainerManager>(this);
    return mContainerManager.get();
}

ZCalcScopeContainer *ZCalcParser::GetCalculationScopeContainer(ScopeType::Enum scope) const {
    return mContainerManager ? mContainerManager->GetCalculationContainer(scope) : nullptr;
}

// ---- parsing -------------------------------------------------------------------------------

void ZCalcParser::ClearParseState(bool freeTokens) {
    // Drops what a parse left behind and restores the starting values. With freeTokens false the
    // token list survives, which ReparseLeftSide needs, since it clears the state in the middle of
    // handling an error.
    InitializeExpressionResultInfo(mResultInfo);
    mErrorDetected = false;
    mStagingCopy = false;
    mUnaryAllowed = true;
    mUnaryPlusState = 0;
    // The expression is deleted only while the parser owns it. Once ownership has been given away,
    // the pointer is merely forgotten, and the flag is set again for the next expression.
    if (mOwnsStaged)
        delete mStaged;
    mStaged = nullptr;
    mOwnsStaged = true;
    mAssignedSymbol = nullptr;
    // The staged tree may still name this symbol as its target, so the tree goes first and the
    // symbol after it.
    ZCalcSymbolContainer::DestroySymbol(mStagingCopySymbol);
    mStagingCopySymbol = nullptr;
    mParenthesisDepth = 0;
    mUnrecognisedLength = 0;
    mUnrecognisedBytes.clear();
    mUndefinedSymbols.ClearSymbols();
    mNodes.DestroyNodes(); // empty unless a parse left nodes unstaged
    // CreateEmptySymbol creates the symbols of this list for the parse, so they are deleted here
    // and not merely taken off the list.
    mEmptySymbols.DeleteAllSymbols();
    mTokenText.clear();
    if (freeTokens)
        FreeTokenList();
    FreeSymbolAliasMap();
}

int ZCalcParser::ParseFromString(const QString &text, bool stagingCopy, bool debug, bool verbose) {
    // Level 2 is quiet. The overload called below chooses the level itself, but returns before
    // doing so when the text is empty.
    mDebugLevel = 2;
    const QByteArray utf8 = text.toUtf8();
    return ParseFromString(utf8.constData(), stagingCopy, debug, verbose);
}

// Returns 0 whether or not the line parses; the outcome is read from the staged expression and the
// error span. An empty or null text stages an expression without a tree and the code NoTree.
// Otherwise a tree is staged in good and bad cases alike, since a line that fails is kept as text.
int ZCalcParser::ParseFromString(const char *text, bool stagingCopy, bool debug, bool verbose) {
    mStagingCopy = stagingCopy;
    if (text == nullptr || text[0] == '\0') {
        InitializeExpressionResultInfo(mResultInfo);
        mResultInfo.validity = ExpressionValidity::NoTree;
        StageExpression(nullptr, mResultInfo, EvaluationState::NotEvaluated);
        return 0;
    }

    // A left side of several words is parsed as one quoted name: my var = 3.
    std::string source(text);
    int length = 0, start = 0, end = 0;
    bool trim = false;
    if (LHSRequiresDelimiterAndOrTrim(text, length, trim, start, end) != DelimiterUse::Bare) {
        OwnedText delimited(GetDelimitedString(text, length, start, end, false));
        source = delimited.text;
    } else if (trim) {
        OwnedText trimmed(GetTrimmedString(text, length, start, end, false));
        source = trimmed.text;
    }

    // Level 0 prints the value, level 1 also dumps the tree with its infix and MathML forms, level
    // 2 prints none of this.
    mDebugLevel = debug ? (verbose ? 1 : 0) : 2;
    if (debug)
        qDebug().noquote() << "ZCalcParser::ParseFromString:" << QString::fromStdString(source);

    // Has to be set before parsing: ExpressionComplete ignores a tree unless the code is Valid, so
    // a code left from before would suppress a good line.
    mResultInfo.validity = ExpressionValidity::Valid;
    if (source.size() > static_cast<size_t>(MaxTextLength)) {
        qWarning() << "ZCalcParser::ParseFromString: text of" << source.size() << "bytes exceeds" << MaxTextLength;
        // Marks the whole text. Columns count from 1 and the end column lies one past the last
        // byte, so a text of n bytes is stored as the span 0 to n. The grammar does not run at
        // all.
        SetErrorSpan(1, 1, 1, static_cast<unsigned>(source.size()) + 1);
    } else if (int badLength = 0, bad = FirstInvalidUtf8(source.c_str(), badLength); bad >= 0) {
        // Bytes that are no text are not scanned: they would become names no document can hold.
        qWarning() << "ZCalcParser::ParseFromString: the text is not UTF-8 at byte" << bad;
        // The offset counts from 0 and the columns from 1: two bad bytes at offset 4 are passed as
        // columns 5 and 7 and stored as 4 and 6.
        SetErrorSpan(1, static_cast<unsigned>(bad) + 1, 1, static_cast<unsigned>(bad + badLength) + 1);
        // Must follow SetErrorSpan, which sets the code to SyntaxError when it records the first
        // error.
        mResultInfo.validity = ExpressionValidity::UnrecognisedCharacter;
        mResultInfo.text = QString(QChar(QChar::ReplacementCharacter));
        // StageTextAfterError computes the end of the marked span from this length.
        mUnrecognisedLength = badLength;
    } else {
        ParseString(source.c_str());
    }

    if (mErrorDetected) {
        StageTextAfterError(source.c_str());
    } else if (mStaged == nullptr) {
        // A line of blanks: kept as text.
        std::fill(std::begin(mErrorSpan), std::end(mErrorSpan), 0u);
        InitializeExpressionResultInfo(mResultInfo);
        // The node takes its error position and width from mErrorSpan, which is why the span was
        // zeroed first.
        ASTNode *tree = CreateNewExpStringNode(source.c_str());
        StageExpression(tree, mResultInfo, EvaluationState::Error);
        // The staged expression holds the node now, so the list forgets it without destroying it.
        mNodes.ClearNodes();
    }
    // The blanks as typed, for the text written back: read from the text as the user typed it, so
    // the blanks around a trimmed or quoted left side come back too. A walk that misses a token
    // keeps what it found.
    if (mStaged != nullptr && mStaged->GetRoot() != nullptr)
        ZCalcNodeHelper::DetermineNodeSpacing(mStaged->GetRoot(), text, mAliases);
    if (!mErrorDetected)
        SaveDebugParse();
    return 0;
}

// Adds the line feed that the grammar needs at the end of a line. The temporary string lives until
// RunGrammar returns, and the scanner reads from it no longer than that.
int ZCalcParser::ParseString(const char *text) {
    return text != nullptr ? RunGrammar(std::string(text) + '\n') : 0;
}

// Runs scanner and grammar over one buffer, which has to stay alive for the whole call. The result
// is that of the grammar, or 1 if the scanner threw an error before the grammar could finish.
int ZCalcParser::RunGrammar(const std::string &line) {
    // Kept and put back at the end, so that a parse started by another parser while this thread is
    // already parsing does not leave yyerror without its outer target.
    ZCalcParser *const previous = gCurrentParser;
    gCurrentParser = this;
    mInParse = true;
    int result = 1;
    try {
        CalcScannerBegin(line.data(), static_cast<int>(line.size()));
        yy::CalculationParser grammar(*this);
        result = grammar.parse();
    } catch (const ZCalcScannerError &error) {
        qWarning() << "ZCalcParser::ParseString: scanner failed:" << error.what();
        // Stores an empty span at the start of the line, unless an earlier error has already been
        // recorded; either way the parse counts as failed.
        SetErrorSpan(1, 1, 1, 1);
    }
    CalcScannerEnd();
    mInParse = false;
    gCurrentParser = previous;
    // Nodes of a failed parse go only now: the grammar's actions still held them until it stopped.
    if (mErrorDetected)
        mNodes.DestroyNodes();
    return result;
}

// Parses the text again with its first length bytes quoted as one name; what follows them is
// parsed as usual. For "sin = 3" ReparseLeftSide passes the length 3, so only "sin" is put in
// quotes.
int ZCalcParser::ReparseString(const char *text, int length, bool) {
    if (text == nullptr)
        return 0;
    OwnedText delimited(GetDelimitedString(text, length, 0, length, false));
    return ParseString(delimited.text);
}

// Replaces the staged expression, deleting the earlier one if the parser still owns it. The tree
// may be null, as it is for an empty text. The state is written last; Evaluate passes the state
// the tree already has and so keeps it.
void ZCalcParser::StageExpression(ASTNode *tree, const ExpressionResultInfo &info, EvaluationState::Enum state) {
    if (mOwnsStaged)
        delete mStaged;
    mStaged = new ZCalcExpression(mConfiguration, tree, info);
    mOwnsStaged = true;
    if (tree != nullptr)
        tree->state = state;
}

// Stages a line that failed to parse. It collects the tokens, lets the analysis refine code and
// span, and may retry with the left side quoted. If that does not help, an assignment to a single
// name becomes a RejectedAssignment, which keeps the target and the text after "=", and other
// lines become one string node.
void ZCalcParser::StageTextAfterError(const char *text) {
    // Lexical errors keep their code; a syntax error takes what the token analysis finds.
    int code = mResultInfo.validity;
    const bool analyse = code == ExpressionValidity::SyntaxError || code == ExpressionValidity::OpenQuote
        || code == ExpressionValidity::OpenMeasurementBracket || code == ExpressionValidity::UnrecognisedCharacter
        || code == ExpressionValidity::UnmatchedCloseParenthesis;
    // From here on Valid in code means that there is no lexical code to put back. A plain syntax
    // error falls into this case and takes whatever the analysis writes into mResultInfo.
    if (code != ExpressionValidity::OpenQuote && code != ExpressionValidity::OpenMeasurementBracket
        && code != ExpressionValidity::UnrecognisedCharacter && code != ExpressionValidity::UnmatchedCloseParenthesis)
        code = ExpressionValidity::Valid;
    // The analysis writes its own findings into mErrorSpan, so the column and the span of the
    // lexical error are saved before it runs.
    const unsigned firstColumn = mErrorSpan[1];
    unsigned lexicalSpan[4];
    std::copy(std::begin(mErrorSpan), std::end(mErrorSpan), lexicalSpan);

    // A text that is not UTF-8 is kept whole, without tokens: its bytes name nothing.
    int badLength = 0;
    const bool readable = FirstInvalidUtf8(text, badLength) < 0;
    if (readable)
        GenerateTokenList(text);
    else
        FreeTokenList();
    int assignIndex = -1;
    bool functionAssign = false;
    // A text too long to parse keeps its whole-text span: nothing in it was read.
    if (analyse && readable && std::strlen(text) <= static_cast<size_t>(MaxTextLength)) {
        AnalyzeTokenList(text, assignIndex, functionAssign);
        // sin = 3, my f(x) = 3: the left side is read again as one quoted name.
        const bool reparse = (assignIndex == 1 && functionAssign) || (assignIndex > 1 && assignIndex < mTokens.size());
        // A successful retry has staged the complete line and cleared mErrorDetected, so the rest
        // of this method, which would stage the raw text over it, must not run.
        if (reparse && ReparseLeftSide(text, assignIndex))
            return;
    } else {
        // When the analysis is skipped, the first "=" is still looked up, since the choice of the
        // target below depends on it.
        for (int i = 0; i < mTokens.size() && assignIndex < 0; ++i) {
            if (mTokens[i].code == Token::ASSIGN)
                assignIndex = i;
        }
    }
    // A lexical error keeps its code, and so its own span: code and span tell of one fault.
    if (code != ExpressionValidity::Valid)
        std::copy(std::begin(lexicalSpan), std::end(lexicalSpan), mErrorSpan);
    if (code == ExpressionValidity::UnrecognisedCharacter) {
        // A character of several bytes is reported byte by byte, and the recorded span may cover
        // only the first. The end is worked out again from the full length: column 4 and length 2
        // give the span 4 to 6.
        mErrorSpan[2] = mErrorSpan[0];
        mErrorSpan[3] = firstColumn + static_cast<unsigned>(mUnrecognisedLength);
    }

    ASTNode *tree = nullptr;
    EvaluationState::Enum state = EvaluationState::Error;
    symbol *target = nullptr;
    // Exactly one name stands before "=". LookupSymbol adds an unknown name to the scope, so the
    // target is null only without a container manager or when the name could not be added.
    if (assignIndex == 1 && mTokens[0].code == Token::SYMBOL)
        target = LookupSymbol(mTokens[0].text.constData(), mCurrentScope, true);
    if (target != nullptr) {
        // x = <bad text>: a rejected assignment keeps x and the text after "=".
        const int textLength = static_cast<int>(std::strlen(text));
        // Finds where the text after "=" begins: at the third token, or directly behind "=" when
        // there is none. In "x = 3 +" the tokens stand at 0, 2, 4 and 6, so the rest starts at 4.
        int from = mTokens.size() > 2 ? mTokens[2].position : mTokens[1].position + 1;
        // A token whose text was not found has the position -1, so the offset is forced into the
        // range of the text before it is added to the pointer.
        from = std::clamp(from, 0, textLength);
        ASTNode *rest = CreateNewExpStringNode(text + from);
        // The node was given the error column of the whole line; it is made relative to the
        // shortened text. With the rest starting at 4, an error at 6 moves to 2, and one before
        // the rest becomes 0.
        rest->right.integer = std::max(0, static_cast<int>(mErrorSpan[1]) - from);
        tree = CreateNewNode(NodeType::RejectedAssignment, nullptr, nullptr);
        tree->left.sym = target;
        tree->right.node = rest;
        target->stype = SymbolType::SymUndefined;
        // Two tokens mean that nothing follows "=", as in "x =". This gets a code and a state of
        // its own, though a lexical code kept from before still replaces the code below.
        if (mTokens.size() == 2) {
            state = EvaluationState::UndefinedSymbol;
            mResultInfo.validity = ExpressionValidity::UndefinedTarget;
        }
    } else {
        tree = CreateNewExpStringNode(text);
    }

    if (code != ExpressionValidity::Valid)
        mResultInfo.validity = code;
    // The name was found in another scope. The staged assignment is pointed at a symbol of the
    // current scope instead, and the flag records that this happened.
    if (target != nullptr && target->scope != mCurrentScope) {
        if (ZCalcScopeContainer *container = GetCalculationScopeContainer(mCurrentScope)) {
            tree->left.sym = container->AddNewSymbol(target->name);
            mResultInfo.behaviourFlags |= BehaviourFlag::TargetFromOtherScope;
        }
    }
    StageExpression(tree, mResultInfo, state);
    // From here on the outcome is read from the staged expression. mErrorDetected stays set, so
    // ParseFromString still sees the failure.
    InitializeExpressionResultInfo(mResultInfo);
    mNodes.ClearNodes();
}

// Receives the tree of a complete line, moves its target into the current scope where necessary,
// and has Evaluate validate and stage it. The early returns stage nothing, and because the error
// flag is set in those cases, ParseFromString goes on to StageTextAfterError.
void ZCalcParser::ExpressionComplete(ASTNode *tree) {
    if (mResultInfo.validity != ExpressionValidity::Valid)
        return; // a lexical error: the nodes go when the parse ends
    if (ZCalcNodeHelper::TreeDepth(tree) > MaxTreeDepth) {
        // Deeper than any walk of the calculator may go: refused as a syntax error.
        LogString(1, "expression nested deeper than %d levels\n", MaxTreeDepth);
        // This also raises mErrorDetected, so RunGrammar destroys the nodes when the grammar
        // stops, and the line is kept as text.
        SetErrorSpan(1, 1, 1, 1);
        return;
    }
    quint64 flags = 0;
    if (tree != nullptr && tree->type == NodeType::Assignment && tree->left.sym != nullptr
        && tree->left.sym->scope != mCurrentScope) {
        // An assignment never redefines a name of another scope: it defines a local one.
        if (ZCalcScopeContainer *container = GetCalculationScopeContainer(mCurrentScope)) {
            const char *name = tree->left.sym->name;
            const size_t length = std::strlen(name);
            symbol *local = nullptr;
            // A name held in brackets is added without them: for "[Mass]", 6 bytes long, the 4
            // bytes from offset 1 give "Mass". The flag is set only in the other branch, where the
            // name of the other scope is taken over unchanged.
            if (length >= 2 && name[0] == '[' && name[length - 1] == ']') {
                local = container->AddNewSymbol(std::string(name + 1, length - 2).c_str());
            } else {
                local = container->AddNewSymbol(name);
                flags = BehaviourFlag::TargetFromOtherScope;
            }
            tree->left.sym = local;
            // CreateNewAssignment may have noted the symbol of the other scope; the new local one
            // takes its place.
            if (local->stype == SymbolType::SymUndefined)
                mAssignedSymbol = local;
        }
    }
    // Evaluate stages the tree as well as validating it, so mStaged may be used by the debug
    // output below.
    Evaluate(tree, flags);
    if (mDebugLevel < 2) {
        LogString(0, "= %4.4g\n", mResultInfo.value);
        if (mDebugLevel == 1) {
            ZCalcNodeHelper::DumpCalcNode(tree);
            ZCalcStringGenerator generator(GetExpressionConfiguration(), tree, &mResultInfo, false, false, false, false,
                                           false);
            generator.mDirectionMarks = false;
            QString text;
            generator.GenerateInfixString(text);
            ZCalcNodeHelper::LogString(0, "Infix: %s", text.toUtf8().constData());
            generator.GenerateMMLString(text, mStaged != nullptr ? mStaged->GetDataSourceID() : ExperimentUID(), false,
                                        false, false, nullptr);
            ZCalcNodeHelper::LogString(0, "MathML: %s", text.toUtf8().constData());
        }
        if (mResultInfo.validity > ExpressionValidity::UndefinedTarget)
            LogString(1, "Invalid expression!");
        LogString(0, "> ");
    }
    // The staged expression has taken the nodes over. Left in the list, they would be destroyed by
    // the next ClearParseState although the expression had held them.
    mNodes.ClearNodes();
}

void ZCalcParser::SaveDebugParse() {
    // A debug session types into the smoothing scope's container when one exists.
    if (mDebugLevel >= 2 || mCurrentScope != ScopeType::SmoothedMeasurements || mStaged == nullptr
        || GetCalculationScopeContainer(ScopeType::SmoothedMeasurements) == nullptr)
        return;
    ZCalcScopeContainer *container = GetCalculationScopeContainer(ScopeType::SmoothedMeasurements);
    bool move = true;
    const ASTNode *root = mStaged->GetRoot();
    if (root != nullptr && root->type == NodeType::Assignment && root->left.sym != nullptr) {
        bool definedThere = false;
        // Expressions are saved at index 0. A line that is no assignment keeps move set, and so
        // does an assignment whose expression is not yet at index 0; one that is already there
        // needs no move.
        move = container->GetAssignmentExpressionIndex(root->left.sym, false, definedThere) != 0;
    }
    ZCalcTransactionInfo transaction(PreferredSourceBehavior::OwnEdit);
    // The first line, made when the container is still empty.
    const int index = container->NumExpressions() > 0 ? 0 : -1;
    SaveExpressionToContainer(ScopeType::SmoothedMeasurements, index, move, ExperimentUID(), &transaction);
    mAssignedSymbol = nullptr;
}

// Stages the tree, validates it there and copies the outcome to mResultInfo. The return value
// tells whether the code counts as valid; an invalid tree stays staged all the same.
bool ZCalcParser::Evaluate(ASTNode *tree, quint64 flags) {
    ZCalcValidator validator;
    validator.mMeasurementsAllowed = mAllowMeasurements;
    validator.SetContainerManager(GetContainerManager());
    // For a staging copy the tree is made to assign to a private symbol with the same name, scope
    // and delimiter use, so the real symbol is no longer in the tree. The counterpart pointer
    // leads back to it, and GetStagedExpressionAssignmentSymbol follows that pointer on request.
    if (mStagingCopy && tree != nullptr && tree->type == NodeType::Assignment && tree->left.sym != nullptr) {
        symbol *assigned = tree->left.sym;
        ZCalcSymbolContainer::DestroySymbol(mStagingCopySymbol);
        mStagingCopySymbol = new symbol;
        ZCalcSymbolContainer::PrepareSymbol(mStagingCopySymbol, assigned->name);
        mStagingCopySymbol->counterpart = assigned;
        mStagingCopySymbol->scope = assigned->scope;
        mStagingCopySymbol->delimiterUse = assigned->delimiterUse;
        tree->left.sym = mStagingCopySymbol;
        validator.mCheckCounterpart = true;
    }
    ExpressionResultInfo info;
    InitializeExpressionResultInfo(info);
    // Staging comes before validation because validation is a method of the staged expression.
    StageExpression(tree, info, tree != nullptr ? tree->state : EvaluationState::NotEvaluated);
    mStaged->ValidateExpression(validator, nullptr, true);
    if (flags != 0)
        mStaged->SetExpressionFlags(flags, 0);
    mResultInfo = mStaged->GetResultInfo();
    if (!mUndefinedSymbols.IsEmpty() && tree != nullptr && tree->type == NodeType::Assignment) {
        // In x = x + 1 with x undefined, the right side put x on the list of undefined names, but
        // this very line defines it. The list holds the real symbol, so for a staging copy the
        // counterpart has to be removed.
        symbol *assigned = tree->left.sym == mStagingCopySymbol && mStagingCopySymbol != nullptr
            ? mStagingCopySymbol->counterpart
            : tree->left.sym;
        mUndefinedSymbols.RemoveSymbol(assigned);
    }
    const bool valid = IsValidExpression(mResultInfo.validity);
    if (!valid && mDebugLevel == 1)
        validator.ReportErrors();
    return valid;
}

// Prepares typed text for a parse: line breaks become blanks, and the left side is quoted or
// trimmed in text and also returned in lhs. The result is false only if the left side contains a
// square bracket. Text without a left side gives true and leaves lhs as it was.
bool ZCalcParser::PreprocessExpressionString(QString &text, QString &lhs, DelimiterUse::Enum &use) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The helpers return byte offsets into this UTF-8 form, so the cuts below are made in the byte
    // array: "é" is one character in the QString but two bytes here.
    const QByteArray utf8 = text.toUtf8();
    int length = 0, start = 0, end = 0;
    bool trim = false;
    use = LHSRequiresDelimiterAndOrTrim(utf8.constData(), length, trim, start, end);
    if (use != DelimiterUse::Bare) {
        OwnedText delimited(GetDelimitedString(utf8.constData(), length, start, end, false));
        text = QString::fromUtf8(delimited.text);
        lhs = QLatin1Char('"') + QString::fromUtf8(utf8.mid(start, end - start)) + QLatin1Char('"');
    } else if (trim) {
        OwnedText trimmed(GetTrimmedString(utf8.constData(), length, start, end, false));
        text = QString::fromUtf8(trimmed.text);
        lhs = QString::fromUtf8(utf8.mid(start, end - start));
        // The check above found the line Bare, so a name typed with its own quotes is judged once
        // more by itself.
        if (lhs.startsWith(QLatin1Char('"')))
            use = NameRequiresDelimiter(lhs.toUtf8().constData());
    } else if (FindLHSLength(utf8.constData(), length)) {
        lhs = QString::fromUtf8(utf8.left(length));
        const QByteArray name = lhs.toUtf8();
        if (lhs.startsWith(QLatin1Char('"')) && !KeepDelimitersForDelimitedString(name.constData()))
            use = NameRequiresDelimiter(name.constData());
    } else {
        return true;
    }
    return !lhs.contains(QLatin1Char('[')) && !lhs.contains(QLatin1Char(']'));
}

// ---- the staged expression ------------------------------------------------------------------

NodeType::Enum ZCalcParser::GetStagedExpressionType() const {
    // MissingReference is also the answer when there is no staged tree.
    return mStaged != nullptr && mStaged->GetRoot() != nullptr ? mStaged->GetRoot()->type : NodeType::MissingReference;
}

ExpressionResultInfo ZCalcParser::GetStagedExpressionResultInfo() const {
    if (mStaged != nullptr)
        return mStaged->GetResultInfo();
    ExpressionResultInfo none;
    none.validity = ExpressionValidity::NoTree;
    return none;
}

// Returns the target for the three node types that keep a symbol on their left, and null for
// others. With resolveCopy the private symbol made by Evaluate is exchanged for the real one;
// without it the caller gets the symbol that actually stands in the tree.
symbol *ZCalcParser::GetStagedExpressionAssignmentSymbol(bool resolveCopy) const {
    const ASTNode *root = mStaged != nullptr ? mStaged->GetRoot() : nullptr;
    if (root == nullptr)
        return nullptr;
    switch (root->type) {
    case NodeType::Assignment:
    case NodeType::RejectedAssignment:
        if (resolveCopy && root->left.sym != nullptr && root->left.sym == mStagingCopySymbol)
            return mStagingCopySymbol->counterpart;
        return root->left.sym;
    case NodeType::UserFunctionDeclaration:
        return root->left.sym;
    default:
        return nullptr;
    }
}

// Lists the names the last parse used without a definition. The list is emptied first, and the
// result is false when no name remains in it.
bool ZCalcParser::GetUndefinedSymbols(QStringList &names, ScopeType::Enum scope) const {
    names.clear();
    // A name the scope already holds a rejected assignment for is being defined there.
    const ZCalcScopeContainer *container = GetCalculationScopeContainer(scope);
    for (int i = 0; i < mUndefinedSymbols.GetSymbolCount(); ++i) {
        symbol *s = mUndefinedSymbols[i];
        if (container != nullptr && container->GetBadAssignmentExpressionIndex(s, false) >= 0)
            continue;
        names.append(QString::fromUtf8(s->name));
    }
    return !names.isEmpty();
}

// ---- errors ---------------------------------------------------------------------------------

void ZCalcParser::SetErrorSpan(unsigned firstLine, unsigned firstColumn, unsigned lastLine, unsigned lastColumn) {
    // The first error wins: a later call changes neither span nor code, but still logs, zeroes the
    // value and, outside a parse, destroys the nodes. The end column lies one past the marked
    // text, so columns 3 and 5 are stored as 2 and 4 and cover two bytes.
    if (!mErrorDetected) {
        mErrorSpan[0] = ZeroBased(firstLine);
        mErrorSpan[1] = ZeroBased(firstColumn);
        mErrorSpan[2] = ZeroBased(lastLine);
        mErrorSpan[3] = ZeroBased(lastColumn);
        mErrorDetected = true;
        mResultInfo.validity = ExpressionValidity::SyntaxError;
    }
    LogString(1, "Detected error between %d,%d and %d,%d\n", static_cast<int>(firstLine), static_cast<int>(firstColumn),
              static_cast<int>(lastLine), static_cast<int>(lastColumn));
    mResultInfo.value = 0.0;
    if (!mInParse)
        mNodes.DestroyNodes(); // during a parse, when it ends
}

// Records a position without raising an error. Once an error has been recorded its span stays, so
// scanning on does not move the mark.
void ZCalcParser::SetLocationSpan(unsigned firstLine, unsigned firstColumn, unsigned lastLine, unsigned lastColumn) {
    if (mErrorDetected)
        return;
    mErrorSpan[0] = ZeroBased(firstLine);
    mErrorSpan[1] = ZeroBased(firstColumn);
    mErrorSpan[2] = ZeroBased(lastLine);
    mErrorSpan[3] = ZeroBased(lastColumn);
}

// Gives the values as stored, counted from 0, whereas the two setters take positions counted from
// 1.
void ZCalcParser::GetErrorSpan(unsigned &firstLine, unsigned &firstColumn, unsigned &lastLine,
                               unsigned &lastColumn) const {
    firstLine = mErrorSpan[0];
    firstColumn = mErrorSpan[1];
    lastLine = mErrorSpan[2];
    lastColumn = mErrorSpan[3];
}

// An unrecognised character that has been recorded in full remains the reported error, and later
// lexical errors are dropped. A positive length is the sign that it is complete; before that,
// further calls must come through to deliver its other bytes.
void ZCalcParser::ReportLexicalError(int code, const char *text, unsigned firstLine, unsigned firstColumn,
                                     unsigned lastLine, unsigned lastColumn) {
    if (mResultInfo.validity == ExpressionValidity::UnrecognisedCharacter && mUnrecognisedLength > 0)
        return;
    SetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
    // Written after SetErrorSpan, which would otherwise leave SyntaxError in place of the exact
    // code.
    mResultInfo.validity = code;
    // The columns are unsigned, so they are subtracted only when the result is positive. In the
    // other case the width 1 makes the byte start a new character.
    if (code == ExpressionValidity::UnrecognisedCharacter && text != nullptr)
        RecordUnrecognisedByte(text, lastColumn > firstColumn ? lastColumn - firstColumn : 1);
}

// The scanner reports a character it does not know byte by byte; the span from the first byte
// grows with each one. The character is recorded once its bytes are complete.
void ZCalcParser::RecordUnrecognisedByte(const char *text, unsigned span) {
    const unsigned char byte = static_cast<unsigned char>(text[0]);
    const bool continuation = (byte & 0xC0) == 0x80;
    // A one-byte span, an empty buffer or a byte without the leading bits 10 of a continuation
    // starts a new character and discards an incomplete one.
    if (span <= 1 || mUnrecognisedBytes.isEmpty() || !continuation)
        mUnrecognisedBytes = QByteArray(1, static_cast<char>(byte));
    else
        mUnrecognisedBytes.append(static_cast<char>(byte));
    // For the bytes C2 A7 the first call stores C2, expects two bytes and returns. The second
    // call, with a span of 2, appends A7 and goes on to record the character.
    const int expected = ExpectedUtf8Length(static_cast<unsigned char>(mUnrecognisedBytes[0]));
    if (mUnrecognisedBytes.size() < expected)
        return;
    mResultInfo.text = QString::fromUtf8(mUnrecognisedBytes);
    // A length above 0 tells ReportLexicalError that the character is complete.
    mUnrecognisedLength = mUnrecognisedBytes.size();
    mUnrecognisedBytes.clear();
}

// Records the error and also leaves a token in its place, so that AnalyzeTokenList sees that
// something stands there. An unknown "[" or an unresolved reference becomes BAD_TOKEN, which the
// analysis counts as an unclosed bracket; other errors become REPORTED_TOKEN.
void ZCalcParser::ReportLexicalErrorToken(int code, const char *text, unsigned firstLine, unsigned firstColumn,
                                          unsigned lastLine, unsigned lastColumn) {
    ReportLexicalError(code, text, firstLine, firstColumn, lastLine, lastColumn);
    const bool badBracket = code == ExpressionValidity::UnresolvedReference
        || (code == ExpressionValidity::UnrecognisedCharacter && text != nullptr && std::strcmp(text, "[") == 0);
    ReportToken(badBracket ? Token::BAD_TOKEN : Token::REPORTED_TOKEN, text != nullptr ? text : "",
                static_cast<int>(firstColumn), nullptr);
}

void ZCalcParser::ReportSyntaxError(const yy::location &location, const std::string &message) {
    // As the parser generator prints a location, except that an end column never prints below 1.
    const int endColumn = std::max(1, location.end.column - 1);
    std::ostringstream where;
    where << LocationFileName() << ':' << location.begin.line << '.' << location.begin.column;
    // The end column of a location lies one past the text: from column 3 to column 6 prints as
    // 3-5, and from 3 to 4 as just 3.
    if (location.begin.line < location.end.line)
        where << '-' << location.end.line << '.' << endColumn;
    else if (location.begin.column < endColumn)
        where << '-' << endColumn;
    std::fprintf(stderr, "error at %s: %s\n", where.str().c_str(), message.c_str());
    // Takes the end column as it came, not the reduced one that was printed, since stored spans
    // also end one past the text.
    SetErrorSpan(static_cast<unsigned>(location.begin.line), static_cast<unsigned>(location.begin.column),
                 static_cast<unsigned>(location.end.line), static_cast<unsigned>(location.end.column));
}

// Writes to stderr, and levels above 0 put the scanner's line number in front. The format is
// handed to printf, so text that comes from the user has to be passed as an argument of "%s", as
// yyerror does.
void ZCalcParser::LogString(int level, const char *format, ...) const {
    if (level > 0)
        std::fprintf(stderr, "%d: error: ", yylineno);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// ---- scanner support ------------------------------------------------------------------------

void ZCalcParser::FoundOpenParen(int) {
    ++mParenthesisDepth;
}

void ZCalcParser::FoundCloseParen(int column) {
    // The depth is tested before it is lowered, so a ")" met at depth 0 has no partner and is
    // reported. Column 5 is stored as the span 4 to 5.
    if (mParenthesisDepth-- <= 0)
        ReportLexicalError(ExpressionValidity::UnmatchedCloseParenthesis, nullptr, 0, static_cast<unsigned>(column), 0,
                           static_cast<unsigned>(column) + 1);
}

// mUnaryPlusState follows a model range in order: 1 after "{", 2 after "..", 3 after ";", and back
// to 0 at "}". In {0..10; +2} it is 3 when the "+" is reached. A token out of this order leaves it
// unchanged, and ClearParseState returns it to 0.
void ZCalcParser::SetInterpretNextTokenAsUnaryOperatorIsOk(bool allowed, int token) {
    mUnaryAllowed = allowed;
    // The step of a model range: "{" low ".." high ";" step "}".
    if (token == Token::OPEN_BRACE && mUnaryPlusState == 0)
        mUnaryPlusState = 1;
    else if (token == Token::RANGE && mUnaryPlusState == 1)
        mUnaryPlusState = 2;
    else if (token == Token::SEMICOLON && mUnaryPlusState == 2)
        mUnaryPlusState = 3;
    else if (token == Token::CLOSE_BRACE && mUnaryPlusState == 3)
        mUnaryPlusState = 0;
}

// Decides how a following sign is read. After an operator, an opening bracket or a separator it
// may be unary, as the second minus in 2 - -3; after other tokens, such as a number or a closing
// bracket, it is not.
void ZCalcParser::NoteScannedToken(int token) {
    switch (token) {
    case Token::MULTIPLY:
    case Token::DIVIDE:
    case Token::POWER:
    case Token::OPEN_PAREN:
    case Token::OPEN_BRACE:
    case Token::ASSIGN:
    case Token::COMMA:
    case Token::SEMICOLON:
    case Token::RANGE:
    case Token::COMPARISON:
    case Token::PLUS:
    case Token::MINUS:
        SetInterpretNextTokenAsUnaryOperatorIsOk(true, token);
        break;
    // A function name leaves the setting alone; the "(" that follows it allows a unary sign.
    case Token::FUNCTION:
    case Token::USER_FUNCTION:
        break;
    default:
        SetInterpretNextTokenAsUnaryOperatorIsOk(false, token);
        break;
    }
}

// ---- number texts ---------------------------------------------------------------------------

char *ZCalcParser::utf8ToNumString(const char *text) const {
    return ZCalcNodeHelper::DuplicateText(text);
}

// Translates superscript digits and signs to plain ASCII and drops other characters, so "⁻¹²"
// becomes "-12". The digits 1, 2 and 3 have two-byte codes, the remaining digits and the signs
// three-byte ones, hence the two branches. A null text gives an empty string, and the caller owns
// the result.
char *ZCalcParser::superscriptToNumString(const char *text) const {
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (p != nullptr && *p != 0) {
        if (p[0] == 0xC2 && (p[1] == 0xB9 || p[1] == 0xB2 || p[1] == 0xB3)) {
            out += p[1] == 0xB9 ? '1' : (p[1] == 0xB2 ? '2' : '3');
            p += 2;
        } else if (p[0] == 0xE2 && p[1] == 0x81 && p[2] != 0) {
            if (p[2] == 0xBA)
                out += '+';
            else if (p[2] == 0xBB)
                out += '-';
            else if (p[2] >= 0xB0 && p[2] <= 0xB9)
                out += static_cast<char>('0' + (p[2] - 0xB0));
            // The condition of this branch made sure that the third byte is not zero, so this step
            // cannot jump over the terminator.
            p += 3;
        } else {
            ++p;
        }
    }
    return CopyText(out);
}

double ZCalcParser::utf8ToFloat(const char *text) const {
    return text != nullptr ? utf8ToFloat(QString::fromUtf8(text)) : 0.0;
}

double ZCalcParser::utf8ToFloat(const QString &text) const {
    // Arabic-Indic, extended Arabic-Indic and fullwidth digits read as their values, the Arabic
    // decimal separator as the point.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        // Each character adds exactly one byte to ascii. Characters without a meaning in a number
        // become "?", so nothing behind them is read as part of it.
        const ushort u = c.unicode();
        if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9) || (u >= 0xFF10 && u <= 0xFF19))
            ascii += static_cast<char>('0' + c.digitValue());
        else if (u == 0x066B)
            ascii += '.';
        else if (u == ',' && mConfiguration.usesDecimalComma)
            ascii += '.';
        else if (u < 0x80)
            ascii += static_cast<char>(u);
        else
            ascii += '?'; // ends the number, as "°" does
    }
    // A comma was turned into a point only if the configuration uses the decimal comma: "1,5" then
    // reads as 1.5, and otherwise as 1, because the comma ends the number. Without a digit the
    // value is 0.
    const std::string number = NumberPrefix(ascii);
    if (number.empty())
        return 0.0;
    return ZNumberFormatter::StringToNumber(QString::fromLatin1(number.c_str()), LiteralSymbols());
}

// ---- node makers ----------------------------------------------------------------------------

ASTNode *ZCalcParser::CreateNewNumber(char *text, bool degrees, bool superscript) {
    // Takes over text, which has to come from new[]: the node keeps it, or it is freed once its
    // form with native digits replaces it. The value is read first, from the text as it was
    // passed. Entering the node in mNodes lets a failed parse destroy it.
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(degrees ? NodeType::DegreeNumber : NodeType::Number, &mNodes);
    node->left.number = utf8ToFloat(text);
    if (!ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals() && !superscript
        && ZNumberFormatter::ContainsNonNativeDigits(text)) {
        char *native = nullptr;
        if (ZNumberFormatter::SubstituteNativeDigits(text, &native)) {
            delete[] text;
            text = native;
        }
    }
    node->right.text = text != nullptr ? text : ZCalcNodeHelper::DuplicateText("");
    return node;
}

// An undefined symbol is noted so that GetUndefinedSymbols can name it. Evaluate takes it off the
// list again when the same line assigns it.
ASTNode *ZCalcParser::CreateNewRef(symbol *s) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::Reference, &mNodes);
    node->left.sym = s;
    if (s != nullptr && s->stype == SymbolType::SymUndefined)
        mUndefinedSymbols.AddSymbol(s);
    return node;
}

// Turns a looked-up measurement into nodes and frees the reference. A known symbol gives a
// Reference node with the unit on its right and the run below the unit; an unknown one gives a
// Reference node that carries only the typed text. A null reference becomes a MissingReference
// node.
ASTNode *ZCalcParser::CreateNewMeasRef(meassymref *reference) {
    if (reference == nullptr)
        return ZCalcNodeHelper::NewCalcNode(NodeType::MissingReference, &mNodes);
    ASTNode *node = nullptr;
    if (reference->sym != nullptr) {
        node = CreateNewRef(reference->sym);
        // The unit node is also made when only a run is known, because the run hangs below it.
        if (reference->unit != ZData::UnitType::None || reference->dataSet != ZData::NullSetID) {
            ASTNode *unit = ZCalcNodeHelper::NewCalcNode(NodeType::Unit, &mNodes);
            unit->left.integer = reference->unit;
            node->right.node = unit;
            ZCalcDataSourceManager *manager =
                mContainerManager != nullptr ? mContainerManager->GetDataSourceManager() : nullptr;
            ZData::DataParameter::DataGroup::Enum group{};
            unsigned int number = 0;
            // A run is written as a group and a number, so it is added only if the manager can
            // translate the identifier into both.
            if (manager != nullptr && reference->dataSet != ZData::NullSetID
                && manager->GetDataSetGroupNumberFromID(true, reference->sym->dataSourceId, reference->dataSet, group,
                                                        number)) {
                ASTNode *run = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup, &mNodes);
                run->left.integer = group;
                run->right.unsignedInteger = number;
                unit->right.node = run;
            }
        }
    } else {
        node = ZCalcNodeHelper::NewCalcNode(NodeType::Reference, &mNodes);
        node->right.text = reference->name;
        // The node owns the name now. Clearing the pointer keeps FreeMeasurementReference from
        // deleting it.
        reference->name = nullptr;
    }
    FreeMeasurementReference(reference);
    return node;
}

// Keeps 1 for "+", -1 for "-" and 0 for no sign, so a typed plus can be told from none. The node
// takes over text, and a null text is replaced by an empty one.
ASTNode *ZCalcParser::CreateNewInfinityNode(char *text) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::Infinity, &mNodes);
    node->left.sign = text == nullptr ? 0 : (text[0] == '-' ? -1 : (text[0] == '+' ? 1 : 0));
    node->right.text = text != nullptr ? text : ZCalcNodeHelper::DuplicateText("");
    return node;
}

ASTNode *ZCalcParser::CreateNewQuantity(ASTNode *inner) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::Quantity, &mNodes);
    node->left.node = inner;
    node->right.integer = 1;
    return node;
}

ASTNode *ZCalcParser::CreateNewComparison(int type, ASTNode *left, ASTNode *right) {
    return CreateNewNode(static_cast<NodeType::Enum>(type), left, right);
}

ASTNode *ZCalcParser::CreateNewNode(NodeType::Enum type, ASTNode *left, ASTNode *right) {
    // Both sides of an argument list are filled, so an argument left out appears as an
    // EmptyParameter node and not as null.
    if (type == NodeType::ArgumentList) {
        if (left == nullptr)
            left = CreateEmptyParameter();
        if (right == nullptr)
            right = CreateEmptyParameter();
    } else if (type == NodeType::UnaryMinus && left != nullptr && right == nullptr) {
        // -2 is the number -2, and -2x the product of -2 and x.
        ASTNode *constant = nullptr;
        // A constant standing alone is folded only if it is above 0; 0 or a number that is already
        // negative gets a UnaryMinus node around it.
        if (IsRealConstant(left->type) && left->left.number > 0.0)
            constant = left;
        else if (IsSimpleOperation(left->type) && left->left.node != nullptr && IsRealConstant(left->left.node->type))
            constant = left->left.node;
        if (constant != nullptr) {
            // Value and text change together: 2 with the text "2" becomes -2 with "-2", and no
            // node is added. For -2x the product node is returned with only its left constant
            // changed.
            constant->left.number = -constant->left.number;
            const std::string negated = std::string("-") + (constant->right.text != nullptr ? constant->right.text : "");
            delete[] constant->right.text;
            constant->right.text = CopyText(negated);
            return left;
        }
    }
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(type, &mNodes);
    node->left.node = left;
    node->right.node = right;
    return node;
}

ASTNode *ZCalcParser::CreateNewAssignment(symbol *s, ASTNode *expression) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::Assignment, &mNodes);
    node->left.sym = s;
    node->right.node = expression;
    // Only a target without a definition is noted; assigning to a defined name leaves
    // mAssignedSymbol as it was.
    if (s != nullptr && s->stype == SymbolType::SymUndefined)
        mAssignedSymbol = s;
    return node;
}

// The node type follows the kind of symbol. A null function gives a UserCall node with a null
// symbol.
ASTNode *ZCalcParser::CreateNewFunctionCall(symbol *function, ASTNode *arguments) {
    const bool builtIn = function != nullptr && function->stype == SymbolType::SymBuiltInFunction;
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(builtIn ? NodeType::BuiltInCall : NodeType::UserCall, &mNodes);
    node->left.sym = function;
    node->right.node = arguments;
    return node;
}

ASTNode *ZCalcParser::CreateNewFunctionDeclaration(symbol *function, symlist *parameters, ASTNode *) {
    // Users cannot declare functions; the body's nodes go with the failed parse.
    SetErrorSpan(0, 0, 0, 1);
    ZCalcNodeHelper::DestroySymbolList(parameters);
    // The grammar's action still needs a node to go on with. This one goes with the rest when
    // RunGrammar ends, since the error flag is set.
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::RejectedAssignment, &mNodes);
    node->left.sym = function;
    node->right.node = CreateNewExpStringNode(nullptr);
    return node;
}

// Holds a copy of the text together with the recorded span: the start in right.integer and the
// width in spacing[3], which is one byte and so capped at 255. The span 4 to 6 gives 4 and 2. An
// empty or reversed span gives the width 0.
ASTNode *ZCalcParser::CreateNewExpStringNode(const char *text) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NodeType::ExpressionString, &mNodes);
    node->left.text = ZCalcNodeHelper::DuplicateText(text != nullptr ? text : "");
    node->right.integer = static_cast<qint32>(mErrorSpan[1]);
    const unsigned span = mErrorSpan[3] > mErrorSpan[1] ? mErrorSpan[3] - mErrorSpan[1] : 0;
    node->spacing[3] = static_cast<unsigned char>(std::min(span, 255u));
    return node;
}

// A node has room for two children, so with an else part both branches are joined in a ThenElse
// node on the right of the condition.
ASTNode *ZCalcParser::CreateNewBranchNode(ASTNode *condition, ASTNode *then, ASTNode *otherwise) {
    if (otherwise == nullptr)
        return CreateNewNode(NodeType::IfThen, condition, then);
    return CreateNewNode(NodeType::IfThenElse, condition, CreateNewNode(NodeType::ThenElse, then, otherwise));
}

// The limits sit in a Range node on the left. A null on the right stands for a range without a
// step; the overload below puts the step there.
ASTNode *ZCalcParser::CreateNewModelRange(ASTNode *low, ASTNode *high) {
    return CreateNewNode(NodeType::ModelRange, CreateNewNode(NodeType::Range, low, high), nullptr);
}

ASTNode *ZCalcParser::CreateNewModelRange(ASTNode *low, ASTNode *high, ASTNode *step, bool) {
    return CreateNewNode(NodeType::ModelRange, CreateNewNode(NodeType::Range, low, high), step);
}

ASTNode *ZCalcParser::CreateEmptyParameter() {
    return ZCalcNodeHelper::NewCalcNode(NodeType::EmptyParameter, &mNodes);
}

// The parser keeps the symbol in mEmptySymbols until ClearParseState deletes it, so a pointer to
// it must not be used beyond that.
symbol *ZCalcParser::CreateEmptySymbol() {
    symbol *s = ZCalcSymbolContainer::CreateSymbol("~empty~");
    mEmptySymbols.AddSymbol(s);
    return s;
}

// Puts the symbol in front of the list. Being named as a parameter declares it, so it stops
// counting as undefined. The caller releases the list, as CreateNewFunctionDeclaration does with
// DestroySymbolList.
symlist *ZCalcParser::CreateNewSymbolList(symbol *s, symlist *rest) {
    if (s != nullptr && s->stype == SymbolType::SymUndefined) {
        s->stype = SymbolType::SymDeclared;
        mUndefinedSymbols.RemoveSymbol(s);
    }
    return new symlist{s, rest};
}

// ---- function registry ----------------------------------------------------------------------

bool ZCalcParser::AddFunction(const char *name, FuncType::Enum type, unsigned int argCount, unsigned short languageId) {
    if (name == nullptr || name[0] == '\0')
        return false;
    bool created = false;
    // Finds the entry or creates it. An entry that exists is overwritten below, so adding a name
    // again replaces its type, argument count and language.
    symbol *s = mFunctions.Lookup(name, true, created);
    if (s == nullptr)
        return false;
    s->stype = SymbolType::SymBuiltInFunction;
    s->scope = -1;
    s->ftype = type;
    s->argCount = argCount;
    s->languageId = languageId;
    return true;
}

bool ZCalcParser::RemoveFunction(const char *name, FuncType::Enum type) {
    symbol *s = mFunctions.Lookup(name);
    // The type has to match too, so a name that meanwhile belongs to a different function is not
    // removed.
    if (s == nullptr || s->stype != SymbolType::SymBuiltInFunction || s->ftype != type)
        return false;
    mFunctions.DeleteSymbol(s, true);
    return true;
}

// Registers the functions of the table under their localized names and also under the ASCII
// lower-case form where that is still free. The result tells only whether the table has rows; a
// name that could not be added does not change it.
bool ZCalcParser::AddStandardFunctions() {
    const unsigned int count = mFunctionInfo.GetFunctionCount();
    const unsigned short language = mFunctionInfo.GetLanguageID();
    for (unsigned int row = 0; row < count; ++row) {
        // The localized name lives in a buffer the next call overwrites.
        const QByteArray name(mFunctionInfo.GetFunctionName(row));
        if (AddFunction(name.constData(), mFunctionInfo.GetFunctionType(row),
                        static_cast<unsigned int>(mFunctionInfo.GetFunctionArgCount(row)), language))
            AddStandardLowerCaseFunction(name.constData(), language);
    }
    return count > 0;
}

// Registers another spelling of a known function: kind, scope, type and argument count are copied,
// and only the language is given separately.
symbol *ZCalcParser::FunctionSymbolFrom(const symbol *source, const char *name, unsigned short languageId) {
    bool created = false;
    symbol *s = mFunctions.Lookup(name, true, created);
    s->stype = source->stype;
    s->scope = source->scope;
    s->ftype = source->ftype;
    s->argCount = source->argCount;
    s->languageId = languageId;
    return s;
}

symbol *ZCalcParser::AddStandardLowerCaseFunction(const char *name, unsigned short languageId) {
    if (name == nullptr)
        return nullptr;
    OwnedText lower(AsciiLowerCase(name));
    if (lower.text == nullptr)
        return nullptr;
    // An entry found here is left as it is. This also ends the case of a name that was in lower
    // case from the start, since it finds itself.
    if (symbol *existing = mFunctions.Lookup(lower.text))
        return existing;
    const symbol *given = mFunctions.Lookup(name);
    if (given == nullptr)
        return nullptr;
    return FunctionSymbolFrom(given, lower.text, languageId);
}

// Adds further spellings for the function that token names. Names that are empty or already
// registered are skipped, and a missing language entry counts as 0. The result is true if at least
// one spelling was added, and false if token is no built-in function.
bool ZCalcParser::AddMultiLanguageFunctionTokens(const QString &token, const QList<unsigned short> &languageIds,
                                                 const QStringList &tokens) {
    const symbol *function = mFunctions.Lookup(token.toUtf8().constData());
    if (function == nullptr || function->stype != SymbolType::SymBuiltInFunction)
        return false;
    const FuncType::Enum type = function->ftype;
    bool added = false;
    for (int i = 0; i < tokens.size(); ++i) {
        const QByteArray name = tokens[i].toUtf8();
        if (name.isEmpty() || mFunctions.Lookup(name.constData()) != nullptr)
            continue;
        const unsigned short language = i < languageIds.size() ? languageIds[i] : 0;
        // The call stands to the left of "||" so that it runs for each name, even after an earlier
        // one has set added.
        added = AddFunction(name.constData(), type, static_cast<unsigned int>(mFunctionInfo.GetFunctionArgCount(type)),
                            language) || added;
    }
    return added;
}

bool ZCalcParser::AddMultiLanguageFunctionToken(const QString &token, unsigned short languageId, const QString &other) {
    return AddMultiLanguageFunctionTokens(token, {languageId}, {other});
}

// Removes spellings of the function that token names. The token itself is passed over, so the
// function keeps the name it was found by, and RemoveFunction refuses names that belong to another
// type.
bool ZCalcParser::RemoveMultiLanguageFunctionTokens(const QString &token, const QList<unsigned short> &,
                                                    const QStringList &tokens) {
    const symbol *function = mFunctions.Lookup(token.toUtf8().constData());
    if (function == nullptr || function->stype != SymbolType::SymBuiltInFunction)
        return false;
    const FuncType::Enum type = function->ftype;
    bool removed = false;
    for (const QString &other : tokens) {
        if (other != token)
            removed = RemoveFunction(other.toUtf8().constData(), type) || removed;
    }
    return removed;
}

bool ZCalcParser::RemoveMultiLanguageFunctionToken(const QString &token, unsigned short, const QString &other) {
    if (other == token)
        return false;
    const symbol *function = mFunctions.Lookup(token.toUtf8().constData());
    if (function != nullptr && function->stype == SymbolType::SymBuiltInFunction)
        RemoveFunction(other.toUtf8().constData(), function->ftype);
    return false;
}

// Keeps each type in the list at most once. LookupFunction compares types and not names, so
// disabling a type hides the function in all its spellings.
void ZCalcParser::SetFunctionDisabled(FuncType::Enum type, bool disabled) {
    if (disabled) {
        if (!mDisabledFunctions.contains(type))
            mDisabledFunctions.append(type);
    } else {
        mDisabledFunctions.removeAll(type);
    }
}

bool ZCalcParser::IsUserFunctionSymbol(const symbol *s) const {
    return s != nullptr && s->stype == SymbolType::SymUserFunction;
}

// ---- names ----------------------------------------------------------------------------------

symbol *ZCalcParser::LookupFunction(const char *name) {
    // Searches for the name as written, then for its lower-case form, then for a user function
    // visible from the current scope. The test for disabled types comes last, so a disabled
    // built-in gives null and does not fall back to a user function of the same name.
    if (name == nullptr)
        return nullptr;
    symbol *s = mFunctions.Lookup(name);
    if (s == nullptr)
        s = LookupFunctionHandlingCaseSensitivity(name);
    if (s == nullptr && mContainerManager) {
        symbol *user = mContainerManager->FindSymbol(name, mCurrentScope);
        if (user != nullptr && user->stype == SymbolType::SymUserFunction)
            s = user;
    }
    if (s != nullptr && s->stype == SymbolType::SymBuiltInFunction && mDisabledFunctions.contains(s->ftype))
        return nullptr;
    return s;
}

// Recognises a spelling by its lower-case form and then registers it, so the next search for the
// same spelling succeeds at once. Names longer than 127 bytes are not tried.
symbol *ZCalcParser::LookupFunctionHandlingCaseSensitivity(const char *name) {
    OwnedText lower(AsciiLowerCase(name));
    if (lower.text == nullptr)
        return nullptr;
    const symbol *found = mFunctions.Lookup(lower.text);
    if (found == nullptr)
        return nullptr;
    return FunctionSymbolFrom(found, name, 0); // SIN is registered as written
}

// Finds the symbol for a typed name, or makes one. If the given scope does not know it, a curve
// fit looks among the constants, and scopes below UserCurveFit look among the experimental
// constants and, if allowed, the measurements. The symbol found may therefore belong to another
// scope, which ExpressionComplete takes into account for targets.
symbol *ZCalcParser::LookupSymbol(const char *name, ScopeType::Enum scope, bool allowMeasurement) {
    if (!mContainerManager || name == nullptr)
        return nullptr;
    const char *greek = mFunctionInfo.GetGreekSymbolAsUTF8(name);
    DelimiterUse::Enum use = DelimiterUse::Bare;
    // A Greek letter takes precedence as the key. In that case no conversion is made, and use
    // stays Bare.
    OwnedText converted(greek == nullptr ? ZCalcSymbolContainer::GetConvertedSymbol(name, use) : nullptr);
    const char *key = greek != nullptr ? greek : (converted.text != nullptr ? converted.text : name);

    symbol *s = mContainerManager->FindSymbol(key, scope);
    if (s == nullptr && scope == ScopeType::UserCurveFit) {
        if (const ZCalcScopeContainer *constants = GetCalculationScopeContainer(ScopeType::Constants))
            s = constants->LookupSymbol(key);
    } else if (s == nullptr && scope < ScopeType::UserCurveFit) {
        s = mContainerManager->FindExperimentalConstant(key);
        if (s == nullptr && allowMeasurement)
            s = mContainerManager->FindAsMeasurement(key);
    }
    // A search is not without effect: a name found nowhere is added to the scope, and the callers
    // treat it as undefined until it is assigned.
    if (s == nullptr)
        s = mContainerManager->AddSymbol(key, scope);
    if (s == nullptr)
        return nullptr;
    // Names typed in another form than stored (a Greek letter's Latin name, subscript notation)
    // are remembered as typed, so the spacing walk finds them where they stand.
    if (greek != nullptr || (converted.text != nullptr && std::strcmp(converted.text, name) != 0 && name[0] != '"')) {
        // The map owns its texts, so the earlier spelling is freed before it is replaced. One
        // spelling is kept for each symbol, the one typed last.
        delete[] mAliases.value(s, nullptr);
        mAliases.insert(s, ZCalcNodeHelper::DuplicateText(name));
    }
    // Written at each lookup, so the symbol carries the delimiter use of its latest mention.
    s->delimiterUse = use;
    return s;
}

void ZCalcParser::FreeSymbolAliasMap() {
    for (char *text : std::as_const(mAliases))
        delete[] text;
    mAliases.clear();
}

// ---- token lists ----------------------------------------------------------------------------

void ZCalcParser::GenerateTokenList(const char *text) {
    FreeTokenList();
    if (text == nullptr)
        return;
    // The three characters in front shift the positions found in this buffer by 3, which
    // ReportToken takes off again.
    mTokenText = QByteArray("@@@") + text + "@@@";
    mTokenSearchPosition = 0;
    // Without a closing line feed: the report mode reads every token, and the grammar, which wants
    // one, only repeats the error already recorded.
    RunGrammar(mTokenText.toStdString());
}

void ZCalcParser::ReportToken(int code, const char *text, int, symbol *) {
    const QByteArray token(text != nullptr ? text : "");
    // From the end of the previous token: in "ab b" the second b is not the b inside ab.
    const int found = mTokenText.indexOf(token, mTokenSearchPosition);
    if (found >= 0)
        mTokenSearchPosition = found + token.size();
    // The position is a byte offset in the typed text. For "ab b" the tokens are found at 3 and 6
    // in the padded buffer and stored with 0 and 3. A text that was not found gets -1, which the
    // span and retry code tests for.
    mTokens.append({code, token, found >= 0 ? found - 3 : -1});
}

namespace {
// Coarse kinds by which AnalyzeTokenList compares a token with the one before it. Start stands for
// the place before the first token. Rest mixes brackets, separators and other tokens, so
// BeginsOperand and EndsOperand look more closely at those.
enum class TokenClass { Start, Operand, Function, Infix, Additive, Assign, Rest };

TokenClass ClassOf(int code) {
    switch (code) {
    case Token::NUMBER:
    case Token::DEGREE_NUMBER:
    case Token::SYMBOL:
    case Token::MEASUREMENT:
        return TokenClass::Operand;
    case Token::FUNCTION:
    case Token::USER_FUNCTION:
        return TokenClass::Function;
    case Token::COMPARISON:
    case Token::DIVIDE:
    case Token::MULTIPLY:
    case Token::POWER:
    case 283:
        return TokenClass::Infix;
    // Plus and minus are kept apart from the other operators because the analysis does not demand
    // a left operand for them.
    case Token::PLUS:
    case Token::MINUS:
        return TokenClass::Additive;
    case Token::ASSIGN:
        return TokenClass::Assign;
    default:
        return TokenClass::Rest;
    }
}

// Tokens of the rest that begin an operand: after an operator they are its right operand.
bool BeginsOperand(int code) {
    switch (code) {
    case Token::OPEN_PAREN:
    case Token::OPEN_BRACE:
    case Token::UNARY_PLUS:
    case Token::UNARY_MINUS:
    case Token::INFINITY_CONSTANT:
    case Token::ALL_REALS:
    case Token::IF:
    // Here and in EndsOperand a token reported as an error counts as an operand, so the operator
    // beside it does not draw a second complaint that would hide the first.
    case Token::BAD_TOKEN:
    case Token::REPORTED_TOKEN:
        return true;
    default:
        return false;
    }
}

// Tokens of the rest that end an operand: an operator after them has its left operand.
bool EndsOperand(int code) {
    switch (code) {
    case Token::CLOSE_PAREN:
    case Token::CLOSE_BRACE:
    case Token::SUPERSCRIPT:
    case Token::INFINITY_CONSTANT:
    case Token::ALL_REALS:
    case Token::BAD_TOKEN:
    case Token::REPORTED_TOKEN:
        return true;
    default:
        return false;
    }
}

bool IsNumberToken(int code) { return code == Token::NUMBER || code == Token::DEGREE_NUMBER; }

bool IsSignToken(int code) {
    return code == Token::PLUS || code == Token::MINUS || code == Token::UNARY_PLUS || code == Token::UNARY_MINUS;
}
} // namespace

// Writes the span directly, because SetErrorSpan would keep the one recorded first. The values are
// offsets counted from 0; a negative start becomes 0, and the end is never below the start.
void ZCalcParser::SetAnalysisSpan(int from, int to) {
    from = std::max(0, from);
    to = std::max(from, to);
    mErrorSpan[0] = 0;
    mErrorSpan[1] = static_cast<unsigned>(from);
    mErrorSpan[2] = 0;
    mErrorSpan[3] = static_cast<unsigned>(to);
}

// A token without a known position leaves the span as it was.
void ZCalcParser::SetTokenSpan(int index) {
    if (index < 0 || index >= mTokens.size() || mTokens[index].position < 0)
        return;
    const ZCalcToken &token = mTokens[index];
    SetAnalysisSpan(token.position, token.position + token.text.size());
}

// Returns how many tokens the number takes up, a leading sign included: 1 for 5, 2 for -5, and 0
// if there is none. isSigned can be true even when the result is 0, so the result has to be tested
// first.
int ZCalcParser::AnalyzeTokenListForNumber(int index, int count, bool &isSigned, bool &degrees) const {
    isSigned = false;
    degrees = false;
    if (index < 0 || index >= count)
        return 0;
    int at = index;
    if (IsSignToken(mTokens[at].code)) {
        isSigned = true;
        ++at;
        if (at >= count)
            return 0;
    }
    if (!IsNumberToken(mTokens[at].code))
        return 0;
    degrees = mTokens[at].code == Token::DEGREE_NUMBER;
    return at - index + 1;
}

// Returns the number of tokens in a complete range with a step, or 0. The shortest has 7: "{",
// low, "..", high, ";", step and "}"; a sign before each of the three numbers makes it 10.
int ZCalcParser::AnalyzeTokenListForModelRange(int start, int count) const {
    if (start < 0 || count - start < 7 || mTokens[start].code != Token::OPEN_BRACE)
        return 0;
    bool isSigned = false, degrees = false;
    int at = start + 1;
    // Both helpers move at forward only when they succeed, so the chain of conditions below reads
    // the parts strictly from left to right.
    const auto number = [&]() {
        const int n = AnalyzeTokenListForNumber(at, count, isSigned, degrees);
        at += n;
        return n > 0;
    };
    const auto expect = [&](int code) {
        if (at >= count || mTokens[at].code != code)
            return false;
        ++at;
        return true;
    };
    if (number() && expect(Token::RANGE) && number() && expect(Token::SEMICOLON) && number()
        && expect(Token::CLOSE_BRACE))
        return at - start;
    return 0;
}

// Compares two counts and, if they differ, sets the matching code and marks the bracket held
// responsible, one byte wide. With too few closing brackets that is the opening one, with too many
// the closing one.
bool ZCalcParser::TestTokenObjectsMatch(int opened, int closed, int firstOpen, int firstClose,
                                        ExpressionValidity::Enum tooFewCloses, ExpressionValidity::Enum tooManyCloses) {
    if (opened == closed)
        return true;
    if (closed < opened) {
        mResultInfo.validity = tooFewCloses;
        if (firstOpen >= 0 && firstOpen < mTokens.size())
            SetAnalysisSpan(mTokens[firstOpen].position, mTokens[firstOpen].position + 1);
    } else {
        mResultInfo.validity = tooManyCloses;
        if (firstClose >= 0 && firstClose < mTokens.size())
            SetAnalysisSpan(mTokens[firstClose].position, mTokens[firstClose].position + 1);
    }
    return false;
}

// Passes over the tokens once, comparing each with its predecessor and counting brackets and "="
// signs. A later finding replaces an earlier one, so the order of the checks is their priority:
// braces come last and win over bad brackets, then parentheses, then a second "=", then what the
// loop found. assignIndex is the first "=", or -1.
void ZCalcParser::AnalyzeTokenList(const char *, int &assignIndex, bool &functionAssign) {
    assignIndex = -1;
    functionAssign = false;
    const int count = mTokens.size();
    // One entry for each "(" still open. The flag is set once a comma or semicolon has been seen
    // directly inside it.
    struct Open {
        int index;
        bool separator;
    };
    std::vector<Open> parentheses;
    int parensOpened = 0, parensClosed = 0, firstParenOpen = -1, firstParenClose = -1;
    int bracesOpened = 0, bracesClosed = 0, firstBraceOpen = -1, firstBraceClose = -1;
    int badBrackets = 0, firstBadBracket = -1;
    int assigns = 0;
    TokenClass previous = TokenClass::Start;

    // Blames a name used like a function. It is taken off the list of undefined names, so that it
    // is not offered as a missing variable as well.
    const auto undefinedFunction = [&](int symbolIndex) {
        const ZCalcToken &name = mTokens[symbolIndex];
        mResultInfo.validity = ExpressionValidity::UndefinedFunction;
        mResultInfo.text = QString::fromUtf8(name.text);
        SetTokenSpan(symbolIndex);
        mUndefinedSymbols.RemoveNamedSymbol(name.text.constData());
    };

    for (int i = 0; i < count; ++i) {
        const int code = mTokens[i].code;
        switch (code) {
        case Token::OPEN_PAREN:
            // With the counts equal, this "(" begins a new outermost group and is the one to blame
            // if the group stays open. In "(a) + (b" the first is closed, so the second one, token
            // 4, is remembered.
            if (parensClosed >= parensOpened)
                firstParenOpen = i;
            ++parensOpened;
            parentheses.push_back({i, false});
            break;
        case Token::CLOSE_PAREN:
            // With the counts equal, this ")" has nothing to close and is the surplus one.
            if (parensClosed >= parensOpened)
                firstParenClose = i;
            ++parensClosed;
            if (!parentheses.empty()) {
                const Open open = parentheses.back();
                parentheses.pop_back();
                // The index of the matching "(". If i is k + 1, nothing stands between the two, as
                // in f().
                const int k = open.index;
                // f() or f(1, 2) with f no function: a call of an undefined function. f(2) is a product.
                if (k > 0 && mTokens[k - 1].code == Token::SYMBOL && (i == k + 1 || open.separator))
                    undefinedFunction(k - 1);
            }
            break;
        case Token::COMMA:
        case Token::SEMICOLON:
            // Only the innermost open parenthesis is marked: in f(g(1, 2)) the comma belongs to g.
            if (!parentheses.empty())
                parentheses.back().separator = true;
            break;
        case Token::BAD_TOKEN:
            if (badBrackets == 0)
                firstBadBracket = i;
            ++badBrackets;
            break;
        case Token::OPEN_BRACE:
            if (assigns > 0) {
                // A complete range in a line that failed is in order by itself, so the fault lies
                // in what stands beside it.
                const int n = AnalyzeTokenListForModelRange(i, count);
                if (n > 0) {
                    mResultInfo.validity = ExpressionValidity::ModelRangeNotAlone;
                    const int end = i + n; // first token after the range
                    if (i == assignIndex + 1) {
                        // The range follows "=" directly, so the tokens behind it are marked up to
                        // the last one. If there are none, the range itself is marked up to its
                        // "}".
                        if (end >= count) {
                            SetAnalysisSpan(mTokens[i].position, mTokens[end - 1].position);
                        } else {
                            const ZCalcToken &last = mTokens[count - 1];
                            SetAnalysisSpan(mTokens[end].position, last.position + last.text.size());
                        }
                    } else {
                        // Otherwise the text between "=" and the range is marked. In "y =
                        // 2{0..1;1}" the "=" stands at 2 and the "{" at 5, which gives the span 3
                        // to 5.
                        SetAnalysisSpan(mTokens[assignIndex].position + 1, mTokens[i].position);
                    }
                    // Ends the analysis at once, so the bracket counts and the check of the last
                    // token cannot replace this code.
                    return;
                }
            }
            if (bracesClosed >= bracesOpened)
                firstBraceOpen = i;
            ++bracesOpened;
            break;
        case Token::CLOSE_BRACE:
            if (bracesClosed >= bracesOpened)
                firstBraceClose = i;
            ++bracesClosed;
            break;
        case Token::ASSIGN:
            if (assigns == 0)
                assignIndex = i;
            ++assigns;
            break;
        default:
            break;
        }

        const TokenClass current = ClassOf(code);
        const bool afterOperator = previous == TokenClass::Infix || previous == TokenClass::Additive;
        if (previous == TokenClass::Function && code != Token::OPEN_PAREN) {
            // In sin = 3 a function name stands as the target. This is not reported;
            // functionAssign makes StageTextAfterError try again with the name quoted. The "=" has
            // already been counted above, so 1 means that it is the first.
            if (code == Token::ASSIGN && assigns == 1) {
                functionAssign = true;
                previous = current;
                continue;
            }
            mResultInfo.validity = ExpressionValidity::FunctionWithoutParenthesis;
        }
        if (current == TokenClass::Infix) {
            // Of two operators in a row the first lacks its right operand and is marked: in "2 + *
            // 3" that is the "+".
            if (afterOperator) {
                mResultInfo.validity = ExpressionValidity::OperatorWithoutRightOperand;
                SetTokenSpan(i - 1);
            } else if (previous == TokenClass::Start || previous == TokenClass::Assign
                       || (previous == TokenClass::Rest && !EndsOperand(mTokens[i - 1].code))) {
                // Nothing before the operator can be its left operand, so the operator itself is
                // marked, as in "(* 2". After ")" this case does not arise, because ")" ends an
                // operand.
                mResultInfo.validity = ExpressionValidity::OperatorWithoutLeftOperand;
                SetTokenSpan(i);
            }
        } else if (current == TokenClass::Assign && previous == TokenClass::Start) {
            mResultInfo.validity = ExpressionValidity::RejectedAssignment;
        } else if (current == TokenClass::Rest && afterOperator && !BeginsOperand(code)) {
            // A token such as ")" or a comma directly behind an operator shows that its right
            // operand is absent; the operator is marked.
            mResultInfo.validity = ExpressionValidity::OperatorWithoutRightOperand;
            SetTokenSpan(i - 1);
        } else if (current == TokenClass::Rest && previous == TokenClass::Rest && i > 1
                   && mTokens[i - 2].code == Token::SYMBOL && mTokens[i - 1].code == Token::OPEN_PAREN
                   && code == Token::CLOSE_PAREN) {
            undefinedFunction(i - 2);
        }
        previous = current;
    }

    // The loop judges a token by the one that follows, and the last has none. So "2 +", a bare
    // "sin" and "x =" are caught here. Only the code is set, and the span stays as it was.
    if (count > 0) {
        switch (ClassOf(mTokens[count - 1].code)) {
        case TokenClass::Infix:
        case TokenClass::Additive:
            mResultInfo.validity = ExpressionValidity::OperatorWithoutRightOperand;
            break;
        case TokenClass::Function:
            mResultInfo.validity = ExpressionValidity::FunctionWithoutParenthesis;
            break;
        case TokenClass::Assign:
            mResultInfo.validity = ExpressionValidity::RejectedAssignment;
            break;
        default:
            break;
        }
    }
    if (assigns > 1)
        mResultInfo.validity = ExpressionValidity::AssignmentInside;
    TestTokenObjectsMatch(parensOpened, parensClosed, firstParenOpen, firstParenClose,
                          ExpressionValidity::UnclosedParenthesis, ExpressionValidity::UnmatchedCloseParenthesis);
    // Bad brackets have no closing counterpart among the tokens. Compared with 0, a single one is
    // enough for UnclosedBracket, and the second code cannot come up.
    TestTokenObjectsMatch(badBrackets, 0, firstBadBracket, -1, ExpressionValidity::UnclosedBracket,
                          ExpressionValidity::UnmatchedCloseBracket);
    TestTokenObjectsMatch(bracesOpened, bracesClosed, firstBraceOpen, firstBraceClose,
                          ExpressionValidity::UnclosedBrace, ExpressionValidity::UnmatchedCloseBrace);
}

// Parses the line again with everything before "=" as one quoted name. The result is true if an
// expression was staged. Otherwise code, span, length and tokens of the first failure are
// restored, and the caller goes on with them.
bool ZCalcParser::ReparseLeftSide(const char *text, int assignIndex) {
    // In "my f(x) = 3" the "=" is token 5, so the last token of the name is 4, the ")" at offset
    // 6. The name then runs from 0 to 7.
    const int last = assignIndex == 1 ? 0 : assignIndex - 1;
    const int start = mTokens[0].position;
    const int end = mTokens[last].position + mTokens[last].text.size();
    if (start < 0 || mTokens[last].position < 0 || end <= start)
        return false;

    // The first failure is what the user sees when the quoted name fails too.
    const ExpressionResultInfo failedInfo = mResultInfo;
    unsigned failedSpan[4];
    std::copy(std::begin(mErrorSpan), std::end(mErrorSpan), failedSpan);
    const int failedUnrecognised = mUnrecognisedLength;
    const QVector<ZCalcToken> tokens = mTokens;
    const bool stagingCopy = mStagingCopy;

    // This also lowers mErrorDetected; left raised, it would make the retry count as failed
    // whatever it found. The tokens are spared, though the retry may still add to them.
    ClearParseState(false);
    mStagingCopy = stagingCopy; // a sandbox parse stays one
    mResultInfo.validity = ExpressionValidity::Valid;
    ReparseString(text + start, end - start, true);
    // Brings the first list back, since the caller's assignIndex refers to it and the retry may
    // have appended tokens of its own.
    mTokens = tokens;
    if (!mErrorDetected && mStaged != nullptr)
        return true;

    ClearParseState(false);
    mStagingCopy = stagingCopy;
    // The flag is raised directly, because SetErrorSpan would put SyntaxError and a span of its
    // own in place of the values restored below.
    mErrorDetected = true;
    mResultInfo = failedInfo;
    std::copy(std::begin(failedSpan), std::end(failedSpan), mErrorSpan);
    mUnrecognisedLength = failedUnrecognised;
    return false;
}

// ---- measurement references -----------------------------------------------------------------

void ZCalcParser::FreeMeasurementReference(meassymref *reference) {
    if (reference == nullptr)
        return;
    delete[] reference->name;
    delete reference;
}

ExperimentUID ZCalcParser::StringToExperimentUID(const char *text) {
    // A braced identifier is 38 bytes; a shorter text is none, and nothing past it is read.
    constexpr size_t Length = 38;
    if (text == nullptr || strnlen(text, Length) < Length)
        return ExperimentUID();
    return ExperimentUID::FromString(QString::fromLatin1(text, static_cast<int>(Length)));
}

// Copies at most length bytes and stops at the end of the text. With closeBracket one trailing
// blank is dropped and "]" added: the first 6 bytes of "[Mass (kg)]" are "[Mass " and become
// "[Mass]". The caller owns the result, which is null for a null text or negative numbers.
char *ZCalcParser::GetMeasurementStringPortion(const char *text, int start, int length, bool closeBracket) {
    if (text == nullptr || start < 0 || length < 0)
        return nullptr;
    const size_t total = std::strlen(text);
    const size_t from = std::min(static_cast<size_t>(start), total);
    std::string portion(text + from, std::min(static_cast<size_t>(length), total - from));
    if (closeBracket) {
        if (!portion.empty() && portion.back() == ' ')
            portion.pop_back();
        portion += ']';
    }
    return CopyText(portion);
}

// Splits a typed reference into texts the caller must delete: "[Mass (kg), Run 1]" gives "[Mass]",
// "kg" and "Run 1". Parts that are absent stay null. When neither a unit nor a run can be split
// off, or the "(" is not closed, the result is false and all three are null.
bool ZCalcParser::ParseMeasurementString(const char *text, char **name, char **unit, char **run) {
    *name = *unit = *run = nullptr;
    if (text == nullptr)
        return false;
    const std::string t(text);
    const size_t lastParen = t.rfind('(');
    const size_t lastComma = t.rfind(',');
    // A run follows a comma and a blank, and that comma has to be the last one and stand behind
    // the last "(". A comma that comes before the unit therefore belongs to the name.
    const bool hasRun = lastComma != std::string::npos && (lastParen == std::string::npos || lastComma > lastParen)
        && lastComma + 1 < t.size() && t[lastComma + 1] == ' ';
    const auto runText = [&] {
        size_t to = t.size();
        if (to > lastComma + 2 && t[to - 1] == ']')
            --to;
        return CopyText(t.substr(lastComma + 2, to - (lastComma + 2)));
    };
    if (lastParen == std::string::npos) {
        if (!hasRun)
            return false;
        *name = GetMeasurementStringPortion(text, 0, static_cast<int>(lastComma), true);
        *run = runText();
        return true;
    }
    size_t close = t.find(')', lastParen);
    if (close == std::string::npos)
        return false;
    size_t unitStart = lastParen;
    if (close + 1 < t.size() && t[close + 1] == ')' && lastParen > 1) {
        // One level of nesting, as in m/(s s): the unit starts at the earlier "(".
        const size_t earlier = t.rfind('(', lastParen - 1);
        if (earlier != std::string::npos && earlier >= 1) {
            // For "[a (m/(s s))]" the last "(" is at 6 and its ")" at 10. The unit then starts at
            // the "(" at 3, close moves on to 11, and the unit text is "m/(s s)".
            unitStart = earlier;
            ++close;
        }
    }
    // The parenthesis may be part of the name itself. A measurement called "[Mass (kg)]" therefore
    // wins over Mass with the unit kg, and in that case no unit is returned.
    if (hasRun && mContainerManager) {
        char *whole = GetMeasurementStringPortion(text, 0, static_cast<int>(lastComma), true);
        if (mContainerManager->FindMeasurement(whole) != nullptr) {
            *name = whole;
            *run = runText();
            return true;
        }
        delete[] whole;
    }
    *name = GetMeasurementStringPortion(text, 0, static_cast<int>(unitStart), true);
    *unit = CopyText(t.substr(unitStart + 1, close - unitStart - 1));
    if (hasRun)
        *run = runText();
    return true;
}

// Reads the encoded form: a data source identifier from offset 2, then optionally a unit after
// \x1B (as a number) or \x1C (as text), and a run identifier after \x1D. Both outputs are reset
// first, so a null result leaves them without a unit and without a run.
symbol *ZCalcParser::ParseEncodedMeasurementString(const char *text, ZData::UnitType::Enum &unit,
                                                   ExperimentUID &dataSet) {
    unit = ZData::UnitType::None;
    dataSet = ZData::NullSetID;
    if (text == nullptr || std::strlen(text) < 4 || !mContainerManager)
        return nullptr;
    const ExperimentUID id = StringToExperimentUID(text + 2);
    symbol *source = id.IsNull() ? nullptr : mContainerManager->FindDataSource(id);
    if (source == nullptr)
        return nullptr;
    const std::string t(text);
    const size_t runMark = t.find('\x1D');
    size_t unitMark = t.find('\x1B');
    const bool unitById = unitMark != std::string::npos;
    if (!unitById)
        unitMark = t.find('\x1C');
    if (unitMark != std::string::npos) {
        // The unit text ends at the run mark if that comes later, and otherwise before the last
        // two bytes, which are the closing \x1A and the character behind it.
        const size_t to = runMark != std::string::npos && runMark > unitMark ? runMark : t.size() - 2;
        const std::string unitText = to > unitMark ? t.substr(unitMark + 1, to - unitMark - 1) : std::string();
        if (unitById) {
            bool ok = false;
            const int number = QString::fromStdString(unitText).toInt(&ok);
            // Text that is no number gives None, for which LookupMeasurement then puts in the
            // default unit.
            unit = ok ? static_cast<ZData::UnitType::Enum>(number) : ZData::UnitType::None;
        } else {
            unit = mContainerManager->FindMeasurementUnitID(source, unitText.c_str());
        }
    }
    if (runMark != std::string::npos)
        dataSet = StringToExperimentUID(text + runMark + 1);
    return source;
}

// Tries the encoded form, marked by \x1A at the second and the last but one byte, then the whole
// text as a name, and last its split parts. Null comes back only without a text or a manager.
// Otherwise the caller gets a new reference, which CreateNewMeasRef frees; if no symbol was found,
// it carries the typed text in name.
meassymref *ZCalcParser::LookupMeasurement(const char *text) {
    if (text == nullptr || !mContainerManager)
        return nullptr;
    auto *reference = new meassymref{nullptr, ZData::UnitType::None, ZData::NullSetID, nullptr};
    const size_t length = std::strlen(text);
    if (length >= 4 && text[1] == '\x1A' && text[length - 2] == '\x1A') {
        ZData::UnitType::Enum unit = ZData::UnitType::None;
        reference->sym = ParseEncodedMeasurementString(text, unit, reference->dataSet);
        reference->unit = unit;
    } else if (symbol *whole = mContainerManager->FindMeasurement(text)) {
        reference->sym = whole;
    } else {
        char *name = nullptr, *unit = nullptr, *run = nullptr;
        if (ParseMeasurementString(text, &name, &unit, &run)) {
            reference->sym = mContainerManager->FindMeasurement(name);
            if (reference->sym != nullptr && unit != nullptr)
                reference->unit = mContainerManager->FindMeasurementUnitID(reference->sym, unit);
            if (reference->sym != nullptr && run != nullptr)
                reference->dataSet = mContainerManager->FindMeasurementRunID(reference->sym, run);
        }
        delete[] name;
        delete[] unit;
        delete[] run;
    }
    // In the Sandbox scope a bracketed name may also be one of the scope's own symbols, so the
    // text is looked up without its first and last byte, "[a]" as "a".
    if (reference->sym == nullptr && mCurrentScope == ScopeType::Sandbox && length >= 2) {
        const std::string inner(text + 1, length - 2);
        reference->sym = mContainerManager->FindSymbol(inner.c_str(), mCurrentScope);
    }
    if (reference->sym == nullptr) {
        reference->unit = ZData::UnitType::None;
        reference->dataSet = ZData::NullSetID;
        reference->name = ZCalcNodeHelper::DuplicateText(text);
    } else if (reference->unit == ZData::UnitType::None) {
        // No unit was typed, or the typed one was not recognised.
        reference->unit = mContainerManager->FindMeasurementDefaultUnitID(reference->sym);
    }
    return reference;
}

// ---- the language's error routine ----------------------------------------------------------

void yyerror(const char *format, ...) {
    // Longer messages are cut to 511 bytes; vsnprintf always adds the terminator.
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format != nullptr ? format : "", arguments);
    va_end(arguments);
    // No parse runs on this thread, so there is no parser to charge with the error, and the
    // message is only logged.
    if (gCurrentParser == nullptr) {
        qWarning("yyerror: %s", message);
        return;
    }
    // Passed as an argument, so a percent sign inside the message is not taken for a format.
    gCurrentParser->LogString(1, "%s", message);
    // Makes the running parse fail, with an empty span at the start of the line unless an earlier
    // error has already set one.
    gCurrentParser->SetErrorSpan(1, 1, 1, 1);
}
