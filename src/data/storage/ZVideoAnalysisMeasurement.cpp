/*
 * Manages the data sets, one per run, of a quantity measured on an object in a video, and adds the
 * object's name to the names it shows. CreateDataSet builds a set from two storages, one for the
 * independent values and one for the measured ones, and hands it to the list kept by the base.
 * Creating or recovering a set can start the replay again, and deleting the replayed one stops it
 * first. Save and Open carry the storage type, the independent variable, the object name and the
 * sensor's identifier through XML.
 */
#include "data/storage/ZVideoAnalysisMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/strings/QStringHelper.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/IVideoSensor.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

namespace {

constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
// Save writes and Open reads these attribute names; changing one makes the value in existing
// documents unreadable.
const QString sStorageType = QStringLiteral("UserBuffStorageType");
const QString sIndependentType = QStringLiteral("MeasurementIndVarType");
const QString sObjectName = QStringLiteral("VideoAnalysisObjectName");
const QString sSensorID = QStringLiteral("VideoAnalysisSensorEUID");

} // namespace

ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement(const ExperimentUID &id, ZData::GenericMeasurementType::Enum type,
                                                     ZData::IndependentVariableType::Enum independentType)
    : ZDataMeasurementInterface(id)
    , mIndependentType(independentType)
    , mBufferStorageType(ZData::BufferStorageType::Numbers) {
    SetGenericMeasurementType(type);
    SetDataGroup(kRunGroup); // its sets are runs
}

// Leaves the source ID null and the types at 0, as placeholders until Open reads the real ones.
// CreateDataSet takes any storage type other than Texts as Numbers, so the 0 does no harm before
// that.
ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID)
    , mIndependentType(ZData::IndependentVariableType::Enum(0))
    , mBufferStorageType(ZData::BufferStorageType::Enum(0)) {
    SetDataGroup(kRunGroup);
}

// The sets go first, so listeners of the event find a source without data. The event is raised in
// the destructor's body, while the members of this class still exist.
ZVideoAnalysisMeasurement::~ZVideoAnalysisMeasurement() {
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

// ---- names ----

void ZVideoAnalysisMeasurement::SetDataSourceNameQualifier(const QString &name) {
    // Setting the same name again raises no event, which spares listeners a needless update.
    if (name == mObjectName)
        return;
    mObjectName = name;
    RaiseQualifierNameChangedEvent();
}

QString ZVideoAnalysisMeasurement::GetQualifiedLongName() const {
    return QStringHelper::BuildVideoAnalysisObjectName(GetLongName(), mObjectName);
}

QString ZVideoAnalysisMeasurement::GetQualifiedShortName() const {
    return QStringHelper::BuildVideoAnalysisObjectName(GetShortName(), mObjectName);
}

QString ZVideoAnalysisMeasurement::GetQualifiedSymbolName() const {
    return QStringHelper::BuildVideoAnalysisObjectName(GetSymbolName(), mObjectName);
}

QString ZVideoAnalysisMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                                    ZData::NamingQualifierMask::Enum mask) const {
    QString name = GetDataSourceName(convention);
    // The object name is added before the symbol, so the symbol is attached to the already
    // qualified name. The last argument below tells the helper when the base name is itself the
    // symbol.
    if (mask & ZData::NamingQualifierMask::ChannelQualifier)
        name = QStringHelper::BuildVideoAnalysisObjectName(name, mObjectName);
    if (mask & ZData::NamingQualifierMask::SymbolQualifier)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                      convention == ZData::NamingConventionID::SymbolName);
    return name;
}

// ---- sets ----

void ZVideoAnalysisMeasurement::CreateDataSet(ExperimentUID &id, unsigned runNumber, double interval) {
    // Null is the caller's sign that no set was created, so it is set before the first return.
    // Without a parameter manager or a parameter set for the run, it stays that way.
    id = ZData::NullSetID;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || !manager->RunParameterSetExists(runNumber))
        return;
    id = manager->GetUniqueRunGroupID(runNumber);

    // A measurement opened from a document without a storage type stores numbers.
    const ZData::BufferStorageType::Enum storage = mBufferStorageType == ZData::BufferStorageType::Texts
                                                       ? ZData::BufferStorageType::Texts
                                                       : ZData::BufferStorageType::Numbers;
    const double epsilon = ZData::MaxMeasurementResolution / 10.0;
    std::unique_ptr<IDataStorage> values = ZDataRepository::CreateBufferDataStorage(storage, 0, epsilon, false, false);
    // Only a usable interval makes regular times; anything else keeps the times as given.
    std::unique_ptr<IDataStorage> independent =
        std::isfinite(interval) && interval > 0.0
            ? ZDataRepository::CreateIntervalDataStorage(interval)
            : ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, epsilon, false, false);
    // Both storages are checked before the set is built, so a set never lacks one of them. The ID
    // already holds the run's value here and has to be cleared again.
    if (!values || !independent) {
        qWarning() << "ZVideoAnalysisMeasurement::CreateDataSet: no storage for run" << runNumber;
        id = ZData::NullSetID;
        return;
    }
    // The storages move into the new set, so neither pointer may be used after this.
    AddDataSetToList(new ZDataSet(id, runNumber, kRunGroup, false, mIndependentType, std::move(independent),
                                  std::move(values), this));
    // Comes after the set is in the list, because StartDataReplay is given only the ID. This
    // covers a replay that was chosen before the run had data here.
    if (id == GetReplayDataSetID() && GetReplayControl())
        StartDataReplay(id, GetReplayControl());
}

void ZVideoAnalysisMeasurement::DeleteDataSet(const ExperimentUID &id, bool keep) {
    // Stopped before the removal, so that the replay does not go on with a set that has left the
    // list.
    if (IsReplaying() && GetReplayDataSetID() == id)
        StopDataReplay();
    DeleteDataSetFromList(id, keep);
}

void ZVideoAnalysisMeasurement::RecoverDataSet(const ExperimentUID &id) {
    RecoverDeletedDataSet(id);
    // A run recovered while it is replayed replays again.
    ZData::IRepository *repository = ZData::Repository();
    // Asks the repository which run is replayed, because DeleteDataSet may have stopped the replay
    // of this measurement. The last condition ends here if the recovery brought no set back.
    if (!repository || id.IsNull() || repository->GetReplayRunID() != id || !GetDataSet(id))
        return;
    // The measurement's own control is preferred and the repository's is the fallback; with
    // neither, the run is recovered without a replay.
    if (ZData::IDataReplayControl *control = GetReplayControl() ? GetReplayControl() : repository->GetDataReplayControl())
        StartDataReplay(id, control);
}

ZData::IDataEdit *ZVideoAnalysisMeasurement::GetDataEdit(const ExperimentUID &id) const {
    return GetDataSet(id);
}

ZData::IFullReplayDataReadAccess *ZVideoAnalysisMeasurement::GetFullReplayDataReadAccess(const ExperimentUID &id) const {
    return GetDataSet(id);
}

// An unknown ID gives false, the same answer as a set with irregular times.
bool ZVideoAnalysisMeasurement::IsStartValueOnInterval(const ExperimentUID &id) const {
    const ZDataSet *set = GetDataSet(id);
    return set && set->IndependentDataHasRegularInterval();
}

// ---- XML ----

void ZVideoAnalysisMeasurement::Save(QDomElement &element) {
    ZDataMeasurement::Save(element);
    // The cast to unsigned turns -1 into 4294967295, the form that Open expects for texts.
    element.setAttribute(sStorageType, QString::number(static_cast<quint32>(mBufferStorageType)));
    element.setAttribute(sIndependentType, QString::number(int(mIndependentType)));
    element.setAttribute(sObjectName, mObjectName);
    // Without a sensor the attribute is left out, and Open then leaves the sensor null.
    if (mVideoSensor)
        element.setAttribute(sSensorID, mVideoSensor->GetEUID().ToString());
}

void ZVideoAnalysisMeasurement::Open(QDomElement &element) {
    ZDataMeasurement::Open(element);
    // Texts are saved as 4294967295 (unsigned -1); anything absent or unknown stores numbers.
    bool ok = false;
    // Read as 64 bits because 4294967295 does not fit into an int, where the conversion would fail
    // and texts would be taken for numbers.
    const qint64 storage = element.attribute(sStorageType).toLongLong(&ok);
    mBufferStorageType = ok && (storage == -1 || storage == 0xFFFFFFFFll) ? ZData::BufferStorageType::Texts
                                                                          : ZData::BufferStorageType::Numbers;
    // A missing or unreadable attribute converts to 0, the same value the default constructor
    // sets.
    mIndependentType = ZData::IndependentVariableType::Enum(element.attribute(sIndependentType).toInt());
    mObjectName = element.attribute(sObjectName);
    // Cleared first, so that no earlier sensor remains when the document names none, the hardware
    // is absent or no sensor has the saved identifier.
    mVideoSensor = nullptr;
    if (element.hasAttribute(sSensorID)) {
        const ExperimentUID id = ExperimentUID::FromString(element.attribute(sSensorID));
        if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
            for (Quorv::ISensor *sensor : hardware->GetAllVideoSensors()) {
                // Gives null for a sensor without the video interface, which the loop then passes
                // over.
                auto *video = dynamic_cast<Quorv::IVideoSensor *>(sensor);
                if (video && video->GetEUID() == id) {
                    mVideoSensor = video;
                    break;
                }
            }
        }
    }
}
