/*
 * Creates and keeps the data sets of a snapshot and mirrors how its base source qualifies names.
 * The base source is remembered by ID and looked up in the repository on use; while subscribed to
 * it, the snapshot keeps its own copies of the qualifier text and the two show flags, and the name
 * getters build from those copies. The base source's events update the copies and are passed on as
 * the snapshot's own events when a flag has changed. The snapshot type decides the data group
 * given to new sets, so the two are set together in the constructor and in Open.
 */
#include "data/measurements/ZSnapshotMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/strings/QStringHelper.h"

#include <QDomElement>

namespace {

constexpr auto kIndexType = ZData::IndependentVariableType::Enum(2);
// The one natural type that goes with a source ID; SetNaturalIndependentDataType clears the ID for
// other types.
constexpr auto kSourceType = ZData::IndependentVariableType::Enum(5);

const QString sStorageType = QStringLiteral("UserBuffStorageType");
const QString sIndependentType = QStringLiteral("MeasurementIndVarType");
const QString sNaturalType = QStringLiteral("NaturalIndependentVarType");
const QString sNaturalSource = QStringLiteral("NaturalIndependentDataSourceID");
const QString sBaseSource = QStringLiteral("BaseSourceID");
const QString sSnapshotType = QStringLiteral("MeasurementSnapshotType");

using NameDelegate = ZTwoArgDelegate<ZSnapshotMeasurement, ZSnapshotMeasurement, ZData::IDataSource &,
                                     ZData::ZNameChangedEventArgs &>;
using QualifierDelegate = ZOneArgDelegate<ZSnapshotMeasurement, ZSnapshotMeasurement, ZData::IDataSource &>;

int ReadInt(const QDomElement &element, const QString &name) {
    // A missing attribute or a text that is no integer gives 0, so a caller that needs another
    // default has to test hasAttribute first, as Open does for the snapshot type.
    return element.attribute(name).toInt();
}

} // namespace

ZSnapshotMeasurement::ZSnapshotMeasurement(const ExperimentUID &id, ZData::GenericMeasurementType::Enum type,
                                           ExperimentUID base, ZData::MeasurementSnapshotType::Enum snapshotType)
    : ZDataMeasurementInterface(id)
    , mDataSetIndependentType(kIndexType)
    , mBufferStorageType(ZData::BufferStorageType::Numbers)
    , mBaseSourceID(base)
    , mSnapshotType(snapshotType)
    , mSnapshotGroup(GroupOf(snapshotType)) {
    SetGenericMeasurementType(type);
    // Subscribes at once, which works if the base source is already in the repository. If it is
    // not found, mFollowsBase stays false and a later call can still subscribe.
    AddBaseSourceEventHandlers();
}

ZSnapshotMeasurement::ZSnapshotMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID) {}

ZSnapshotMeasurement::~ZSnapshotMeasurement() {
    // The sets go first, then listeners are told while this object is still a complete
    // ZSnapshotMeasurement, and the delegates on the base source come off last. Without that last
    // step the base source would keep delegates to a destroyed object.
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
    RemoveBaseSourceEventHandlers();
}

ZData::DataParameter::DataGroup::Enum ZSnapshotMeasurement::GroupOf(ZData::MeasurementSnapshotType::Enum type) {
    // Type 1 gives group 11, type 2 gives group 8, and other values fall to 4095, which is also
    // the member's initial value.
    switch (int(type)) {
    case 1:
        return ZData::DataParameter::DataGroup::Enum(11);
    case 2:
        return ZData::DataParameter::DataGroup::Enum(8);
    default:
        return ZData::DataParameter::DataGroup::Enum(4095);
    }
}

void ZSnapshotMeasurement::CreateDataSet(const QString &name, ExperimentUID &id, unsigned runNumber) {
    // A null id is replaced in the caller's variable, which is how the caller learns the ID of the
    // new set. A non-null id is used as given.
    if (id.IsNull())
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // Only the two kinds of storage exist: anything but texts stores numbers, so no set is ever
    // made without values.
    const ZData::BufferStorageType::Enum storage = mBufferStorageType == ZData::BufferStorageType::Texts
                                                       ? ZData::BufferStorageType::Texts
                                                       : ZData::BufferStorageType::Numbers;
    std::unique_ptr<IDataStorage> independent = ZDataRepository::CreateIndexDataStorage();
    std::unique_ptr<IDataStorage> dependent =
        ZDataRepository::CreateBufferDataStorage(storage, 0, ZData::MaxMeasurementResolution / 10.0, false, false);
    // Nothing is added to the list unless both storages exist; the unique_ptrs free whichever one
    // was made.
    if (!independent || !dependent)
        return;
    auto *set = new ZDataSet(id, runNumber, mSnapshotGroup, false, mDataSetIndependentType, std::move(independent),
                             std::move(dependent), this);
    // Named before it joins the list, so whatever reacts to the addition can already read the
    // name.
    set->SetName(name);
    AddDataSetToList(set);
}

ZData::IDataEdit *ZSnapshotMeasurement::GetDataEdit(const ExperimentUID &id) const {
    return GetDataSet(id);
}

// ---- the base source ----

ZData::IDataSource *ZSnapshotMeasurement::BaseSource() const {
    // Looked up by ID on each call instead of keeping a pointer, so the snapshot does not hold on
    // to a source that has gone. Callers must handle null: no base ID, no repository or no such
    // source.
    if (mBaseSourceID.IsNull())
        return nullptr;
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository ? repository->GetDataSource(mBaseSourceID) : nullptr;
}

void ZSnapshotMeasurement::AddBaseSourceEventHandlers() {
    ZData::IDataSource *source = BaseSource();
    // The flag keeps a second call from adding the delegates twice, which would run the handlers
    // twice for one event.
    if (!source || mFollowsBase)
        return;
    source->QualifierNameChangedEvent.AddDelegate(
        QualifierDelegate(this, &ZSnapshotMeasurement::OnDataSourceQualifierNameChanged));
    source->NameChangedEvent.AddDelegate(NameDelegate(this, &ZSnapshotMeasurement::OnDataSourceNameChanged));
    mFollowsBase = true;
    // Takes over the current state, because the events report later changes only. The handlers
    // compare against these copies to decide whether something changed. No event is raised here.
    if (ZDataSource *actual = ZDataRepository::GetActualDataSource(source)) {
        mNameQualifier = actual->GetDataSourceNameQualifier();
        mShowNameQualifier = actual->GetShowDataSourceNameQualifier();
        mShowSymbolQualifier = actual->GetShowSymbolQualifierName();
    }
}

void ZSnapshotMeasurement::RemoveBaseSourceEventHandlers() {
    ZData::IDataSource *source = BaseSource();
    if (!source || !mFollowsBase)
        return;
    // The delegates are built anew with the same object and methods as in
    // AddBaseSourceEventHandlers. The two methods must list the same pairs, and this one must run
    // while mBaseSourceID still names the source subscribed to.
    source->QualifierNameChangedEvent.RemoveDelegate(
        QualifierDelegate(this, &ZSnapshotMeasurement::OnDataSourceQualifierNameChanged));
    source->NameChangedEvent.RemoveDelegate(NameDelegate(this, &ZSnapshotMeasurement::OnDataSourceNameChanged));
    mFollowsBase = false;
}

void ZSnapshotMeasurement::OnDataSourceQualifierNameChanged(ZData::IDataSource &source) {
    if (source.GetShowDataSourceNameQualifier() == mShowNameQualifier)
        return;
    // Text and flag are both stored before the event, so a listener that asks for a qualified name
    // gets one built from the new pair.
    mNameQualifier = source.GetDataSourceNameQualifier();
    mShowNameQualifier = source.GetShowDataSourceNameQualifier();
    RaiseQualifierNameChangedEvent();
}

void ZSnapshotMeasurement::OnDataSourceNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args) {
    // Other name changes of the base source are ignored: the snapshot has its own long and short
    // names, and just the symbol's qualifier is followed here.
    if (args.GetWhichName() != ZData::ChangedName::SymbolName)
        return;
    ZDataSource *actual = ZDataRepository::GetActualDataSource(&source);
    if (!actual || actual->GetShowSymbolQualifierName() == mShowSymbolQualifier)
        return;
    // Must be taken before the members change, as GetQualifiedSymbolName builds from them. When
    // the flag goes from false to true, oldName is the plain symbol name and the second call gives
    // the name with the qualifier.
    const QString oldName = GetQualifiedSymbolName();
    mShowSymbolQualifier = actual->GetShowSymbolQualifierName();
    mNameQualifier = actual->GetDataSourceNameQualifier();
    ZData::ZNameChangedEventArgs changed(oldName, GetQualifiedSymbolName(), ZData::ChangedName::SymbolName);
    RaiseNameChangedEvent(changed);
}

void ZSnapshotMeasurement::SetShowDataSourceNameQualifier(bool show) {
    if (show == mShowNameQualifier)
        return;
    // Touches the snapshot's flag alone. The qualifier text is kept while hidden, so showing it
    // again needs no look at the base source.
    mShowNameQualifier = show;
    RaiseQualifierNameChangedEvent();
}

void ZSnapshotMeasurement::SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum type) {
    mNaturalType = type;
    // Keeps type and ID in step: an ID left over from an earlier source would otherwise be handed
    // out by GetNaturalIndependentVariableType beside a type that uses none.
    if (type != kSourceType)
        mNaturalSourceID = ZData::NullDataSourceID;
}

void ZSnapshotMeasurement::SetNaturalIndependentDataSourceID(const ExperimentUID &id) {
    mNaturalType = kSourceType;
    mNaturalSourceID = id;
}

// ---- names ----

QString ZSnapshotMeasurement::GetQualifiedLongName() const {
    return mShowNameQualifier ? QStringHelper::BuildDataName(GetLongName(), mNameQualifier, false) : GetLongName();
}

QString ZSnapshotMeasurement::GetQualifiedShortName() const {
    return mShowNameQualifier ? QStringHelper::BuildDataName(GetShortName(), mNameQualifier, false) : GetShortName();
}

QString ZSnapshotMeasurement::GetQualifiedSymbolName() const {
    // Has its own flag, apart from the one for long and short names, so the symbol can carry the
    // qualifier while the long name does not. The last argument is true for symbol names, as in
    // GetQualifiedName.
    return mShowSymbolQualifier ? QStringHelper::BuildDataName(GetSymbolName(), mNameQualifier, true)
                                : GetSymbolName();
}

QString ZSnapshotMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                               ZData::NamingQualifierMask::Enum mask) const {
    const bool symbol = convention == ZData::NamingConventionID::SymbolName;
    QString text = GetDataSourceName(convention);
    // The mask decides here and the show flags are not consulted. With both bits set the qualifier
    // is added first and the symbol is then added to the already qualified text; with neither, the
    // plain name comes back.
    if (int(mask) & ZData::NamingQualifierMask::ChannelQualifier)
        text = QStringHelper::BuildDataName(text, mNameQualifier, symbol);
    if (int(mask) & ZData::NamingQualifierMask::SymbolQualifier)
        text = QStringHelper::BuildDataNameWithSymbol(text, GetSymbolName(), symbol);
    return text;
}

// ---- XML ----

void ZSnapshotMeasurement::Save(QDomElement &element) {
    ZDataMeasurement::Save(element);
    // The casts go through 32 bits so that a negative value is written unsigned: -1 becomes
    // 4294967295, the number Open recognises as texts.
    element.setAttribute(sStorageType, qulonglong(quint32(qint32(mBufferStorageType))));
    element.setAttribute(sIndependentType, int(mDataSetIndependentType));
    element.setAttribute(sNaturalType, int(mNaturalType));
    element.setAttribute(sNaturalSource, mNaturalSourceID.ToString());
    element.setAttribute(sBaseSource, mBaseSourceID.ToString());
    element.setAttribute(sSnapshotType, int(mSnapshotType));
}

void ZSnapshotMeasurement::Open(QDomElement &element) {
    ZDataMeasurement::Open(element);
    // Numbers unless the document plainly says texts.
    bool ok = false;
    const qulonglong storage = element.attribute(sStorageType).toULongLong(&ok);
    mBufferStorageType = ok && storage == 4294967295ull ? ZData::BufferStorageType::Texts
                                                         : ZData::BufferStorageType::Numbers;
    mDataSetIndependentType = ZData::IndependentVariableType::Enum(ReadInt(element, sIndependentType));
    mNaturalType = ZData::IndependentVariableType::Enum(ReadInt(element, sNaturalType));
    mNaturalSourceID = element.hasAttribute(sNaturalSource) ? ExperimentUID::FromString(element.attribute(sNaturalSource))
                                                             : ExperimentUID();
    if (element.hasAttribute(sBaseSource)) {
        // The old base source is released before the ID is overwritten, since removal finds the
        // source through that ID. If the new one is not in the repository at this moment,
        // AddBaseSourceEventHandlers does nothing and can be called again later.
        RemoveBaseSourceEventHandlers();
        mBaseSourceID = ExperimentUID::FromString(element.attribute(sBaseSource));
        AddBaseSourceEventHandlers();
    }
    // A document without the attribute counts as type 1, which leads to group 11. ReadInt alone
    // would give 0, and with it group 4095.
    mSnapshotType = element.hasAttribute(sSnapshotType)
                        ? ZData::MeasurementSnapshotType::Enum(ReadInt(element, sSnapshotType))
                        : ZData::MeasurementSnapshotType::Enum(1);
    // The group is not saved itself; it is worked out again from the type, so both must change
    // together.
    mSnapshotGroup = GroupOf(mSnapshotType);
}
