/*
 * Checks the JAM player's expression evaluator, symbol table and stack by calling them directly,
 * without running a program. Each test builds its own host, whose constructor fills the symbol
 * table and heap with a fixed set of variables, so no test sees another's changes. Expressions are
 * judged by status, value and type, first against a hand-written table and then against a Python
 * script that makes random expressions and works out its own answers. That script keeps its own
 * copy of the variables, so a changed value in the fixture has to be changed there too.
 */
#include "firmware/jam/CJAM.h"

#include "base/PythonRunner.h"
#include "support/JtagTestTap.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// A player with the variables the expressions below use: N = 1000, B = 1, F = 0 (Boolean),
// BA[8] = 0,1,0,0,1,1,0,1 (Boolean), IA[4] = 5,-7,100,0 (integer).
struct ExpressionHost : JamTapHost {
    // The symbol table and the heap are set up before the first symbol goes in. The last argument
    // of each jam_add_symbol call is the position of the declaring statement; each name gets its
    // own, because the same name at another position counts as a redefinition.
    ExpressionHost() {
        jam_init_symbol_table();
        jam_init_heap();
        jam_add_symbol(JAM_INTEGER_SYMBOL, "N", 1000, 1);
        jam_add_symbol(JAM_BOOLEAN_SYMBOL, "B", 1, 2);
        jam_add_symbol(JAM_BOOLEAN_SYMBOL, "F", 0, 3);
        // A label is in the table but is no operand: "L + 1" must give status 3, where an unknown
        // name gives 5.
        jam_add_symbol(JAM_LABEL, "L", 0, 4);
        JAMS_SYMBOL_STRUCT *ba = AddArray(JAM_BOOLEAN_ARRAY_WRITABLE, "BA", 8, 5);
        const int bits[8] = {0, 1, 0, 0, 1, 1, 0, 1};
        // Element i goes to bit i of the first heap word. Elements 1, 4, 5 and 7 are set, which
        // makes the word 0xB2, the value the table below expects for INT(BA[7..0]).
        for (int i = 0; i < 8; ++i)
            ba->heap->bits[0] |= static_cast<uint32_t>(bits[i]) << i;
        JAMS_SYMBOL_STRUCT *ia = AddArray(JAM_INTEGER_ARRAY_WRITABLE, "IA", 4, 6);
        ia->heap->integers = {5, -7, 100, 0};
    }
    // Declares an array of n elements in three steps: add the symbol, look its record up by name,
    // then create a heap record and hang it on the symbol. The caller fills the elements through
    // the returned symbol's heap pointer.
    JAMS_SYMBOL_STRUCT *AddArray(JAME_SYMBOL_TYPE type, const char *name, long n, long position) {
        jam_add_symbol(type, name, 0, position);
        JAMS_SYMBOL_STRUCT *symbol = nullptr;
        jam_get_symbol_record(name, &symbol);
        JAMS_HEAP_STRUCT *heap = nullptr;
        jam_add_heap_record(symbol, &heap, n);
        symbol->heap = heap;
        return symbol;
    }
    // Writes with the integer type, so it suits integer variables such as N, not B or F.
    int SetValue(const char *name, int64_t value) { return jam_set_symbol_value(JAM_INTEGER_SYMBOL, name, value); }
    // Takes the text by value because the evaluator wants a pointer to writable characters; each
    // call hands it a private copy. Both value and type may be null when the caller wants only the
    // status.
    int Evaluate(std::string text, int64_t *value, JAME_EXPRESSION_TYPE *type) {
        return jam_evaluate_expression(&text[0], value, type);
    }
};

}  // namespace

// Each row pins down one rule of the language, and many rows come in pairs that differ only in the
// detail that matters.
TEST(JamExpression, WorkedExamples) {
    struct Case {
        const char *text;
        int status;
        int64_t value;
        // 1 is an integer and 2 a Boolean. 3 is the literal 0 or 1, which fits either: "B == 1"
        // compares Booleans, while "B + 1" fails with 12 because B itself is no integer.
        int type;
    };
    // Some results need explaining. Plus binds tighter than a shift, so 1 << 2 + 1 is 1 << 3 = 8.
    // Shift counts are taken modulo 64, so 1 << 64 is 1. CEIL and FLOOR see the exact quotient
    // only when the division is their direct argument, with or without extra parentheses: CEIL(7 /
    // 2) is 4, but CEIL(7 / 2 + 0) is 3. The second index of a bit range gives the lowest bit, so
    // BA[0..7] reads backwards as 0x4D. In "5 / 0 +" the division fault comes before the syntax
    // error, hence 8.
    const Case cases[] = {
        {"1 + 2 * 3", 0, 7, 1}, {"10 - 4 - 3", 0, 3, 1}, {"1 << 2 + 1", 0, 8, 1}, {"- 2 * 3", 0, -6, 1},
        {"1", 0, 1, 3}, {"2", 0, 2, 1}, {"B + 1", 12, 0, 0}, {"B == 1", 0, 1, 2}, {"F == 1", 0, 0, 2},
        {"INT(#1010)", 0, 10, 1}, {"INT($10)", 0, 16, 1}, {"INT($1F)", 0, 31, 1},
        {"LOG2(1)", 0, 0, 1}, {"LOG2(1024)", 0, 10, 1}, {"LOG2(1025)", 0, 11, 1},
        {"FLOOR(LOG2(1025))", 0, 10, 1}, {"FLOOR(LOG2(1024))", 0, 10, 1}, {"LOG2(0)", 7, 0, 0},
        {"SQRT(15)", 0, 3, 1}, {"CEIL(SQRT(15))", 0, 4, 1}, {"CEIL(SQRT(16))", 0, 4, 1}, {"SQRT(0 - 1)", 7, 0, 0},
        {"CEIL(7 / 2)", 0, 4, 1}, {"CEIL(6 / 2)", 0, 3, 1}, {"CEIL(7 / 2 + 0)", 0, 3, 1}, {"CEIL((7 / 2))", 0, 4, 1},
        {"5 / 0", 8, 0, 0}, {"5 % 0", 8, 0, 0}, {"9223372036854775807 + 1", 7, 0, 0},
        {"9223372036854775808", 7, 0, 0}, {"-9223372036854775807 - 1", 0, INT64_MIN, 1},
        {"-(-9223372036854775807 - 1)", 7, 0, 0}, {"ABS(-9223372036854775807 - 1)", 7, 0, 0},
        {"(-9223372036854775807 - 1) / -1", 7, 0, 0}, {"(-9223372036854775807 - 1) % -1", 0, 0, 1},
        {"BA[8]", 11, 0, 0}, {"BA[7]", 0, 1, 2}, {"- IA[1]", 0, 7, 1}, {"INT(IA[0..3])", 12, 0, 0},
        {"INT(BA[7..0])", 0, 0xB2, 1}, {"INT(BA[0..7])", 0, 0x4D, 1}, {"INT(BA[3..1])", 0, 1, 1},
        {"UNKNOWN + 1", 5, 0, 0}, {"A = 1", 5, 0, 0}, {"N = 1", 3, 0, 0}, {"L + 1", 3, 0, 0},
        {"1 +", 3, 0, 0}, {"(1", 3, 0, 0}, {"#102", 3, 0, 0}, {"INT(5)", 3, 0, 0}, {"5 / 0 +", 8, 0, 0},
        {"-1 >> 1", 0, -1, 1}, {"1 << 64", 0, 1, 1}, {"-1 << 63", 0, INT64_MIN, 1}, {"7 % -3", 0, 1, 1},
        {"-7 % 3", 0, -1, 1}, {"-7 / 2", 0, -3, 1}, {"CEIL(-7 / 2)", 0, -3, 1}, {"FLOOR(-7 / 2)", 0, -4, 1},
        {"!B || F", 0, 0, 2}, {"B AND 1", 0, 1, 2}, {"N && B", 12, 0, 0}, {"~0", 0, -1, 1},
        {"2 < 3 == 1", 0, 1, 2}, {"N > 999 AND BA[1]", 0, 1, 2}, {"1 == B", 0, 1, 2},
    };
    // Twice: the second time a text is met its tokens are not read again, and faults found in
    // them (a digit outside its base, a number too large) must still be reported.
    ExpressionHost host;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (pass ? " (again)" : ""));
            // Start values that no row expects, so a successful call that leaves an output
            // unwritten shows up as a mismatch.
            int64_t value = -99;
            JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
            EXPECT_EQ(host.Evaluate(c.text, &value, &type), c.status);
            // After a fault only the status counts; the zeros in those rows are fillers.
            if (c.status == 0) {
                EXPECT_EQ(value, c.value);
                EXPECT_EQ(type, c.type);
            }
        }
    }
    // A text met again reads its names' values anew.
    int64_t value = 0;
    // With N = 1000 this is 2001. After N becomes 21 the same text must give 43, so a remembered
    // text may keep its tokens but not the values behind its names.
    ASSERT_EQ(host.Evaluate("N * 2 + 1", &value, nullptr), 0);
    EXPECT_EQ(value, 2001);
    ASSERT_EQ(host.SetValue("N", 21), 0);
    ASSERT_EQ(host.Evaluate("N * 2 + 1", &value, nullptr), 0);
    EXPECT_EQ(value, 43);
    ASSERT_EQ(host.SetValue("N", 1000), 0);
    // The length limit counts blanks: 1020 of them and "1+2" make 1023 characters, which pass, and
    // one more makes 1024, which is refused with status 3.
    EXPECT_EQ(host.Evaluate(std::string(1020, ' ') + "1+2", nullptr, nullptr), 0);
    EXPECT_EQ(host.Evaluate(std::string(1021, ' ') + "1+2", nullptr, nullptr), 3);
    // Here nesting is the limit, not length: 140 levels take 281 characters and pass, while 400
    // levels take 801, still well under the length limit, and fail.
    EXPECT_EQ(host.Evaluate(std::string(140, '(') + "1" + std::string(140, ')'), nullptr, nullptr), 0);
    EXPECT_EQ(host.Evaluate(std::string(400, '(') + "1" + std::string(400, ')'), nullptr, nullptr), 3);
}

// Seeded random expressions over every operator and function, evaluated by Python with 64-bit
// semantics written here from the language's rules.
TEST(JamExpression, RandomExpressionsAgreeWithPython) {
    // gen() builds a random tree, render() writes it as text and ev() computes it from the tree,
    // so ev() never depends on parsing. render() puts parentheses round a right operand of equal
    // precedence, since 10 - (4 - 3) is 9 but 10 - 4 - 3 is 3. ev() carries on after a fault but
    // keeps the first status, and it evaluates both sides of && and ||, so a fault on the right
    // counts even when the left decides. The third item of its result remembers what a division,
    // LOG2 or SQRT worked on, for CEIL and FLOOR; parentheses pass it on.
    static const char *const kScript = R"PY(
import random, sys
M = 1 << 64
MIN, MAX = -(1 << 63), (1 << 63) - 1
def wrap(v):
    v %= M
    return v - M if v >= (1 << 63) else v
random.seed(int(sys.argv[1]))
BA = [0, 1, 0, 0, 1, 1, 0, 1]
IA = [5, -7, 100, 0]
PREC = {'*': 1, '/': 1, '%': 1, '+': 2, '-': 2, '<<': 3, '>>': 3, '<': 4, '<=': 4, '>': 4, '>=': 4,
        '==': 5, '!=': 5, '&': 6, '^': 7, '|': 8, '&&': 9, 'AND': 9, '||': 10, 'OR': 10}
def leaf():
    r = random.random()
    if r < 0.25: return ('c', random.choice([0, 1]))
    if r < 0.45: return ('c', random.randint(2, 70))
    if r < 0.55: return ('c', random.choice([MAX, 1 << 62, 1 << 32, 4096, 1025]))
    if r < 0.75: return ('v', random.choice(['N', 'B', 'F']))
    if r < 0.85: return ('e', 'BA', ('c', random.randint(0, 8)))
    return ('e', 'IA', ('c', random.randint(0, 4)))
def gen(d):
    if d <= 0: return leaf()
    r = random.random()
    if r < 0.15: return ('u', random.choice('+-!~'), gen(d - 1))
    if r < 0.60: return ('b', random.choice(list(PREC)), gen(d - 1), gen(d - 1))
    if r < 0.75: return ('f', random.choice(['ABS', 'LOG2', 'SQRT', 'CEIL', 'FLOOR']), gen(d - 1))
    if r < 0.82:
        k = random.random()
        if k < 0.3: return ('i', '#', ''.join(random.choice('01') for _ in range(random.randint(1, 20))))
        if k < 0.6: return ('i', '$', ''.join(random.choice('0123456789ABCDEF') for _ in range(random.randint(1, 8))))
        if k < 0.8: return ('i', 'R', random.randint(0, 8), random.randint(0, 8))
        return ('i', 'W')
    if r < 0.9: return ('p', gen(d - 1))
    return ('e', random.choice(['BA', 'IA']), gen(d - 1))
def sp():
    return ' ' if random.random() < 0.5 else ''
def render(n):
    k = n[0]
    if k == 'c': return str(n[1])
    if k == 'v': return n[1]
    if k == 'e': return n[1] + '[' + render(n[2]) + ']'
    if k == 'p': return '(' + render(n[1]) + ')'
    if k == 'u':
        inner = render(n[2])
        if n[2][0] == 'b': inner = '(' + inner + ')'
        return n[1] + sp() + inner
    if k == 'f': return n[1] + '(' + render(n[2]) + ')'
    if k == 'i':
        if n[1] in '#$': return 'INT(' + n[1] + n[2] + ')'
        if n[1] == 'R': return 'INT(BA[%d..%d])' % (n[2], n[3])
        return 'INT(BA[])'
    op, a, b = n[1], n[2], n[3]
    la, lb = render(a), render(b)
    if a[0] == 'b' and PREC[a[1]] > PREC[op]: la = '(' + la + ')'
    if b[0] == 'b' and PREC[b[1]] >= PREC[op]: lb = '(' + lb + ')'
    if op in ('AND', 'OR'): return la + ' ' + op + ' ' + lb
    return la + sp() + op + sp() + lb
status = [0]
def fail(s):
    if status[0] == 0: status[0] = s
INTLIKE, BOOLLIKE = (1, 3), (2, 3)
def ev(n):
    k = n[0]
    if k == 'c': return (n[1], 3 if n[1] in (0, 1) else 1, None)
    if k == 'v': return {'N': (1000, 1, None), 'B': (1, 2, None), 'F': (0, 2, None)}[n[1]]
    if k == 'p': return ev(n[1])
    if k == 'e':
        i, t, _ = ev(n[2])
        if t not in INTLIKE: fail(12); return (0, 1, None)
        arr = BA if n[1] == 'BA' else IA
        if i < 0 or i >= len(arr): fail(11); return (0, 1, None)
        return (arr[i], 2 if n[1] == 'BA' else 1, None)
    if k == 'i':
        if n[1] == '#': return (int(n[2], 2), 1, None)
        if n[1] == '$': return (int(n[2], 16), 1, None)
        if n[1] == 'W': return (sum(b << i for i, b in enumerate(BA)), 1, None)
        hi, lo = n[2], n[3]
        if not (0 <= hi < 8 and 0 <= lo < 8): fail(11); return (0, 1, None)
        step = 1 if hi >= lo else -1
        idx = list(range(lo, hi + step, step))
        return (sum(BA[j] << w for w, j in enumerate(idx)), 1, None)
    if k == 'u':
        v, t, _ = ev(n[2])
        op = n[1]
        if op == '+': return (v, t, None)
        if op == '!':
            if t not in BOOLLIKE: fail(12); return (0, 2, None)
            return (int(v == 0), 2, None)
        if t not in INTLIKE: fail(12); return (0, 1, None)
        if op == '-':
            if v == MIN: fail(7); return (0, 1, None)
            return (-v, 1, None)
        return (~v, 1, None)
    if k == 'f':
        v, t, mark = ev(n[2])
        if t not in INTLIKE: fail(12); return (0, 1, None)
        f = n[1]
        if f == 'ABS':
            if v == MIN: fail(7); return (0, 1, None)
            return (abs(v), 1, None)
        if f == 'LOG2':
            if v < 1: fail(7); return (0, 1, None)
            r = 0
            while (1 << r) < v: r += 1
            return (r, 1, ('L', v))
        if f == 'SQRT':
            if v < 0: fail(7); return (0, 1, None)
            r = int(v ** 0.5)
            while r * r > v: r -= 1
            while (r + 1) * (r + 1) <= v: r += 1
            return (r, 1, ('S', v))
        if f == 'CEIL':
            if mark and mark[0] == 'S' and v * v < mark[1]: return (v + 1, 1, None)
            if mark and mark[0] == 'Q':
                a, b = mark[1], mark[2]
                return (-((-a) // b), 1, None)
            return (v, 1, None)
        if mark and mark[0] == 'L' and (mark[1] & (mark[1] - 1)): return (v - 1, 1, None)
        if mark and mark[0] == 'Q': return (mark[1] // mark[2], 1, None)
        return (v, 1, None)
    op = n[1]
    x, tx, _ = ev(n[2])
    y, ty, _ = ev(n[3])
    ints = tx in INTLIKE and ty in INTLIKE
    if op in ('&&', 'AND', '||', 'OR'):
        if tx not in BOOLLIKE or ty not in BOOLLIKE: fail(12); return (0, 2, None)
        return (int(bool(x) and bool(y)) if op in ('&&', 'AND') else int(bool(x) or bool(y)), 2, None)
    if op in ('==', '!='):
        if ints: e = x == y
        elif tx in BOOLLIKE and ty in BOOLLIKE: e = bool(x) == bool(y)
        else: fail(12); return (0, 2, None)
        return (int(e if op == '==' else not e), 2, None)
    if not ints:
        fail(12); return (0, 2 if op in ('<', '<=', '>', '>=') else 1, None)
    if op in ('<', '<=', '>', '>='):
        return (int({'<': x < y, '<=': x <= y, '>': x > y, '>=': x >= y}[op]), 2, None)
    if op == '<<': return (wrap(x << (y % 64)), 1, None)
    if op == '>>': return (x >> (y % 64), 1, None)
    if op in '+-':
        r = x + y if op == '+' else x - y
        if r < MIN or r > MAX: fail(7); return (0, 1, None)
        return (r, 1, None)
    if op == '*': return (wrap(x * y), 1, None)
    if op in '/%':
        if y == 0: fail(8); return (0, 1, None)
        if op == '/' and x == MIN and y == -1: fail(7); return (0, 1, None)
        q = abs(x) // abs(y)
        if (x < 0) != (y < 0): q = -q
        if op == '/': return (q, 1, ('Q', x, y))
        return (x - q * y, 1, None)
    if op == '&': return (x & y, 1, None)
    if op == '|': return (x | y, 1, None)
    return (x ^ y, 1, None)
for _ in range(int(sys.argv[2])):
    n = gen(random.randint(1, 5))
    status[0] = 0
    v, t, _ = ev(n)
    print('%s\t%d\t%d\t%d' % (render(n), status[0], v if status[0] == 0 else 0, t if status[0] == 0 else 0))
)PY";
    // The arguments are the random seed and the number of expressions. Each output line holds
    // text, status, value and type separated by tabs, with value and type printed as 0 after a
    // fault.
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kScript), &out, {"121", "4000"})) << out.constData();
    // One host serves all lines, which works because the generated expressions only read
    // variables.
    ExpressionHost host;
    int checked = 0, failures = 0, statuses[32] = {};
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Skips the empty piece after the last newline. Other malformed lines are dropped here
        // too, but the count checked at the end then falls short of 4000.
        if (f.size() != 4)
            continue;
        int64_t value = 0;
        JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
        const int status = host.Evaluate(f[0].toStdString(), &value, &type);
        ++checked;
        // The mask keeps the index inside the 32 counters whatever number the line holds.
        ++statuses[f[1].toInt() & 31];
        // Value and type are compared only when the player reports success, as the script prints
        // zeros for a fault.
        const bool same = status == f[1].toInt() && (status != 0 || (value == f[2].toLongLong() && type == f[3].toInt()));
        // Every mismatch is counted, but only the first ten are printed, so one broken rule
        // doesn't flood the log.
        if (!same && ++failures <= 10)
            ADD_FAILURE() << f[0].constData() << ": status " << status << " value " << value << " type " << type
                          << ", python " << f[1].constData() << " " << f[2].constData() << " " << f[3].constData();
    }
    EXPECT_EQ(checked, 4000);
    EXPECT_EQ(failures, 0);
    // The sample reaches success and the semantic failures alike.
    for (int s : {0, 7, 8, 11, 12})
        EXPECT_GT(statuses[s], 0) << "status " << s;
}

// Expects exact status numbers: 17 for a bad name, 5 for an unknown one, 6 for a redefinition, and
// 1 for pushing onto a full stack or popping an empty one.
TEST(JamExpression, SymbolsStackAndInitList) {
    ExpressionHost host;
    JAMS_SYMBOL_STRUCT *s = nullptr;
    // These two sit on either side of the length limit: 32 characters are accepted and 33 refused.
    const std::string name32(32, 'Q'), name33(33, 'Q');
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, name32.c_str(), 1, 10), 0);
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, name33.c_str(), 1, 11), 17);
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "", 1, 11), 17);
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "A-B", 1, 11), 17);
    // 'A' & 31 is 1 and 'C' & 31 is 3, so "AA" (2 * 1 + 1) and "C" share a bucket.
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "AA", 7, 12), 0);
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "C", 9, 13), 0);
    // Both names are looked up after both were added, so a lookup that went by bucket alone would
    // return the wrong value for one of them.
    ASSERT_EQ(host.jam_get_symbol_record("AA", &s), 0);
    EXPECT_EQ(s->value, 7);
    ASSERT_EQ(host.jam_get_symbol_record("C", &s), 0);
    EXPECT_EQ(s->value, 9);
    EXPECT_EQ(host.jam_get_symbol_record("D", &s), 5);
    // Same statement met again replaces the value; another statement or type is a redefinition.
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "C", 4, 13), 0);
    ASSERT_EQ(host.jam_get_symbol_record("C", &s), 0);
    EXPECT_EQ(s->value, 4);
    EXPECT_EQ(host.jam_add_symbol(JAM_INTEGER_SYMBOL, "C", 4, 14), 6);
    // The position matches the first declaration of C here, so the type alone makes this a
    // redefinition.
    EXPECT_EQ(host.jam_add_symbol(JAM_BOOLEAN_SYMBOL, "C", 1, 13), 6);

    // Stack: sixteen records, the sixteenth is the top, a seventeenth fails.
    host.jam_init_stack();
    // Each record carries its own number, so the check of the top can tell which push it came
    // from.
    for (int i = 0; i < 16; ++i) {
        JAMS_STACK_RECORD r;
        r.type = JAM_STACK_PUSH;
        r.pushValue = i;
        EXPECT_EQ(host.jam_push_stack_record(r), 0);
    }
    JAMS_STACK_RECORD extra;
    extra.type = JAM_STACK_PUSH;
    EXPECT_EQ(host.jam_push_stack_record(extra), 1);
    ASSERT_NE(host.jam_peek_stack_record(), nullptr);
    // Still 15, the value of the sixteenth push: the refused seventeenth must leave the top as it
    // was.
    EXPECT_EQ(host.jam_peek_stack_record()->pushValue, 15);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(host.jam_pop_stack_record(), 0);
    // Sixteen pops empty the stack again. Peeking then gives null and a further pop reports 1, so
    // callers must test the peeked pointer before using it.
    EXPECT_EQ(host.jam_peek_stack_record(), nullptr);
    EXPECT_EQ(host.jam_pop_stack_record(), 1);
}
