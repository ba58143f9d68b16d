#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

#include "base/locale/ZNumberFormatter.h"

#include <QString>

namespace ZData {

// The two sides of a value's error: 0 the maximum side, 1 the minimum side.
namespace ErrorUncertaintyValue {
enum Enum : int { Maximum = 0, Minimum = 1 };
} // namespace ErrorUncertaintyValue

class IDataBundle;
class IDataInfo;
class IDataSource;

// Raised by a bundle as it is destroyed: listeners drop their pointer to it.
class ZDataBundleDeletedEventArgs : public ZEventArgs {
public:
    explicit ZDataBundleDeletedEventArgs(IDataBundle *bundle)
        : mBundle(bundle) {}
    IDataBundle *GetBundle() const { return mBundle; }

private:
    IDataBundle *mBundle;
};

// An input's data source before and after a change; either may be null.
class ZInputDataSourceChangedEventArgs : public ZEventArgs {
public:
    ZInputDataSourceChangedEventArgs(unsigned input, IDataSource *newSource, IDataSource *oldSource)
        : mInput(input)
        , mNewSource(newSource)
        , mOldSource(oldSource) {}
    unsigned GetInputIndex() const { return mInput; }
    IDataSource *GetNewDataSource() const { return mNewSource; }
    IDataSource *GetOldDataSource() const { return mOldSource; }

private:
    unsigned mInput;
    IDataSource *mNewSource;
    IDataSource *mOldSource;
};

// An input's data set after and before a change; the infos are null where there is no set.
class ZInputDataSetChangedEventArgs : public ZEventArgs {
public:
    ZInputDataSetChangedEventArgs(unsigned input, const ExperimentUID &dataSetID, IDataInfo *newInfo, IDataInfo *oldInfo)
        : mInput(input)
        , mDataSetID(dataSetID)
        , mNewInfo(newInfo)
        , mOldInfo(oldInfo) {}
    unsigned GetInputIndex() const { return mInput; }
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    IDataInfo *GetNewDataInfo() const { return mNewInfo; }
    IDataInfo *GetOldDataInfo() const { return mOldInfo; }

private:
    unsigned mInput;
    ExperimentUID mDataSetID;
    IDataInfo *mNewInfo;
    IDataInfo *mOldInfo;
};

// The unit an input shows, or its source's base or default unit, before and after a change.
class ZInputUnitChangedEventArgs : public ZEventArgs {
public:
    ZInputUnitChangedEventArgs(unsigned input, UnitType::Enum oldUnit, UnitType::Enum newUnit)
        : mInput(input)
        , mOldUnit(oldUnit)
        , mNewUnit(newUnit) {}
    unsigned GetInputIndex() const { return mInput; }
    UnitType::Enum GetOldUnit() const { return mOldUnit; }
    UnitType::Enum GetNewUnit() const { return mNewUnit; }

private:
    unsigned mInput;
    UnitType::Enum mOldUnit;
    UnitType::Enum mNewUnit;
};


// Rows of the bundle that changed: first and last row, the reference row (the last aligned row, or
// the aligned size before an announced reset), the row change (1 appended, 3 modified, 4 removed or
// reset, 8 a complete frame replaced the rows), why, the data change behind it and its flag.
class ZBundleDataChangedEventArgs : public ZEventArgs {
public:
    ZBundleDataChangedEventArgs(quint32 first, quint32 last, quint32 reference, qint32 rowChange,
                                BundleDataChangeAction::Enum action, DataValueChangeAction::Enum valueAction, bool flag)
        : mFirst(first)
        , mLast(last)
        , mReference(reference)
        , mRowChange(rowChange)
        , mAction(action)
        , mValueAction(valueAction)
        , mFlag(flag) {}
    quint32 GetFirstRow() const { return mFirst; }
    quint32 GetLastRow() const { return mLast; }
    quint32 GetReferenceRow() const { return mReference; }
    qint32 GetRowChange() const { return mRowChange; }
    BundleDataChangeAction::Enum GetBundleAction() const { return mAction; }
    DataValueChangeAction::Enum GetValueAction() const { return mValueAction; }
    bool GetFlag() const { return mFlag; }

private:
    quint32 mFirst, mLast, mReference;
    qint32 mRowChange;
    BundleDataChangeAction::Enum mAction;
    DataValueChangeAction::Enum mValueAction;
    bool mFlag;
};

// An input's data source went: the input is disconnected; recoverable when an undo may bring it back.
class ZInputDataSourceDeletedEventArgs : public ZEventArgs {
public:
    ZInputDataSourceDeletedEventArgs(unsigned input, IDataSource *source, bool recoverable)
        : mInput(input)
        , mSource(source)
        , mRecoverable(recoverable) {}
    unsigned GetInputIndex() const { return mInput; }
    // Valid only during the event.
    IDataSource *GetDataSource() const { return mSource; }
    bool IsRecoverable() const { return mRecoverable; }

private:
    unsigned mInput;
    IDataSource *mSource;
    bool mRecoverable;
};

// An input's data source is about to change its type: the input's token after the change, and
// the sources and set identifiers before and after it where the bundle knows them.
class ZInputDataSourceTypeChangingEventArgs : public ZEventArgs {
public:
    ZInputDataSourceTypeChangingEventArgs(unsigned input, const ZDataToken &token, bool morphing)
        : mInput(input)
        , mToken(token)
        , mMorphing(morphing) {}
    ZInputDataSourceTypeChangingEventArgs(unsigned input, const ZDataToken &token, bool morphing,
                                          IDataSource *oldSource, IDataSource *newSource, const ExperimentUID &oldSetID,
                                          const ExperimentUID &newSetID)
        : mInput(input)
        , mToken(token)
        , mMorphing(morphing)
        , mOldSource(oldSource)
        , mNewSource(newSource)
        , mOldSetID(oldSetID)
        , mNewSetID(newSetID) {}
    unsigned GetInputIndex() const { return mInput; }
    ZDataToken GetDataToken() const { return mToken; }
    bool IsMorphing() const { return mMorphing; }
    // Valid only during the event; null where the bundle had none.
    IDataSource *GetOldDataSource() const { return mOldSource; }
    IDataSource *GetNewDataSource() const { return mNewSource; }
    ExperimentUID GetOldDataSetID() const { return mOldSetID; }
    ExperimentUID GetNewDataSetID() const { return mNewSetID; }

private:
    unsigned mInput;
    ZDataToken mToken;
    bool mMorphing;
    IDataSource *mOldSource = nullptr;
    IDataSource *mNewSource = nullptr;
    ExperimentUID mOldSetID, mNewSetID;
};

// An input's data source was replaced by another one.
class ZInputDataSourceReplacedEventArgs : public ZEventArgs {
public:
    ZInputDataSourceReplacedEventArgs(unsigned input, const ExperimentUID &oldID, const ExperimentUID &newID,
                                      bool fromRecovery = false)
        : mInput(input)
        , mOldID(oldID)
        , mNewID(newID)
        , mFromRecovery(fromRecovery) {}
    unsigned GetInputIndex() const { return mInput; }
    ExperimentUID GetOldDataSourceID() const { return mOldID; }
    ExperimentUID GetNewDataSourceID() const { return mNewID; }
    // The replacement undoes an earlier one.
    bool IsFromRecovery() const { return mFromRecovery; }

private:
    unsigned mInput;
    ExperimentUID mOldID, mNewID;
    bool mFromRecovery;
};

// An input's data set went; the input no longer reads it.
class ZInputDataSetDeletedEventArgs : public ZEventArgs {
public:
    ZInputDataSetDeletedEventArgs(unsigned input, const ExperimentUID &dataSetID, bool recoverable)
        : mInput(input)
        , mDataSetID(dataSetID)
        , mRecoverable(recoverable) {}
    unsigned GetInputIndex() const { return mInput; }
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    bool IsRecoverable() const { return mRecoverable; }

private:
    unsigned mInput;
    ExperimentUID mDataSetID;
    bool mRecoverable;
};

// An input's number formatter before and after a change, and whether it follows its source's.
class ZInputNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    ZInputNumberFormatterChangedEventArgs(unsigned input, const ZNumberFormatter &oldFormatter,
                                          const ZNumberFormatter &newFormatter, bool usesDefault)
        : mInput(input)
        , mOld(oldFormatter)
        , mNew(newFormatter)
        , mUsesDefault(usesDefault) {}
    unsigned GetInputIndex() const { return mInput; }
    ZNumberFormatter GetOldFormatter() const { return mOld; }
    ZNumberFormatter GetNewFormatter() const { return mNew; }
    bool UsesDefault() const { return mUsesDefault; }

private:
    unsigned mInput;
    ZNumberFormatter mOld, mNew;
    bool mUsesDefault;
};

// An adapter of an input's chain changed: its type, its token before and the token given.
class ZInputAdapterChangedEventArgs : public ZEventArgs {
public:
    ZInputAdapterChangedEventArgs(unsigned input, DataAdapterType::Enum type, const ZAdapterToken &before,
                                  const ZAdapterToken &given)
        : mInput(input)
        , mType(type)
        , mBefore(before)
        , mGiven(given) {}
    unsigned GetInputIndex() const { return mInput; }
    DataAdapterType::Enum GetAdapterType() const { return mType; }
    ZAdapterToken GetTokenBefore() const { return mBefore; }
    ZAdapterToken GetTokenGiven() const { return mGiven; }

private:
    unsigned mInput;
    DataAdapterType::Enum mType;
    ZAdapterToken mBefore, mGiven;
};

// The aligning interval after an alignment reset.
class ZAlignmentResetEventArgs : public ZEventArgs {
public:
    explicit ZAlignmentResetEventArgs(double interval)
        : mInterval(interval) {}
    double GetAligningInterval() const { return mInterval; }

private:
    double mInterval;
};

// An input's error display or error values changed.
class ZErrorOptionsChangedEventArgs : public ZEventArgs {
public:
    ZErrorOptionsChangedEventArgs(unsigned input, bool visible, bool valuesChanged, ErrorUncertaintyValue::Enum which,
                                  double value, ErrorUncertaintyType::Enum type)
        : mInput(input)
        , mVisible(visible)
        , mValuesChanged(valuesChanged)
        , mWhich(which)
        , mValue(value)
        , mType(type) {}
    unsigned GetInputIndex() const { return mInput; }
    bool IsVisible() const { return mVisible; }
    bool HaveValuesChanged() const { return mValuesChanged; }
    ErrorUncertaintyValue::Enum GetWhichValue() const { return mWhich; }
    double GetValue() const { return mValue; }
    ErrorUncertaintyType::Enum GetUncertaintyType() const { return mType; }

private:
    unsigned mInput;
    bool mVisible;
    bool mValuesChanged;
    ErrorUncertaintyValue::Enum mWhich;
    double mValue;
    ErrorUncertaintyType::Enum mType;
};

} // namespace ZData
