/*
 * Holds the settings of one trigger condition, announces changes to them, stores them as XML
 * attributes and follows the data source they refer to. Most setters compare first and call
 * OnChanged only for a real change, while Clone and Open write the fields directly and announce
 * nothing. WatchDataSource ties the condition to the repository's events for its current source
 * ID, so it has to run after the ID has been set. When the source is deleted the condition goes
 * inactive, and for a deletion that can be undone a stack of recovery listeners brings its
 * settings back.
 */
#include "experimentcontrol/ZCondition.h"

#include "base/core/IExperimentControl.h"
#include "data/core/IRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>
#include <utility>

namespace {

template <class S, class A> using ConditionDelegate = ZTwoArgDelegate<ZCondition, ZCondition, S, A>;
using DeletedDelegate = ConditionDelegate<ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>;
using AddedDelegate = ConditionDelegate<ZData::IRepository &, ZData::ZDataSourceEventArgs &>;
using UnitDelegate = ConditionDelegate<ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;

// The index is the trigger mode's integer value: PositiveEdge is 2, Equals is 6. Save writes these
// texts and Open searches for them, so renaming or reordering an entry changes how stored
// conditions are read. The bound 6 in BehaviorName and Open must follow the table's length.
const char *const kBehaviorNames[] = {"None", "Immediate", "PositiveEdge", "NegativeEdge", "IsAbove", "IsBelow",
                                      "Equals"};

QString Number(double value) {
    // Six significant digits are kept, so a stored value can come back rounded: 0.12345678 is
    // written as 0.123457.
    return QString::number(value, 'g', 6);
}

// Takes the length by value, so the conversion leaves the caller's unit alone.
double Seconds(ZDuration length) {
    length.ConvertTo(ZData::UnitType::Seconds);
    return ZData::RealNumber(length);
}

// A flag written as an integer; false when the text is none.
bool ReadFlag(const QString &text, bool &value) {
    // Any integer other than zero counts as true. For a text such as "yes" the result is false and
    // value keeps what it had, which lets Open pass a field directly.
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        value = number != 0;
    return ok;
}

bool ReadNumber(const QString &text, double &value) {
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        value = number;
    return ok;
}

} // namespace

// Stores the ID without looking it up or subscribing to anything; that happens once SetDataSource,
// Open or Clone calls WatchDataSource.
ZCondition::ZCondition(const ExperimentUID &dataSource)
    : mDataSource(dataSource) {}

ZCondition::~ZCondition() = default;

QString ZCondition::BehaviorName(int behavior) {
    if (behavior < 0 || behavior > 6)
        return QStringLiteral("***Bad value***");
    return QLatin1String(kBehaviorNames[behavior]);
}

void ZCondition::OnChanged() {
    // Without listeners there is nobody to tell, so the arguments are not even built.
    if (ConditionChangedEvent.GetDelegateCount() == 0)
        return;
    Conditions::ZConditionEventArgs args;
    ConditionChangedEvent.Raise(*this, args);
}

int ZCondition::BeginTriggerUpdate() {
    // Updates are not grouped here: between Begin and End each setter still announces its own
    // change.
    return ExperimentControls::Error::Ignored;
}

int ZCondition::EndTriggerUpdate() {
    return ExperimentControls::Error::Ignored;
}

int ZCondition::SetActive(bool active) {
    if (active != mActive) {
        mActive = active;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetOneShot(bool oneShot) {
    if (oneShot != mOneShot) {
        mOneShot = oneShot;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mode != mFrameMode) {
        mFrameMode = mode;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    if (!(ZDataValue(threshold) == ZDataValue(mThreshold))) {
        mThreshold = threshold;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetValueOffset(const ZPhysicalQuantity &offset) {
    if (!(ZDataValue(offset) == ZDataValue(mOffset))) {
        mOffset = offset;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetBehavior(ZData::TriggerMode::Enum behavior) {
    if (behavior != mBehavior) {
        mBehavior = behavior;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetDataSource(const ExperimentUID &source) {
    ZData::UnitType::Enum unit = ZData::UnitType::Unitless;
    // A null ID is accepted and means no source, with a unitless unit. Any other ID must name a
    // data measurement in the repository. The checks come before the first assignment, so a
    // refused source leaves the condition as it was.
    if (!source.IsNull()) {
        ZData::IRepository *repository = ZData::Repository();
        ZData::IDataSource *found = repository ? repository->GetDataSource(source) : nullptr;
        if (!found)
            return ExperimentControls::Error::ItemDoesNotExist;
        if (!ZData::DataSourceType::IsDataMeasurement(found->GetDataSourceType()))
            return ExperimentControls::Error::InvalidParameterValue;
        unit = found->GetDefaultUnit();
    }
    mDataSourceUnit = unit;
    mDataSource = source;
    WatchDataSource();
    OnChanged();
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetSamplingRate(const SamplingRate &rate) {
    // Stored without announcing a change, unlike the other settings.
    mSamplingRate = rate;
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetKeepPreTriggeredData(bool keep) {
    if (keep != mKeepPreTriggeredData) {
        mKeepPreTriggeredData = keep;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

int ZCondition::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    if (lengths != mDataLength) {
        mDataLength = lengths;
        OnChanged();
    }
    return ExperimentControls::Error::Ok;
}

void ZCondition::Trigger(double value) {
    if (TriggeredEvent.GetDelegateCount() == 0)
        return;
    Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
    TriggeredEvent.Raise(*this, args);
}

void ZCondition::Clone(const ZCondition &other) {
    mDataLength = other.mDataLength;
    // The active flag is atomic and cannot be copied as a whole, hence the load.
    mActive = other.mActive.load();
    mOneShot = other.mOneShot;
    mThreshold = other.mThreshold;
    mFrameMode = other.mFrameMode;
    mOffset = other.mOffset;
    mBehavior = other.mBehavior;
    mDataSource = other.mDataSource;
    mDataSourceUnit = other.mDataSourceUnit;
    mSamplingRate = other.mSamplingRate;
    mKeepPreTriggeredData = other.mKeepPreTriggeredData;
    // Subscriptions are not copied, as they are bound to the other object. This condition gives up
    // its old ones and makes its own for the source it has just taken over. The recovery listeners
    // stay with the other condition.
    WatchDataSource();
}

void ZCondition::Save(QDomElement &element) {
    // Converts the stored lengths themselves, so after saving the condition holds them in seconds.
    mDataLength.mPreDataLength.ConvertTo(ZData::UnitType::Seconds);
    mDataLength.mPostDataLength.ConvertTo(ZData::UnitType::Seconds);
    element.setAttribute(QStringLiteral("Active"), mActive ? 1 : 0);
    element.setAttribute(QStringLiteral("KeepPreData"), mKeepPreTriggeredData ? 1 : 0);
    element.setAttribute(QStringLiteral("PreDataLength"), Number(Seconds(mDataLength.mPreDataLength)));
    element.setAttribute(QStringLiteral("PostDataLength"), Number(Seconds(mDataLength.mPostDataLength)));
    element.setAttribute(QStringLiteral("OneShot"), mOneShot ? 1 : 0);
    // Just the number is written, without its unit; Open reads it back as a unitless quantity.
    element.setAttribute(QStringLiteral("Threshold"), Number(ZData::RealNumber(mThreshold)));
    element.setAttribute(QStringLiteral("Offset"), Number(ZData::RealNumber(mOffset)));
    element.setAttribute(QStringLiteral("Behavior"), BehaviorName(mBehavior));
    element.setAttribute(QStringLiteral("DataSource"), mDataSource.ToString());
}

void ZCondition::Open(QDomElement &element) {
    // In what follows, a missing or empty attribute leaves its setting unchanged, and an
    // unreadable flag, length or number is logged and skipped. One bad attribute does not stop the
    // rest from being read.
    if (element.isNull())
        return;
    const auto text = [&element](const char *name) { return element.attribute(QLatin1String(name)); };
    const auto refuse = [](const char *name, const QString &value) {
        qWarning() << "ZCondition::Open: unreadable" << name << value;
    };
    const std::pair<const char *, bool *> flags[] = {
        {"KeepPreData", &mKeepPreTriggeredData}, {"OneShot", &mOneShot}};
    for (const auto &[name, flag] : flags) {
        const QString value = text(name);
        if (!value.isEmpty() && !ReadFlag(value, *flag))
            refuse(name, value);
    }
    const QString activeText = text("Active");
    // Read through a local, because ReadFlag needs a plain bool and the member is atomic. It is
    // set before the data source is read, which may still turn it off.
    bool active = mActive;
    if (!activeText.isEmpty() && !ReadFlag(activeText, active))
        refuse("Active", activeText);
    mActive = active;
    const std::pair<const char *, ZDuration *> lengths[] = {{"PreDataLength", &mDataLength.mPreDataLength},
                                                            {"PostDataLength", &mDataLength.mPostDataLength}};
    for (const auto &[name, length] : lengths) {
        const QString value = text(name);
        double seconds = 0.0;
        if (value.isEmpty())
            continue;
        // A length is a time span: not negative, not infinite.
        if (!ReadNumber(value, seconds) || !std::isfinite(seconds) || seconds < 0.0)
            refuse(name, value);
        else
            *length = ZDuration(seconds, ZData::UnitType::Seconds);
    }
    const std::pair<const char *, ZPhysicalQuantity *> numbers[] = {{"Threshold", &mThreshold},
                                                                     {"Offset", &mOffset}};
    for (const auto &[name, quantity] : numbers) {
        const QString value = text(name);
        double number = 0.0;
        if (value.isEmpty())
            continue;
        if (!ReadNumber(value, number))
            refuse(name, value);
        else
            *quantity = ZPhysicalQuantity(number, ZData::UnitType::Unitless);
    }
    const QString behavior = text("Behavior");
    if (!behavior.isEmpty()) {
        int found = -1;
        // The name is tried first, then the code as a number: "IsAbove" gives 4, and so does "4".
        // A number outside 0 to 6 is refused.
        for (int code = 0; code <= 6 && found < 0; ++code)
            if (behavior == QLatin1String(kBehaviorNames[code]))
                found = code;
        bool ok = false;
        const int number = behavior.toInt(&ok);
        if (found < 0 && ok && number >= 0 && number <= 6)
            found = number;
        // "***Bad value***" and other texts would reopen as None, which fires at once: kept.
        if (found < 0)
            refuse("Behavior", behavior);
        else
            mBehavior = ZData::TriggerMode::Enum(found);
    }
    const QString source = text("DataSource");
    if (!source.isEmpty()) {
        const ExperimentUID id = ExperimentUID::FromString(source);
        // A null ID is legitimate only when the text is that of the null UUID; from any other text
        // it means the text could not be read.
        if (id.IsNull() && source != QUuid().toString())
            refuse("DataSource", source);
        mDataSource = id;
        ZData::IRepository *repository = ZData::Repository();
        ZData::IDataSource *found = repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
        // A source of another kind can never be tested.
        if (found && !ZData::DataSourceType::IsDataMeasurement(found->GetDataSourceType())) {
            refuse("DataSource", source);
            mDataSource = ExperimentUID();
            mActive = false;
        } else if (found) {
            mDataSourceUnit = found->GetDefaultUnit();
        }
        // Also needed when the source was not found: the ID is kept, and the watch waits for the
        // source to be added to the repository.
        WatchDataSource();
    }
}

// ---- the data source's deletion and its undo ----

void ZCondition::WatchDataSource() {
    // Old delegates go first, so repeated calls do not pile up subscriptions.
    UnwatchDataSource();
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || mDataSource.IsNull())
        return;
    mWatchedRepository = repository;
    // The repository's event: a deletion made permanent is announced only there.
    repository->DataSourceDeletedEvent.AddDelegate(DeletedDelegate(this, &ZCondition::OnRepositoryDataSourceToBeDeleted));
    if (ZData::IDataSource *source = repository->GetDataSource(mDataSource)) {
        mWatchedSource = source;
        source->DefaultUnitChangedEvent.AddDelegate(UnitDelegate(this, &ZCondition::OnDataUnitsChanged));
    } else {
        // The source is not there yet. Its arrival leads through OnDataSourceAdded back to
        // WatchDataSource, which then takes the other branch.
        repository->DataSourceAddedEvent.AddDelegate(AddedDelegate(this, &ZCondition::OnDataSourceAdded));
    }
}

void ZCondition::UnwatchDataSource() {
    ZData::IRepository *repository = ZData::Repository();
    // A repository that went took its events, and our delegates, with it.
    if (mWatchedRepository && mWatchedRepository == repository) {
        // Both repository delegates are removed, whichever branch of WatchDataSource ran. Removal
        // uses newly built delegates with the same object and method.
        repository->DataSourceDeletedEvent.RemoveDelegate(
            DeletedDelegate(this, &ZCondition::OnRepositoryDataSourceToBeDeleted));
        repository->DataSourceAddedEvent.RemoveDelegate(AddedDelegate(this, &ZCondition::OnDataSourceAdded));
        if (mWatchedSource)
            mWatchedSource->DefaultUnitChangedEvent.RemoveDelegate(
                UnitDelegate(this, &ZCondition::OnDataUnitsChanged));
    }
    mWatchedRepository = nullptr;
    mWatchedSource = nullptr;
}

void ZCondition::OnDataSourceAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &args) {
    // The event reports every added source, so those with another ID are passed over.
    if (args.GetDataSource() && args.GetDataSource()->GetDataSourceID() == mDataSource)
        WatchDataSource();
}

void ZCondition::OnDataUnitsChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &) {}

void ZCondition::OnRepositoryDataSourceToBeDeleted(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
    ZData::IDataSource *source = args.GetDataSource();
    if (!source || mDataSource.IsNull() || source->GetDataSourceID() != mDataSource)
        return;
    // Only an undoable deletion can give the settings back.
    if (args.IsRecoverable()) {
        // Made before the source ID and the active flag are cleared below, while the condition
        // still has its settings.
        auto listener = std::make_unique<ZRecoverableConditionDataSourceListener>(source, this, this);
        // Only the newest listener stays subscribed. If source A is deleted, then B is chosen and
        // deleted too, A's listener falls silent until B is restored, so deletions are undone in
        // reverse order.
        if (!mRecoveryListeners.empty() && mRecoveryListeners.back()->HasEventHandlers())
            mRecoveryListeners.back()->RemoveEventHandlers();
        mRecoveryListeners.push_back(std::move(listener));
    }
    // Done while the source still exists, because the unit delegate is removed through its
    // pointer.
    UnwatchDataSource();
    mDataSource = ExperimentUID();
    SetActive(false);
}

// Undoes what a recoverable deletion did. The top listener is dropped and the one beneath it
// subscribed again, then the source is looked up and the settings handed in are put back.
void ZCondition::OnConditionDataSourceRestored(const ExperimentUID &id, ZData::TriggerMode::Enum behavior,
                                               double threshold, bool keepPreTriggeredData, double preDataLength) {
    if (mRecoveryListeners.empty())
        return;
    // The id may be the listener's own, which goes now.
    const ExperimentUID restored = id;
    mRecoveryListeners.pop_back();
    if (!mRecoveryListeners.empty() && !mRecoveryListeners.back()->HasEventHandlers())
        mRecoveryListeners.back()->AddEventHandlers();
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(restored) : nullptr;
    // If the source is not in the repository, the condition stays without one, though the listener
    // has already been used up.
    if (!source)
        return;
    mDataSource = restored;
    mDataSourceUnit = source->GetDefaultUnit();
    SetActive(true);
    mBehavior = behavior;
    mThreshold = ZPhysicalQuantity(threshold, ZData::UnitType::Unitless);
    mKeepPreTriggeredData = keepPreTriggeredData;
    mDataLength.mPreDataLength = ZDuration(preDataLength, ZData::UnitType::Seconds);
    mDataLength.mPostDataLength = ZDuration(preDataLength, ZData::UnitType::Seconds);
    // The fields above were assigned directly, so the change has to be announced here.
    OnChanged();
    // The deletion ended the watch; this renews it, so that a second deletion of the same source
    // is noticed.
    WatchDataSource();
}
