/*
 * Keeps one table of run parameters behind a single instance and serves callers who know a run
 * either by number or by row id. Calls by number are first turned into a row id through the
 * table's second key and then follow the same path as calls by id. The table exists between
 * CreateRunParameterGroup and DeleteAllGroups; outside that span the methods do nothing or give a
 * neutral answer or NoTable. The table is given this object as its owner, and the two Raise
 * methods pass changes on to listeners.
 */
#include "data/core/ZDataParameterManager.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZParameterGroup.h"

#include <QDomDocument>
#include <QDomElement>

std::unique_ptr<ZDataParameterManager> ZDataParameterManager::sInstance;

namespace {

namespace Param = ZData::DataParameter;

// The table of run parameters reports itself as data group 1, runs.
constexpr int RunDataGroup = 1;
// Save and Open must use the same tag, or a saved table is not found again.
const QString GroupTag = QStringLiteral("RunParameterGroup");

struct SystemParameter {
    ExperimentUID mID;
    const char *mDefaultName;
    Param::Attribute::Enum mAttribute;
};

// In the order the table's columns are added.
const SystemParameter SystemParameters[] = {
    {Param::RunNumber, "!Number!", Param::Attribute::None},
    {Param::RunName, "!Name!", Param::Attribute::None},
    {Param::RecordingStartTime, "!Recording Start!", Param::Attribute::ReadOnly},
    {Param::RunStartTime, "!Start Time!", Param::Attribute::ReadOnly},
    {Param::RunStopTime, "!Stop Time!", Param::Attribute::ReadOnly},
    {Param::SampleRates, "!Rates!", Param::Attribute::ReadOnly},
    {Param::RecordingMode, "!Mode!", Param::Attribute::ReadOnly},
};

} // namespace

ZData::IDataParameterControl::~IDataParameterControl() = default;

ZData::IDataParameterControl *ZData::RunParameterControl() {
    return ZDataParameterManager::Instance();
}

// Fills in the default names and no more; the table is made afterwards by Initialize.
ZDataParameterManager::ZDataParameterManager() {
    for (const SystemParameter &parameter : SystemParameters)
        mSystemNames.insert(parameter.mID, QString::fromLatin1(parameter.mDefaultName));
}

// The table was given a pointer to this object, so it goes first, while the other members still
// exist. During Stop, Instance() already returns null here, because reset clears the pointer
// before it deletes the object.
ZDataParameterManager::~ZDataParameterManager() {
    DeleteAllGroups();
    mSystemNames.clear();
}

// Null before Start and after Stop, so the result needs a check before use.
ZDataParameterManager *ZDataParameterManager::Instance() {
    return sInstance.get();
}

QString ZDataParameterManager::GetRunName(unsigned runNumber, const QString &fallback) {
    ZDataParameterManager *manager = Instance();
    if (!manager)
        return fallback;
    QVariant name;
    // The result code is dropped: with a running manager a failed lookup does not give the
    // fallback, but the text of the variant as it then is, empty if it was left untouched.
    manager->GetRunParameterValue(name, runNumber, ZData::DataParameter::RunName);
    return name.toString();
}

void ZDataParameterManager::SetRunName(unsigned runNumber, const QString &name) {
    ZDataParameterManager *manager = Instance();
    if (manager && manager->RunParameterSetExists(runNumber)) {
        QVariant value(name);
        manager->SetRunParameterValue(runNumber, ZData::DataParameter::RunName, value);
    }
}

void ZDataParameterManager::Start() {
    Initialize();
}

void ZDataParameterManager::Initialize() {
    if (sInstance)
        return;
    // The instance is set before its table is built, so Instance() already answers while the
    // columns are added.
    sInstance.reset(new ZDataParameterManager());
    sInstance->DeleteAllGroups();
    sInstance->CreateRunParameterGroup();
}

void ZDataParameterManager::Stop() {
    sInstance.reset();
}

// Names changed through SetSystemParameterName survive and label the new columns. Columns added
// through AddRunParameter are gone and have to be added again.
void ZDataParameterManager::Reset() {
    DeleteAllGroups();
    CreateRunParameterGroup();
}

void ZDataParameterManager::DeleteAllGroups() {
    if (!mTable)
        return;
    mTable->DeleteAllRows();
    mTable->DeleteAllColumns();
    mTable.reset();
}

// Does nothing while a table exists, which is why Reset must delete the old one first.
void ZDataParameterManager::CreateRunParameterGroup() {
    if (mTable)
        return;
    mTable = std::make_unique<ZParameterGroup>(RunDataGroup, this);
    for (const SystemParameter &parameter : SystemParameters)
        mTable->AddColumn(parameter.mID, mSystemNames.value(parameter.mID), parameter.mAttribute);
}

// Ids other than those of the system parameters are ignored. The existing column is not touched
// here; the new name is used when the table is next created.
void ZDataParameterManager::SetSystemParameterName(const ExperimentUID &id, const QString &name) {
    if (mSystemNames.contains(id))
        mSystemNames.insert(id, name);
}

QString ZDataParameterManager::GetSystemParameterName(const ExperimentUID &id) const {
    return mSystemNames.value(id);
}

int ZDataParameterManager::AddRunParameter(const ExperimentUID &id, const QString &name,
                                           ZData::DataParameter::Attribute::Enum attribute) {
    return mTable ? mTable->AddColumn(id, name, attribute) : int(NoTable);
}

bool ZDataParameterManager::RunParameterSetExists(const ExperimentUID &row) const {
    return mTable && mTable->HasRow(row);
}

bool ZDataParameterManager::RunParameterSetExists(unsigned runNumber) const {
    return RunParameterSetExists(GetUniqueRunGroupID(runNumber));
}

ExperimentUID ZDataParameterManager::GetUniqueRunGroupID(unsigned runNumber) const {
    if (!mTable)
        return ZData::NullUniqueGroupID;
    return mTable->PrimaryKeyFromAltKey(Param::RunNumber, QVariant(runNumber));
}

// Returns 0 without a table, after a failed lookup or for a cell that does not convert to a
// number, so callers must read 0 as "no run number".
unsigned ZDataParameterManager::GetCorrespondingRunNumber(const ExperimentUID &row) const {
    QVariant number;
    if (!mTable || mTable->GetParameterValue(number, row, Param::RunNumber) != 0)
        return 0;
    return number.toUInt();
}

int ZDataParameterManager::GetNumberOfParameterSets() const {
    return mTable ? mTable->GetRowCount() : 0;
}

QVector<unsigned> ZDataParameterManager::GetListOfRunParameterIDs() const {
    if (!mTable)
        return {};
    const QList<unsigned> numbers = mTable->GetListOfAlternateKeyValues(Param::RunNumber);
    return QVector<unsigned>(numbers.cbegin(), numbers.cend());
}

QList<unsigned> ZDataParameterManager::SimpleANDQuery(const QList<ZData::QueryParameter> &parameters) const {
    return mTable ? mTable->SimpleANDQuery(parameters) : QList<unsigned>();
}

void ZDataParameterManager::CreateRunParameterSet(const ExperimentUID &row) {
    if (mTable)
        mTable->AddRow(row);
}

void ZDataParameterManager::DeleteRunParameterSet(const ExperimentUID &row, bool keepForRecovery) {
    if (mTable)
        mTable->DeleteRow(row, keepForRecovery);
}

void ZDataParameterManager::RecoverRunParameterSet(const ExperimentUID &row) {
    if (mTable)
        mTable->RecoverDeletedRow(row);
}

// Goes without force: setting SampleRates gives ReadOnlyParameter (4) and leaves the table alone,
// while setting RunName reaches the table and returns its code.
int ZDataParameterManager::SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter,
                                                QVariant &value) {
    return _SetRunParameterValue(GetUniqueRunGroupID(runNumber), parameter, value, false);
}

int ZDataParameterManager::_SetRunParameterValue(const ExperimentUID &row, const ExperimentUID &parameter,
                                                 QVariant &value, bool force) {
    if (!mTable)
        return NoTable;
    if (!force && mTable->IsColumnReadOnly(parameter))
        return ReadOnlyParameter;
    return mTable->SetParameterValue(row, parameter, value);
}

int ZDataParameterManager::GetRunParameterValue(QVariant &value, unsigned runNumber,
                                                const ExperimentUID &parameter) const {
    return _GetRunParameterValue(value, GetUniqueRunGroupID(runNumber), parameter);
}

int ZDataParameterManager::_GetRunParameterValue(QVariant &value, const ExperimentUID &row,
                                                 const ExperimentUID &parameter) const {
    return mTable ? mTable->GetParameterValue(value, row, parameter) : int(NoTable);
}

void ZDataParameterManager::Save(QDomElement &element) {
    if (!mTable)
        return;
    // The new element comes from the owner document, so the element passed in must already belong
    // to one.
    QDomElement group = element.ownerDocument().createElement(GroupTag);
    mTable->Save(group);
    element.appendChild(group);
}

void ZDataParameterManager::Open(QDomElement &element) {
    if (!mTable)
        return;
    // If the child is missing, this is a null element, and the table is handed it as it is.
    QDomElement group = element.firstChildElement(GroupTag);
    mTable->Open(group);
}

// The arguments come by value, so the run number can be filled in without changing the caller's
// copy. Without listeners the lookup is skipped.
void ZDataParameterManager::RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args) {
    if (DataGroupParameterValueChangedEvent.GetDelegateCount() == 0)
        return;
    // The table knows rows by id; listeners often want the run number as well.
    if (args.GetRunNumber() == 0 && !args.GetRowID().IsNull()) {
        // A run number of 0 means "not known yet". If the lookup fails it stays 0, and the event
        // is still raised.
        QVariant number;
        if (mTable && mTable->GetParameterValue(number, args.GetRowID(), Param::RunNumber) == 0)
            args.SetRunNumber(number.toUInt());
    }
    DataGroupParameterValueChangedEvent.Raise(*this, args);
}

void ZDataParameterManager::RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) {
    if (DataGroupParameterAddedEvent.GetDelegateCount() != 0)
        DataGroupParameterAddedEvent.Raise(*this, args);
}
