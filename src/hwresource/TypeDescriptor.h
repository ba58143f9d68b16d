#pragma once

#include <QList>
#include <QString>

class CMemParser;
class DataSheetMeasurement;
class QDomElement;

// How a measurement of a binary datasheet gets its values: raw input, factory or user calibration,
// a calculation over other measurements. Held by value in its measurement; one thread at a time.
class TypeDescriptor {
public:
    explicit TypeDescriptor(DataSheetMeasurement *owner)
        : mOwner(owner) {}

    // Reads the type byte, the length byte and the type's body; false once the data ran out.
    bool Load(CMemParser &parser);
    // Writes "Type" and the type's attributes, then "Params" and "Inputs" when there are any.
    bool Save(QDomElement &element) const;

    int GetType() const { return mType; }
    int GetDataSize() const { return mDataSize; }
    int GetCalcSubtype() const { return mCalcSubtype; }
    bool GetCalFlag(int index) const { return mCalFlags[index]; } // 0 to 3
    QString GetText() const { return mText; }
    QList<int> GetInputs() const { return mInputs; }
    QList<double> GetParams() const { return mParams; }
    DataSheetMeasurement *GetInputLink() const { return mInputLink; }
    void SetInputLink(DataSheetMeasurement *measurement) { mInputLink = measurement; }

    // Most inputs a combination record holds.
    static constexpr int sMaxInputs = 16;

private:
    DataSheetMeasurement *mOwner;               // not owned
    DataSheetMeasurement *mInputLink = nullptr; // not owned; the measurement of the first input
    int mType = 0;
    int mDataSize = 0;
    int mCalcSubtype = 0;
    bool mCalFlags[4] = {false, false, false, false};
    QString mText; // type 6
    QList<int> mInputs;
    QList<double> mParams;
};
