/*
 * Builds the tokens that ask a bundle input to add, change or remove an adapter, and derives the
 * token that reverses one. The edit and preview factories fix the adapter type and rank, and pack
 * their arguments into the generic parameters in an order that differs by type. They use
 * AddOrChange, so a caller need not know whether the input already has such an adapter. That
 * question returns on undo, where CreateUndoAdapterToken answers it from the token describing the
 * earlier state.
 */
#include "data/core/ZAdapterToken.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

namespace {
using Action = ZData::AdapterTokenAction::Enum;
using Type = ZData::DataAdapterType::Enum;

// Ranks of the adapters made from the tokens: their place in an input's chain.
constexpr int sSmoothRank = 49;
constexpr int sOffsetRank = 300;
constexpr int sQuickCalcRank = 75;
// The preview ranks 1 to 4 lie below smoothing (49), quick calculation (75) and offset (300);
// moving a rank past another changes the adapters' relative order.
constexpr int sPreviewFixedValueRank = 1;
constexpr int sPreviewFixedLengthRank = 2;
constexpr int sPreviewSlidingWindowRank = 3;
constexpr int sPreviewFixedStringValueRank = 4;

// Takes the token by value, so the caller's token keeps its own action while the copy keeps the
// type, rank and parameters.
ZAdapterToken WithAction(ZAdapterToken token, Action action) {
    token.SetAction(action);
    return token;
}
} // namespace

const ZAdapterToken ZAdapterToken::EMPTY_TOKEN;

ZAdapterToken::ZAdapterToken(Action action, Type type, int rank, const QVariant &parameter1,
                             const QVariant &parameter2, const QVariant &parameter3)
    : mAction(action)
    , mAdapterType(type)
    , mRank(rank)
    , mParameter1(parameter1)
    , mParameter2(parameter2)
    , mParameter3(parameter3) {}

// Adapters are removed by type alone: the rank is 0 and the parameters keep their defaults.
ZAdapterToken ZAdapterToken::CreateAdapterRemovalToken(Type type) {
    return ZAdapterToken(ZData::AdapterTokenAction::Remove, type, 0);
}

ZAdapterToken ZAdapterToken::CreateEditSmoothSpanAdapterToken(int span) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::Smooth, sSmoothRank,
                         QVariant(span));
}

ZAdapterToken ZAdapterToken::CreateEditOffsetAdapterToken(double offset) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::Offset, sOffsetRank,
                         QVariant(offset));
}

// The kind travels as a plain int, so Inverse is stored as 4.
ZAdapterToken ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Enum kind) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::QuickCalc,
                         sQuickCalcRank, QVariant(int(kind)));
}

ZAdapterToken ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(unsigned int a, unsigned int b) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::PreviewSlidingWindow,
                         sPreviewSlidingWindowRank, QVariant(a), QVariant(b));
}

// The value goes into the third parameter as a double; the token does not hold the ZDataValue
// itself.
ZAdapterToken ZAdapterToken::CreatePreviewFixedValueAdapterToken(unsigned int a, unsigned int b,
                                                                 const ZDataValue &value) {
    const double number = ZData::RealNumber(value);
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::PreviewFixedValue,
                         sPreviewFixedValueRank, QVariant(a), QVariant(b), QVariant(number));
}

ZAdapterToken ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(unsigned int a, unsigned int b,
                                                                       const ZStringValue &value) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange,
                         ZData::DataAdapterType::PreviewFixedStringValue, sPreviewFixedStringValueRank,
                         QVariant(a), QVariant(b), QVariant(value.GetString()));
}

// Here the length is the second parameter, whereas the fixed-value previews put their value third.
ZAdapterToken ZAdapterToken::CreatePreviewFixedLengthAdapterToken(unsigned int a, double length) {
    return ZAdapterToken(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::PreviewFixedLength,
                         sPreviewFixedLengthRank, QVariant(a), QVariant(length));
}

// Undoing an offset edit to 2.5 gives a Change back to 1.0 if previous held 1.0, and a removal of
// the Offset adapter if previous has type None.
ZAdapterToken ZAdapterToken::CreateUndoAdapterToken(const ZAdapterToken &change,
                                                    const ZAdapterToken &previous) {
    // The type is tested and not the action, because a token that merely describes an existing
    // adapter has action None.
    const bool hadAdapter = previous.mAdapterType != ZData::DataAdapterType::None;
    switch (change.mAction) {
    // Add does nothing when the adapter already exists, so in that case there is nothing to
    // reverse.
    case ZData::AdapterTokenAction::Add:
        return hadAdapter ? EMPTY_TOKEN : CreateAdapterRemovalToken(change.mAdapterType);
    // The previous token brings back the old rank and parameters, which the removal token does not
    // carry.
    case ZData::AdapterTokenAction::Remove:
        return hadAdapter ? WithAction(previous, ZData::AdapterTokenAction::Add) : EMPTY_TOKEN;
    case ZData::AdapterTokenAction::Change:
        return hadAdapter ? WithAction(previous, ZData::AdapterTokenAction::Change) : EMPTY_TOKEN;
    case ZData::AdapterTokenAction::AddOrChange:
        return hadAdapter ? WithAction(previous, ZData::AdapterTokenAction::Change)
                          : CreateAdapterRemovalToken(change.mAdapterType);
    case ZData::AdapterTokenAction::None:
        break;
    }
    return EMPTY_TOKEN; // also for action values read from elsewhere that name no action
}
