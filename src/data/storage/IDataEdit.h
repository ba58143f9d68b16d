#pragma once

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QPair>
#include <QVector>

class ZDataValue;
class ZStringValue;

namespace ZData {

class IDataInfo;

// Inclusive index ranges, ascending and disjoint.
using IndexRangeList = QVector<QPair<unsigned, unsigned>>;

// Editing a data set: set, append, insert, modify, clear and delete values and ranges, and the
// undoable deletions and exclusions. x is the independent value, y the dependent one. Every edit
// answers a DataError code and raises the set's data-changed events after its lock is released.
class IDataEdit {
public:
    virtual IDataInfo *GetDataInfo() = 0;
    virtual DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) = 0;
    virtual DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) = 0;
    virtual DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) = 0;
    virtual DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) = 0;
    virtual DataError::Enum AppendDataValue(const ZDataValue &x, const ZStringValue &y) = 0;
    virtual DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) = 0;
    virtual DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) = 0;
    virtual DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) = 0;
    virtual DataError::Enum InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                   QVector<ZDataValue> &ys) = 0;
    virtual DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) = 0;
    virtual DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) = 0;
    virtual DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                   QVector<ZDataValue> &ys) = 0;
    virtual DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) = 0;
    virtual DataError::Enum ClearDataAtIndex(unsigned index) = 0;
    virtual DataError::Enum ClearDataRangeAtIndex(unsigned first, unsigned last) = 0;
    virtual DataError::Enum ClearAllData() = 0;
    virtual DataError::Enum DeleteDataAtIndex(unsigned index) = 0;
    // With saveForUndo, transaction receives the id that RecoverDeletedDataBlock takes back.
    virtual DataError::Enum DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                            bool saveForUndo) = 0;
    virtual DataError::Enum RecoverDeletedDataBlock(const ExperimentUID &transaction) = 0;
    // Deletes several ranges as one recoverable transaction, whose id RecoverDeletedDataBlock takes
    // back. An editor that cannot answers InvalidOperation and changes nothing; the caller then
    // deletes range by range.
    virtual DataError::Enum DeleteDataRanges(ExperimentUID &transaction, const IndexRangeList &ranges) {
        transaction = ExperimentUID();
        (void)ranges;
        return DataError::InvalidOperation;
    }
    virtual DataError::Enum ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) = 0;
    virtual DataError::Enum IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) = 0;
    virtual DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) = 0;

protected:
    // Never deleted through this interface.
    ~IDataEdit() = default;
};

} // namespace ZData
