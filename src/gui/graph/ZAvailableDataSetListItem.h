#pragma once

#include "base/core/ExperimentUID.h"

#include <QMetaType>
#include <QString>

// One entry of a data selector's list of data sets: which run (data group and its number) or data
// set it stands for, and the name the list shows. A plain value.
class ZAvailableDataSetListItem {
public:
    ZAvailableDataSetListItem() = default;
    ZAvailableDataSetListItem(int dataGroup, int groupNumber, const ExperimentUID &dataSetID, const QString &name)
        : mDataGroup(dataGroup), mGroupNumber(groupNumber), mDataSetID(dataSetID), mName(name) {}

    int GetDataGroup() const { return mDataGroup; }
    int GetGroupNumber() const { return mGroupNumber; }
    const ExperimentUID &GetDataSetID() const { return mDataSetID; }
    const QString &GetName() const { return mName; }

private:
    int mDataGroup = 0;
    int mGroupNumber = 0;
    ExperimentUID mDataSetID;
    QString mName;
};
Q_DECLARE_METATYPE(ZAvailableDataSetListItem)
