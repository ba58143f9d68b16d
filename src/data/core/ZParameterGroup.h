#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "data/core/ZDataGroupParameterEventArgs.h"
#include "data/core/ZDataParameterAttribute.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

class IGroupParameterOwner;

// The table of run parameters: one column per parameter, one row per run keyed by the run's unique
// group id, a QVariant per cell. The run number column is also an alternate key, so a run is found
// by its number. Deleted rows are set aside for undo. Owned by the run parameter manager, which
// turns the table's changes into events; GUI thread only.
class ZParameterGroup : public ISavable {
public:
    // Result codes beyond 0.
    enum Result : int {
        ColumnExists = 3,
        NoSuchRow = 5,
        NoSuchColumn = 6,
        NullRunNumber = 7,
        RunNumberTaken = 8,
    };
    using Cells = QMap<ExperimentUID, QVariant>;

    ZParameterGroup(int dataGroup, IGroupParameterOwner *owner);
    ~ZParameterGroup() override;
    ZParameterGroup(const ZParameterGroup &) = delete;
    ZParameterGroup &operator=(const ZParameterGroup &) = delete;

    int AddColumn(const ExperimentUID &id, const QString &name, ZData::DataParameter::Attribute::Enum attribute);
    bool HasColumn(const ExperimentUID &id) const { return mColumns.contains(id); }
    // True for a column that does not exist.
    bool IsColumnReadOnly(const ExperimentUID &id) const;
    ZData::DataParameter::Attribute::Enum GetColumnAttribute(const ExperimentUID &id) const;
    QString GetColumnName(const ExperimentUID &id) const;
    QList<ExperimentUID> GetColumnIDs() const { return mColumns.keys(); }

    // An existing row is left as it is.
    void AddRow(const ExperimentUID &row);
    bool HasRow(const ExperimentUID &row) const { return mRows.contains(row); }
    int GetRowCount() const { return mRows.size(); }
    void DeleteRow(const ExperimentUID &row, bool keepForRecovery);
    void RecoverDeletedRow(const ExperimentUID &row);

    void AddAltKeyValue(const ExperimentUID &column, const ExperimentUID &row);
    void DeleteAltKeyValue(const ExperimentUID &column, const ExperimentUID &row);

    int SetParameterValue(const ExperimentUID &row, const ExperimentUID &column, const QVariant &value);
    int GetParameterValue(QVariant &out, const ExperimentUID &row, const ExperimentUID &column) const;

    // The live row that holds value (as an unsigned number) in the column; the null id when none.
    ExperimentUID PrimaryKeyFromAltKey(const ExperimentUID &column, const QVariant &value) const;
    // The cells of that row; null when there is none.
    const Cells *GetRowByAltKey(const ExperimentUID &column, const QVariant &value) const;
    // Ascending.
    QList<unsigned> GetListOfAlternateKeyValues(const ExperimentUID &column) const;
    // The run numbers, ascending, of the rows whose cells equal every value of the query; all of
    // them for an empty query, none when the query names a parameter that is no column.
    QList<unsigned> SimpleANDQuery(const QList<ZData::QueryParameter> &parameters) const;

    void DeleteAllRows();
    void DeleteAllColumns();

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // The streamed form of a "Value" cell and its reading: only the plain types the program stores
    // (numbers, booleans, texts, text lists, date-times, lists and maps of them) are read; anything
    // else, a damaged stream or bytes left over give nullopt.
    static QByteArray StreamValue(const QVariant &value);
    static std::optional<QVariant> ReadStreamedValue(const QByteArray &bytes);
    // Whether Open would take every definition, row and value of a table element: false with the
    // reason when an id or number does not parse or a "Value" would open as invalid.
    static bool CheckElement(const QDomElement &element, QString *problem);

private:
    struct Column {
        ExperimentUID mID;
        ZData::DataParameter::Attribute::Enum mAttribute;
        QString mName;
    };
    using KeyMap = QMap<unsigned, ExperimentUID>;

    bool LeadsToRow(const ExperimentUID &column, unsigned value, const ExperimentUID &row) const;
    void SaveCell(QDomElement &element, const Column &column, const QVariant &value) const;
    QVariant OpenCell(const QDomElement &element, const Column &column) const;
    void RebuildAltKeys();

    int mDataGroup;
    IGroupParameterOwner *mOwner; // not owned
    QMap<ExperimentUID, Column> mColumns;
    QMap<ExperimentUID, Cells> mRows;
    QMap<ExperimentUID, KeyMap> mAltKeys;
    QMap<ExperimentUID, Cells> mDeletedRows;
};
