#pragma once

#include "data/core/ZDataAdapterTypes.h"

#include <QVariant>

class ZDataValue;
class ZStringValue;

// Describes one change to the chain of adapters of a bundle input (an offset, smoothing, a quick
// calculation, a preview): which adapter, what to do with it, the rank a new adapter gets and up to
// three parameters. The bundles carry the tokens out; undo records reverse them with
// CreateUndoAdapterToken. A plain value.
class ZAdapterToken {
public:
    ZAdapterToken() = default; // action None, type None: ignored by the bundles
    ZAdapterToken(ZData::AdapterTokenAction::Enum action, ZData::DataAdapterType::Enum type, int rank,
                  const QVariant &parameter1 = QVariant(0.0), const QVariant &parameter2 = QVariant(0.0),
                  const QVariant &parameter3 = QVariant());

    ZData::AdapterTokenAction::Enum GetAction() const { return mAction; }
    void SetAction(ZData::AdapterTokenAction::Enum action) { mAction = action; }
    ZData::DataAdapterType::Enum GetAdapterType() const { return mAdapterType; }
    int GetRank() const { return mRank; }
    QVariant GetParameter1() const { return mParameter1; }
    void SetParameter1(const QVariant &value) { mParameter1 = value; }
    QVariant GetParameter2() const { return mParameter2; }
    void SetParameter2(const QVariant &value) { mParameter2 = value; }
    QVariant GetParameter3() const { return mParameter3; }
    void SetParameter3(const QVariant &value) { mParameter3 = value; }

    static ZAdapterToken CreateAdapterRemovalToken(ZData::DataAdapterType::Enum type);
    static ZAdapterToken CreateEditSmoothSpanAdapterToken(int span);
    static ZAdapterToken CreateEditOffsetAdapterToken(double offset);
    static ZAdapterToken CreateQuickCalcAdapterToken(ZData::QuickCalcType::Enum kind);
    static ZAdapterToken CreatePreviewSlidingWindowAdapterToken(unsigned int a, unsigned int b);
    static ZAdapterToken CreatePreviewFixedValueAdapterToken(unsigned int a, unsigned int b,
                                                             const ZDataValue &value);
    static ZAdapterToken CreatePreviewFixedStringValueAdapterToken(unsigned int a, unsigned int b,
                                                                   const ZStringValue &value);
    static ZAdapterToken CreatePreviewFixedLengthAdapterToken(unsigned int a, double length);

    // The token that undoes change, given previous: the token of the input's adapter of that type
    // before the change, or one of type None when there was none.
    static ZAdapterToken CreateUndoAdapterToken(const ZAdapterToken &change, const ZAdapterToken &previous);

    static const ZAdapterToken EMPTY_TOKEN;

private:
    ZData::AdapterTokenAction::Enum mAction = ZData::AdapterTokenAction::None;
    ZData::DataAdapterType::Enum mAdapterType = ZData::DataAdapterType::None;
    int mRank = 0;
    QVariant mParameter1 = QVariant(0.0);
    QVariant mParameter2 = QVariant(0.0);
    QVariant mParameter3;
};
