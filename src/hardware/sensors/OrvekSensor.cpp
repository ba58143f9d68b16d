/*
 * Builds a sensor from its datasheet element, ties it to an interface and input channels, and
 * announces changes through hardware events. Building goes from measurements to the macro list
 * made from them, then to the choice of default and preferred measurement; adding or deleting a
 * measurement later rebuilds that list, since it refers to macros of the measurements. The sensor
 * owns its measurements and raises their removal events before deleting them. Many answers depend
 * on the sensor ID, a datasheet group or the first input channel, so some change when the sensor
 * is placed elsewhere. Gain settings look at the interface and channel, so they belong after
 * placement.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DigitalEventDetector.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZElementAttributes.h"
#include "hwresource/ZHWResourceInfo.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDomElement>

#include <algorithm>
#include <typeinfo>

namespace {

// Compares the exact dynamic type, so a class derived from the constant macro would not count.
// MeasurementsInfo and GetConstants both divide the measurements by this test.
bool IsConstant(const OrvekMeasurement *measurement) {
    const OrvekMeasurementMacro *macro = measurement->GetMacro();
    return macro && typeid(*macro) == typeid(OrvekMacroConstant);
}

// The exact type test is what makes the static_cast valid. Null covers a missing macro, another
// macro type and a calibration that is not a factory one, so callers need one check.
OrvekMacroSimpleCal *FactoryCalibration(const OrvekMeasurement *measurement) {
    OrvekMeasurementMacro *macro = measurement->GetMacro();
    if (!macro || typeid(*macro) != typeid(OrvekMacroSimpleCal))
        return nullptr;
    auto *cal = static_cast<OrvekMacroSimpleCal *>(macro);
    return cal->IsFactory() ? cal : nullptr;
}

// Keeps the order of the measurement list. The collection holds plain pointers that the sensor
// still owns, so it must not outlive a removal.
template <typename Pick>
Quorv::MeasurementCollection Select(const OrvekMeasurementVector &measurements, Pick pick) {
    Quorv::MeasurementCollection selected;
    for (OrvekMeasurement *measurement : measurements) {
        if (pick(measurement))
            selected.append(measurement);
    }
    return selected;
}

// Raises one of the hardware layer's events, building its arguments only when someone listens.
template <class Args, class... Values>
void RaiseIfHeard(ZEvent<Quorv::IQuorv &, Args &> Quorv::IQuorv::*event, Values... values) {
    if (!HasHardwareEventSubscribers(event))
        return;
    Args args(values...);
    RaiseHardwareEvent(event, args);
}

// An index out of range, an empty slot and a channel of another class give null alike, which lets
// callers pass an unchecked index such as ordinal - 1.
OrvekInterfaceChannel *ChannelAt(const Quorv::InterfaceChannelCollection &channels, int index) {
    return index >= 0 && index < channels.size() ? dynamic_cast<OrvekInterfaceChannel *>(channels[index])
                                                 : nullptr;
}

} // namespace

OrvekSensor::OrvekSensor()
    : mEUID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
    , mMacroManager(this) {}

OrvekSensor::~OrvekSensor() {
    // Removal events go out while the measurements still exist, and the hardware layer hears of
    // the sensor itself last. The qualified name states that this class's version runs, as a
    // destructor cannot dispatch to a derived one.
    OrvekSensor::RemoveAllMeasurements(false);
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->OnSensorDeleted(this);
}

// Turns rate text into a period in seconds: "20Hz" loses two characters and gives 1 / 20 = 0.05,
// "2s" loses one and gives 2. "0Hz" gives 0 instead of dividing by zero. Text with neither letter
// after its first character, the empty string included, gives 0.1.
double OrvekSensor::ReadRate(const QString &text) {
    if (text.indexOf(QLatin1Char('z'), 1) > 0) {
        const int hertz = ZElementAttributes::ToInt(text.leftRef(text.size() - 2));
        return hertz == 0 ? 0.0 : 1.0 / hertz;
    }
    if (text.indexOf(QLatin1Char('s'), 1) > 0)
        return ZElementAttributes::ToInt(text.leftRef(text.size() - 1));
    return 0.1;
}

bool OrvekSensor::IsInGroup(int group) const {
    return DatasheetManager::instance()->IsSensorInGroup(mSensorID, group);
}

bool OrvekSensor::BuildFromDatasheet(const QDomElement &element) {
    const ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    const ZElementAttributes attributes = DatasheetManager::instance()->GetElementAttributes(element);
    // The ID is read first because the localized name, the icon and the group tests further down
    // look the sensor up by it.
    mSensorID = attributes.Int(QLatin1String("ID"));
    mName = resources->GetLocalizedSensorName(mSensorID, attributes.Value(QLatin1String("Name")));
    mIconFileName = resources->GetSensorIconFileName(mSensorID);
    mClass = attributes.Int(QLatin1String("Class"));
    // A sensor spans at least one input, whatever the datasheet says.
    mNumInputs = qMax(1, attributes.Int(QLatin1String("NumInputs"), 1));
    mDigitalCounter = attributes.Flag(QLatin1String("IsDigitalCounter"));
    mSupportsTareCommand = attributes.Flag(QLatin1String("SupportsTareCmd"));
    mPhotogateTimer = attributes.Flag(QLatin1String("IsPhotogateTimer"));
    mQuadrelGroup = IsInGroup(3);
    mSupportsZeroOnStart = attributes.Flag(QLatin1String("SupportsZeroOnStart"));
    mFirstSampleAtT1 = attributes.Flag(QLatin1String("FirstSampleAtT1"));
    mSupportsRange = attributes.Flag(QLatin1String("SupportsRange"));

    // A negative period from a damaged datasheet reads as none.
    const auto rate = [&attributes](const char *name, const QString &fallback) {
        return qMax(0.0, ReadRate(attributes.Value(QLatin1String(name), fallback)));
    };
    // An empty text reads as 0.1 s, whereas the "0s" fallback reads as 0. For the burst period 0
    // means that none was given, and the ordinary fastest period takes its place.
    mDefaultSamplePeriod = mCurrentSamplePeriod = rate("DefaultRate", QString());
    mFastestSamplePeriod = rate("MaxRate", QString());
    mSlowestSamplePeriod = rate("MinRate", QStringLiteral("0s"));
    mFastestBurstSamplePeriod = rate("MaxBurstRate", QStringLiteral("0s"));
    if (mFastestBurstSamplePeriod == 0.0)
        mFastestBurstSamplePeriod = mFastestSamplePeriod;
    mRequestedSamplePeriod = mCurrentSamplePeriod;

    mModel = attributes.Value(QLatin1String("Model"));
    const QString gain = attributes.Value(QLatin1String("Gain"));
    // The index counts powers of ten and points into the list {1, 10, 100, 1000} that
    // SetGainSettingsForSensor fills: "100" gives 2. Any other text falls back to 0, a gain of 1.
    mGainIndex = gain == QLatin1String("10")     ? 1
                 : gain == QLatin1String("100")  ? 2
                 : gain == QLatin1String("1000") ? 3
                                                 : 0;
    mSendResetCommand = attributes.Flag(QLatin1String("SendResetCmd"));
    mZeroOnRead = attributes.Flag(QLatin1String("ZeroOnRead"));

    mHasOffsetZeroMeasurement = false;
    mMeasurements.clear();
    for (QDomElement child = element.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        auto *measurement = new OrvekMeasurement;
        measurement->SetSensor(this);
        measurement->BuildFromDatasheet(child, attributes);
        mMeasurements.append(measurement);
        const int flags = measurement->GetSupportedCalibrationFlags();
        if (flags & 0x187)
            mCalibratable = true;
        // Bit 0x10 lies outside the 0x187 mask, so this separate test lets a measurement with that
        // bit alone make the sensor calibratable. One such measurement is enough for the whole
        // sensor, as the loop does not clear either flag.
        if (flags & 0x10)
            mCalibratable = mPolynomialCalibration = true;
        // Of the four digital adapters this hides the measurements of 1128 and 1129; 266 and 2055
        // keep theirs as built.
        if (IsDigitalAdapter() && mSensorID != 266 && mSensorID != 2055)
            measurement->SetInternal(true);
        if (measurement->IsOffsetZero())
            mHasOffsetZeroMeasurement = true;
    }
    mZeroOnStart = attributes.Flag(QLatin1String("ZeroOnStart"));
    mSupportsTrigger = attributes.Flag(QLatin1String("SupportsTrigger"));

    mValidityBitsSize = 0;
    mSupportsSampleRateCommand = false;
    for (QDomElement command = element.firstChildElement(QStringLiteral("SupportedCmd")); !command.isNull();
         command = command.nextSiblingElement(QStringLiteral("SupportedCmd"))) {
        const int id = ZElementAttributes::ToInt(command.attribute(QStringLiteral("ID")));
        // Command 64 carries the size of the validity bits, and the measurements then start out
        // invalid. The measurement loop has to run before this one, or there would be nothing to
        // mark.
        if (id == 64) {
            mValidityBitsSize = quint8(ZElementAttributes::ToInt(command.attribute(QStringLiteral("Size"))));
            for (OrvekMeasurement *measurement : std::as_const(mMeasurements))
                measurement->SetValid(false);
        } else if (id == 65) {
            mSupportsSampleRateCommand = true;
        }
    }

    // Needs the finished measurement list, and the raw sample size is in turn read from the macro
    // list.
    mMacroManager.BuildMacroList(mMeasurements);
    mRawSampleSize = mMacroManager.GetRawSampleSize();

    // These are starting values, set before an interface is known. SetGainSettingsForSensor adds
    // the list of gains and adjusts the maximum to the interface, but leaves the input count of a
    // group 6 sensor as set here.
    if (IsInGroup(6)) {
        mSupportsGain = true;
        mGainInputCount = 1;
        mMaxGain = 100;
    } else if (IsQuadrelSensor() && (mSensorID == 243 || mSensorID == 235)) {
        mSupportsGain = true;
        mGainInputCount = 2;
        mMaxGain = 100;
    }
    // Assigned directly and not through SetSensorTurnedOn, so that building raises no event.
    if (IsOnboardSensor())
        mTurnedOn = false;
    // Comes after the loops because the choice falls on a measurement that is not internal, and
    // the internal flags are settled there.
    IdentifyDefaultMeasurement(attributes.Flag(QLatin1String("NoDefaultMeas")));
    IdentifyPreferredMeasurement();
    return true;
}

void OrvekSensor::SetName(const QString &name) {
    // Setting the same name again is silent. Otherwise the name is stored before the event, so a
    // listener that asks the sensor gets the new one.
    if (name == mName)
        return;
    mName = name;
    RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::SensorNameChanged,
                                         static_cast<Quorv::ISensor *>(this));
}

void OrvekSensor::SetSensorTurnedOn(bool on) {
    if (on == mTurnedOn)
        return;
    // The state changes before the event goes out, so listeners see the sensor as already
    // switched.
    mTurnedOn = on;
    RaiseIfHeard<Quorv::SensorEventArgs>(on ? &Quorv::IQuorv::SensorTurnedOn
                                            : &Quorv::IQuorv::SensorTurnedOff,
                                         static_cast<Quorv::ISensor *>(this));
}

// A locked sensor is refused without asking anyone. Otherwise the listeners' answer, the digital
// interface for an adapter, and the photogate rule must agree; one refusal is enough to keep the
// sensor.
bool OrvekSensor::CanRemoveSensor() {
    if (mRemovalLocked)
        return false;
    Quorv::SensorQueryEventArgs args(this, false);
    // Raised directly and not through RaiseIfHeard, since the answer is read back from args
    // afterwards.
    RaiseHardwareEvent(&Quorv::IQuorv::CanRemoveSensor, args);
    bool removable = true;
    if (IsDigitalAdapter()) {
        OrvekHardware *hardware = OrvekHardware::Instance();
        // Without a hardware layer or a digital interface nobody can object, and the adapter stays
        // removable.
        if (QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(false) : nullptr)
            removable = adapters->CanRemoveAdapter(this);
    }
    // A photogate timer can be removed when its first input is a channel of the 930 expansion
    // port, but not elsewhere.
    if (!Is930ExpansionPortSensor() && mPhotogateTimer)
        removable = false;
    return removable && args.GetAnswer();
}

bool OrvekSensor::IsDigitalAdapter() const {
    return mSensorID == 266 || mSensorID == 1128 || mSensorID == 1129 || mSensorID == 2055;
}

// Sensor 221 qualifies anywhere. A group 6 sensor qualifies by its place: on a Quadrel interface,
// with a first input channel that is not an analog channel of the 930 expansion port. Before it
// has an interface and a channel the answer is false.
bool OrvekSensor::IsAnalogAdapter() const {
    if (mSensorID == 221)
        return true;
    const OrvekInterfaceChannel *first = ChannelAt(mInputChannels, 0);
    return mInterface && mInterface->IsQuadrelInterface() && IsInGroup(6) && first &&
           !first->Is930ExpansionPortAnalogChannel();
}

bool OrvekSensor::IsUnconfiguredAdapter() const {
    if (IsDigitalAdapter()) {
        // Nothing on any of the adapter's four inputs.
        OrvekHardware *hardware = OrvekHardware::Instance();
        QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(true) : nullptr;
        // If no digital interface is found the loop does not run, and the adapter counts as
        // unconfigured. A single occupied input is enough to make it configured.
        for (int input = 0; adapters && input < 4; ++input) {
            const OrvekInterfaceChannel *channel = adapters->GetInputChannel(const_cast<OrvekSensor *>(this), input);
            if (channel && channel->GetSensor())
                return false;
        }
        return true;
    }
    if (mSensorID != 221)
        return false;
    const OrvekInterfaceChannel *first = ChannelAt(mInputChannels, 0);
    // The analog adapter is unconfigured as long as its first channel still names the adapter
    // itself as its sensor.
    return first && first->GetOrvekSensor() == this;
}

bool OrvekSensor::IsQuadrelSensorPhysicallyConnected() const {
    return IsSensorConnected() && IsQuadrelSensor() && mInterface && mInterface->IsQuadrelInterface();
}

bool OrvekSensor::IsKQAnalogSensor() const {
    return IsInGroup(6);
}

bool OrvekSensor::IsQuadrelSensor() const {
    return IsInGroup(3);
}

Quorv::IInterface *OrvekSensor::GetInterface() const {
    return GetOrvekInterface();
}

bool OrvekSensor::IsOnboardSensor() const {
    return IsInGroup(22);
}

bool OrvekSensor::CanChangeSampleRate() const {
    return !IsDigitalAdapter() && !mPhotogateTimer;
}

bool OrvekSensor::Is930ExpansionPortSensor() const {
    const OrvekInterfaceChannel *first = ChannelAt(mInputChannels, 0);
    return first && first->Is930ExpansionPortChannel();
}

bool OrvekSensor::Is930ExpansionPortDigitalSensor() const {
    const OrvekInterfaceChannel *first = ChannelAt(mInputChannels, 0);
    return first && first->Is930ExpansionPortDigitalChannel();
}

// Needs at least one input channel that names this sensor, and each such channel must be
// connected. With two channels of its own and one unplugged the result is false; with no channels
// it is false as well.
bool OrvekSensor::IsSensorConnected() const {
    if (mMarkedDisconnected)
        return false;
    if (!mInterface)
        return mSensorID == 21000; // the custom-timer sensor
    bool any = false;
    for (Quorv::IInterfaceChannel *channel : mInputChannels) {
        // A slot that is empty or held by another sensor says nothing about this one, so it is
        // passed over and does not count as a disconnection.
        if (!channel || channel->GetSensor() != this)
            continue;
        if (!mInterface->IsSensorConnected(channel))
            return false;
        any = true;
    }
    return any;
}

void OrvekSensor::SetInterface(OrvekInterface *interface) {
    mInterface = interface;
    // The interface is stored even when the colour step is skipped. The colour reaches just the
    // measurements that exist now, and the group test needs the sensor ID, so the datasheet must
    // have been read before.
    if (!interface || !IsInGroup(25))
        return;
    ZColor color(0);
    if (!interface->GetPreferredMeasurementColor(color))
        return;
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        if (measurement->IsInternal())
            continue;
        measurement->SetPreferredColor(color);
        measurement->SetHasColorPreference(true);
    }
}

// Cuts the sensor's side of the link; the channel's own sensor pointer is left to the caller. A
// channel that is not in the list is ignored.
void OrvekSensor::RemoveInputChannel(Quorv::IInterfaceChannel *channel) {
    const int index = mInputChannels.indexOf(channel);
    if (index >= 0)
        mInputChannels.remove(index);
}

// Works in two passes: the first plans the moves on a copy of the channel list and can still fail
// without a trace, the second carries them out. Channels pair up by position, so from must list
// them in the sensor's own order: inputs {A, B} with from {A, B} and to {C, D} move A to C and B
// to D.
bool OrvekSensor::ReassignInputChannels(const Quorv::InterfaceChannelCollection &from,
                                        const Quorv::InterfaceChannelCollection &to) {
    if (from.isEmpty() || from.size() != to.size())
        return false;
    struct Move {
        OrvekInterfaceChannel *from, *to;
    };
    Quorv::InterfaceChannelCollection channels = mInputChannels;
    QVector<Move> moves;
    for (int i = 0; i < channels.size(); ++i) {
        // An input that is not being replaced keeps its place in the list and takes no part in the
        // moves.
        if (!from.contains(channels[i]))
            continue;
        auto *oldChannel = i < from.size() ? dynamic_cast<OrvekInterfaceChannel *>(from[i]) : nullptr;
        auto *newChannel = i < to.size() ? dynamic_cast<OrvekInterfaceChannel *>(to[i]) : nullptr;
        if (!oldChannel || !newChannel)
            return false; // nothing changed yet
        // A channel that maps to itself must not become a move, because the second pass ends by
        // clearing the old channel and would unlink the sensor from it.
        if (newChannel != channels[i])
            moves.append(Move{oldChannel, newChannel});
        channels[i] = newChannel;
    }
    for (const Move &move : std::as_const(moves)) {
        // The probe ID is read before the old channel is cleared, as it would be lost afterwards.
        // An ID of zero is not carried over, so the new channel then keeps what it has.
        const int probeID = move.from->GetDigitalProbeID();
        move.to->SetSensor(this);
        if (probeID != 0)
            move.to->SetDigitalProbeID(probeID);
        move.from->SetSensor(nullptr);
        move.from->SetDigitalProbeID(0);
    }
    // Measurements follow the plug of a port with plug detection, before or after the move; other
    // sensors keep their flags (a sensor reporting validity bits would lose them).
    bool plugDetect = false;
    // Both lists are scanned while mInputChannels still holds the old channels; after the
    // assignment below they could no longer be asked.
    for (const Quorv::InterfaceChannelCollection *list : {&mInputChannels, &channels}) {
        for (Quorv::IInterfaceChannel *input : *list) {
            const auto *channel = dynamic_cast<const OrvekInterfaceChannel *>(input);
            plugDetect = plugDetect || (channel && channel->HasPlugDetect());
        }
    }
    mInputChannels = channels;
    if (plugDetect)
        UpdateTimerMeasurementValidity();
    return true;
}

// The position is the index among the unconnected sensors, or -1 for a sensor that is not one of
// them. Without a hardware layer the result is false and position is not written, so callers
// should initialize it.
bool OrvekSensor::IsUnconnected(int *position) const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware)
        return false;
    const int index = hardware->GetUnconnectedSensors().indexOf(const_cast<OrvekSensor *>(this));
    if (position)
        *position = index;
    return index >= 0;
}

QString OrvekSensor::GetUniqueChannelIDString(const OrvekMeasurement *measurement) const {
    const ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    int position = -1;
    // An unconnected sensor has no channel to name, so it is numbered by its place from 1: index 0
    // shows as 1.
    if (IsUnconnected(&position))
        return resources->GetLocalizedInterfaceName(QStringLiteral("NoChannelID")).arg(position + 1);
    const int ordinal = measurement ? measurement->GetOrdinal() : 0;
    // Ordinals start at 1, hence the - 1. On a two-channel sensor, ordinal 2 names the second
    // channel alone. A measurement with an ordinal outside the range, or a sensor with one
    // channel, goes on to the joined text.
    if (measurement && mInputChannels.size() > 1 && ordinal >= 1 && ordinal <= mInputChannels.size()) {
        const Quorv::IInterfaceChannel *channel = mInputChannels[ordinal - 1];
        return channel ? channel->GetUniqueIDString() : QString();
    }
    QString text;
    const QString join = resources->GetLocalizedInterfaceName(QStringLiteral("MultiChanJoin"));
    for (int i = 0; i < mInputChannels.size(); ++i) {
        const QString channelText = mInputChannels[i] ? mInputChannels[i]->GetUniqueIDString() : QString();
        // Joins from left to right: three channels a, b and c become join(join(a, b), c). An empty
        // slot still takes part, with an empty text.
        text = i == 0 ? channelText : join.arg(text, channelText);
    }
    return text;
}

// Follows the channel choice of GetUniqueChannelIDString: the measurement's own channel when there
// are several, the single channel otherwise. Several channels without a measurement give false, as
// does an ordinal of 0, whose index -1 finds no channel.
bool OrvekSensor::IsUniqueChannelIDStringATitle(const OrvekMeasurement *measurement) const {
    if (IsUnconnected(nullptr))
        return false;
    if (measurement && mInputChannels.size() > 1) {
        const OrvekInterfaceChannel *channel = ChannelAt(mInputChannels, measurement->GetOrdinal() - 1);
        return measurement->GetOrdinal() >= 1 && channel && channel->IsIDTagQualifier();
    }
    const OrvekInterfaceChannel *only = mInputChannels.size() == 1 ? ChannelAt(mInputChannels, 0) : nullptr;
    return only && only->IsIDTagQualifier();
}

int OrvekSensor::GetSensorDisplayOrder() const {
    if (!mInterface || !mInterface->HasSensorDisplayOrder())
        return -1;
    if (mInputChannels.size() == 1)
        return mInputChannels[0] ? mInputChannels[0]->GetSensorDisplayOrder() : -1;
    // With several channels the interface's order decides, not the order of mInputChannels: the
    // first channel holding this sensor gives the position. -1 means that there is no order to
    // use.
    for (Quorv::IInterfaceChannel *channel : mInterface->Channels()) {
        if (channel && channel->GetSensor() == this)
            return channel->GetSensorDisplayOrder();
    }
    return -1;
}

// Leaves out the constants, which Measurements below keeps in. Callers that list measured
// quantities alone want this one.
Quorv::MeasurementCollection OrvekSensor::MeasurementsInfo() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return !m->IsInternal() && !IsConstant(m); });
}

// Internal constants are returned too, as only the hidden flag is tested.
Quorv::MeasurementCollection OrvekSensor::GetConstants() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return IsConstant(m) && !m->IsConstantHidden(); });
}

Quorv::MeasurementCollection OrvekSensor::Measurements() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return !m->IsInternal(); });
}

// Internal measurements are not filtered out here, nor in the default and preferred selections
// that follow. An ISE measurement switched off by ConfigureSensorMeasurmentEnabled is therefore
// still found.
Quorv::MeasurementCollection OrvekSensor::ISEMeasurements() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return m->IsISE(); });
}

Quorv::MeasurementCollection OrvekSensor::DefaultMeasurements() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return m->IsDefaultMeasurement(); });
}

Quorv::MeasurementCollection OrvekSensor::PreferredMeasurements() const {
    return Select(mMeasurements, [](OrvekMeasurement *m) { return m->IsPreferredMeasurement(); });
}

// Applies the same filter as Measurements but gives the concrete type. What the caller's vector
// held before is discarded.
void OrvekSensor::GetMeasurements(OrvekMeasurementVector &measurements) const {
    measurements.clear();
    measurements.reserve(mMeasurements.size());
    for (OrvekMeasurement *measurement : mMeasurements) {
        if (!measurement->IsInternal())
            measurements.append(measurement);
    }
}

// Searches internal measurements as well. CreateCustomTimerMeasurement relies on that: a timer
// kept for undo still occupies its ID.
OrvekMeasurement *OrvekSensor::FindMeasurement(int id) const {
    for (OrvekMeasurement *measurement : mMeasurements) {
        if (measurement->GetID() == id)
            return measurement;
    }
    return nullptr;
}

OrvekMeasurement *OrvekSensor::FindMeasurementByConstType(int type) const {
    // Zero is refused, since it would otherwise match the first measurement that has no constant
    // type set.
    if (type == 0)
        return nullptr;
    for (OrvekMeasurement *measurement : mMeasurements) {
        if (measurement->GetConstantType() == type)
            return measurement;
    }
    return nullptr;
}

OrvekMeasurement *OrvekSensor::FindRangeMeasurement() const {
    for (OrvekMeasurement *measurement : mMeasurements) {
        if (measurement->IsRange())
            return measurement;
    }
    return nullptr;
}

// Counts just the measurements whose macro takes raw data. In a list of raw, computed, raw, the
// third has index 1 and the second gives -1.
int OrvekSensor::GetRawMeasurementIndex(const OrvekMeasurement *measurement) const {
    int index = 0;
    for (const OrvekMeasurement *candidate : mMeasurements) {
        if (!candidate->GetMacro() || !candidate->GetMacro()->IsRawDataMacro())
            continue;
        if (candidate == measurement)
            return index;
        ++index;
    }
    return -1;
}

// True means that the question is settled, not that a default exists: with noDefault set nothing
// is marked and the result is still true. A default already marked wins over the choice made here.
bool OrvekSensor::IdentifyDefaultMeasurement(bool noDefault) {
    for (const OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        if (measurement->IsDefaultMeasurement())
            return true;
    }
    if (noDefault)
        return true;
    OrvekMeasurementVector shown;
    GetMeasurements(shown);
    if (shown.isEmpty())
        return false;
    // These sensors lead with a measurement that is not the one to show first.
    const bool skipFirst =
        (mSensorID >= 20000 && mSensorID <= 20299) || (mSensorID >= 30000 && mSensorID <= 30099);
    // Sensor 20010 with three shown measurements gets the second as default. With just one shown
    // it gets that one, which the size test ensures.
    shown[skipFirst && shown.size() > 1 ? 1 : 0]->SetDefaultMeasurement(true);
    return true;
}

// Unlike the default, the preferred measurement has no opt-out and no exception by sensor ID: the
// first one shown is taken unless one is already marked.
bool OrvekSensor::IdentifyPreferredMeasurement() {
    for (const OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        if (measurement->IsPreferredMeasurement())
            return true;
    }
    OrvekMeasurementVector shown;
    GetMeasurements(shown);
    if (shown.isEmpty())
        return false;
    shown.first()->SetPreferredMeasurement(true);
    return true;
}

bool OrvekSensor::ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible,
                                                   bool restore, bool removeFlag) {
    OrvekMeasurement *measurement = FindMeasurement(measurementID);
    if (!measurement)
        return false;
    // Read before SetInternal overwrites it, because it decides below whether the measurement is
    // new to listeners.
    const bool wasInternal = measurement->IsInternal();
    measurement->SetInternal(!visible);
    measurement->SetVisible(visible);
    measurement->SetDisabled(!enabled);
    // For an ISE measurement the default mark follows visibility, so a hidden one does not remain
    // a default.
    if (measurement->IsISE())
        measurement->SetDefaultMeasurement(visible);
    // Enabled and visible raises Restored when restore is set, Added when the measurement was
    // internal, and nothing when it was already shown. Disabled and hidden raises Removed, even on
    // a repeated call. With just one of the two set, the flags change without an event.
    if (enabled && visible) {
        if (restore)
            RaiseIfHeard<Quorv::MeasurementEventArgs>(&Quorv::IQuorv::MeasurementRestored,
                                                      static_cast<Quorv::IMeasurement *>(measurement));
        else if (wasInternal)
            RaiseIfHeard<Quorv::MeasurementAddedEventArgs>(
                &Quorv::IQuorv::MeasurementAdded, static_cast<Quorv::IMeasurement *>(measurement), true);
    } else if (!enabled && !visible) {
        RaiseIfHeard<Quorv::MeasurementRemovedEventArgs>(
            &Quorv::IQuorv::MeasurementRemoved, static_cast<Quorv::IMeasurement *>(measurement), removeFlag);
    }
    return true;
}

void OrvekSensor::SendSensorAndMeasurementAddedEvents() {
    // The sensor is announced before its measurements, and the measurements come between a begin
    // and an end event, which go out even when none is shown.
    RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::SensorAdded, static_cast<Quorv::ISensor *>(this));
    RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::BeginAddingMeasurements,
                                         static_cast<Quorv::ISensor *>(this));
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        if (!measurement->IsInternal())
            RaiseIfHeard<Quorv::MeasurementAddedEventArgs>(
                &Quorv::IQuorv::MeasurementAdded, static_cast<Quorv::IMeasurement *>(measurement), false);
    }
    RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::EndAddingMeasurements,
                                         static_cast<Quorv::ISensor *>(this));
    if (!IsDigitalAdapter() && mSensorID != 221)
        return;
    // An adapter read from a document is settled once the whole setup is back.
    OrvekHardware *hardware = OrvekHardware::Instance();
    // While a document is opening, other sensors may not be back on the adapter's inputs, so
    // asking now whether it is unconfigured could report one that is about to be filled. The
    // hardware layer takes it over instead.
    if (hardware && hardware->IsOpeningDocument())
        hardware->OnAdapterOpened(this);
    else if (IsUnconfiguredAdapter())
        RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::UnconfiguredAdapterAdded,
                                             static_cast<Quorv::ISensor *>(this));
}

// Call it with the interface and channels in place, because the gain choice looks up the sensor's
// channel. It can be repeated: the gain and scale lists are built afresh, but the resolution
// returns to 360 and the rotation distance to 0.15.
void OrvekSensor::SetSpecialSettings() {
    SetGainSettingsForSensor();
    if (mSensorID == 23013 || mSensorID == 21131) {
        mSupportsResolution = true;
        mResolution = 360;
    }
    SetLinearScaleSettings();
}

void OrvekSensor::SetGainSettingsForSensor() {
    // Cleared first so that placing the sensor again does not append to the old list. A sensor
    // that matches no branch ends with an empty list.
    mGainList.clear();
    if (mInterface && mInterface->GetInterfaceType() == ZData::InterfaceType::KT220) {
        const Quorv::IInterfaceChannel *channel = mInterface->GetSensorChannel(this);
        if (!channel)
            return;
        if (channel->GetChannelID() == 2) {
            mSupportsGain = true;
            mMaxGain = 1;
            // This channel offers a gain of 1 alone, so an index from the datasheet is reset to
            // the one entry.
            mGainList = {1};
            mGainIndex = 0;
        } else if (channel->GetChannelType() == Quorv::ChannelType::KQAnalog) {
            mSupportsGain = true;
            mMaxGain = 10;
            mGainList = {1, 10};
            // The list has two entries here. A datasheet gain of "100" gave index 2, which becomes
            // 1, a gain of 10.
            mGainIndex = std::min(mGainIndex, 1);
        }
    } else if (IsInGroup(6)) {
        mSupportsGain = true;
        mMaxGain = 100;
        mGainList = {1, 10, 100};
        // This interface adds a fourth gain, the entry that index 3 points to.
        if (mInterface && mInterface->GetInterfaceType() == ZData::InterfaceType::UX930) {
            mMaxGain = 1000;
            mGainList.append(1000);
        }
    } else if (IsQuadrelSensor() && (mSensorID == 243 || mSensorID == 235)) {
        mSupportsGain = true;
        mGainInputCount = 2;
        mMaxGain = 100;
        mGainList = {1, 10, 100};
    }
}

void OrvekSensor::SetResolution(int resolution) {
    if (mSensorID != 23013 && mSensorID != 21131)
        return;
    // Degrees per count: a resolution that is not positive would make it infinite or negative.
    if (resolution <= 0)
        return;
    mResolution = resolution;
    // Macro 11 takes the angle of one count: a resolution of 1440 gives 360 / 1440 = 0.25 degrees.
    if (OrvekMeasurementMacro *angle = mMacroManager.FindMacro(11))
        angle->SetConstant(0, 360.0 / resolution);
}

// Serves four sensors in three ways. Sensor 2047 keeps the distance in a constant measurement; the
// others pass it to macro 7, where a rotary sensor needs the distance per degree and sensor 1131
// takes it unchanged. For a rotary sensor 0.15 becomes 0.15 / 360, about 0.000417. Other sensors
// are left alone.
void OrvekSensor::SetRotationDistance(double distance) {
    const bool rotary = mSensorID == 23013 || mSensorID == 21131;
    if (!rotary && mSensorID != 1131 && mSensorID != 2047)
        return;
    mRotationDistance = distance;
    if (mSensorID == 2047) {
        if (OrvekMeasurement *constant = FindMeasurementByConstType(3))
            constant->SetConstantValue(distance);
        return;
    }
    if (OrvekMeasurementMacro *position = mMacroManager.FindMacro(7))
        position->SetConstant(0, rotary ? distance / 360.0 : distance);
}

void OrvekSensor::SetLinearScaleSettings() {
    // Stands before the sensor test because sensor 2047 needs the starting distance too, although
    // it gets no list of scales. SetRotationDistance does its own check.
    SetRotationDistance(0.15);
    if (mSensorID != 1131 && mSensorID != 21131 && mSensorID != 23013)
        return;
    mSupportsLinearScale = true;
    // Set afresh: placing the sensor again must not repeat the accessories.
    mLinearScales = {{0, 0.0789}, {1, 0.03}, {2, 0.09}, {3, 0.15}, {4, 0.175}, {5, 0.0}};
}

// The exact comparison works for distances taken from the table itself: 0.15 gives type 3. A
// distance of 0.12 matches no entry and gives 5, the type for any other value, which is also the
// answer when the list is empty.
int OrvekSensor::GetCurrentLinearScaleType() const {
    for (const QPair<int, double> &scale : mLinearScales) {
        if (scale.second == mRotationDistance)
            return scale.first;
    }
    return 5;
}

OrvekMeasurement *OrvekSensor::CreateCustomTimerMeasurement(const QString &name, bool announce) {
    // The count gives the ID, but after a deletion that ID may still be taken.
    int id = mMeasurements.size() + 1;
    // With three measurements whose IDs are 1, 2 and 4, the count proposes 4, which is taken, and
    // the new timer gets 5.
    while (FindMeasurement(id))
        ++id;
    auto *measurement = new OrvekMeasurement();
    measurement->SetSensor(this);
    auto macro = std::make_unique<OrvekMacroCustomTimer>(measurement, 0);
    // The detector and the data queue are wired while the macro is still held here; the std::move
    // into InitCustomTimer leaves this pointer empty. Without a hardware layer the queue gets no
    // trigger state.
    macro->GetDetector()->mMeasurement = measurement;
    OrvekHardware *hardware = OrvekHardware::Instance();
    macro->GetDataQueue().SetReceiver(
        measurement, hardware ? static_cast<OrvekTriggerState *>(hardware->GetTriggerState()) : nullptr);
    measurement->InitCustomTimer(
        id, name.isEmpty() ? QStringLiteral("Custom Timer #%1").arg(id) : name, std::move(macro));
    mMeasurements.append(measurement);
    // The measurement is already in the list when listeners hear of it, but the macro list is
    // rebuilt after the events, so it does not hold the new timer's macro during them.
    if (announce) {
        RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::BeginAddingMeasurements,
                                             static_cast<Quorv::ISensor *>(this));
        RaiseIfHeard<Quorv::MeasurementAddedEventArgs>(
            &Quorv::IQuorv::MeasurementAdded, static_cast<Quorv::IMeasurement *>(measurement), false);
        RaiseIfHeard<Quorv::SensorEventArgs>(&Quorv::IQuorv::EndAddingMeasurements,
                                             static_cast<Quorv::ISensor *>(this));
    }
    mMacroManager.BuildMacroList(mMeasurements);
    return measurement;
}

bool OrvekSensor::RemoveCustomTimerMeasurement(OrvekMeasurement *measurement, bool keepForUndo) {
    if (!measurement || !mMeasurements.contains(measurement))
        return false;
    // Keeping for undo just hides the timer: it stays in the list, owned by the sensor and with
    // its ID taken, so that RestoreCustomTimerMeasurement can show it again. Hiding one that is
    // already hidden raises no event.
    if (keepForUndo) {
        if (!measurement->IsInternal()) {
            measurement->SetInternal(true);
            RaiseIfHeard<Quorv::MeasurementRemovedEventArgs>(
                &Quorv::IQuorv::MeasurementRemoved, static_cast<Quorv::IMeasurement *>(measurement), true);
        }
        return true;
    }
    // The order matters: listeners get a pointer that is still valid, then the measurement leaves
    // the list and the macro list, and it is deleted last.
    RaiseIfHeard<Quorv::MeasurementRemovedEventArgs>(
        &Quorv::IQuorv::MeasurementRemoved, static_cast<Quorv::IMeasurement *>(measurement), false);
    mMeasurements.removeOne(measurement);
    mMacroManager.BuildMacroList(mMeasurements); // no macro of the deleted measurement stays listed
    delete measurement;
    return true;
}

bool OrvekSensor::RestoreCustomTimerMeasurement(OrvekMeasurement *measurement) {
    // A measurement that was removed for good is no longer in the list, and the search compares
    // pointers without reading through them.
    if (!measurement || !mMeasurements.contains(measurement))
        return false;
    if (measurement->IsInternal()) {
        measurement->SetInternal(false);
        RaiseIfHeard<Quorv::MeasurementEventArgs>(&Quorv::IQuorv::MeasurementRestored,
                                                  static_cast<Quorv::IMeasurement *>(measurement));
    }
    return true;
}

// With keep set this only tells listeners; the measurements and their flags stay as they are,
// ready for RestoreAllMeasurements. Otherwise they are deleted after the events, and pointers held
// elsewhere become invalid.
void OrvekSensor::RemoveAllMeasurements(bool keep) {
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements))
        RaiseIfHeard<Quorv::MeasurementRemovedEventArgs>(
            &Quorv::IQuorv::MeasurementRemoved, static_cast<Quorv::IMeasurement *>(measurement), keep);
    if (keep)
        return;
    OrvekMeasurementVector measurements;
    // The swap empties the sensor's list before anything is deleted, so a lookup through the
    // sensor during the deletions finds no measurement instead of a dangling one.
    measurements.swap(mMeasurements);
    mMacroManager.BuildMacroList(mMeasurements); // no macro of a deleted measurement stays listed
    qDeleteAll(measurements);
}

void OrvekSensor::RestoreAllMeasurements() {
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        // A measurement that is internal, such as a timer hidden for undo, is not announced and
        // stays hidden.
        if (!measurement->IsInternal())
            RaiseIfHeard<Quorv::MeasurementEventArgs>(&Quorv::IQuorv::MeasurementRestored,
                                                      static_cast<Quorv::IMeasurement *>(measurement));
    }
}

void OrvekSensor::FinalizeMeasurements() {
    mMacroManager.Finalize();
}

// Sets the same index on each select macro in the list. False means that the sensor has none, and
// nothing was changed.
bool OrvekSensor::SetSelectMacroInput(int index) {
    bool any = false;
    for (OrvekMeasurementMacro *macro : mMacroManager.GetMacroList()) {
        if (typeid(*macro) != typeid(OrvekMacroSelect))
            continue;
        static_cast<OrvekMacroSelect *>(macro)->SetIndex(index);
        any = true;
    }
    return any;
}

int OrvekSensor::GetNumFactoryCalibrations() const {
    int count = 0;
    for (const OrvekMeasurementMacro *macro : mMacroManager.GetMacroList()) {
        // The test looks at the macro of the measurement that owns the listed one, not at the
        // listed macro itself. A macro without a measurement is skipped.
        if (macro->GetMeasurement() && FactoryCalibration(macro->GetMeasurement()))
            ++count;
    }
    return count;
}

// Hands out four values to each factory calibration in measurement order: with a count of 2,
// values 0 to 3 go to the first and 4 to 7 to the second. The size test multiplies in 64 bits so
// that a huge count cannot overflow and pass. A count of 0 succeeds and changes nothing.
bool OrvekSensor::ApplyFactoryCalibrations(int count, const QVector<double> &values) {
    // Values from sensor memory: never read past what was read.
    if (count < 0 || values.size() < qint64(count) * 4)
        return false;
    int filled = 0;
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        // Stops once the stored sets are used up; factory calibrations beyond the count keep their
        // constants.
        if (filled == count)
            break;
        OrvekMacroSimpleCal *cal = FactoryCalibration(measurement);
        if (!cal)
            continue;
        for (int i = 0; i < 4; ++i)
            cal->SetConstant(i, values[filled * 4 + i]);
        ++filled;
    }
    // False here means that the sensor has fewer factory calibrations than count. Those found have
    // already taken their new constants, and nothing is rolled back.
    return filled == count;
}
