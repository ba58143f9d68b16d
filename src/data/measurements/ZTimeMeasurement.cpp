/*
 * Provides the time axis in two roles told apart by mMaster. A master, with mMaster null, has its
 * own names, unit and format and writes the run symbols to the document; a proxy copies these from
 * its master, subscribes to its events and raises them again as its own. Both roles go through
 * CommonConstruction, which also gives the measurement its automatic data set. When the master is
 * deleted, its proxies take a last copy and detach, after which mMaster is null for them too. Run
 * symbols read by Open wait in mSavedSymbols until CreatedNewDataSet hands them to the matching
 * sets.
 */
#include "data/measurements/ZTimeMeasurement.h"

#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDomElement>
#include <QVariant>

namespace {
// Class-wide texts that stay as placeholders until the setters below replace them. This one is
// read when the automatic run's parameters are made, so SetAutoTimeName has to be called before
// the first master is constructed to have an effect there.
QString sAutoSetName = QStringLiteral("!Auto!");
QString sDefaultLongName = QStringLiteral("!Time!");
QString sDefaultShortName = QStringLiteral("!Time!");
QString sDefaultMeasurementName = QStringLiteral("!Time!");
QString sDefaultGenericName = QStringLiteral("!Time!");
QString sDefaultSymbolName = QStringLiteral("!t!");

const QString sDataSetAttributes = QStringLiteral("DataSetAttributes");
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
constexpr auto kCalibrationRunGroup = ZData::DataParameter::DataGroup::Enum(0x600);
constexpr auto kSeconds = ZData::UnitType::Enum(256);
constexpr unsigned kAutoRun = ZTimeMeasurement::sAutoSetRunNumber;

template <class Args>
using MasterDelegate = ZTwoArgDelegate<ZTimeMeasurement, ZTimeMeasurement, ZData::IDataSource &, Args &>;

// One helper for both directions, so Subscribe needs a single list of events and removal cannot
// drift apart from adding.
template <class Event, class D> void Toggle(Event &event, const D &delegate, bool subscribe) {
    if (subscribe)
        event.AddDelegate(delegate);
    else
        event.RemoveDelegate(delegate);
}
} // namespace

// Makes a master: no master to follow and no bundle.
ZTimeMeasurement::ZTimeMeasurement(const ExperimentUID &id, bool dateTime)
    : ZTimeMeasurement(id, dateTime, nullptr, nullptr) {}

ZTimeMeasurement::ZTimeMeasurement(const ExperimentUID &id, bool dateTime, ZTimeMeasurement *master,
                                   ZDataBundle *bundle)
    : ZIndependentMeasurementInterface(id,
                                       dateTime ? ZData::IndependentMeasurementType::DateTime
                                                : ZData::IndependentMeasurementType::Time,
                                       true, master, bundle)
    , mDateTime(dateTime)
    , mMaster(master) {
    // Runs after mDateTime and mMaster are set, because both decide which branch it takes.
    CommonConstruction();
}

ZTimeMeasurement::~ZTimeMeasurement() {
    _InitialDestructorCleanup();
    // Raised while this object can still be read: a proxy reacts to its master's event by
    // unsubscribing and copying names and format from it. The measurement's own master is let go
    // afterwards.
    if (SourceDeletedEvent.GetDelegateCount() > 0) {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        RaiseSourceDeletedEvent(args);
    }
    DisconnectFromMasterTime();
}

void ZTimeMeasurement::SetMasterNames() {
    if (mDateTime) {
        ZDataSource::SetMeasurementName(LocalizedName(QStringLiteral("DateTimeMeas")));
        // The long name is read back from the measurement name just set, so the two start out
        // equal; the short name and symbol have texts of their own.
        ZDataSource::SetLongName(ZDataSource::GetMeasurementName());
        ZDataSource::SetShortName(LocalizedName(QStringLiteral("DateTimeMeasSN")));
        ZDataSource::SetSymbolName(LocalizedSymbol(QStringLiteral("DateTimeSymbol")));
    } else {
        ZDataSource::SetMeasurementName(LocalizedName(QStringLiteral("Time")));
        ZDataSource::SetLongName(ZDataSource::GetMeasurementName());
        ZDataSource::SetShortName(LocalizedName(QStringLiteral("time")));
        ZDataSource::SetSymbolName(LocalizedSymbol(QStringLiteral("t")));
    }
}

void ZTimeMeasurement::CommonConstruction() {
    SetMasterDataSet(ZData::AutoSetID, kAutoRun);
    SetDataGroup(kRunGroup);
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
    // A proxy is internal and stays out of the saved document, as it can be rebuilt from its
    // master; a master is the opposite on both counts.
    ZDataSource::SetInternal(mMaster != nullptr);
    SetRepositorySave(mMaster == nullptr);

    ZData::IRepository *repository = ZData::Repository();
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    ZData::IndependentVariableType::Enum autoType = ZData::IndependentVariableType::Enum(0);
    if (mMaster) {
        // The proxy starts with a copy of the master's unit, names and format. Subscribe follows,
        // so later changes arrive as events.
        SetBaseUnitDirect(mMaster->GetBaseUnit());
        ZDataSource::SetDefaultUnit(mMaster->GetDefaultUnit());
        ZDataSource::SetLongName(mMaster->GetLongName());
        ZDataSource::SetShortName(mMaster->GetShortName());
        ZDataSource::SetSymbolName(mMaster->GetSymbolName());
        ZNumberFormatter formatter = mMaster->GetNumberFormatter();
        ZDataMeasurement::SetNumberFormatter(formatter);
        Subscribe(true);
        // The interval of 0.1 is given three times and must agree: the measurement's regular
        // interval and both storages of the automatic set.
        SetRegularInterval(0.1);
        independent = ZDataRepository::CreateIntervalDataStorage(0.1);
        dependent = ZDataRepository::CreateIntervalDataStorage(0.1);
        autoType = ZData::IndependentVariableType::Time;
    } else {
        ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
        if (mDateTime) {
            // A date and time measurement is stored with unit 0 and shown through a date format;
            // plain time uses kSeconds with three fixed decimals.
            SetBaseUnitDirect(ZData::UnitType::Enum(0));
            ZDataSource::SetDefaultUnit(ZData::UnitType::Enum(0));
            formatter.SetDateTimeFormat(DateTimeFormat::Enum(1));
            formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::DateTime);
        } else {
            SetBaseUnitDirect(kSeconds);
            ZDataSource::SetDefaultUnit(kSeconds);
            formatter.SetFixedPrecision(3);
            formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
        }
        ZDataMeasurement::SetNumberFormatter(formatter);
        SetMasterNames();
        // Whichever master comes first makes the automatic run's parameters.
        if (ZDataParameterManager *parameters = ZDataParameterManager::Instance();
            parameters && !parameters->RunParameterSetExists(unsigned(-2))) {
            // The test above and the number below name the same run: with a 32-bit unsigned,
            // unsigned(-2) is 4294967294, the same bits as the int -2 stored as RunNumber. Later
            // masters find the set and skip this block.
            parameters->CreateRunParameterSet(ZData::AutoSetID);
            QVariant number(int(-2));
            QVariant name(sAutoSetName);
            QVariant mode(1);
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RunNumber, number, true);
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RunName, name, true);
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RecordingMode, mode, true);
        }
        SetRegularInterval(1.0);
        // A master's automatic set uses index storage on both sides with a regular interval of
        // 1.0, in contrast to the proxy's 0.1 steps.
        independent = ZDataRepository::CreateIndexDataStorage();
        dependent = ZDataRepository::CreateIndexDataStorage();
    }
    auto *autoSet = new ZDataSet(ZData::AutoSetID, kAutoRun, kRunGroup, true, autoType, std::move(independent),
                                 std::move(dependent), this);
    // The automatic set is built in but not announced: RaiseDataSetAddedEvent drops the event for
    // its ID.
    AddDataSetToList(autoSet);
    // A proxy can be made while a recording mode is set or a replay is under way, so it catches up
    // with the repository here. This comes last because the automatic set must be in place by
    // then. A master skips it.
    if (mMaster && repository) {
        SetRecordingMode(repository->GetRecordingMode());
        if (!repository->GetReplayRunID().IsNull())
            StartDataReplay(repository->GetReplayRunID(), repository->GetDataReplayControl());
    }
}

// ---- class-wide names ----

void ZTimeMeasurement::InitializeTimeEnvironment() {}

void ZTimeMeasurement::SetAutoTimeName(const QString &name) { sAutoSetName = name; }
void ZTimeMeasurement::SetDefaultLongName(const QString &name) { sDefaultLongName = name; }
void ZTimeMeasurement::SetDefaultShortName(const QString &name) { sDefaultShortName = name; }
void ZTimeMeasurement::SetDefaultMeasurementName(const QString &name) { sDefaultMeasurementName = name; }
void ZTimeMeasurement::SetDefaultGenericName(const QString &name) { sDefaultGenericName = name; }
void ZTimeMeasurement::SetDefaultSymbolName(const QString &name) { sDefaultSymbolName = name; }
QString ZTimeMeasurement::GetAutoTimeName() { return sAutoSetName; }
QString ZTimeMeasurement::GetDefaultLongName() { return sDefaultLongName; }
QString ZTimeMeasurement::GetDefaultShortName() { return sDefaultShortName; }
QString ZTimeMeasurement::GetDefaultMeasurementName() { return sDefaultMeasurementName; }
QString ZTimeMeasurement::GetDefaultGenericName() { return sDefaultGenericName; }
QString ZTimeMeasurement::GetDefaultSymbolName() { return sDefaultSymbolName; }

// ---- master and proxy ----

void ZTimeMeasurement::Subscribe(bool subscribe) {
    using namespace ZData;
    // Needs a non-null mMaster. Each delegate is built from the same object and method for adding
    // and for removing, so that the removal matches what was added. An event added to this list
    // needs a handler that passes it on.
    Toggle(mMaster->NameChangedEvent,
           MasterDelegate<ZNameChangedEventArgs>(this, &ZTimeMeasurement::OnDataSourceNameChanged), subscribe);
    Toggle(mMaster->SourceDeletedEvent,
           MasterDelegate<ZDataSourceDeletedEventArgs>(this, &ZTimeMeasurement::OnDataSourceDeleted), subscribe);
    Toggle(mMaster->DefaultUnitChangedEvent,
           MasterDelegate<ZUnitChangedEventArgs>(this, &ZTimeMeasurement::OnDefaultUnitChanged), subscribe);
    Toggle(mMaster->DefaultNumberFormatterChangedEvent,
           MasterDelegate<ZNumberFormatterChangedEventArgs>(this, &ZTimeMeasurement::OnDefaultNumberFormatterChanged),
           subscribe);
    Toggle(mMaster->NamingConventionChangedEvent,
           MasterDelegate<ZNamingConventionEventArgs>(this, &ZTimeMeasurement::OnNamingConventionChanged), subscribe);
    Toggle(mMaster->ShowUnitsChangedEvent,
           MasterDelegate<ZMeasurementShowUnitsArgs>(this, &ZTimeMeasurement::OnMeasurementShowUnitsChanged),
           subscribe);
}

void ZTimeMeasurement::CheckAddMasterTimeAssociation() {
    // Ties the proxy to its master only when it has no other association, so repeated calls add
    // nothing.
    if (mMaster && GetNumberOfAssociations() == 0)
        AddAssociation(mMaster->GetDataToken());
}

void ZTimeMeasurement::DisconnectFromMasterTime() {
    // Must come before mMaster is cleared, as Subscribe reaches the events through it. A later
    // call, such as the one from the destructor, skips this step.
    if (mMaster)
        Subscribe(false);
    mMaster = nullptr;
    // Names, units and format stay as last copied.
    if (GetParent()) {
        // Last chance to copy: the parent may be in the middle of its destruction, and ClearParent
        // ends the access to it.
        ZDataSource::SetLongName(GetParent()->GetLongName());
        ZDataSource::SetShortName(GetParent()->GetShortName());
        ZDataSource::SetSymbolName(GetParent()->GetSymbolName());
        ZNumberFormatter formatter = GetParent()->GetNumberFormatter();
        ZDataMeasurement::SetNumberFormatter(formatter);
        ClearParent();
    }
}

void ZTimeMeasurement::OnDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &args) {
    // Passes the master's arguments on to the proxy's own listeners. The copies taken at
    // construction are not updated here; DisconnectFromMasterTime refreshes names and format at
    // the end.
    RaiseNameChangedEvent(args);
}

void ZTimeMeasurement::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &) {
    // Called from the master's destructor, so the master must not be used after this returns.
    DisconnectFromMasterTime();
}

void ZTimeMeasurement::OnDefaultUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    RaiseDefaultUnitChangedEvent(args);
}

void ZTimeMeasurement::OnDefaultNumberFormatterChanged(ZData::IDataSource &,
                                                       ZData::ZNumberFormatterChangedEventArgs &args) {
    RaiseDefaultNumberFormatterEvent(args);
}

void ZTimeMeasurement::OnNamingConventionChanged(ZData::IDataSource &, ZData::ZNamingConventionEventArgs &args) {
    RaiseNamingConventionChangedEvent(args);
}

void ZTimeMeasurement::OnMeasurementShowUnitsChanged(ZData::IDataSource &, ZData::ZMeasurementShowUnitsArgs &args) {
    RaiseShowUnitsChangedEvent(args);
}

void ZTimeMeasurement::AboutToAddAssociation(ZDataAssociation &) {
    if (!mMaster || GetNumberOfAssociations() != 1)
        return;
    const ZDataAssociation *only = GetAssociation(0);
    if (only->GetMeasurement() && only->GetMeasurement()->GetDataSourceID() == mMaster->GetDataSourceID())
        RemoveAssociation(0, false);
}

void ZTimeMeasurement::AssociationRemoved(ZDataAssociation &removed, bool teardown) {
    // Without a master (it was deleted) there is nothing to come back to.
    if (!mMaster || teardown || GetNumberOfAssociations() != 0)
        return;
    // The removal made by AboutToAddAssociation ends up here too. Without this test it would ask
    // for the master back just as a real association takes its place.
    if (removed.GetMeasurement() && removed.GetMeasurement()->GetDataSourceID() == mMaster->GetDataSourceID())
        return;
    // Only noted here and carried out in OnLockReleased, so no association is added in the middle
    // of a removal.
    mReAddMaster = true;
}

void ZTimeMeasurement::OnLockReleased() {
    // Reads and clears the request in one step, so it is served once.
    // CheckAddMasterTimeAssociation counts again, so an association added in the meantime keeps
    // the master out.
    if (mReAddMaster.exchange(false))
        CheckAddMasterTimeAssociation();
}

void ZTimeMeasurement::CreatedNewDataSet(ZDataSet &set, unsigned runNumber) {
    // Just masters hold saved symbols, because a proxy is not written to the document.
    if (mMaster)
        return;
    // A document of an earlier format names no group: its symbol goes by the run number alone.
    for (const SymbolKey key : {SymbolKey(int(set.GetDataGroup()), runNumber), SymbolKey(sAnyGroup, runNumber)}) {
        if (mSavedSymbols.contains(key)) {
            // The exact key is tried first: a set of group 1 and run 3 looks for (1, 3), then for
            // (sAnyGroup, 3). take() removes the entry, so a saved symbol is given out once and a
            // later set with the same number does not inherit it.
            set.SetDataSetSymbol(mSavedSymbols.take(key));
            return;
        }
    }
}

// ---- what a time measurement answers ----

void ZTimeMeasurement::GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const {
    // The same 0 to 10 that ResetDefaults sets as the typical range; keep the two in step.
    low = 0.0;
    high = 10.0;
}

void ZTimeMeasurement::ResetDefaults() {
    ZIndependentMeasurement::ResetDefaults();
    ZDataSource::SetMinimumTypicalValue(0.0);
    ZDataSource::SetMaximumTypicalValue(10.0);
    // Names are restored for a primary master alone. A proxy's names come from its master and must
    // not be replaced by the standard ones.
    if (mMaster || !IsPrimary())
        return;
    SetMasterNames();
}

void ZTimeMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    // Taken before the change, since the event reports the old format beside the new one.
    const ZNumberFormatter old = GetNumberFormatter();
    // A proxy has no format of its own to change: the master's is set, which affects whatever else
    // follows that master.
    if (mMaster)
        mMaster->SetNumberFormatter(formatter);
    else
        ZDataMeasurement::SetNumberFormatter(formatter);
    ZData::ZNumberFormatterChangedEventArgs args(old, formatter);
    RaiseDefaultNumberFormatterEvent(args);
}

void ZTimeMeasurement::ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode) {
    // Held for the whole method, so the base call and both conversions happen under one lock.
    Lock lock(*this);
    ZIndependentMeasurement::ResumeCollectingData(id, mode);
    // Asked for after the base call, so this is the current set as resuming has left it. That set
    // and the automatic one both change from interval to buffered storage, and either may be
    // absent.
    if (ZDataSet *current = GetCurrentDataSet())
        current->ConvertAllIntervalStorageToBufferedStorage();
    if (ZDataSet *autoSet = GetDataSet(GetMasterDataSetID()))
        autoSet->ConvertAllIntervalStorageToBufferedStorage();
}

void ZTimeMeasurement::RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs &args) {
    // The automatic set is part of each time measurement from construction, so listeners are not
    // told of it as of a new run.
    if (args.GetDataSetID() == ZData::AutoSetID)
        return;
    ZIndependentMeasurementInterface::RaiseDataSetAddedEvent(args);
}

// ---- XML ----

void ZTimeMeasurement::Save(QDomElement &element) {
    // Writes nothing at all, not even the base class's part, for a measurement that is not
    // primary.
    if (!IsPrimary())
        return;
    ZIndependentMeasurement::Save(element);
    for (ZDataSet *set : DataSetsInMapOrder()) {
        // The automatic set is skipped because CommonConstruction makes it anew, and sets of the
        // calibration group are skipped as well. Their symbols are therefore not in the document.
        if (set->GetDataSetID() == ZData::AutoSetID || set->GetDataGroup() == kCalibrationRunGroup)
            continue;
        QDomElement child = element.ownerDocument().createElement(sDataSetAttributes);
        set->SaveSymbolAttributes(child);
        element.appendChild(child);
    }
}

void ZTimeMeasurement::Open(QDomElement &element) {
    ZIndependentMeasurement::Open(element);
    // Symbols left from an earlier Open would otherwise be handed to sets of the new document that
    // share a group and number.
    mSavedSymbols.clear();
    for (QDomElement child = element.firstChildElement(sDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(sDataSetAttributes)) {
        // A temporary set without a measurement, used to read the attributes and then dropped. The
        // real sets come later and fetch their symbols in CreatedNewDataSet.
        ZDataSet scratch(nullptr);
        scratch.OpenSymbolAttributes(child);
        // The attribute itself is tested, because the group read from scratch cannot tell a
        // missing one from a real one. With group 1 and number 3 the key is (1, 3); without the
        // attribute it is (sAnyGroup, 3), which matches a set of whatever group with run number 3.
        const int group = child.hasAttribute(QStringLiteral("DataGroup")) ? int(scratch.GetDataGroup()) : sAnyGroup;
        mSavedSymbols.insert(SymbolKey(group, scratch.GetDataGroupNumber()), *scratch.GetDataSetSymbol());
    }
}
