#pragma once

#include "data/core/ZDataDefs.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"

#include <QByteArray>
#include <QString>

class QMimeData;

// Names a piece of repository data without holding it: a data source, optionally one of its data
// sets (a run), the kind of source, and the unit in which the token's user wants the values. Saved
// as XML attributes, passed between threads and undo records as a byte array, dragged as MIME data.
// A plain value, used by one thread at a time.
class ZDataToken : private ISavable {
public:
    ZDataToken(); // null source and data set, type 0, no unit
    ZDataToken(const ExperimentUID &dataSourceID, const ExperimentUID &dataSetID,
               ZData::DataSourceType::Enum dataSourceType, ZData::UnitType::Enum unit);
    ZDataToken(const ZDataToken &other) = default;
    ZDataToken &operator=(const ZDataToken &other) = default;
    ~ZDataToken() override;

    ExperimentUID GetDataSourceID() const { return mDataSourceID; }
    void SetDataSourceID(const ExperimentUID &id) { mDataSourceID = id; }
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    void SetDataSetID(const ExperimentUID &id) { mDataSetID = id; }
    ZData::DataSourceType::Enum GetDataSourceType() const { return mDataSourceType; }
    void SetDataSourceType(ZData::DataSourceType::Enum type) { mDataSourceType = type; }
    ZData::UnitType::Enum GetUnit() const { return mUnit; }

    // Source, data set and unit; the kind of source is not compared.
    friend bool operator==(const ZDataToken &a, const ZDataToken &b) {
        return a.mDataSourceID == b.mDataSourceID && a.mDataSetID == b.mDataSetID && a.mUnit == b.mUnit;
    }
    friend bool operator!=(const ZDataToken &a, const ZDataToken &b) { return !(a == b); }

    // A general token names a source but no data set.
    bool HasSourceWithoutDataSet() const;
    ZDataToken ToGeneralToken() const;
    // Takes the unit when it converts from the current one; false, and no change, otherwise.
    bool SetCompatibleUnitOfMeasure(ZData::UnitType::Enum unit);

    // 40 bytes in Qt's big-endian data-stream form: type, source id, data-set id, unit.
    QByteArray ToArray() const;
    // The token of such an array; an empty array, or one of another length, gives an empty token.
    static ZDataToken FromArray(const QByteArray &bytes);

    void SaveAsMimeData(QMimeData &mime) const;
    void SaveAsMimeData(QMimeData &mime, const QString &format) const;
    // False, leaving the token as it was, when the format is absent or its data is damaged:
    // a drop may come from another program.
    bool LoadFromMimeData(const QMimeData &mime);
    bool LoadFromMimeData(const QMimeData &mime, const QString &format);
    static bool IsConstantOrDataMeasurementType(const QMimeData &mime);

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    static const QString sMimeTypeName; // "ZDataToken"
    static const ZDataToken EMPTY_TOKEN;
    // A source id that matches any data source when tokens are compared by the repository.
    static const ExperimentUID WildCardDataSourceID;

private:
    ExperimentUID mDataSourceID;
    ExperimentUID mDataSetID;
    ZData::DataSourceType::Enum mDataSourceType = static_cast<ZData::DataSourceType::Enum>(0);
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
};
