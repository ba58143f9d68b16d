#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "data/core/ZDataAdapterTypes.h"
#include "data/core/ZDataValue.h"

#include <QMap>
#include <QString>

#include <atomic>

// One fixed function of a quick calculation (x², √x, 1/x, ln x, ...) and its inverse, applied in
// place. Stateless, so one processor serves any thread. The base class is the stand-in for an
// unknown type: it changes nothing and answers InvalidValue.
class ZQuickCalcProcessor {
public:
    virtual ~ZQuickCalcProcessor() = default;
    virtual int GetQuickCalcType() const { return -1; }
    virtual ZData::DataError::Enum ProcessData(ZDataValue &) const { return ZData::DataError::InvalidValue; }
    virtual ZData::DataError::Enum ProcessInverseData(ZDataValue &) const { return ZData::DataError::InvalidValue; }
    // ProcessData over n values in place, as a range read needs it.
    virtual void ProcessRange(ZDataValue *values, int n) const;

    // Whether a function changes the value: a present, real, non-NaN number without the top flag bits.
    static bool IsProcessed(const ZDataValue &value) { return value.IsComparable(); }
};

class ZQuickCalcSquaredProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::Squared; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

class ZQuickCalcCubedProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::Cubed; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

class ZQuickCalcSqrtProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::SquareRoot; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

class ZQuickCalcInverseProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::Inverse; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

class ZQuickCalcInverseSqProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::InverseSquared; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

class ZQuickCalcNegateProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::Negate; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override { return ProcessData(value); }
};

class ZQuickCalcNaturalLogProcessor : public ZQuickCalcProcessor {
public:
    int GetQuickCalcType() const override { return ZData::QuickCalcType::NaturalLog; }
    ZData::DataError::Enum ProcessData(ZDataValue &value) const override;
    void ProcessRange(ZDataValue *values, int n) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue &value) const override;
};

// The quick-calculation link of a bundle input's chain (1/x, ln x and the like): reads come out
// through the function, edits go in through its inverse. Also formats how a name or unit reads
// under a quick calculation; the formats come from the string table at start-up on the GUI
// thread, before any formatting, so later reads take no lock. The type is changed on the GUI
// thread while worker threads read: the processor pointer is atomic and processors are never
// deleted.
class ZQuickCalcAdapter : public ZDataAdapter {
public:
    ZQuickCalcAdapter(); // rank 75, no type: values pass unchanged
    ZQuickCalcAdapter(unsigned rank, ZData::QuickCalcType::Enum type);
    ~ZQuickCalcAdapter() override;

    // The processor of types 1 to 7; the stand-in for any other value. Processors hold no state,
    // so each type has one shared instance that lives as long as the program: a reader on a
    // worker thread never holds a processor that a type change on the GUI thread deleted.
    static const ZQuickCalcProcessor *CreateProcessor(ZData::QuickCalcType::Enum type);
    int GetQuickCalcType() const { return mType.load(); }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    using ZDataAdapter::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    using ZDataAdapter::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    using ZDataAdapter::GetCurrentDataValue;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    void TransformAttributeValueOut(ZDataValue &value) const override;

    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    using ZDataAdapter::SetDataAtIndex;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) override;
    using ZDataAdapter::AppendDataValue;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    using ZDataAdapter::InsertDataAtIndex;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    using ZDataAdapter::ModifyDataAtIndex;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) override;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::QuickCalc; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 1; }
    bool PreservesRegularInterval() const override { return false; }
    void SetAdapterParameter1(const QVariant &value) override;

    // "QuickCalcType" beside the rank.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // Enters or replaces the type's format; "%1" stands for the name or unit.
    static void SetQuickCalcFormat(ZData::QuickCalcType::Enum type, const QString &format);
    // Units holding any of these characters are first placed into the delimiter format.
    static void SetUnitCharsRequiringDelimiter(const QString &characters);
    static void SetUnitDelimiterFormatString(const QString &format);
    // Drops every format (tests, a language change).
    static void ResetFormats();

    // The text to show for a name (isUnit false) or a unit under the quick calculation.
    static QString FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString &text, bool isUnit);

    static constexpr unsigned sRank = 75;

private:
    void SetType(int type);
    void ProcessInverseRange(QVector<ZDataValue> &ys) const;

    const ZQuickCalcProcessor *Processor() const { return mProcessor.load(std::memory_order_acquire); }

    std::atomic<const ZQuickCalcProcessor *> mProcessor; // shared, not owned
    std::atomic<int> mType{-1};

    static QMap<int, QString> sFormats;
    static QString sUnitCharsRequiringDelimiter;
    static QString sUnitDelimiterFormatString;
};

// True when any character of chars occurs in text (false for empty chars).
bool containsAnyChars(const QString &text, const QString &chars);
