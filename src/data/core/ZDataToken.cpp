/*
 * Converts data tokens to and from their stored and transported forms and answers simple questions
 * about them. There are three forms: a fixed-length byte array with binary ids, a MIME stream with
 * ids as text, and XML attributes. Each writer has a reader that expects the same fields in the
 * same order or under the same names, so the two must change together. The array and MIME readers
 * check their input, and a rejected MIME load leaves the token untouched.
 */
#include "data/core/ZDataToken.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZUnitManager.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDataStream>
#include <QDebug>
#include <QDomElement>
#include <QIODevice>
#include <QMimeData>
#include <QUuid>

namespace {
// Two 4-byte integers and two 16-byte UUIDs: 4 + 16 + 16 + 4 = 40. Adding a field to ToArray
// changes this number.
constexpr int sArrayLength = 40;
// Pinning the stream version keeps the layout the same when writer and reader run on different Qt
// releases.
constexpr QDataStream::Version sStreamVersion = QDataStream::Qt_5_15;

// The identifier of a text written by SaveAsMimeData; false when the text is not a UUID.
bool ParseIdentifier(const QString &text, ExperimentUID &id) {
    const QUuid uuid = QUuid::fromString(text);
    // fromString gives the null UUID for unreadable text as well as for the null UUID's own text.
    // Comparing the text tells them apart, so a token without a data set still loads.
    if (uuid.isNull() && text != QUuid().toString())
        return false;
    id = ExperimentUID(uuid);
    return true;
}
} // namespace

const QString ZDataToken::sMimeTypeName = QStringLiteral("ZDataToken");
const ZDataToken ZDataToken::EMPTY_TOKEN;
// Drawn from the id manager during static initialisation, so the manager has to be usable that
// early.
const ExperimentUID ZDataToken::WildCardDataSourceID =
    ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();

ZDataToken::ZDataToken()
    : mDataSourceID(ZData::NullDataSourceID)
    , mDataSetID(ZData::NullSetID) {}

ZDataToken::ZDataToken(const ExperimentUID &dataSourceID, const ExperimentUID &dataSetID,
                       ZData::DataSourceType::Enum dataSourceType, ZData::UnitType::Enum unit)
    : mDataSourceID(dataSourceID)
    , mDataSetID(dataSetID)
    , mDataSourceType(dataSourceType)
    , mUnit(unit) {}

ZDataToken::~ZDataToken() = default;

bool ZDataToken::HasSourceWithoutDataSet() const {
    return mDataSourceID != ZData::NullDataSourceID && mDataSetID == ZData::NullSetID;
}

// Works on a copy; the source, its kind and the unit are carried over.
ZDataToken ZDataToken::ToGeneralToken() const {
    ZDataToken general(*this);
    general.mDataSetID = ZData::NullSetID;
    return general;
}

bool ZDataToken::SetCompatibleUnitOfMeasure(ZData::UnitType::Enum unit) {
    // The current unit is accepted without asking the unit manager, so setting it again succeeds
    // whatever the manager says.
    if (unit == mUnit)
        return true;
    if (!ZUnitManager::UnitsAreConvertable(mUnit, unit))
        return false;
    mUnit = unit;
    return true;
}

QByteArray ZDataToken::ToArray() const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(sStreamVersion);
    // The explicit qint32 fixes each enum at four bytes, whatever its underlying type.
    stream << qint32(mDataSourceType) << mDataSourceID.GetUuid() << mDataSetID.GetUuid() << qint32(mUnit);
    return bytes;
}

ZDataToken ZDataToken::FromArray(const QByteArray &bytes) {
    ZDataToken token;
    if (bytes.isEmpty())
        return token;
    // An empty array is taken silently as no token, while a wrong length is logged. With exactly
    // 40 bytes present, the reads below cannot run short.
    if (bytes.size() != sArrayLength) {
        qWarning() << "ZDataToken::FromArray: ignoring a token of" << bytes.size() << "bytes";
        return token;
    }
    QDataStream stream(bytes);
    stream.setVersion(sStreamVersion);
    qint32 type = 0;
    QUuid source;
    QUuid set;
    qint32 unit = 0;
    stream >> type >> source >> set >> unit;
    token.mDataSourceType = static_cast<ZData::DataSourceType::Enum>(type);
    token.mDataSourceID = ExperimentUID(source);
    token.mDataSetID = ExperimentUID(set);
    token.mUnit = static_cast<ZData::UnitType::Enum>(unit);
    return token;
}

void ZDataToken::SaveAsMimeData(QMimeData &mime) const {
    SaveAsMimeData(mime, sMimeTypeName);
}

void ZDataToken::SaveAsMimeData(QMimeData &mime, const QString &format) const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(sStreamVersion);
    // The ids go out as strings here, so these bytes have no fixed length and FromArray cannot
    // read them.
    stream << qint32(mDataSourceType) << mDataSourceID.ToString() << mDataSetID.ToString() << qint32(mUnit);
    mime.setData(format, bytes);
}

bool ZDataToken::LoadFromMimeData(const QMimeData &mime) {
    return LoadFromMimeData(mime, sMimeTypeName);
}

bool ZDataToken::LoadFromMimeData(const QMimeData &mime, const QString &format) {
    const QByteArray bytes = mime.data(format);
    // QMimeData gives an empty array for a format it does not hold, so an absent format ends here
    // without a warning.
    if (bytes.isEmpty())
        return false;
    QDataStream stream(bytes);
    stream.setVersion(sStreamVersion);
    qint32 type = 0;
    QString sourceText;
    QString setText;
    qint32 unit = 0;
    stream >> type >> sourceText >> setText >> unit;
    // Everything is read into locals and the members are assigned only after the last check. That
    // is what keeps the token unchanged on failure.
    ExperimentUID source;
    ExperimentUID set;
    // The stream status catches data that ends too early, atEnd catches bytes left over, and then
    // both ids must parse.
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || !ParseIdentifier(sourceText, source) ||
        !ParseIdentifier(setText, set)) {
        qWarning() << "ZDataToken::LoadFromMimeData: damaged" << format << "data of" << bytes.size()
                   << "bytes";
        return false;
    }
    mDataSourceType = static_cast<ZData::DataSourceType::Enum>(type);
    mDataSourceID = source;
    mDataSetID = set;
    mUnit = static_cast<ZData::UnitType::Enum>(unit);
    return true;
}

bool ZDataToken::IsConstantOrDataMeasurementType(const QMimeData &mime) {
    ZDataToken token;
    // Only the default format is looked at. Data saved under another format name gives false.
    if (!token.LoadFromMimeData(mime))
        return false;
    return ZData::DataSourceType::IsConstant(token.mDataSourceType) ||
           ZData::DataSourceType::IsDataMeasurement(token.mDataSourceType);
}

void ZDataToken::Save(QDomElement &element) {
    // The data source id is stored as plain EUID, without the Token prefix of the other three
    // attributes; Open reads the same names.
    element.setAttribute(QStringLiteral("EUID"), mDataSourceID.ToString());
    element.setAttribute(QStringLiteral("TokenDataSetID"), mDataSetID.ToString());
    element.setAttribute(QStringLiteral("TokenDataSourceType"), QString::number(int(mDataSourceType)));
    element.setAttribute(QStringLiteral("TokenUnitType"), QString::number(int(mUnit)));
}

void ZDataToken::Open(QDomElement &element) {
    // All four fields are overwritten, even when attributes are missing. An absent or unreadable
    // type or unit becomes 0.
    mDataSourceID = ExperimentUID::FromString(element.attribute(QStringLiteral("EUID")));
    mDataSetID = ExperimentUID::FromString(element.attribute(QStringLiteral("TokenDataSetID")));
    mDataSourceType = static_cast<ZData::DataSourceType::Enum>(
        element.attribute(QStringLiteral("TokenDataSourceType")).toUInt());
    mUnit = static_cast<ZData::UnitType::Enum>(element.attribute(QStringLiteral("TokenUnitType")).toInt());
}
