/*
 * Keeps a table of run parameters, with a row per run and a column per parameter, and moves it to
 * and from XML. Columns are defined first, then rows are added and cells set. Beside the rows,
 * mAltKeys leads from a run number to its row, and every change of a row or its number has to keep
 * the two in step. Rows deleted with keepForRecovery wait in mDeletedRows until they are recovered
 * or dropped. Values without an attribute of their own are stored as Base64 of a streamed
 * QVariant, whose bytes are walked by StreamedValueCheck before QDataStream reads them.
 */
#include "data/core/ZParameterGroup.h"

#include "data/core/IGroupParameterOwner.h"
#include "data/core/ZDataIdentifiers.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDomElement>
#include <QUuid>
#include <QtEndian>

#include <limits>

namespace {

namespace Param = ZData::DataParameter;

// These tags and the attribute name are the document's format; Save, Open and CheckElement have to
// agree on them.
const QString DefinitionTag = QStringLiteral("RunParameterDefinition");
const QString SetTag = QStringLiteral("RunParameterSet");
const QString ValueTag = QStringLiteral("ParameterValue");
const QString RatesTag = QStringLiteral("SampleRates");
const QString IDAttr = QStringLiteral("RunParameterID");

// Times are stored as 32-bit unsigned seconds; this one marks a time that was never set.
constexpr quint32 NoTime = std::numeric_limits<quint32>::max();

// The columns with a saved form of their own, which OpenCell picks by id. Open uses this test to
// keep a document from changing that form.
bool IsSystemParameter(const ExperimentUID &id) {
    return id == Param::RunNumber || id == Param::RunName || id == Param::RunStartTime ||
           id == Param::RunStopTime || id == Param::RecordingStartTime || id == Param::SampleRates ||
           id == Param::RecordingMode;
}

// Doubles as the test for a time column: an empty answer means that the parameter is not one of
// the three times.
QString TimeAttributeOf(const ExperimentUID &id) {
    if (id == Param::RunStartTime)
        return QStringLiteral("RunStartTime");
    if (id == Param::RunStopTime)
        return QStringLiteral("RunStopTime");
    if (id == Param::RecordingStartTime)
        return QStringLiteral("RecordingStartTime");
    return QString();
}

// Writes whole seconds since 1970 and drops the milliseconds. An invalid time, one before 1970 or
// one too late for 32 bits is written as the marker 4294967295, which TimeFromText turns back into
// an unset time.
QString TimeToText(const QVariant &value) {
    const QDateTime time = value.toDateTime();
    const qint64 seconds = time.isValid() ? time.toSecsSinceEpoch() : -1;
    if (seconds < 0 || seconds >= qint64(NoTime))
        return QString::number(NoTime);
    return QString::number(seconds);
}

// Text that is no number gives the same invalid time as the marker, while "0" is a real time, the
// start of 1970.
QVariant TimeFromText(const QString &text) {
    bool ok = false;
    const quint32 seconds = text.toUInt(&ok);
    if (!ok || seconds == NoTime)
        return QVariant(QDateTime());
    return QVariant(QDateTime::fromSecsSinceEpoch(seconds));
}

// Walks the bytes a QDataStream (default version) writes for a QVariant and accepts only the plain
// types the table stores, every count checked against the bytes left, before QDataStream is let
// near them: it reserves whatever count a list claims.
class StreamedValueCheck {
public:
    // Holds a pointer into the byte array and no copy, so the array has to outlive the check and
    // stay unchanged.
    explicit StreamedValueCheck(const QByteArray &bytes)
        : mData(reinterpret_cast<const uchar *>(bytes.constData()))
        , mLeft(size_t(bytes.size())) {}

    // Walks one value: a 4-byte type, a 1-byte null flag, then the type's own bytes. An int thus
    // takes 4 + 1 + 4 = 9 bytes. The flag merely has to be present, since the value's bytes are
    // expected after it either way. A refusal can leave the position in the middle of a value, so
    // a check is used once.
    bool Variant(int depth) {
        quint32 type = 0;
        quint8 isNull = 0;
        // Lists and maps call back into this method, so the depth limit bounds the recursion: the
        // outermost value has depth 0, and one at depth 17 is refused.
        if (depth > MaxDepth || !U32(type) || !U8(isNull))
            return false;
        switch (type) {
        // An unset value ends after type and flag, 5 bytes in all.
        case QMetaType::UnknownType:
            return true;
        case QMetaType::Bool:
            return Skip(1);
        case QMetaType::Int:
        case QMetaType::UInt:
            return Skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return Skip(8);
        case QMetaType::QString:
            return String();
        case QMetaType::QStringList:
            // The minimum sizes bound the count: a text has at least its 4-byte length, a variant
            // 4 + 1 = 5 bytes, and a map entry a text and a variant, 4 + 5 = 9.
            return Count(4, [this] { return String(); });
        case QMetaType::QDateTime:
            return DateTime();
        case QMetaType::QVariantList:
            return Count(5, [this, depth] { return Variant(depth + 1); });
        case QMetaType::QVariantMap:
            return Count(9, [this, depth] { return String() && Variant(depth + 1); });
        default:
            return false;
        }
    }
    // Asked after Variant, because a well-formed value may still be followed by bytes that do not
    // belong to it.
    bool AtEnd() const { return mLeft == 0; }

private:
    static constexpr int MaxDepth = 16;

    // Every read moves forward through here, so the comparison before the subtraction keeps mLeft,
    // which is unsigned, from wrapping round.
    bool Skip(size_t count) {
        if (count > mLeft)
            return false;
        mData += count;
        mLeft -= count;
        return true;
    }
    bool U8(quint8 &value) {
        if (mLeft < 1)
            return false;
        value = *mData;
        return Skip(1);
    }
    bool U32(quint32 &value) {
        if (mLeft < 4)
            return false;
        // QDataStream writes big-endian unless told otherwise, whatever the machine's own order.
        value = qFromBigEndian<quint32>(mData);
        return Skip(4);
    }
    bool String() {
        quint32 bytes = 0;
        if (!U32(bytes))
            return false;
        if (bytes == 0xffffffffu) // a null text
            return true;
        // The length counts bytes of UTF-16 text, two per unit, so an odd one cannot be right.
        // "Hi" has the length 4 and takes 8 bytes with it.
        return bytes % 2 == 0 && Skip(bytes);
    }
    bool DateTime() {
        quint8 spec = 0;
        // These are 13 bytes with the time spec; a time with an offset from UTC has 4 more.
        if (!Skip(8 + 4) || !U8(spec)) // Julian day, milliseconds of the day, time spec
            return false;
        switch (spec) {
        case Qt::LocalTime:
        case Qt::UTC:
            return true;
        case Qt::OffsetFromUTC:
            return Skip(4);
        default:
            return false; // named time zones are not stored by the program
        }
    }
    // A count then that many items, each at least minimumSize bytes long.
    template <typename Item> bool Count(size_t minimumSize, Item item) {
        quint32 count = 0;
        // Dividing the bytes left cannot overflow, as multiplying the count could. With 12 bytes
        // left and items of at least 5, 12 / 5 = 2, so a claimed count of 3 is refused before the
        // loop starts.
        if (!U32(count) || count > mLeft / minimumSize)
            return false;
        for (quint32 i = 0; i < count; ++i)
            if (!item())
                return false;
        return true;
    }

    const uchar *mData;
    size_t mLeft;
};

} // namespace

// The owner is told of new columns and changed values; with a null owner the table works the same
// but raises no events.
ZParameterGroup::ZParameterGroup(int dataGroup, IGroupParameterOwner *owner)
    : mDataGroup(dataGroup)
    , mOwner(owner) {}

ZParameterGroup::~ZParameterGroup() {
    DeleteAllRows();
    DeleteAllColumns();
}

// Gives every live row an unset cell for the new column. An existing column is left as it is, name
// and attribute included, and reported with ColumnExists.
int ZParameterGroup::AddColumn(const ExperimentUID &id, const QString &name,
                               ZData::DataParameter::Attribute::Enum attribute) {
    if (mColumns.contains(id))
        return ColumnExists;
    mColumns.insert(id, Column{id, attribute, name});
    // AddAltKeyValue records numbers just for columns that have a key map, so the map has to exist
    // before the first run number is set.
    if (id == Param::RunNumber)
        mAltKeys.insert(id, KeyMap());
    for (Cells &cells : mRows)
        cells.insert(id, QVariant());
    // Raised last, so that an owner which reads the table in its handler finds the column and its
    // cells in place.
    if (mOwner)
        mOwner->RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs(mDataGroup, id));
    return 0;
}

// An unknown column counts as read-only. SetParameterValue does not ask this, so a caller that
// wants to respect the attribute has to.
bool ZParameterGroup::IsColumnReadOnly(const ExperimentUID &id) const {
    auto found = mColumns.constFind(id);
    return found == mColumns.constEnd() || (found->mAttribute & Param::Attribute::ReadOnly);
}

ZData::DataParameter::Attribute::Enum ZParameterGroup::GetColumnAttribute(const ExperimentUID &id) const {
    return mColumns.value(id, Column{id, Param::Attribute::None, QString()}).mAttribute;
}

QString ZParameterGroup::GetColumnName(const ExperimentUID &id) const {
    return mColumns.value(id).mName;
}

// A row that is already there keeps its values. No key is recorded here; the run can be found by
// number once SetParameterValue has given it one.
void ZParameterGroup::AddRow(const ExperimentUID &row) {
    if (mRows.contains(row))
        return;
    Cells cells;
    for (auto column = mColumns.cbegin(); column != mColumns.cend(); ++column)
        cells.insert(column.key(), QVariant());
    mRows.insert(row, cells);
}

// Removes a live row, and with keepForRecovery stores its cells for RecoverDeletedRow. For a row
// that is no longer live, a call without keepForRecovery drops the stored copy, which makes the
// deletion final, and a call with it leaves that copy alone.
void ZParameterGroup::DeleteRow(const ExperimentUID &row, bool keepForRecovery) {
    auto live = mRows.find(row);
    if (live == mRows.end()) {
        if (!keepForRecovery)
            mDeletedRows.remove(row);
        return;
    }
    // The key goes first, because DeleteAltKeyValue reads the run number from the row while it is
    // still live.
    if (mColumns.contains(Param::RunNumber))
        DeleteAltKeyValue(Param::RunNumber, row);
    // Copied before the erase, which ends the iterator and the cells it points to.
    Cells cells = *live;
    mRows.erase(live);
    if (keepForRecovery)
        mDeletedRows.insert(row, cells);
}

// Puts a stored row back with the cells it had when deleted. A live row with the same id is
// replaced, and without a stored copy nothing happens.
void ZParameterGroup::RecoverDeletedRow(const ExperimentUID &row) {
    auto deleted = mDeletedRows.find(row);
    if (deleted == mDeletedRows.end())
        return;
    const Cells cells = *deleted;
    mDeletedRows.erase(deleted);
    if (mRows.contains(row))
        DeleteRow(row, false);
    mRows.insert(row, cells);
    // The key is built from the live cell, so the row has to be back in mRows by now.
    if (mColumns.contains(Param::RunNumber))
        AddAltKeyValue(Param::RunNumber, row);
}

// Takes the number from the row's current cell, so it is called after a cell has changed. A number
// that already has an entry is pointed at this row.
void ZParameterGroup::AddAltKeyValue(const ExperimentUID &column, const ExperimentUID &row) {
    auto keys = mAltKeys.find(column);
    QVariant value;
    if (keys == mAltKeys.end() || GetParameterValue(value, row, column) != 0)
        return;
    keys->insert(value.toUInt(), row);
}

// The counterpart to AddAltKeyValue, called while the cell still holds the old number; after the
// change it would look for the new one and leave the old key behind.
void ZParameterGroup::DeleteAltKeyValue(const ExperimentUID &column, const ExperimentUID &row) {
    auto keys = mAltKeys.find(column);
    QVariant value;
    if (keys == mAltKeys.end() || GetParameterValue(value, row, column) != 0)
        return;
    // Another row may have taken the number since; its entry stays.
    auto entry = keys->find(value.toUInt());
    if (entry != keys->end() && *entry == row)
        keys->erase(entry);
}

// Sets a cell and, for a run number, moves the row's key. With row A at 1 and row B at 2, giving B
// the number 1 returns RunNumberTaken; giving it 3 drops key 2, changes the cell and records key 3
// for B. Each refusal comes before the cell's value is changed.
int ZParameterGroup::SetParameterValue(const ExperimentUID &row, const ExperimentUID &column,
                                       const QVariant &value) {
    auto found = mRows.find(row);
    if (found == mRows.end())
        return NoSuchRow;
    if (!mColumns.contains(column))
        return NoSuchColumn;
    const QVariant old = found->value(column);
    // A row that was opened or recovered can lack the cell of a column it did not know, since
    // AddColumn fills just the rows live at the time.
    if (!found->contains(column))
        found->insert(column, QVariant());
    // An equal value is a success without an event, and a run may be given its own number again.
    if (old == value)
        return 0;
    const bool isRunNumber = column == Param::RunNumber;
    if (isRunNumber) {
        if (value.isNull())
            return NullRunNumber;
        // Rows still without a number are passed over, so any count of them can exist side by
        // side.
        for (auto other = mRows.cbegin(); other != mRows.cend(); ++other) {
            const QVariant number = other->value(column);
            if (other.key() != row && !number.isNull() && number == value)
                return RunNumberTaken;
        }
        // A renumbered run no longer answers to its old number.
        DeleteAltKeyValue(column, row);
    }
    (*found)[column] = value;
    if (isRunNumber)
        AddAltKeyValue(column, row);
    if (mOwner)
        mOwner->RaiseDataGroupParameterValueChangedEvent(
            ZData::ZDataParameterValueChangedEventArgs(mDataGroup, column, row, 0, old, value));
    return 0;
}

// On a missing row or column the error code is returned and out keeps what it held. A cell the row
// lacks reads as an unset value with the result 0.
int ZParameterGroup::GetParameterValue(QVariant &out, const ExperimentUID &row,
                                       const ExperimentUID &column) const {
    auto found = mRows.constFind(row);
    if (found == mRows.constEnd())
        return NoSuchRow;
    if (!mColumns.contains(column))
        return NoSuchColumn;
    out = found->value(column);
    return 0;
}

// Confirms a key against the table: the row has to be live and its cell has to hold that number.
// Lookups go through this, so an entry that no longer fits its row is not answered.
bool ZParameterGroup::LeadsToRow(const ExperimentUID &column, unsigned value, const ExperimentUID &row) const {
    auto cells = mRows.constFind(row);
    return cells != mRows.constEnd() && cells->value(column).toUInt() == value;
}

// Answers the null id when the column has no keys, the number is unknown or the entry does not fit
// its row. A value that does not convert to a number is looked up as 0.
ExperimentUID ZParameterGroup::PrimaryKeyFromAltKey(const ExperimentUID &column, const QVariant &value) const {
    auto keys = mAltKeys.constFind(column);
    if (keys == mAltKeys.constEnd())
        return ZData::NullUniqueGroupID;
    const unsigned number = value.toUInt();
    const ExperimentUID row = keys->value(number);
    return !row.IsNull() && LeadsToRow(column, number, row) ? row : ZData::NullUniqueGroupID;
}

// The pointer leads into mRows, so it must not be kept across a change of the rows.
const ZParameterGroup::Cells *ZParameterGroup::GetRowByAltKey(const ExperimentUID &column,
                                                              const QVariant &value) const {
    const ExperimentUID row = PrimaryKeyFromAltKey(column, value);
    if (row.IsNull())
        return nullptr;
    auto found = mRows.constFind(row);
    return found == mRows.constEnd() ? nullptr : &*found;
}

QList<unsigned> ZParameterGroup::GetListOfAlternateKeyValues(const ExperimentUID &column) const {
    QList<unsigned> values;
    auto keys = mAltKeys.constFind(column);
    if (keys == mAltKeys.constEnd())
        return values;
    for (auto entry = keys->cbegin(); entry != keys->cend(); ++entry)
        if (LeadsToRow(column, entry.key(), entry.value()))
            values.append(entry.key());
    return values;
}

// Answers the numbers of the runs whose cells equal all the given values. An empty parameter list
// matches every listed run, while a single unknown column makes the answer empty.
QList<unsigned> ZParameterGroup::SimpleANDQuery(const QList<ZData::QueryParameter> &parameters) const {
    QList<unsigned> numbers;
    for (const ZData::QueryParameter &parameter : parameters)
        if (!mColumns.contains(parameter.mParameter))
            return numbers;
    for (unsigned number : GetListOfAlternateKeyValues(Param::RunNumber)) {
        // The dereference relies on the list holding just numbers that GetRowByAltKey can resolve;
        // both put an entry through LeadsToRow.
        const Cells &cells = *GetRowByAltKey(Param::RunNumber, number);
        bool all = true;
        for (const ZData::QueryParameter &parameter : parameters)
            all = all && cells.value(parameter.mParameter) == parameter.mValue;
        if (all)
            numbers.append(cells.value(Param::RunNumber).toUInt());
    }
    return numbers;
}

void ZParameterGroup::DeleteAllRows() {
    // Every key names a live row, so removing each row's key empties the map.
    auto keys = mAltKeys.find(Param::RunNumber);
    // The map is emptied but stays in mAltKeys, so run numbers set later are still recorded. Rows
    // waiting in mDeletedRows are not touched.
    if (keys != mAltKeys.end())
        keys->clear();
    mRows.clear();
}

// The key maps go with their columns; adding the run number column again makes a new one.
void ZParameterGroup::DeleteAllColumns() {
    mColumns.clear();
    mAltKeys.clear();
}

// Uses the stream's default version, as ReadStreamedValue does and StreamedValueCheck expects;
// setting a version in one place alone would break reading.
QByteArray ZParameterGroup::StreamValue(const QVariant &value) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::ReadWrite);
    stream << value;
    return bytes;
}

// No result means bytes that cannot be read, which differs from a result holding an unset
// QVariant: the 5 bytes of an unset value are read successfully.
std::optional<QVariant> ZParameterGroup::ReadStreamedValue(const QByteArray &bytes) {
    StreamedValueCheck check(bytes);
    if (!check.Variant(0) || !check.AtEnd())
        return std::nullopt;
    QDataStream stream(bytes);
    QVariant value;
    stream >> value;
    // The stream has to agree with the check: no error, and not a byte left over.
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return value;
}

// Looks through a document without changing the table and stops at the first problem, which is
// described in problem unless that is null. Open does not refuse in this way: a number that does
// not parse becomes 0 there and an unreadable value is left unset.
bool ZParameterGroup::CheckElement(const QDomElement &element, QString *problem) {
    auto refuse = [problem](const QString &reason) {
        if (problem)
            *problem = reason;
        return false;
    };
    // QUuid turns text it cannot parse into the null id, so this refuses both such text and a
    // written-out null id.
    auto isID = [](const QString &text) { return !QUuid(text).isNull(); };
    for (QDomElement definition = element.firstChildElement(DefinitionTag); !definition.isNull();
         definition = definition.nextSiblingElement(DefinitionTag)) {
        bool ok = false;
        definition.attribute(QStringLiteral("RunParameterAttributes")).toUInt(&ok);
        if (!isID(definition.attribute(IDAttr)) || !ok)
            return refuse(QStringLiteral("a run parameter definition has no readable id or attributes"));
    }
    for (QDomElement set = element.firstChildElement(SetTag); !set.isNull(); set = set.nextSiblingElement(SetTag)) {
        if (!isID(set.attribute(IDAttr)))
            return refuse(QStringLiteral("a run has no readable id"));
        for (QDomElement value = set.firstChildElement(ValueTag); !value.isNull();
             value = value.nextSiblingElement(ValueTag)) {
            if (!isID(value.attribute(QStringLiteral("ID"))))
                return refuse(QStringLiteral("a run parameter value has no readable id"));
            bool ok = true;
            for (const char *name : {"RunNumber", "RunStartTime", "RunStopTime", "RecordingStartTime"})
                if (value.hasAttribute(QLatin1String(name)))
                    value.attribute(QLatin1String(name)).toUInt(&ok);
            if (ok && value.hasAttribute(QStringLiteral("SamplingMode")))
                value.attribute(QStringLiteral("SamplingMode")).toInt(&ok);
            for (QDomElement rate = value.firstChildElement(RatesTag); ok && !rate.isNull();
                 rate = rate.nextSiblingElement(RatesTag))
                rate.attribute(QStringLiteral("Period")).toDouble(&ok);
            if (!ok)
                return refuse(QStringLiteral("a run parameter number does not parse"));
            const QString text = value.attribute(QStringLiteral("Value"));
            // An empty or absent text is an unset value, as in OpenCell.
            if (!text.isEmpty()) {
                // Without the abort option, characters outside Base64 would be skipped and damaged
                // text could decode to other bytes.
                const auto decoded =
                    QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded || !ReadStreamedValue(*decoded))
                    return refuse(QStringLiteral("a run parameter value cannot be read"));
            }
        }
    }
    return true;
}

// The SavedAsValue attribute is tested before the id and so wins over the named forms. A column
// that has neither the attribute nor a form of its own writes nothing and comes back unset.
void ZParameterGroup::SaveCell(QDomElement &element, const Column &column, const QVariant &value) const {
    const ExperimentUID &id = column.mID;
    if (column.mAttribute & Param::Attribute::SavedAsValue) {
        element.setAttribute(QStringLiteral("Value"), QString::fromLatin1(StreamValue(value).toBase64()));
    } else if (id == Param::RunNumber) {
        element.setAttribute(QStringLiteral("RunNumber"), QString::number(value.toUInt()));
    } else if (id == Param::RunName) {
        element.setAttribute(QStringLiteral("RunName"), value.toString());
    } else if (!TimeAttributeOf(id).isEmpty()) {
        element.setAttribute(TimeAttributeOf(id), TimeToText(value));
    } else if (id == Param::SampleRates) {
        // Each sensor gets a child element with its period, so a map of two sensors adds two
        // children to the value.
        const QVariantMap rates = value.toMap();
        for (auto rate = rates.cbegin(); rate != rates.cend(); ++rate) {
            QDomElement child = element.ownerDocument().createElement(RatesTag);
            child.setAttribute(QStringLiteral("SensorID"), rate.key());
            child.setAttribute(QStringLiteral("Period"), rate.value().toDouble());
            element.appendChild(child);
        }
    } else if (id == Param::RecordingMode) {
        element.setAttribute(QStringLiteral("SamplingMode"), QString::number(value.toInt()));
    }
}

// Appends to whatever the element already holds, so it should be given a fresh one. Rows waiting
// for recovery are not written.
void ZParameterGroup::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // The definitions carry each column's attribute, from which the saved form of the cells
    // follows when the document is opened.
    for (const Column &column : std::as_const(mColumns)) {
        QDomElement definition = document.createElement(DefinitionTag);
        definition.setAttribute(IDAttr, column.mID.ToString());
        definition.setAttribute(QStringLiteral("RunParameterAttributes"), QString::number(unsigned(column.mAttribute)));
        definition.setAttribute(QStringLiteral("RunParameterName"), column.mName);
        element.appendChild(definition);
    }
    for (auto row = mRows.cbegin(); row != mRows.cend(); ++row) {
        QDomElement set = document.createElement(SetTag);
        set.setAttribute(IDAttr, row.key().ToString());
        for (const Column &column : std::as_const(mColumns)) {
            QDomElement value = document.createElement(ValueTag);
            value.setAttribute(QStringLiteral("ID"), column.mID.ToString());
            SaveCell(value, column, row->value(column.mID));
            set.appendChild(value);
        }
        element.appendChild(set);
    }
}

// Chooses the form by id alone, without a look at SavedAsValue, while SaveCell asks the attribute
// first. For a system column the two agree as long as it lacks that attribute.
QVariant ZParameterGroup::OpenCell(const QDomElement &element, const Column &column) const {
    const ExperimentUID &id = column.mID;
    if (id == Param::RunNumber)
        return QVariant(element.attribute(QStringLiteral("RunNumber")).toUInt());
    if (id == Param::RunName)
        return QVariant(element.attribute(QStringLiteral("RunName")));
    if (!TimeAttributeOf(id).isEmpty())
        return TimeFromText(element.attribute(TimeAttributeOf(id)));
    if (id == Param::SampleRates) {
        QVariantMap rates;
        // A sensor listed twice keeps the period of its last element.
        for (QDomElement rate = element.firstChildElement(RatesTag); !rate.isNull();
             rate = rate.nextSiblingElement(RatesTag))
            rates.insert(rate.attribute(QStringLiteral("SensorID")),
                         QVariant(rate.attribute(QStringLiteral("Period")).toDouble()));
        return QVariant(rates);
    }
    if (id == Param::RecordingMode)
        return QVariant(element.attribute(QStringLiteral("SamplingMode")).toInt());
    const QString text = element.attribute(QStringLiteral("Value"));
    if (text.isEmpty())
        return QVariant();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    std::optional<QVariant> value;
    if (decoded)
        value = ReadStreamedValue(*decoded);
    // One damaged value costs just that cell; the rest of the document is still read.
    if (!value) {
        qWarning() << "ZParameterGroup::Open: unreadable value of parameter" << column.mName << "skipped";
        return QVariant();
    }
    return *value;
}

// Merges a document into the table: its columns and rows replace those with the same id, and the
// others stay. No events are raised, so an owner does not hear of the changes from here.
void ZParameterGroup::Open(QDomElement &element) {
    for (QDomElement definition = element.firstChildElement(DefinitionTag); !definition.isNull();
         definition = definition.nextSiblingElement(DefinitionTag)) {
        const ExperimentUID id = ExperimentUID::FromString(definition.attribute(IDAttr));
        auto attribute = Param::Attribute::Enum(definition.attribute(QStringLiteral("RunParameterAttributes")).toUInt());
        const QString name = definition.attribute(QStringLiteral("RunParameterName"));
        // For a new run number column, a document's ReadOnly with SavedAsValue leaves ReadOnly. A
        // system column already in the table keeps its own attribute and takes just the name from
        // the document.
        auto existing = mColumns.find(id);
        // The system columns keep the form they are saved in: a document cannot make a run's number
        // a streamed value (which opening would not read back) or its times writable.
        if (IsSystemParameter(id))
            attribute = existing != mColumns.end() ? existing->mAttribute
                                                   : Param::Attribute::Enum(attribute & ~Param::Attribute::SavedAsValue);
        if (existing != mColumns.end())
            *existing = Column{id, attribute, name};
        else
            mColumns.insert(id, Column{id, attribute, name});
    }
    // Without a column no value could be interpreted, so the document's rows are not read either.
    if (mColumns.isEmpty())
        return;
    for (QDomElement set = element.firstChildElement(SetTag); !set.isNull(); set = set.nextSiblingElement(SetTag)) {
        // The row is built from the document alone: cells of a replaced row that the document does
        // not mention are not carried over.
        Cells cells;
        for (QDomElement value = set.firstChildElement(ValueTag); !value.isNull();
             value = value.nextSiblingElement(ValueTag)) {
            const ExperimentUID id = ExperimentUID::FromString(value.attribute(QStringLiteral("ID")));
            auto column = mColumns.constFind(id);
            cells.insert(id, column == mColumns.constEnd() ? QVariant() : OpenCell(value, *column));
        }
        const ExperimentUID row = ExperimentUID::FromString(set.attribute(IDAttr));
        if (mRows.contains(row))
            DeleteRow(row, false);
        mRows.insert(row, cells);
    }
    // The rows went into mRows directly, past AddAltKeyValue, so until this call their numbers
    // lead nowhere.
    RebuildAltKeys();
}

// Builds the run number keys anew from the live rows. When two rows hold the same number, the one
// visited last gets the key. Without the column no map is left, and lookups by number find
// nothing.
void ZParameterGroup::RebuildAltKeys() {
    mAltKeys.remove(Param::RunNumber);
    if (!mColumns.contains(Param::RunNumber))
        return;
    mAltKeys.insert(Param::RunNumber, KeyMap());
    for (auto row = mRows.cbegin(); row != mRows.cend(); ++row)
        AddAltKeyValue(Param::RunNumber, row.key());
}
