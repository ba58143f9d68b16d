/*
 * Evaluates integer and boolean expressions straight from their text. jam_evaluate_expression cuts
 * the text into lexemes, keeps them by text for later calls, and runs an ExpressionParser that
 * computes values while it descends, without building a tree. Next holds the one current token and
 * fills mConst or mArray for it; the level methods consume it. Names are looked up as they are
 * reached, so kept lexemes hold no symbol values and can't go stale. Faults collect in the
 * parser's status fields, and the caller's result is written only on success.
 */
#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamText.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMaxExpressionLength = 1023;
// Nesting deeper than this is refused as a syntax error rather than risking the thread's stack.
constexpr int kMaxNesting = 150;

// T_CHAR covers single characters without a token of their own, which are then told apart by the
// character itself.
enum Token {
    T_END, T_CONST, T_ARRAY, T_AND, T_OR, T_EQ, T_NE, T_LT, T_LE, T_GT, T_GE, T_SHL, T_SHR, T_DOTDOT,
    T_ABS, T_INT, T_LOG2, T_SQRT, T_CEIL, T_FLOOR, T_CHAR
};

// Constants 0 and 1 carry JAM_INT_OR_BOOL_EXPR and pass both tests; that is how a 1 can stand for
// true while a 5 can't.
bool IntLike(JAME_EXPRESSION_TYPE t) { return t == JAM_INTEGER_EXPR || t == JAM_INT_OR_BOOL_EXPR; }
bool BoolLike(JAME_EXPRESSION_TYPE t) { return t == JAM_BOOLEAN_EXPR || t == JAM_INT_OR_BOOL_EXPR; }

// Arithmetic that may wrap is done unsigned and converted back here, because signed overflow is
// undefined. All 64 bits set becomes -1.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// One token of an expression's text. What the text alone decides is decided once: a number's
// value or fault, a word of the language; names are looked up when the expression is evaluated.
struct Lexeme {
    enum Kind { Plain, Number, Word } kind = Plain;
    Token token = T_END;  // of a plain token or a word of the language; T_END for a name
    char ch = 0;          // a one-character token's character
    bool syntax = false;  // a digit outside the number's base
    bool overflow = false;
    int64_t value = 0;
    std::string name;
};

// Faults are stored in the lexeme instead of being returned, so they surface only when the parser
// reaches the number.
Lexeme NumberLexeme(const char *digits, size_t n, int base) {
    Lexeme l;
    l.kind = Lexeme::Number;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const int u = JamText::ToUpper(static_cast<unsigned char>(digits[i]));
        int d = -1;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        // A 2 after # or a G after $ ends up here and makes the number a syntax fault.
        if (d < 0 || d >= base) {
            l.syntax = true;
            return l;
        }
        if (base == 10) {
            // Tested before multiplying, so the check itself can't wrap. At the limit the last
            // digit decides: 9223372036854775807 passes and 9223372036854775808 is an overflow,
            // even with a minus sign in front of it.
            if (v > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(d)) / 10)
                l.overflow = true;
            v = v * 10 + static_cast<uint64_t>(d);
        } else {
            // In base 2 and 16 the constant is a bit pattern, and overflow means that a set bit
            // would be shifted out of 64. Sixteen F digits therefore pass and give -1, and leading
            // zeros do no harm.
            const int shift = base == 2 ? 1 : 4;
            if (v >> (64 - shift))
                l.overflow = true;
            v = (v << shift) | static_cast<uint64_t>(d);
        }
    }
    l.value = Wrap(v);
    return l;
}

// Words of the language match in capitals only. Any other word keeps T_END, which makes Next treat
// it as a symbol's name.
Lexeme WordLexeme(const char *text, size_t n) {
    static const struct { const char *text; Token token; } kWords[] = {
        {"OR", T_OR}, {"AND", T_AND}, {"ABS", T_ABS}, {"INT", T_INT}, {"LOG2", T_LOG2},
        {"SQRT", T_SQRT}, {"CEIL", T_CEIL}, {"FLOOR", T_FLOOR}};
    Lexeme l;
    l.kind = Lexeme::Word;
    l.name.assign(text, n);
    for (const auto &word : kWords) {
        if (l.name == word.text) {
            l.token = word.token;
            break;
        }
    }
    return l;
}

// The whole text's tokens, closed by an end token. A '#' or '$' makes the next word a binary or
// hexadecimal number.
std::vector<Lexeme> Lex(const char *text) {
    std::vector<Lexeme> out;
    size_t pos = 0;
    int base = 10;
    for (;;) {
        const char *p = text + pos;
        while (*p && static_cast<unsigned char>(*p) <= ' ')
            ++p;
        pos = static_cast<size_t>(p - text);
        if (!*p) {
            out.emplace_back();
            return out;
        }
        // A base set by # or $ lasts for one token: it is taken here and reset at once. Blanks
        // between the mark and its digits don't matter, as they are skipped without touching base.
        const int previous = base;
        base = 10;
        const auto c = static_cast<unsigned char>(*p);
        // After a mark letters belong to the number, so the FF of $FF becomes 255 and not a name.
        if (previous != 10 && JamText::IsAlnum(c)) {
            size_t n = 0;
            while (JamText::IsAlnum(static_cast<unsigned char>(p[n])))
                ++n;
            pos += n;
            out.push_back(NumberLexeme(p, n, previous));
            continue;
        }
        if (JamText::IsDigit(c)) {
            size_t n = 0;
            while (JamText::IsDigit(static_cast<unsigned char>(p[n])))
                ++n;
            // Digits that run into a letter or underscore aren't a number: 2ab falls through and
            // is lexed as one word.
            if (!(JamText::IsAlpha(static_cast<unsigned char>(p[n])) || p[n] == '_')) {
                pos += n;
                out.push_back(NumberLexeme(p, n, 10));
                continue;
            }
        }
        if (JamText::IsAlnum(c) || c == '_') {
            size_t n = 0;
            while (JamText::IsAlnum(static_cast<unsigned char>(p[n])) || p[n] == '_')
                ++n;
            pos += n;
            out.push_back(WordLexeme(p, n));
            continue;
        }
        static const struct { const char *text; Token token; } kPairs[] = {
            {"!=", T_NE}, {"&&", T_AND}, {"..", T_DOTDOT}, {"<=", T_LE}, {"<<", T_SHL}, {"==", T_EQ},
            {">=", T_GE}, {">>", T_SHR}, {"||", T_OR}};
        Lexeme l;
        bool pair = false;
        // Pairs are tried before single characters, or << would come out as two T_LT. At the end
        // of the text p[1] is the closing zero, which matches no entry.
        for (const auto &entry : kPairs) {
            if (p[0] == entry.text[0] && p[1] == entry.text[1]) {
                pos += 2;
                l.token = entry.token;
                pair = true;
                break;
            }
        }
        if (!pair) {
            ++pos;
            l.ch = static_cast<char>(c);
            l.token = c == '<' ? T_LT : c == '>' ? T_GT : T_CHAR;
            // The mark is also emitted as a token of its own, and the parser accepts it only
            // inside INT(...).
            if (c == '#')
                base = 2;
            else if (c == '$')
                base = 16;
        }
        out.push_back(std::move(l));
    }
}

// Expressions lexed in this run, by their text; a bounded number, as integer array data can hold
// millions of different ones that are each met once.
constexpr size_t kMaxLexedExpressions = 4096;


}  // namespace

// Defined here because Lexeme is local to this source; the class itself needs only the name.
struct CJAM::LexedExpressions {
    std::unordered_map<std::string, std::vector<Lexeme>> byText;
};

// Deleting needs the complete type, so this has to stand after the definition above.
void CJAM::LexedDeleter::operator()(LexedExpressions *lexed) const { delete lexed; }

// Where a value came from, for CEIL and FLOOR.
struct CJAM::Value {
    // Division, LOG2 and SQRT yield whole numbers, and the mark keeps what the rounding lost: a
    // and b are dividend and divisor, or a is the function's argument. With it CEIL(7/2) can
    // correct 3 to 4. A mark survives parentheses but no other operator, since those build their
    // results afresh.
    enum Mark { None, Quotient, Log2, Sqrt };
    int64_t value = 0;
    JAME_EXPRESSION_TYPE type = JAM_INTEGER_EXPR;
    Mark mark = None;
    int64_t a = 0, b = 0;
};

// Recursive descent over the precedence levels, computing values as it reduces. A type or range
// fault records the first status and parsing goes on; a syntax fault stops it.
class CJAM::ExpressionParser {
public:
    ExpressionParser(CJAM *jam, const std::vector<Lexeme> &lexemes) : mJam(jam), mLexemes(&lexemes) {}

    // Next must come first because the level methods expect a current token. A full parse ends on
    // T_END, so a leftover, such as the second number in 1 2, is a syntax error. A recorded fault
    // outranks a stop. On failure result and type, either of which may be null, stay untouched.
    int Run(int64_t *result, JAME_EXPRESSION_TYPE *type) {
        Next();
        Value v = Or();
        if (!mStop && mToken != T_END)
            Syntax();
        if (mStop && mStatus == JAMC_SUCCESS)
            mStatus = mStopStatus;
        if (mStatus == JAMC_SUCCESS) {
            if (result)
                *result = v.value;
            if (type)
                *type = v.type;
        }
        return mStatus;
    }

private:
    // The first fault wins; later ones may just follow from it.
    void Record(int status) {
        if (mStatus == JAMC_SUCCESS)
            mStatus = status;
    }
    void Syntax() { Stop(JAMC_SYNTAX_ERROR); }
    // After a stop Next yields T_END, so the level loops find no further operator and the
    // recursion unwinds.
    void Stop(int status) {
        if (!mStop) {
            mStop = true;
            mStopStatus = status;
        }
    }

    void Next() {
        if (mStop) {
            mToken = T_END;
            return;
        }
        const Lexeme &l = (*mLexemes)[mIndex];
        // The index stays on the closing token, so reading on past the end gives T_END again.
        if (mIndex + 1 < mLexemes->size())
            ++mIndex;
        mChar = l.ch;
        mToken = l.token;
        switch (l.kind) {
        case Lexeme::Plain:
            return;
        case Lexeme::Number:
            if (l.syntax) {
                Syntax();
                mToken = T_END;
                return;
            }
            // An overflow is only recorded; the token still serves as a constant so that parsing
            // can go on.
            if (l.overflow)
                Record(JAMC_INTEGER_OVERFLOW);
            mToken = T_CONST;
            mConst = Value();
            mConst.value = l.value;
            // This holds for constants written in the text; a variable that contains 1 keeps its
            // declared type.
            mConst.type = (l.value == 0 || l.value == 1) ? JAM_INT_OR_BOOL_EXPR : JAM_INTEGER_EXPR;
            return;
        case Lexeme::Word:
            if (l.token == T_END)
                Name(l.name);
            return;
        }
    }

    // A name that is not a word of the language: a symbol's value, or an array for an index.
    void Name(const std::string &name) {
        JAMS_SYMBOL_STRUCT *symbol = nullptr;
        const int status = mJam->jam_get_symbol_record(name.c_str(), &symbol);
        if (status != JAMC_SUCCESS) {
            // The lookup's own status is passed on instead of a syntax error.
            Stop(status);
            mToken = T_END;
            return;
        }
        switch (symbol->type) {
        case JAM_INTEGER_SYMBOL:
        case JAM_BOOLEAN_SYMBOL:
            mToken = T_CONST;
            mConst = Value();
            mConst.value = symbol->type == JAM_BOOLEAN_SYMBOL ? (symbol->value != 0 ? 1 : 0) : symbol->value;
            mConst.type = symbol->type == JAM_BOOLEAN_SYMBOL ? JAM_BOOLEAN_EXPR : JAM_INTEGER_EXPR;
            return;
        // An array is not a value yet: Primary or Vector must find '[' after it.
        case JAM_INTEGER_ARRAY_WRITABLE:
        case JAM_BOOLEAN_ARRAY_WRITABLE:
        case JAM_INTEGER_ARRAY_INITIALIZED:
        case JAM_BOOLEAN_ARRAY_INITIALIZED:
            mToken = T_ARRAY;
            mArray = symbol;
            return;
        case JAM_ILLEGAL_SYMBOL:
        case JAM_LABEL:
        case JAM_DATA_BLOCK:
        case JAM_PROCEDURE_BLOCK:
            break;
        }
        Syntax();
        mToken = T_END;
    }

    bool IsChar(char c) const { return mToken == T_CHAR && mChar == c; }
    void Expect(char c) {
        if (IsChar(c))
            Next();
        else
            Syntax();
    }

    Value Integer(int64_t v) {
        Value r;
        r.value = v;
        return r;
    }
    Value Boolean(bool v) {
        Value r;
        r.value = v ? 1 : 0;
        r.type = JAM_BOOLEAN_EXPR;
        return r;
    }
    // The zero it returns has the type that the operator would have produced, so the parse can
    // carry on with it.
    Value TypeError(JAME_EXPRESSION_TYPE type = JAM_INTEGER_EXPR) {
        Record(JAMC_TYPE_MISMATCH);
        Value r;
        r.type = type;
        return r;
    }

    // Applies one operator to two finished operands; c selects it when token is T_CHAR. Both sides
    // have been evaluated by then, so AND and OR don't short-circuit: a bounds fault on the right
    // counts even if the left side decides the result.
    Value Binary(Token token, char c, const Value &x, const Value &y) {
        const bool ints = IntLike(x.type) && IntLike(y.type);
        const auto ux = static_cast<uint64_t>(x.value), uy = static_cast<uint64_t>(y.value);
        switch (token) {
        case T_AND:
        case T_OR:
            if (!BoolLike(x.type) || !BoolLike(y.type))
                return TypeError(JAM_BOOLEAN_EXPR);
            return Boolean(token == T_AND ? (x.value && y.value) : (x.value || y.value));
        case T_EQ:
        case T_NE: {
            // Integers compare by value, booleans by truth. An integer variable against a boolean
            // is a type fault, while a constant 1 may meet either.
            bool equal;
            if (ints)
                equal = x.value == y.value;
            else if (BoolLike(x.type) && BoolLike(y.type))
                equal = (x.value != 0) == (y.value != 0);
            else
                return TypeError(JAM_BOOLEAN_EXPR);
            return Boolean(token == T_EQ ? equal : !equal);
        }
        case T_LT: case T_LE: case T_GT: case T_GE:
            if (!ints)
                return TypeError(JAM_BOOLEAN_EXPR);
            return Boolean(token == T_LT ? x.value < y.value : token == T_LE ? x.value <= y.value
                           : token == T_GT ? x.value > y.value : x.value >= y.value);
        case T_SHL:
            if (!ints)
                return TypeError();
            // Only the low six bits of the count are used, as shifting by 64 or more is undefined:
            // a count of 65 shifts by 1.
            return Integer(Wrap(ux << (uy & 63)));
        case T_SHR:
            if (!ints)
                return TypeError();
            // The signed value is shifted, so the sign is kept: -8 >> 1 is -4.
            return Integer(x.value >> (uy & 63));
        default:
            break;
        }
        if (!ints)
            return TypeError();
        int64_t r = 0;
        switch (c) {
        case '+':
            // The builtin stores the wrapped sum and reports the overflow, so the fault is noticed
            // without undefined arithmetic.
            if (__builtin_add_overflow(x.value, y.value, &r))
                Record(JAMC_INTEGER_OVERFLOW);
            return Integer(r);
        case '-':
            if (__builtin_sub_overflow(x.value, y.value, &r))
                Record(JAMC_INTEGER_OVERFLOW);
            return Integer(r);
        case '*':
            // Unlike + and -, a product wraps modulo 2^64 and records nothing.
            return Integer(Wrap(ux * uy));
        case '/': {
            if (y.value == 0) {
                Record(JAMC_DIVIDE_BY_ZERO);
                return Integer(0);
            }
            // The true quotient would be 2^63, one above the largest int64, and the division
            // itself is undefined.
            if (x.value == INT64_MIN && y.value == -1) {
                Record(JAMC_INTEGER_OVERFLOW);
                return Integer(0);
            }
            // Division drops the fraction towards zero, so 7/2 is 3 and -7/2 is -3. The operands
            // are kept for CEIL and FLOOR to round properly.
            Value q = Integer(x.value / y.value);
            q.mark = Value::Quotient;
            q.a = x.value;
            q.b = y.value;
            return q;
        }
        case '%':
            if (y.value == 0) {
                Record(JAMC_DIVIDE_BY_ZERO);
                return Integer(0);
            }
            // A remainder by -1 is 0 for any dividend; answering directly avoids the undefined
            // case of the lowest int64.
            return Integer(y.value == -1 ? 0 : x.value % y.value);
        case '&': return Integer(x.value & y.value);
        case '|': return Integer(x.value | y.value);
        case '^': return Integer(x.value ^ y.value);
        default: break;
        }
        Syntax();
        return Integer(0);
    }

    // One left-associative level: operand (op operand)*.
    template <class Operand, class Match>
    Value Level(Operand operand, Match match) {
        // Folding from the left makes 10-3-2 equal (10-3)-2 = 5. The operand method handles the
        // tighter levels, and match tells whether the current token belongs to this one.
        Value left = (this->*operand)();
        for (;;) {
            if (mStop)
                return left;
            // Operator and character are copied before Next replaces the current token.
            const Token token = mToken;
            const char c = mChar;
            if (!match(token, c))
                return left;
            Next();
            const Value right = (this->*operand)();
            // After a stop the right operand is only a placeholder, so it isn't combined and can't
            // record a further fault.
            if (mStop)
                return left;
            left = Binary(token, c, left, right);
        }
    }

    // Each level names the next tighter one as its operand, and this chain is the precedence
    // table. As in C, & binds looser than ==, so x & 1 == 1 compares first and then fails because
    // & needs integers.
    Value Or() { return Level(&ExpressionParser::And, [](Token t, char) { return t == T_OR; }); }
    Value And() { return Level(&ExpressionParser::BitOr, [](Token t, char) { return t == T_AND; }); }
    Value BitOr() { return Level(&ExpressionParser::Xor, [](Token t, char c) { return t == T_CHAR && c == '|'; }); }
    Value Xor() { return Level(&ExpressionParser::BitAnd, [](Token t, char c) { return t == T_CHAR && c == '^'; }); }
    Value BitAnd() { return Level(&ExpressionParser::Equality, [](Token t, char c) { return t == T_CHAR && c == '&'; }); }
    Value Equality() { return Level(&ExpressionParser::Relational, [](Token t, char) { return t == T_EQ || t == T_NE; }); }
    Value Relational() {
        return Level(&ExpressionParser::Shift,
                     [](Token t, char) { return t == T_LT || t == T_LE || t == T_GT || t == T_GE; });
    }
    Value Shift() { return Level(&ExpressionParser::Additive, [](Token t, char) { return t == T_SHL || t == T_SHR; }); }
    Value Additive() {
        return Level(&ExpressionParser::Multiplicative,
                     [](Token t, char c) { return t == T_CHAR && (c == '+' || c == '-'); });
    }
    Value Multiplicative() {
        return Level(&ExpressionParser::Unary,
                     [](Token t, char c) { return t == T_CHAR && (c == '*' || c == '/' || c == '%'); });
    }

    // Counts the Unary calls that are open. Parentheses, indexes and chained signs all pass
    // through Unary, so this bounds the recursion: the 151st level is a syntax error. The
    // destructor gives the level back on each way out.
    struct Depth {
        explicit Depth(ExpressionParser *p) : parser(p) {
            if (++parser->mDepth > kMaxNesting)
                parser->Syntax();
        }
        ~Depth() { --parser->mDepth; }
        ExpressionParser *parser;
    };

    Value Unary() {
        Depth depth(this);
        if (mStop)
            return Value();
        if (mToken == T_CHAR && (mChar == '+' || mChar == '-' || mChar == '!' || mChar == '~')) {
            const char op = mChar;
            Next();
            // The operand is another Unary, so signs chain from the right and bind tighter than
            // the binary operators: -2*3 is (-2)*3.
            Value v = Unary();
            if (mStop)
                return v;
            switch (op) {
            case '+':
                // Without its mark +(7/2) is a plain 3, which CEIL leaves alone.
                v.mark = Value::None;
                return v;
            case '-':
                if (!IntLike(v.type))
                    return TypeError();
                // The lowest int64 has no positive counterpart, so negating it would overflow.
                if (v.value == INT64_MIN) {
                    Record(JAMC_INTEGER_OVERFLOW);
                    return Integer(0);
                }
                return Integer(-v.value);
            case '~':
                if (!IntLike(v.type))
                    return TypeError();
                return Integer(~v.value);
            default:
                if (!BoolLike(v.type))
                    return TypeError(JAM_BOOLEAN_EXPR);
                return Boolean(v.value == 0);
            }
        }
        return Primary();
    }

    Value Primary() {
        if (mToken == T_CONST) {
            // Copied first because Next overwrites mConst when another constant follows.
            const Value v = mConst;
            Next();
            return v;
        }
        if (IsChar('(')) {
            Next();
            const Value v = Or();
            Expect(')');
            return v;
        }
        if (mToken == T_ARRAY) {
            // Kept aside because the index may name another array and replace mArray, as in
            // a[b[0]].
            JAMS_SYMBOL_STRUCT *array = mArray;
            Next();
            Expect('[');
            const Value index = Or();
            Expect(']');
            if (mStop)
                return Value();
            if (!IntLike(index.type))
                return TypeError();
            int64_t element = 0;
            const int status = mJam->jam_get_array_value(array, static_cast<long>(index.value), &element);
            // The full 64-bit index is tested too, as the cast above could shorten it where long
            // is narrower. Any failed read is reported as a bounds error.
            if (index.value < 0 || index.value > LONG_MAX || status != JAMC_SUCCESS) {
                Record(JAMC_BOUNDS_ERROR);
                return Integer(0);
            }
            const bool boolean =
                array->type == JAM_BOOLEAN_ARRAY_WRITABLE || array->type == JAM_BOOLEAN_ARRAY_INITIALIZED;
            return boolean ? Boolean(element != 0) : Integer(element);
        }
        const Token function = mToken;
        if (function == T_INT) {
            Next();
            Expect('(');
            const Value v = Vector();
            Expect(')');
            return v;
        }
        // What gets here without being a function can't start an operand: a binary operator, a
        // stray character or the end of the text.
        if (function != T_ABS && function != T_LOG2 && function != T_SQRT && function != T_CEIL &&
            function != T_FLOOR) {
            Syntax();
            return Value();
        }
        Next();
        Expect('(');
        const Value arg = Or();
        Expect(')');
        if (mStop)
            return Value();
        if (!IntLike(arg.type))
            return TypeError();
        switch (function) {
        case T_ABS:
            if (arg.value == INT64_MIN) {
                Record(JAMC_INTEGER_OVERFLOW);
                return Integer(0);
            }
            return Integer(arg.value < 0 ? -arg.value : arg.value);
        case T_LOG2: {
            if (arg.value < 1) {
                Record(JAMC_INTEGER_OVERFLOW);
                return Integer(0);
            }
            // k becomes the smallest exponent with 2^k not below the argument, so LOG2(8) and
            // LOG2(5) are both 3. The limit of 63 keeps the shift within int64.
            int64_t k = 0;
            while (k < 63 && (int64_t(1) << k) < arg.value)
                ++k;
            Value r = Integer(k);
            r.mark = Value::Log2;
            r.a = arg.value;
            return r;
        }
        case T_SQRT: {
            if (arg.value < 0) {
                Record(JAMC_INTEGER_OVERFLOW);
                return Integer(0);
            }
            Value r = Integer(jam_square_root(arg.value));
            r.mark = Value::Sqrt;
            r.a = arg.value;
            return r;
        }
        case T_CEIL:
            // The root was rounded down: SQRT(10) is 3 and 3 * 3 < 10, so CEIL gives 4, while
            // SQRT(9) stays 3.
            if (arg.mark == Value::Sqrt && arg.value * arg.value < arg.a)
                return Integer(arg.value + 1);
            // Rounds up for either sign of the quotient.
            if (arg.mark == Value::Quotient && arg.a % arg.b != 0 && ((arg.a < 0) == (arg.b < 0)))
                return Integer(arg.value + 1);
            // LOG2 has already rounded up, and a value without a mark is whole, so both pass
            // unchanged.
            return Integer(arg.value);
        case T_FLOOR:
            // LOG2 rounded up, so one comes off unless the argument is a power of two, for which a
            // & (a - 1) is 0: FLOOR(LOG2(5)) is 2 and FLOOR(LOG2(8)) is 3.
            if (arg.mark == Value::Log2 && (arg.a & (arg.a - 1)) != 0)
                return Integer(arg.value - 1);
            // Truncation has already rounded a positive quotient down. Only an inexact negative
            // one needs a step: FLOOR(-7/2) goes from -3 to -4.
            if (arg.mark == Value::Quotient && arg.a % arg.b != 0 && ((arg.a < 0) != (arg.b < 0)))
                return Integer(arg.value - 1);
            return Integer(arg.value);
        default:
            break;
        }
        return Integer(arg.value);
    }

    // INT's argument: a # or $ constant, array[a..b] or array[].
    Value Vector() {
        if (IsChar('#') || IsChar('$')) {
            Next();
            if (mToken != T_CONST) {
                Syntax();
                return Value();
            }
            // Rebuilt as a plain integer, so INT(#1) no longer passes as a boolean.
            const Value v = Integer(mConst.value);
            Next();
            return v;
        }
        if (mToken != T_ARRAY) {
            Syntax();
            return Value();
        }
        JAMS_SYMBOL_STRUCT *array = mArray;
        Next();
        Expect('[');
        bool whole = IsChar(']');
        Value low, high;
        if (!whole) {
            high = Or();
            if (mToken != T_DOTDOT) {
                Syntax();
                return Value();
            }
            Next();
            low = Or();
        }
        Expect(']');
        if (mStop)
            return Value();
        const bool boolean =
            array->type == JAM_BOOLEAN_ARRAY_WRITABLE || array->type == JAM_BOOLEAN_ARRAY_INITIALIZED;
        if (!boolean)
            return TypeError();
        const long dimension = array->heap ? array->heap->dimension : 0;
        uint64_t bits = 0;
        if (whole) {
            // Element i has weight 2^i; elements from 64 on don't fit and are left out.
            for (long i = 0; i < dimension && i < 64; ++i) {
                int64_t e = 0;
                mJam->jam_get_array_value(array, i, &e);
                bits |= static_cast<uint64_t>(e != 0) << i;
            }
            return Integer(Wrap(bits));
        }
        if (!IntLike(high.type) || !IntLike(low.type))
            return TypeError();
        // Both bounds are checked here, which is why the loop below needn't look at the status of
        // its reads.
        if (high.value < 0 || high.value >= dimension || low.value < 0 || low.value >= dimension) {
            Record(JAMC_BOUNDS_ERROR);
            return Integer(0);
        }
        // The second bound is bit 0; weights grow stepping towards the first.
        const long from = static_cast<long>(low.value), to = static_cast<long>(high.value);
        // If only element 0 of four is set, INT(a[3..0]) is 1 and INT(a[0..3]) is 8.
        const long step = to >= from ? 1 : -1;
        int k = 0;
        for (long i = from;; i += step, ++k) {
            int64_t e = 0;
            mJam->jam_get_array_value(array, i, &e);
            if (k < 64)
                bits |= static_cast<uint64_t>(e != 0) << k;
            // Tested after the read because both ends belong to the range; equal bounds read one
            // element.
            if (i == to)
                break;
        }
        return Integer(Wrap(bits));
    }

    CJAM *mJam;
    const std::vector<Lexeme> *mLexemes;  // ends with an end token
    size_t mIndex = 0;
    Token mToken = T_END;
    char mChar = 0;
    // Meaningful only while mToken is T_CONST, as mArray is only for T_ARRAY.
    Value mConst;
    JAMS_SYMBOL_STRUCT *mArray = nullptr;
    int mDepth = 0;
    int mStatus = JAMC_SUCCESS;
    bool mStop = false;
    int mStopStatus = JAMC_SUCCESS;
};

// A null or overlong text is a syntax error before anything is lexed or kept. An empty one fails
// in the parser, which finds no operand.
int CJAM::jam_evaluate_expression(char *expression, int64_t *result, JAME_EXPRESSION_TYPE *type) {
    if (!expression || strlen(expression) > kMaxExpressionLength)
        return JAMC_SYNTAX_ERROR;
    if (!mLexed)
        mLexed.reset(new LexedExpressions);
    auto &byText = mLexed->byText;
    std::string text(expression);
    auto found = byText.find(text);
    std::vector<Lexeme> once;
    const std::vector<Lexeme> *lexemes = nullptr;
    if (found != byText.end()) {
        lexemes = &found->second;
    } else if (byText.size() < kMaxLexedExpressions) {
        // Lex is given expression and not text, because text may already have been moved from when
        // the arguments are evaluated. The pointer stays good if the map grows, as unordered_map
        // doesn't move its elements.
        lexemes = &byText.emplace(std::move(text), Lex(expression)).first->second;
    } else {
        // With the map full, the lexemes live in this local, which has to outlast the parser that
        // points to it.
        once = Lex(expression);
        lexemes = &once;
    }
    ExpressionParser parser(this, *lexemes);
    return parser.Run(result, type);
}

// Multiplies y times and wraps modulo 2^64 without reporting it. A y of zero or less gives 1.
int64_t CJAM::jam_exponentiate(int64_t x, int64_t y) {
    uint64_t r = 1;
    for (int64_t i = 0; i < y; ++i)
        r *= static_cast<uint64_t>(x);
    return static_cast<int64_t>(r);
}

int64_t CJAM::jam_square_root(int64_t x) {
    if (x <= 0)
        return 0;
    // The floating-point root is only an estimate that rounding may push off; the two loops
    // correct it in integers to the largest r with r * r <= x.
    auto r = static_cast<int64_t>(__builtin_sqrtl(static_cast<long double>(x)));
    // Dividing INT64_MAX by r tells beforehand whether r * r would overflow. For the largest int64
    // an estimate of 3037000500 is one too high and drops to 3037000499.
    while (r > 0 && (r > INT64_MAX / r || r * r > x))
        --r;
    while ((r + 1) <= INT64_MAX / (r + 1) && (r + 1) * (r + 1) <= x)
        ++r;
    return r;
}

// value is written only on success. The bounds test comes first, so a symbol without a heap gives
// JAMC_BOUNDS_ERROR whatever its type.
int CJAM::jam_get_array_value(JAMS_SYMBOL_STRUCT *symbol, long index, int64_t *value) {
    if (!symbol || !symbol->heap || index < 0 || index >= symbol->heap->dimension)
        return JAMC_BOUNDS_ERROR;
    const JAMS_HEAP_STRUCT *heap = symbol->heap;
    if (symbol->type == JAM_INTEGER_ARRAY_WRITABLE || symbol->type == JAM_INTEGER_ARRAY_INITIALIZED)
        *value = heap->integers[static_cast<size_t>(index)];
    else if (symbol->type == JAM_BOOLEAN_ARRAY_WRITABLE || symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED)
        *value = (heap->bits[static_cast<size_t>(index / 32)] >> (index % 32)) & 1;
    else
        return JAMC_TYPE_MISMATCH;
    return JAMC_SUCCESS;
}
