/*
 * Carries what a handler needs to know about a change in a data source. Values go in through the
 * constructor and come out through const getters, so one handler cannot alter what the next one
 * reads from them. Names, formatters and tokens are held as members of their own, whereas a source
 * is held as a plain pointer. The classes differ in how much they tell: some have the old and the
 * new state, some only one of them, and the rest has to be read from the source.
 * ZDataSourceInterface's raisers pass these objects to the events by reference.
 */
#pragma once

#include "base/events/ZEventArgs.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

#include <QString>
#include <QVariant>

// The arguments of the events a data source raises. Built by the raiser for the occasion.
namespace ZData {

// A forward declaration is enough because only pointers to the interface are stored and returned.
// A handler that calls into the source has to include the interface's header itself.
class IDataSource;

// Which name a name-changed event is about.
namespace ChangedName {
// The values start at 1, so a zero-initialised value matches none of the names.
enum Enum : int { ShortName = 1, LongName = 2, SymbolName = 3, MeasurementName = 4 };
} // namespace ChangedName

class ZNameChangedEventArgs : public ZEventArgs {
public:
    // The old name comes first. Both are QString, so the compiler does not notice a swap: renaming
    // "A" to "B" must give GetOldName() "A" and GetNewName() "B".
    ZNameChangedEventArgs(const QString &oldName, const QString &newName, ChangedName::Enum which)
        : mOldName(oldName)
        , mNewName(newName)
        , mWhich(which) {}
    QString GetOldName() const { return mOldName; }
    QString GetNewName() const { return mNewName; }
    ChangedName::Enum GetWhichName() const { return mWhich; }

private:
    QString mOldName;
    QString mNewName;
    ChangedName::Enum mWhich;
};

class ZVisibilityChangedEventArgs : public ZEventArgs {
public:
    ZVisibilityChangedEventArgs(bool oldVisible, bool newVisible)
        : mOldVisible(oldVisible)
        , mNewVisible(newVisible) {}
    bool GetOldVisibility() const { return mOldVisible; }
    bool GetNewVisibility() const { return mNewVisible; }

private:
    bool mOldVisible;
    bool mNewVisible;
};

// Serves both the base-unit and the default-unit event and does not say which of them was raised.
// One handler attached to both cannot tell them apart from these arguments.
class ZUnitChangedEventArgs : public ZEventArgs {
public:
    // flag is passed through from the caller of the unit setter.
    ZUnitChangedEventArgs(UnitType::Enum oldUnit, UnitType::Enum newUnit, bool flag)
        : mOldUnit(oldUnit)
        , mNewUnit(newUnit)
        , mFlag(flag) {}
    UnitType::Enum GetOldUnit() const { return mOldUnit; }
    UnitType::Enum GetNewUnit() const { return mNewUnit; }
    bool GetFlag() const { return mFlag; }

private:
    UnitType::Enum mOldUnit;
    UnitType::Enum mNewUnit;
    bool mFlag;
};

class ZNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    ZNumberFormatterChangedEventArgs(const ZNumberFormatter &oldFormatter, const ZNumberFormatter &newFormatter)
        : mOldFormatter(oldFormatter)
        , mNewFormatter(newFormatter) {}
    ZNumberFormatter GetOldFormatter() const { return mOldFormatter; }
    ZNumberFormatter GetNewFormatter() const { return mNewFormatter; }

private:
    // An object rather than a reference: a reference to the source's own formatter would show the
    // new one as soon as that member is assigned.
    ZNumberFormatter mOldFormatter;
    ZNumberFormatter mNewFormatter;
};

class ZNamingConventionEventArgs : public ZEventArgs {
public:
    // The new convention comes first here, the reverse of the name, visibility, unit and formatter
    // arguments. Both parameters have the same type, so swapped values still compile.
    ZNamingConventionEventArgs(NamingConventionID::Enum newConvention, NamingConventionID::Enum oldConvention)
        : mNewConvention(newConvention)
        , mOldConvention(oldConvention) {}
    NamingConventionID::Enum GetNewConvention() const { return mNewConvention; }
    NamingConventionID::Enum GetOldConvention() const { return mOldConvention; }

private:
    NamingConventionID::Enum mNewConvention;
    NamingConventionID::Enum mOldConvention;
};

// Tells only the state being announced; a handler that needs the earlier one must have kept it
// itself.
class ZMeasurementShowUnitsArgs : public ZEventArgs {
public:
    explicit ZMeasurementShowUnitsArgs(bool show)
        : mShow(show) {}
    bool GetShowUnits() const { return mShow; }

private:
    bool mShow;
};

class ZShowMeasurementSymbolArgs : public ZEventArgs {
public:
    explicit ZShowMeasurementSymbolArgs(bool show)
        : mShow(show) {}
    bool GetShowMeasurementSymbol() const { return mShow; }

private:
    bool mShow;
};

// Holds no values: a handler learns only that the error settings changed and reads bounds, type
// and tokens back from the source.
class ZErrorChangedEventArgs : public ZEventArgs {};

class ZDataSourceDeletedEventArgs : public ZEventArgs {
public:
    ZDataSourceDeletedEventArgs(IDataSource *source, bool recoverable)
        : mSource(source)
        , mRecoverable(recoverable) {}
    IDataSource *GetDataSource() const { return mSource; }
    bool IsRecoverable() const { return mRecoverable; }

private:
    // Not owned: nothing here deletes the source or keeps it alive. A handler that stores the
    // pointer beyond the event needs its own way of knowing that the source still exists.
    IDataSource *mSource;
    bool mRecoverable;
};

class ZDataSourceUndeletedEventArgs : public ZEventArgs {
public:
    // recoveryData is whatever the repository hands its listeners along with a recovery.
    explicit ZDataSourceUndeletedEventArgs(IDataSource *source, const QVariant &recoveryData = QVariant())
        : mSource(source)
        , mRecoveryData(recoveryData) {}
    IDataSource *GetDataSource() const { return mSource; }
    // When the raiser gave only the source, this is a default-constructed QVariant, whose
    // isValid() is false. Test that before converting it.
    QVariant GetRecoveryData() const { return mRecoveryData; }

private:
    IDataSource *mSource;
    QVariant mRecoveryData;
};

// Holds only the earlier type and base unit. The current pair is read through GetDataSource(), so
// the comparison works only once the source has stored its new values.
class ZDataSourceGenericTypeUnitChangedArgs : public ZEventArgs {
public:
    ZDataSourceGenericTypeUnitChangedArgs(IDataSource *source, GenericMeasurementType::Enum oldType,
                                          UnitType::Enum oldBaseUnit)
        : mSource(source)
        , mOldType(oldType)
        , mOldBaseUnit(oldBaseUnit) {}
    IDataSource *GetDataSource() const { return mSource; }
    GenericMeasurementType::Enum GetOldGenericType() const { return mOldType; }
    UnitType::Enum GetOldBaseUnit() const { return mOldBaseUnit; }

private:
    IDataSource *mSource;
    GenericMeasurementType::Enum mOldType;
    UnitType::Enum mOldBaseUnit;
};

// A source's kind is about to change: the token of the source concerned and whether it is turning
// into another kind (a calculation becoming a model range and back).
class ZDataSourceTypeChangingArgs : public ZEventArgs {
public:
    ZDataSourceTypeChangingArgs(const ZDataToken &token, bool morphing)
        : mToken(token)
        , mMorphing(morphing) {}
    ZDataToken GetDataToken() const { return mToken; }
    bool IsMorphing() const { return mMorphing; }

private:
    // Kept as a value because the constructor's reference may be bound to a temporary, which would
    // be gone by the time a handler asks for the token.
    ZDataToken mToken;
    bool mMorphing;
};

} // namespace ZData
