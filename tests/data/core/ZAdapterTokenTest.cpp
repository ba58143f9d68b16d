/*
 * Checks what adapter tokens carry and how a token that undoes a change is derived. Expected
 * actions, types and ranks are written as plain numbers, so renumbering an enumerator fails here.
 * The first test passes the result of each factory to one helper; the second runs a table of
 * changes, each paired with the adapter state before it.
 */
#include "data/core/ZAdapterToken.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Action = ZData::AdapterTokenAction::Enum;
using Type = ZData::DataAdapterType::Enum;

// QVariant can compare equal across numeric types, 3 and 3u for example, so the stored type is
// checked separately. The third parameter may be absent, so its validity is compared first and its
// content only when one is expected.
void ExpectToken(const ZAdapterToken &token, int action, int type, int rank, const QVariant &p1,
                 const QVariant &p2, const QVariant &p3) {
    EXPECT_EQ(token.GetAction(), action);
    EXPECT_EQ(token.GetAdapterType(), type);
    EXPECT_EQ(token.GetRank(), rank);
    EXPECT_EQ(token.GetParameter1(), p1);
    EXPECT_EQ(token.GetParameter1().userType(), p1.userType());
    EXPECT_EQ(token.GetParameter2(), p2);
    EXPECT_EQ(token.GetParameter2().userType(), p2.userType());
    EXPECT_EQ(token.GetParameter3().isValid(), p3.isValid());
    if (p3.isValid()) {
        EXPECT_EQ(token.GetParameter3(), p3);
        EXPECT_EQ(token.GetParameter3().userType(), p3.userType());
    }
}

} // namespace

TEST(ZAdapterToken, Factories) {
    SCOPED_TRACE("empty");
    ExpectToken(ZAdapterToken(), 0, 0, 0, QVariant(0.0), QVariant(0.0), QVariant());
    ExpectToken(ZAdapterToken::EMPTY_TOKEN, 0, 0, 0, QVariant(0.0), QVariant(0.0), QVariant());
    ExpectToken(ZAdapterToken::CreateAdapterRemovalToken(Type(1010)), 2, 1010, 0, QVariant(0.0),
                QVariant(0.0), QVariant());
    ExpectToken(ZAdapterToken::CreateEditSmoothSpanAdapterToken(7), 4, 1010, 49, QVariant(7), QVariant(0.0),
                QVariant());
    ExpectToken(ZAdapterToken::CreateEditOffsetAdapterToken(-1.5), 4, 1007, 300, QVariant(-1.5),
                QVariant(0.0), QVariant());
    ExpectToken(ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::NaturalLog), 4, 1006, 75,
                QVariant(7), QVariant(0.0), QVariant());
    ExpectToken(ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(3, 9), 4, 1015, 3, QVariant(3u),
                QVariant(9u), QVariant());
    // The value carries a flag besides its number, but the token is expected to hold only the
    // plain 2.5.
    ExpectToken(ZAdapterToken::CreatePreviewFixedValueAdapterToken(1, 2, ZDataValue(0x400, 2.5)), 4, 1013, 1,
                QVariant(1u), QVariant(2u), QVariant(2.5));
    ExpectToken(
        ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(4, 5, ZStringValue(QStringLiteral("abc"))),
        4, 1016, 4, QVariant(4u), QVariant(5u), QVariant(QStringLiteral("abc")));
    ExpectToken(ZAdapterToken::CreatePreviewFixedLengthAdapterToken(6, 0.25), 4, 1014, 2, QVariant(6u),
                QVariant(0.25), QVariant());

    // An imaginary value has no real number to preview.
    const ZAdapterToken imaginary =
        ZAdapterToken::CreatePreviewFixedValueAdapterToken(1, 2, ZDataValue::Sqrt(ZDataValue(-4.0)));
    // NaN differs from itself, so the helper's equality check could not be used here.
    EXPECT_TRUE(std::isnan(imaginary.GetParameter3().toDouble()));

    // Copies keep every parameter, the third included.
    const ZAdapterToken original = ZAdapterToken::CreatePreviewFixedValueAdapterToken(8, 9, ZDataValue(4.0));
    ZAdapterToken copy(original);
    // The rank is 1 although the first parameter is 8: for this adapter the rank does not follow
    // the parameter.
    ExpectToken(copy, 4, 1013, 1, QVariant(8u), QVariant(9u), QVariant(4.0));
    // Emptying the copy first makes sure the values checked next come from the assignment and not
    // from the earlier copy construction.
    copy = ZAdapterToken::EMPTY_TOKEN;
    copy = original;
    ExpectToken(copy, 4, 1013, 1, QVariant(8u), QVariant(9u), QVariant(4.0));
}

TEST(ZAdapterToken, UndoTokens) {
    // The previous token only describes the adapter that was there, hence its action None. Its 2.0
    // differs from the 5.0 of the change, so a restored parameter can be told from the new one.
    const ZAdapterToken previousOffset =
        ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::Offset, 300, QVariant(2.0));
    const ZAdapterToken none;
    const ZAdapterToken offset = ZAdapterToken::CreateEditOffsetAdapterToken(5.0);
    // Takes the token by value, so the shared offset token keeps its own action for the other
    // rows.
    const auto withAction = [](ZAdapterToken token, Action action) {
        token.SetAction(action);
        return token;
    };
    // The undo depends on the action and on whether an adapter existed before. In the expected
    // column 1 adds, 2 removes, 3 changes, and 0 means there is nothing to undo, in which case the
    // type is 0 too. For example, changing the offset from 2.0 to 5.0 is undone by action 3 with
    // 2.0.
    const struct {
        ZAdapterToken change, previous;
        int action, type;
        QVariant parameter1;
        const char *why;
    } cases[] = {
        {offset, none, 2, 1007, QVariant(0.0), "add or change without an adapter: remove it again"},
        {offset, previousOffset, 3, 1007, QVariant(2.0),
         "add or change with an adapter: restore its parameters"},
        {withAction(offset, ZData::AdapterTokenAction::Add), none, 2, 1007, QVariant(0.0), "add: remove"},
        {withAction(offset, ZData::AdapterTokenAction::Add), previousOffset, 0, 0, QVariant(0.0),
         "add over an existing adapter did nothing"},
        {ZAdapterToken::CreateAdapterRemovalToken(ZData::DataAdapterType::Offset), previousOffset, 1, 1007,
         QVariant(2.0), "remove: add the old one back"},
        {ZAdapterToken::CreateAdapterRemovalToken(ZData::DataAdapterType::Offset), none, 0, 0, QVariant(0.0),
         "remove of nothing"},
        {withAction(offset, ZData::AdapterTokenAction::Change), previousOffset, 3, 1007, QVariant(2.0),
         "change"},
        {withAction(offset, ZData::AdapterTokenAction::Change), none, 0, 0, QVariant(0.0),
         "change of nothing"},
        {withAction(offset, ZData::AdapterTokenAction::None), previousOffset, 0, 0, QVariant(0.0),
         "no action"},
        {withAction(offset, Action(17)), previousOffset, 0, 0, QVariant(0.0), "unknown action"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The change comes first and the earlier state second; both are tokens, so the compiler
        // would not notice a swap.
        const ZAdapterToken undo = ZAdapterToken::CreateUndoAdapterToken(c.change, c.previous);
        EXPECT_EQ(undo.GetAction(), c.action);
        EXPECT_EQ(undo.GetAdapterType(), c.type);
        EXPECT_EQ(undo.GetParameter1(), c.parameter1);
    }
}
