/*
 * Fixes the behaviour of ZDataValue, a 32-bit flag word followed by a double, from construction
 * and arithmetic through comparisons and calculator functions to raw buffers and XML. The checks
 * are mainly tables whose rows give the flag word and number to expect; the word is compared as a
 * whole, so a lost attribute fails a row just as a wrong kind does. In the roots, powers and
 * logical functions, an empty operand gives an empty 0 and a refused one an empty NaN, and the
 * rows keep the two apart. The storage tests share the static record length that
 * InitializeEnvironment sets.
 */
#include "data/core/ZDataValue.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QVector>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The kind sits in the low byte of the flag word. Kind 2 takes part in arithmetic as a number
// does, as the rows with Text show.
constexpr unsigned Empty = 0, Num = 1, Text = 2, Imag = 3;
// Attributes lie above the kind byte and are or-ed with it. Selected is 0x10000, which is why a
// selected number is saved as 65537, and together with Excluded it gives 0x30000.
constexpr unsigned Sel = ZData::DataValueAttribute::Selected;
constexpr unsigned Exc = ZData::DataValueAttribute::Excluded;
constexpr unsigned Prev = ZData::DataValueAttribute::Preview;
constexpr unsigned NegRoot = ZData::DataValueAttribute::NegativeRoot;
constexpr unsigned Bit28 = 0x10000000;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The constructor makes a number and SetFlags then replaces its whole word. Rows can so build
// states such as an empty value that holds 7, which show whether an operation touches the number.
ZDataValue V(unsigned flags, double number) {
    ZDataValue v(number);
    v.SetFlags(flags);
    return v;
}

// Flags exactly; numbers within a few ulps, NaN and infinities by kind.
void ExpectValue(const ZDataValue &actual, unsigned flags, double number) {
    EXPECT_EQ(actual.GetFlags(), flags) << std::hex << "flags 0x" << actual.GetFlags();
    if (std::isnan(number))
        EXPECT_TRUE(std::isnan(actual.GetNumber())) << actual.GetNumber();
    else if (std::isinf(number))
        EXPECT_EQ(actual.GetNumber(), number);
    else
        EXPECT_DOUBLE_EQ(actual.GetNumber(), number);
}

// The row computes its result while the table is built; flags is the complete word to expect,
// attributes included.
struct ResultCase {
    const char *what;
    ZDataValue result;
    unsigned flags;
    double number;
};

void ExpectResults(std::initializer_list<ResultCase> cases) {
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(c.result, c.flags, c.number);
    }
}

} // namespace

TEST(ZDataValue, ConstructionAndAssignment) {
    // A double, whether constructed or assigned, sets the kind to 1. Assignment keeps the
    // attributes already there, and the constructor replaces the low byte it is given: 0x100FF
    // becomes 0x10001.
    ExpectResults({
        {"default is empty", ZDataValue(), Empty, 0.0},
        {"from a double", ZDataValue(2.5), Num, 2.5},
        {"attributes without their low byte", ZDataValue(Sel | 0xFF, 2.0), Sel | Num, 2.0},
        {"assigning a double keeps the selection", V(Num | Sel, 1.0) = 5.0, Num | Sel, 5.0},
        {"assigning a double to an empty value with attributes", V(Empty | Exc, 0.0) = -1.0, Num | Exc, -1.0},
        {"assigning a double to text", V(Text | Prev, 0.0) = 3.0, Num | Prev, 3.0},
    });
    // SetEmpty, unlike assignment, clears the attributes along with the kind and the number.
    ZDataValue v = V(Imag | Sel, 4.0);
    v.SetEmpty();
    ExpectValue(v, Empty, 0.0);
}

TEST(ZDataValue, ArithmeticPropagatesEmptyAndComposesAttributes) {
    // An empty operand or a mix of imaginary and other kinds clears the whole word, attributes
    // too. Otherwise the result takes the left word plus the attributes of the right, except that
    // multiplying or dividing two imaginaries gives a number: 2i * 2i = -4. Infinity and NaN are
    // ordinary present results, not empty ones.
    ExpectResults({
        {"empty + number", V(Empty, 1) + V(Num, 2), Empty, 0.0},
        {"number + empty", V(Num, 2) + V(Empty, 5), Empty, 0.0},
        {"number + imaginary", V(Num, 2) + V(Imag, 1), Empty, 0.0},
        {"imaginary / number", V(Imag, 2) / V(Num, 1), Empty, 0.0},
        {"imaginary + imaginary", V(Imag, 2) + V(Imag, 3), Imag, 5.0},
        {"imaginary - imaginary", V(Imag, 2) - V(Imag, 3), Imag, -1.0},
        {"imaginary * imaginary is real", V(Imag, 2) * V(Imag, 2), Num, -4.0},
        {"imaginary / imaginary is real", V(Imag, 6) / V(Imag, 2), Num, 3.0},
        {"left kind, both attribute sets", V(Text | Sel, 1.5) + V(Num | Exc, 1), Text | Sel | Exc, 2.5},
        {"kind 2 on the right", V(Num | Prev, 3) * V(Text | Sel, 2), Num | Prev | Sel, 6.0},
        {"subtraction", V(Num, 3) - V(Num, 5), Num, -2.0},
        {"division by zero stays present", V(Num, 1) / V(Num, 0), Num, Inf},
        {"0/0 stays present", V(Num, 0) / V(Num, 0), Num, NaN},
        {"NaN propagates", V(Num, NaN) + V(Num, 1), Num, NaN},
        {"top bits travel with the left word", V(Num | Bit28, 1) + V(Num, 1), Num | Bit28, 2.0},
    });
}

TEST(ZDataValue, ArithmeticWithPlainDoubles) {
    // A plain double counts as a number, so an imaginary partner gives empty. The result has kind
    // 1 even when the value had kind 2, while its attributes stay. Unary minus follows the same
    // rule and refuses an imaginary value, although subtracting two imaginaries works.
    ExpectResults({
        {"value + x keeps attributes, kind 1", V(Text | Sel, 1) + 0.5, Num | Sel, 1.5},
        {"x + value", 0.5 + V(Num | Exc, 1), Num | Exc, 1.5},
        {"value - x", V(Num, 1) - 0.25, Num, 0.75},
        {"value * x", V(Num | Sel, 3) * 2.0, Num | Sel, 6.0},
        {"value / x", V(Num, 3) / 2.0, Num, 1.5},
        {"x / value", 1.0 / V(Num, 4), Num, 0.25},
        {"imaginary + x", V(Imag, 1) + 1.0, Empty, 0.0},
        {"x / imaginary", 1.0 / V(Imag, 1), Empty, 0.0},
        {"empty * x", V(Empty, 5) * 2.0, Empty, 0.0},
        {"unary minus", -V(Num | Sel, 2), Num | Sel, -2.0},
        {"unary minus of imaginary", -V(Imag, 2), Empty, 0.0},
        {"unary minus of empty", -V(Empty, 2), Empty, 0.0},
    });
}

TEST(ZDataValue, InPlaceArithmetic) {
    struct Case {
        const char *what;
        ZDataValue left;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*apply)(ZDataValue &);
        unsigned flags;
        double number;
    };
    // The in-place forms differ from the binary ones. A left side that is empty, or that does not
    // match the right side in being imaginary, stays as it was, number included: an empty 7
    // remains 7. An empty right side empties a number on the left. Adding a double to kind 2 keeps
    // that kind, where value + x turns it into kind 1.
    const Case cases[] = {
        {"+= number", V(Num, 2), [](ZDataValue &v) { v += V(Num | Exc, 3); }, Num | Exc, 5.0},
        {"+= imaginary onto imaginary", V(Imag, 2), [](ZDataValue &v) { v += V(Imag, 3); }, Imag, 5.0},
        {"+= empty empties the left side", V(Num | Sel, 2), [](ZDataValue &v) { v += ZDataValue(); }, Empty,
         0.0},
        {"+= onto empty leaves it alone", V(Empty, 7), [](ZDataValue &v) { v += V(Num, 2); }, Empty, 7.0},
        {"+= of the other kind-3 status leaves it alone", V(Num, 2), [](ZDataValue &v) { v += V(Imag, 1); },
         Num, 2.0},
        {"+= double on kind 2 keeps the word", V(Text | Sel, 1), [](ZDataValue &v) { v += 1.5; }, Text | Sel,
         2.5},
        {"-= double", V(Num, 1), [](ZDataValue &v) { v -= 1.5; }, Num, -0.5},
        {"*= double", V(Num, 3), [](ZDataValue &v) { v *= -2.0; }, Num, -6.0},
        {"/= double", V(Num, 3), [](ZDataValue &v) { v /= 4.0; }, Num, 0.75},
        {"double ops skip imaginary", V(Imag, 3), [](ZDataValue &v) { v *= 2.0; }, Imag, 3.0},
        {"double ops skip empty", V(Empty, 3), [](ZDataValue &v) { v += 2.0; }, Empty, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZDataValue v = c.left;
        c.apply(v);
        ExpectValue(v, c.flags, c.number);
    }
}

TEST(ZDataValue, ComparisonTable) {
    struct Case {
        const char *what;
        ZDataValue a, b;
        // The six results are listed one by one because != is not the opposite of ==: for a number
        // and an imaginary value both are false.
        bool eq, ne, ge, le, gt, lt;
    };
    // Two empties are equal whatever numbers they hold. Next to 1.0 a difference of 5e-10 counts
    // as equal and one of 2e-9 does not, and >= and <= follow that tolerance. Two imaginaries, a
    // NaN, or a word with bit 28 or 31 set make != true and the other five false, even for a value
    // against its own copy.
    const Case cases[] = {
        {"two empties", V(Empty, 1), V(Empty, 2), true, false, true, true, false, false},
        {"empty and 5", V(Empty, 5), V(Num, 5), false, true, false, false, false, false},
        {"5 and empty", V(Num, 5), V(Empty, 5), false, true, false, false, false, false},
        {"empty and imaginary", V(Empty, 0), V(Imag, 1), false, false, false, false, false, false},
        {"imaginary and empty", V(Imag, 1), V(Empty, 0), false, false, false, false, false, false},
        {"number and imaginary", V(Num, 1), V(Imag, 1), false, false, false, false, false, false},
        {"two equal imaginaries", V(Imag, 2), V(Imag, 2), false, true, false, false, false, false},
        {"within tolerance", V(Num, 1.0), V(Num, 1.0000000005), true, false, true, true, false, false},
        {"beyond tolerance above", V(Num, 1.0), V(Num, 1.000000002), false, true, false, true, false, true},
        {"beyond tolerance below", V(Num, 1.000000002), V(Num, 1.0), false, true, true, false, true, false},
        {"bit 28 against its own copy", V(Num | Bit28, 1), V(Num | Bit28, 1), false, true, false, false,
         false, false},
        {"bit 31 on the right", V(Num, 1), V(Num | 0x80000000u, 1), false, true, false, false, false, false},
        {"NaN against NaN", V(Num, NaN), V(Num, NaN), false, true, false, false, false, false},
        {"NaN against 1", V(Num, NaN), V(Num, 1), false, true, false, false, false, false},
        {"kind 2 against kind 1", V(Text, 2), V(Num, 2), true, false, true, true, false, false},
        {"attributes do not matter", V(Num | Sel | Exc, 3), V(Num, 3), true, false, true, true, false, false},
        {"2 and 3", V(Num, 2), V(Num, 3), false, true, false, true, false, true},
        {"infinities", V(Num, -Inf), V(Num, Inf), false, true, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.eq);
        EXPECT_EQ(c.a != c.b, c.ne);
        EXPECT_EQ(c.a >= c.b, c.ge);
        EXPECT_EQ(c.a <= c.b, c.le);
        EXPECT_EQ(c.a > c.b, c.gt);
        EXPECT_EQ(c.a < c.b, c.lt);
        // The calculator's comparisons mirror the operators and are never empty.
        ExpectValue(ZDataValue::EQ(c.a, c.b), (c.a.GetAttributes() | c.b.GetAttributes()) | Num,
                    c.eq ? 1 : 0);
        ExpectValue(ZDataValue::NEQ(c.a, c.b), (c.a.GetAttributes() | c.b.GetAttributes()) | Num,
                    c.ne ? 1 : 0);
        // The ordering functions are checked by number alone: 1 for true, 0 for false.
        EXPECT_EQ(ZDataValue::GTE(c.a, c.b).GetNumber(), c.ge ? 1.0 : 0.0);
        EXPECT_EQ(ZDataValue::LTE(c.a, c.b).GetNumber(), c.le ? 1.0 : 0.0);
        EXPECT_EQ(ZDataValue::GT(c.a, c.b).GetNumber(), c.gt ? 1.0 : 0.0);
        EXPECT_EQ(ZDataValue::LT(c.a, c.b).GetNumber(), c.lt ? 1.0 : 0.0);
    }
}

TEST(ZDataValue, RootsPowersAndLogarithms) {
    // Kept in a variable so that the rows below can multiply and square an imaginary value
    // produced by Sqrt itself, not one put together from flags.
    const ZDataValue rootOfMinus4 = ZDataValue::Sqrt(V(Num, -4));
    // NegativeRoot on the operand picks the negative root and stays on the result: 9 gives -3, and
    // -9 gives imaginary -3. Pow looks for empty operands before it refuses imaginary ones, so
    // empty with imaginary ends as 0, not NaN. Sq accepts an imaginary value while Cube refuses
    // it, and Cubert takes negative numbers: -8 gives -2.
    ExpectResults({
        {"sqrt of -4 is imaginary 2", rootOfMinus4, Imag, 2.0},
        {"product of two such roots", rootOfMinus4 * rootOfMinus4, Num, -4.0},
        {"square of imaginary 2", ZDataValue::Sq(rootOfMinus4), Num, -4.0},
        {"square keeps attributes", ZDataValue::Sq(V(Text | Sel, 3)), Num | Sel, 9.0},
        {"negative root of 9", ZDataValue::Sqrt(V(Num | NegRoot, 9)), Num | NegRoot, -3.0},
        {"negative root of -9", ZDataValue::Sqrt(V(Num | NegRoot, -9)), Imag | NegRoot, -3.0},
        {"sqrt keeps attributes", ZDataValue::Sqrt(V(Num | Exc, 16)), Num | Exc, 4.0},
        {"sqrt of imaginary is refused", ZDataValue::Sqrt(V(Imag, 4)), Empty, NaN},
        {"sqrt of NaN is a present NaN", ZDataValue::Sqrt(V(Num, NaN)), Num, NaN},
        {"sqrt of empty", ZDataValue::Sqrt(V(Empty, 4)), Empty, 0.0},
        {"log of -1 is refused", ZDataValue::Log(V(Num, -1)), Empty, NaN},
        {"log of 0", ZDataValue::Log(V(Num, 0)), Num, -Inf},
        {"log of e", ZDataValue::Log(V(Num | Sel, std::exp(1.0))), Num | Sel, 1.0},
        {"log of NaN", ZDataValue::Log(V(Num, NaN)), Num, NaN},
        {"log of imaginary", ZDataValue::Log(V(Imag, 1)), Empty, NaN},
        {"pow with imaginary is refused", ZDataValue::Pow(V(Imag, 2), V(Num, 2)), Empty, NaN},
        {"pow with empty is empty before refused", ZDataValue::Pow(V(Empty, 2), V(Imag, 2)), Empty, 0.0},
        {"pow unites attributes", ZDataValue::Pow(V(Num | Sel, 2), V(Text | Exc, 10)), Num | Sel | Exc,
         1024.0},
        {"fmod", ZDataValue::FMod(V(Num, 7), V(Num, 3)), Num, 1.0},
        {"fmod with imaginary", ZDataValue::FMod(V(Num, 7), V(Imag, 3)), Empty, NaN},
        {"cube", ZDataValue::Cube(V(Num | Prev, -2)), Num | Prev, -8.0},
        {"cube of imaginary", ZDataValue::Cube(V(Imag, 2)), Empty, NaN},
        {"cube root of -8", ZDataValue::Cubert(V(Num, -8)), Num, -2.0},
        {"cube root of 27", ZDataValue::Cubert(V(Num, 27)), Num, 3.0},
        {"exp", ZDataValue::Exp(V(Num, 0)), Num, 1.0},
        {"exp of imaginary", ZDataValue::Exp(V(Imag, 0)), Empty, NaN},
        {"exp of empty", ZDataValue::Exp(ZDataValue()), Empty, 0.0},
    });
}

TEST(ZDataValue, LogicalFunctionsTestNumbersWithoutTolerance) {
    // Truth here means different from 0 exactly. 1e-12 counts as true although the comparisons
    // treat larger differences as equal, and so does NaN. XOR works on truth, not on bits: 2 and 3
    // are both true, which gives 0. An empty operand makes NOT and AND empty, while EQ and NEQ
    // still answer with a number.
    ExpectResults({
        {"two empties are equal", ZDataValue::EQ(ZDataValue(), ZDataValue()), Num, 1.0},
        {"two empties are not unequal", ZDataValue::NEQ(ZDataValue(), ZDataValue()), Num, 0.0},
        {"not 0", ZDataValue::NOT(V(Num | Sel, 0)), Num | Sel, 1.0},
        {"not a tiny number", ZDataValue::NOT(V(Num, 1e-12)), Num, 0.0},
        {"not NaN", ZDataValue::NOT(V(Num, NaN)), Num, 0.0},
        {"not imaginary", ZDataValue::NOT(V(Imag, 0)), Empty, NaN},
        {"not empty", ZDataValue::NOT(ZDataValue()), Empty, 0.0},
        {"and", ZDataValue::AND(V(Num, 2), V(Num | Exc, -1)), Num | Exc, 1.0},
        {"and with 0", ZDataValue::AND(V(Num, 0), V(Num, 1)), Num, 0.0},
        {"and with a tiny number", ZDataValue::AND(V(Num, 1e-12), V(Num, 1)), Num, 1.0},
        {"NaN counts as non-zero", ZDataValue::AND(V(Num, NaN), V(Num, 1)), Num, 1.0},
        {"and with imaginary", ZDataValue::AND(V(Imag, 1), V(Num, 1)), Empty, NaN},
        {"and with empty", ZDataValue::AND(ZDataValue(), V(Num, 1)), Empty, 0.0},
        {"or of zeros", ZDataValue::OR(V(Num, 0), V(Num, 0)), Num, 0.0},
        {"or", ZDataValue::OR(V(Num, 0), V(Num, 3)), Num, 1.0},
        {"xor of one", ZDataValue::XOR(V(Num, 1), V(Num, 0)), Num, 1.0},
        {"xor of both", ZDataValue::XOR(V(Num, 2), V(Num, 3)), Num, 0.0},
        {"xor with imaginary", ZDataValue::XOR(V(Num, 2), V(Imag, 3)), Empty, NaN},
    });
}

TEST(ZDataValue, CompositeAttributesDropTheKind) {
    // The low byte of both arguments is dropped: kind 2 of the value and the 0x05 in the second
    // argument leave no trace in the result.
    EXPECT_EQ(ZDataValue::CompositeAttributes(V(Text | Sel, 1), Exc | 0x05), Sel | Exc);
    EXPECT_EQ(ZDataValue::CompositeAttributes(V(Imag, 1), 0), 0u);
}

// Declared primitive, a value may be made and moved by containers as plain bytes: only right while
// the empty value is all zero bytes; new values of a regrown vector are empty, whatever it held.
TEST(ZDataValue, ContainersMakeEmptyValuesFromZeroBytes) {
    const unsigned char zeros[12] = {};
    const ZDataValue empty;
    // Compares the object's raw bytes, because IsEmpty would not notice a stray bit in the number.
    EXPECT_EQ(std::memcmp(&empty, zeros, sizeof zeros), 0);

    QVector<ZDataValue> values(4, V(Num | Sel | Bit28, -7.5));
    // Shrinking to 1 and growing to 6 makes slots 1 to 3 anew where values were before, and slots
    // 4 and 5 beyond the first size. Leftover bytes in a slot would show as flags or as -7.5.
    values.resize(1);
    values.resize(6);
    ASSERT_EQ(values.size(), 6);
    ExpectValue(values[0], Num | Sel | Bit28, -7.5);
    for (int i = 1; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&values[i], zeros, sizeof zeros), 0);
        EXPECT_TRUE(values[i].IsEmpty());
    }
    const QVector<ZDataValue> sized(3);
    for (const ZDataValue &v : sized)
        EXPECT_EQ(std::memcmp(&v, zeros, sizeof zeros), 0);
}

class ZDataValueStorage : public testing::Test {
protected:
    // Runs before each storage test, since the record length is static and one of the tests sets
    // it to 0.
    void SetUp() override { ZDataValue::InitializeEnvironment(); }
};

TEST_F(ZDataValueStorage, RecordLayoutIsFlagWordThenDouble) {
    EXPECT_EQ(ZDataValue::sByteLenOfMembers, 12u);
    unsigned char record[12];
    // The low byte 0x7F must not reach the record: the stored kind is 1 and the attributes are
    // kept.
    EXPECT_EQ(ZDataValue::StoreValueInBuffer(record, 1.0, Sel | Exc | 0x7F), 12u);
    // The word 0x00030001 with its low byte first, followed by 1.0, whose bit pattern
    // 3FF0000000000000 is stored low byte first as well.
    const unsigned char expected[12] = {0x01, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(record, expected, 12), 0);

    unsigned char copy[12];
    EXPECT_EQ(V(Num | Sel | Exc, 1.0).StoreValueInBuffer(copy), 12u);
    EXPECT_EQ(std::memcmp(copy, expected, 12), 0);

    // A stored series is a plain array of values: storage copies blocks and maps files onto it.
    const ZDataValue series[3] = {V(Num, 1.5), V(Imag | Prev, -2), ZDataValue()};
    std::vector<unsigned char> buffer(3 * 12);
    for (int i = 0; i < 3; ++i)
        series[i].StoreValueInBuffer(buffer.data() + 12 * i);
    // Records written 12 bytes apart equal the array in memory. This holds only while the class
    // has no padding, so that three values take 36 bytes.
    EXPECT_EQ(std::memcmp(buffer.data(), series, sizeof series), 0);
}

TEST_F(ZDataValueStorage, RetrieveAddsTheOffsetWhateverTheKind) {
    // The offset is added to the number without a look at the flags: 2.5 becomes 12.5, and the
    // empty value comes back empty but holding 10. Bit 28 survives the trip too.
    const ZDataValue stored[] = {V(Num | Sel, 2.5), V(Empty, 0.0), V(Imag, 1.0), V(Text | Bit28, -3)};
    for (const ZDataValue &s : stored) {
        SCOPED_TRACE(s.GetFlags());
        unsigned char record[12];
        s.StoreValueInBuffer(record);
        // Starts with another attribute and number, so anything the read fails to overwrite is
        // noticed.
        ZDataValue v = V(Num | Exc, 99);
        EXPECT_EQ(v.RetrieveValueFromBuffer(record, 10.0), 12u);
        ExpectValue(v, s.GetFlags(), s.GetNumber() + 10.0);
    }
}

TEST_F(ZDataValueStorage, ShortRecordGivesEmptyValue) {
    unsigned char record[12];
    V(Num, 4).StoreValueInBuffer(record);
    ZDataValue v = V(Num | Sel, 1);
    // One byte too few: the call returns 0 and empties the target, so an old value cannot pass for
    // one just read.
    EXPECT_EQ(v.RetrieveCheckedValueFromBuffer(record, 11, 0.0), 0u);
    ExpectValue(v, Empty, 0.0);
    // A null buffer is refused even though the stated length of 12 would do.
    EXPECT_EQ(v.RetrieveCheckedValueFromBuffer(nullptr, 12, 0.0), 0u);
    // A full record returns its length, and the offset applies here too: 4 + 1 = 5.
    EXPECT_EQ(v.RetrieveCheckedValueFromBuffer(record, 12, 1.0), 12u);
    ExpectValue(v, Num, 5.0);
}

TEST_F(ZDataValueStorage, NothingMovesBeforeTheEnvironmentIsSet) {
    // Puts the shared length back to the state before initialization. The call at the end of the
    // test restores it.
    ZDataValue::sByteLenOfMembers = 0;
    unsigned char record[12];
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(V(Num, 1).StoreValueInBuffer(record), 0u);
    // The fill byte is still there, so a store that returns 0 has not touched the start of the
    // buffer.
    EXPECT_EQ(record[0], 0xAA);
    ZDataValue v = V(Num, 1);
    EXPECT_EQ(v.RetrieveValueFromBuffer(record, 2.0), 0u);
    // Nothing was read, so the flags stay, but the offset is still added to the number already
    // there: 1 + 2 = 3.
    ExpectValue(v, Num, 3.0);
    ZDataValue::InitializeEnvironment();
    EXPECT_EQ(ZDataValue::sByteLenOfMembers, 12u);
}

TEST(ZDataValueXml, SaveAndOpenKeepEveryBit) {
    QDomDocument doc;
    // The numbers include those that text form loses easily: 1/3, the smallest denormal, the
    // lowest double, negative zero, an infinity and NaN.
    const ZDataValue values[] = {
        V(Num, 3.14159265),
        V(Num | Sel, 0.1),
        V(Imag | Exc, 1.0 / 3.0),
        V(Num, 5e-324),
        V(Num, -1.7976931348623157e308),
        V(Text, 123456789.123456789),
        V(Num | Bit28 | 0x80000000u, -0.0),
        V(Num, Inf),
        V(Num, NaN),
        ZDataValue(),
    };
    for (const ZDataValue &v : values) {
        SCOPED_TRACE(v.GetNumber());
        QDomElement element = doc.createElement("V");
        ZDataValue::Save(v, element);
        // 77 is none of the saved numbers, so an Open that did nothing would be caught.
        ZDataValue opened = V(Num, 77);
        ZDataValue::Open(opened, element);
        EXPECT_EQ(opened.GetFlags(), v.GetFlags());
        if (std::isnan(v.GetNumber())) {
            EXPECT_TRUE(std::isnan(opened.GetNumber()));
        } else {
            EXPECT_EQ(opened.GetNumber(), v.GetNumber());
            // Needed on top of the equality check, since -0.0 == 0.0 would hide a lost sign.
            EXPECT_EQ(std::signbit(opened.GetNumber()), std::signbit(v.GetNumber()));
        }
    }
    QDomElement element = doc.createElement("V");
    ZDataValue::Save(V(Num | Sel, 3.14159265), element);
    // The number is written in its short form, without the digits that a fixed 17-digit output
    // would add, and still reads back exactly.
    EXPECT_EQ(element.attribute("Value"), "3.14159265");
    EXPECT_EQ(element.attribute("Attribute"), "65537");
}

TEST(ZDataValueXml, OpenTakesDefaultsForMissingOrBadAttributes) {
    struct Case {
        // A null pointer in a row means that the attribute is left off the element.
        const char *value;
        const char *attribute;
        unsigned flags;
        double number;
    };
    // The two attributes fall back independently. Text that is no number, or one too large such as
    // 1e400, reads as 0 and not as infinity. Flags that are negative, in hex or above 32 bits,
    // such as 4294967296, read as 0, which makes the value empty while its number is still taken.
    const Case cases[] = {
        {"2.5", "65537", Num | Sel, 2.5}, {nullptr, "1", Num, 0.0}, {"2.5", nullptr, Empty, 2.5},
        {"abc", "1", Num, 0.0},           {"1", "-1", Empty, 1.0},  {"1", "0x11", Empty, 1.0},
        {"1", "4294967296", Empty, 1.0},  {"1e400", "1", Num, 0.0},
    };
    QDomDocument doc;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.value ? c.value : "-") << " " << (c.attribute ? c.attribute : "-"));
        QDomElement element = doc.createElement("V");
        if (c.value)
            element.setAttribute("Value", c.value);
        if (c.attribute)
            element.setAttribute("Attribute", c.attribute);
        // Starts as an excluded imaginary 9, so a default that was not written would leave one of
        // these behind.
        ZDataValue v = V(Imag | Exc, 9);
        ZDataValue::Open(v, element);
        ExpectValue(v, c.flags, c.number);
    }
}
