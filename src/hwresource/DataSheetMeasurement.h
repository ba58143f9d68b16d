#pragma once

#include "hwresource/TypeDescriptor.h"

#include <QString>

class CMemParser;
class DataSheet;
class QDomElement;

// One measurement record of a binary datasheet, owned by its datasheet. Numbers are read in the
// datasheet's kind (16.16 fixed point or floats) and the flag byte in the form its version selects.
class DataSheetMeasurement {
public:
    explicit DataSheetMeasurement(DataSheet *owner)
        : mOwner(owner)
        , mType(this) {}
    DataSheetMeasurement(const DataSheetMeasurement &) = delete;
    DataSheetMeasurement &operator=(const DataSheetMeasurement &) = delete;

    // False when the type descriptor failed or the data ran out.
    bool Load(CMemParser *parser);
    bool Save(QDomElement &element) const;

    int GetID() const { return mID; }
    QString GetName() const { return mName; }
    QString GetUnits() const { return mUnits; }
    QString GetExtText() const { return mExtText; }                  // tag 3
    QString GetExtText(int index) const { return mExtTexts[index]; } // tag 2, 0 to 2
    void SetExtText(const QString &text) { mExtText = text; }
    void SetExtText(int index, const QString &text) { mExtTexts[index] = text; }
    const TypeDescriptor &GetTypeDescriptor() const { return mType; }
    TypeDescriptor &GetTypeDescriptor() { return mType; }
    const DataSheet *GetOwner() const { return mOwner; }

private:
    DataSheet *mOwner; // not owned
    int mID = 0;
    QString mName;
    QString mUnits;
    QString mExtText;
    QString mExtTexts[3];
    TypeDescriptor mType;
    bool mVisibleSds = false;
    bool mInternal = false;
    bool mTrekkonDefault = false;
    bool mTrekkonDisplay = false;
    bool mZeroOnRead = false;
    bool mOffsetZero = false;
    double mAccuracy = 0.0;
    int mPrecision = 0;   // 8-bit
    int mDisplayKind = 0; // 8-bit
    double mMinimum = 0.0;
    double mMaximum = 0.0;
    double mTypicalMin = 0.0;
    double mTypicalMax = 0.0;
};
