// A settings set in the experiment document: its own elements, its sensor settings and its
// conditions, written in a fixed order and read by name.
#include "experimentcontrol/ZExperimentSettings.h"

#include "experimentcontrol/SamplingRateOrder.h"
#include "experimentcontrol/ZSensorSettings.h"

#include "base/core/IExperimentControl.h"
#include "data/core/Namespace.h"
#include "hardware/core/IQuorv.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>

using namespace ExperimentControls;

namespace {

// Shared by the writing and the reading side, so a change here makes Open miss the values in
// documents saved before it.
const QString kValue = QStringLiteral("Value");

// Sensors whose rate is never a set's to choose: read settings for them are dropped.
bool IsExcludedSensorID(int sensorID) {
    // Compared with the sensor's GetID(), not its EUID. The collection's Open applies this test;
    // Save does not, so an entry for such a sensor can be written and is then dropped on reading.
    return sensorID == 33002 || sensorID == 21000;
}

QString Number(double value) {
    // Six significant digits: 0.0123456789 is written as 0.0123457 and 1234567 as 1.23457e+06, so
    // a value with more digits comes back rounded. QString::number ignores the user's locale, so
    // the decimal sign is a point on every machine.
    return QString::number(value, 'g', 6);
}

// The rate's number; NaN for a rate without one.
QString RateNumber(const SamplingRate &rate) {
    // An empty rate ends up as the text nan. ReadRate refuses that as not finite, so reading such
    // a document leaves the set at the rate it already had.
    return Number(rate.IsEmpty() ? std::nan("") : rate.GetNumber());
}

QString RecordingModeName(int mode) {
    // The position in the array is the mode's number, and Open finds a mode by comparing with
    // these same texts. Reordering or renaming entries changes what saved documents mean.
    static const char *const names[] = {"None", "Continuous", "Manual", "FastMonitor", "PreStart"};
    return mode >= 0 && mode <= 4 ? QLatin1String(names[mode]) : QStringLiteral("***Bad value***");
}

QString ToolModeName(int mode) {
    static const char *const names[] = {"Undefined", "Record", "Playback", "Calibrate", "DataLogging"};
    // Modes start at -1, hence the shift by one: -1 picks names[0], Undefined, and 3 picks
    // names[4], DataLogging. Open walks the same range of -1 to 3.
    return mode >= -1 && mode <= 3 ? QLatin1String(names[mode + 1]) : QStringLiteral("***Bad value***");
}

void AppendValue(QDomElement &parent, const QString &name, const QString &value) {
    // Elements are created by the document that owns the parent, so the parent must already belong
    // to one.
    QDomElement child = parent.ownerDocument().createElement(name);
    child.setAttribute(kValue, value);
    parent.appendChild(child);
}

// A rate read from a number and a unit attribute: the unit is seconds when it is not written. A
// rate that is not a finite period or frequency above zero is refused (false, warned about).
bool ReadRate(const QDomElement &element, const QString &valueName, const QString &unitName, SamplingRate &rate,
              const char *where) {
    const QString valueText = element.attribute(valueName);
    const QString unitText = element.attribute(unitName);
    bool valueRead = false;
    // Starts as true because a missing unit is acceptable: toInt, which could clear it, is not
    // called for an empty text.
    bool unitRead = true;
    const double value = valueText.toDouble(&valueRead);
    const int unit = unitText.isEmpty() ? int(ZData::UnitType::Seconds) : unitText.toInt(&unitRead);
    const SamplingRate read(value, ZData::UnitType::Enum(unit));
    // A text such as abc fails valueRead, nan or inf fails isfinite, and 0 or -2 fails the sign
    // test. The unit is cast to the enum unchecked above, so CanConvertTo is what turns away a
    // number that is no unit of time or frequency.
    if (!valueRead || !unitRead || !std::isfinite(value) || value <= 0.0 ||
        !read.CanConvertTo(ZData::UnitType::Seconds)) {
        qWarning() << where << ": refused" << valueName << valueText << unitName << unitText;
        return false;
    }
    // The output is written only after every check has passed, so a caller that ignores the result
    // keeps its previous rate.
    rate = read;
    return true;
}

} // namespace

// ---- the sensor-settings collection ----

void SensorSettingsCollection::Save(QDomElement &element) {
    for (auto it = constBegin(); it != constEnd(); ++it) {
        ISensorSettings *entry = it.value();
        // An entry without sensor information has no EUID to be saved under and is left out, such
        // as one whose sensor information was set to null.
        const Quorv::ISensorInfo *sensor = entry ? entry->GetSensorinfo() : nullptr;
        if (!sensor)
            continue;
        QDomElement child = element.ownerDocument().createElement(QStringLiteral("SensorSettings"));
        // What is saved is the entry filed under the sensor's own EUID, looked up again instead of
        // taken from the iterator. If there is none, the element stays empty, and Open skips an
        // element without a SensorUid.
        if (ISensorSettings *found = value(sensor->GetEUID(), nullptr))
            found->Save(child);
        element.appendChild(child);
    }
}

void SensorSettingsCollection::Open(QDomElement &element) {
    // The collection owns its entries. They are deleted even when the element is null, so a
    // document without this part leaves the collection empty. Whoever subscribed to the entries
    // must unsubscribe before calling this, as ZExperimentSettings::Open does.
    qDeleteAll(*this);
    clear();
    if (element.isNull())
        return;
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    for (QDomElement child = element.firstChildElement(QStringLiteral("SensorSettings")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("SensorSettings"))) {
        const QString uid = child.attribute(QStringLiteral("SensorUid"));
        // Without a hardware layer no identifier can be resolved to a sensor, so every element is
        // passed over and the collection stays empty.
        if (uid.isEmpty() || !hardware)
            continue;
        const ExperimentUID id = ExperimentUID::FromString(uid);
        // Settings are kept just for sensors the hardware layer knows at this moment; elements for
        // others are dropped without a warning.
        Quorv::ISensor *sensor = id.IsNull() ? nullptr : hardware->GetSensor(id);
        if (!sensor || IsExcludedSensorID(sensor->GetID()))
            continue;
        // The settings ID is 0 for now because the collection does not know its set.
        // ZExperimentSettings::Open puts the real ID in afterwards with SetSettingsID.
        auto *entry = new ZSensorSettings(0, sensor);
        delete value(id, nullptr); // a later element for the same sensor wins
        insert(id, entry);
        entry->Open(child);
    }
}

QString SensorSettingsCollection::toString() const {
    QString text;
    for (const ISensorSettings *entry : *this)
        if (entry)
            text += entry->toString() + QLatin1Char('\n');
    return text;
}

// ---- the set ----

void ZExperimentSettings::Save(QDomElement &element) {
    AppendValue(element, QStringLiteral("RecordingMode"), RecordingModeName(mRecordingMode));
    AppendValue(element, QStringLiteral("UseCommonSamplingRate"), QLatin1String(GetUseCommonSamplingRate() ? "1" : "0"));
    QDomDocument document = element.ownerDocument();
    QDomElement common = document.createElement(QStringLiteral("CommonSamplingRate"));
    common.setAttribute(kValue, RateNumber(mCommonSamplingRate));
    // The unit is stored as the enumerator's number, which makes the numeric values of UnitType
    // part of the document format.
    common.setAttribute(QStringLiteral("Units"), int(mCommonSamplingRate.GetUnits()));
    element.appendChild(common);
    AppendValue(element, QStringLiteral("TargetSensor"), mTargetSensor.ToString());

    QDomElement runs = document.createElement(QStringLiteral("PlaybackRuns"));
    // The Value attribute carries the selected run, while the PlaybackRun children carry a
    // position for each run that has one. The two are independent: the selected run need not have
    // a position.
    runs.setAttribute(kValue, QString::number(mPlaybackRun.GetValue()));
    for (auto it = mPlaybackPositions.cbegin(); it != mPlaybackPositions.cend(); ++it) {
        QDomElement run = document.createElement(QStringLiteral("PlaybackRun"));
        run.setAttribute(QStringLiteral("Id"), QString::number(it.key()));
        run.setAttribute(QStringLiteral("Position"), Number(it.value()));
        runs.appendChild(run);
    }
    element.appendChild(runs);
    AppendValue(element, QStringLiteral("PlaybackSpeed"), QString::number(mPlaybackSpeed));
    AppendValue(element, QStringLiteral("PlaybackRepeat"), QLatin1String(mPlaybackRepeat ? "1" : "0"));
    AppendValue(element, QStringLiteral("ToolMode"), ToolModeName(mToolMode));

    QDomElement active = document.createElement(QStringLiteral("ActiveSensorSettings"));
    active.setAttribute(QStringLiteral("SensorUid"), mActiveSensor.ToString());
    element.appendChild(active);

    QDomElement conditions = document.createElement(QStringLiteral("StartStopConditions"));
    // QDomElement is a handle to a shared node, so the start and stop conditions added below still
    // end up in the document although their parent is appended first.
    element.appendChild(conditions);
    QDomElement start = document.createElement(QStringLiteral("StartCondition"));
    conditions.appendChild(start);
    mStartCondition.Save(start);
    QDomElement stop = document.createElement(QStringLiteral("StopCondition"));
    conditions.appendChild(stop);
    mStopCondition.Save(stop);

    QDomElement sensors = document.createElement(QStringLiteral("SensorSettingsCollection"));
    mSensorSettings.Save(sensors);
    element.appendChild(sensors);
}

void ZExperimentSettings::Open(QDomElement &element) {
    // A missing child comes back as a null element, whose attributes read as empty text. Members
    // guarded by isNull below keep their value when the document lacks them; the target sensor,
    // playback run and tool mode are assigned in any case.
    const auto child = [&element](const char *name) { return element.firstChildElement(QLatin1String(name)); };

    if (const QDomElement mode = child("RecordingMode"); !mode.isNull()) {
        const QString text = mode.attribute(kValue);
        int read = -1;
        for (int candidate = 0; candidate <= 4 && read < 0; ++candidate)
            if (text == RecordingModeName(candidate))
                read = candidate;
        // No name matched, so the text may be the mode's number: 3 is read as FastMonitor.
        // Anything else, such as 7 or the bad-value text Save writes for a mode out of range,
        // becomes None with a warning.
        if (read < 0) {
            bool ok = false;
            const unsigned number = text.toUInt(&ok);
            read = ok && number <= 4 ? int(number) : 0;
            if (!ok || number > 4)
                qWarning() << "ZExperimentSettings::Open: recording mode" << text << "read as None";
        }
        mRecordingMode = ZData::RecordingMode::Enum(read);
    }
    // Read as a number, not as a word: 1 gives true, while 0 and any text toUInt cannot parse give
    // false.
    if (const QDomElement use = child("UseCommonSamplingRate"); !use.isNull())
        mUseCommonSamplingRate = use.attribute(kValue).toUInt() != 0;
    if (const QDomElement common = child("CommonSamplingRate"); !common.isNull())
        ReadRate(common, kValue, QStringLiteral("Units"), mCommonSamplingRate, "ZExperimentSettings::Open");
    mTargetSensor = ExperimentUID::FromString(child("TargetSensor").attribute(kValue));
    if (const QDomElement speed = child("PlaybackSpeed"); !speed.isNull())
        mPlaybackSpeed = speed.attribute(kValue).toInt();
    if (const QDomElement repeat = child("PlaybackRepeat"); !repeat.isNull())
        mPlaybackRepeat = repeat.attribute(kValue).toInt() != 0;

    const QDomElement runs = child("PlaybackRuns");
    // A missing element or an unreadable number gives 0, which stands for no run written and
    // causes no warning.
    const unsigned run = runs.attribute(kValue).toUInt();
    const IExperimentControl *control = ExperimentControl();
    // The binary search below needs these IDs in ascending order, and taking active.last() as the
    // last run relies on the same order.
    const QList<unsigned> active = control ? control->GetRunIDs() : QList<unsigned>();
    // A run that is gone is no playback run: the last run takes its place as for none written.
    const bool known = run != 0 && std::binary_search(active.cbegin(), active.cend(), run);
    if (run != 0 && !known)
        qWarning() << "ZExperimentSettings::Open: playback run" << run << "does not exist";
    // With runs 1, 2 and 5, a saved 2 is kept, a saved 3 is warned about and becomes 5, and a
    // saved 0 becomes 5 silently. With no runs the result is 0.
    mPlaybackRun = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run,
                                                            known ? run : (active.isEmpty() ? 0 : active.last()));
    // Positions are merged into those already held: the same run ID is overwritten and other IDs
    // stay. The IDs are not checked against the existing runs.
    for (QDomElement position = runs.firstChildElement(QStringLiteral("PlaybackRun")); !position.isNull();
         position = position.nextSiblingElement(QStringLiteral("PlaybackRun")))
        mPlaybackPositions.insert(position.attribute(QStringLiteral("Id")).toUInt(),
                                  position.attribute(QStringLiteral("Position")).toDouble());

    const QString tool = child("ToolMode").attribute(kValue);
    // Set before the search so that a missing or unknown name gives Record instead of the mode
    // held before.
    mToolMode = ToolMode::Record;
    for (int candidate = -1; candidate <= 3; ++candidate)
        if (tool == ToolModeName(candidate))
            mToolMode = ToolMode::Enum(candidate);

    if (const QDomElement conditions = child("StartStopConditions"); !conditions.isNull()) {
        QDomElement start = conditions.firstChildElement(QStringLiteral("StartCondition"));
        QDomElement stop = conditions.firstChildElement(QStringLiteral("StopCondition"));
        mStartCondition.Open(start);
        mStopCondition.Open(stop);
    }

    // The collection's Open deletes these entries, so the set's delegates have to come off while
    // the entries still exist.
    for (ISensorSettings *entry : std::as_const(mSensorSettings))
        UnsubscribeEntry(entry);
    QDomElement sensors = child("SensorSettingsCollection");
    mSensorSettings.Open(sensors);
    // Adjusting the common rate raises events, and a handler may destroy this set. The scope tells
    // the loop, which must then leave without touching a member.
    ZLifetimeGuard::Scope scope(mLifetime);
    // A separate list of the pointers, so the loop does not iterate over the map itself while
    // event handlers run.
    const QList<ISensorSettings *> entries = mSensorSettings.values();
    for (ISensorSettings *entry : entries) {
        // The sensors are taken in one at a time, and each adjustment starts from the common rate
        // the previous one left.
        SubscribeEntry(entry, true);
        if (auto *own = dynamic_cast<ZSensorSettings *>(entry))
            own->SetSettingsID(mSettingsID);
        AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, entry->GetSensorinfo());
        if (scope.IsObjectDestroyed())
            return;
    }

    // Common rate and active sensor exclude each other: with the common rate in use a saved active
    // sensor is ignored. This has to follow the adjustments above, which use the rates read
    // earlier.
    if (mUseCommonSamplingRate)
        mActiveSensor = ExperimentUID();
    else if (const QDomElement activeSensor = child("ActiveSensorSettings"); !activeSensor.isNull())
        mActiveSensor = ExperimentUID::FromString(activeSensor.attribute(QStringLiteral("SensorUid")));
}
