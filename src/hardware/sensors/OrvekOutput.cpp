/*
 * Holds the settings of one output channel, passes them to its interface and keeps them in the
 * experiment document. The datasheet read at construction fills the table of supported parameters
 * and their ranges, which the queries, the starting values, the voltage limiting and the restore
 * all consult. A setter stores its value first and then hands over only the output itself, so the
 * interface has to take the value from here. Settings changed while the output is off are stored
 * without being sent. Enabling, renaming and restoring also raise hardware events.
 */
#include "hardware/sensors/OrvekOutput.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/interfaces/OrvekInterface.h"

#include "base/core/ZExperimentUIDManager.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

namespace {

// The position of a name is cast to Quorv::OutputParameter::Enum, so the order has to follow that
// enum: "Frequency" at index 1 becomes parameter 1. Inserting a name in the middle would shift
// every later parameter.
const char *const sParameterNames[] = {
    "Waveform",       "Frequency",     "DCVoltage",     "Amplitude", "Percent",
    "Offset",         "VoltageLimit",  "CurrentLimit",  "SweepType", "SweepInitFreq",
    "SweepFinalFreq", "SweepDuration", "SweepStepFreq", "Phase",
};

// Positions are cast to Quorv::OutputWaveType::Enum in the same way. The empty entry keeps index 0
// free to mean "no such waveform".
const char *const sWaveformNames[] = {
    "",         "Sine",      "Square",      "Triangle",    "RampUp",
    "RampDown", "PosSquare", "PosRampUp",   "PosRampDown", "DC",
    "External", "ModSine",   "ModTriangle", "ModRampUp",   "ModRampDown",
};

// The match is exact, case included; -1 lets the datasheet loop skip child elements that are not
// parameters.
int ParameterOfElement(const QString &name) {
    for (int i = 0; i < int(std::size(sParameterNames)); ++i) {
        if (name == QLatin1String(sParameterNames[i]))
            return i;
    }
    return -1;
}

// The search starts at 1, so an empty name cannot match the placeholder and gives 0 like an
// unknown one.
int WaveformOfName(const QString &name) {
    for (int i = 1; i < int(std::size(sWaveformNames)); ++i) {
        if (name == QLatin1String(sWaveformNames[i]))
            return i;
    }
    return 0;
}

bool IsStandardType(Quorv::OutputDeviceType::Enum type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}

} // namespace

OrvekOutput::OrvekOutput(Quorv::OutputDeviceType::Enum type)
    : mDeviceType(type)
    , mStandardType(IsStandardType(type)) {
    // Has to run before the tests below, which look at the waveforms and parameters it fills in.
    // If no datasheet is found, both stay empty and the settings keep their initial values.
    BuildFromDatasheet(type);
    // A new identity for a new output; Open replaces it with the saved one.
    mEUID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    if (mWaveforms.contains(Quorv::OutputWaveType::Sine))
        mWaveform = Quorv::OutputWaveType::Sine;
    // The limit starts at the top of its range, so at first it restricts the voltage as little as
    // the datasheet allows.
    if (mParameters.contains(Quorv::OutputParameter::VoltageLimit))
        mVoltageLimit = mParameters.value(Quorv::OutputParameter::VoltageLimit).mMax;
    if (mParameters.contains(Quorv::OutputParameter::Amplitude)) {
        const OutputParameterInfo amplitude = mParameters.value(Quorv::OutputParameter::Amplitude);
        // 1.0 is used only where the range allows it: 0 to 10 gives 1.0, while 2 to 10 leaves the
        // initial voltage.
        if (amplitude.mMin <= 1.0 && 1.0 <= amplitude.mMax)
            mVoltage = 1.0;
    }
    if (mParameters.contains(Quorv::OutputParameter::CurrentLimit))
        mCurrentLimitType = static_cast<Quorv::OutputCurrentLimitType::Enum>(2);
}

OrvekOutput::~OrvekOutput() = default;

// Returns false with nothing changed when there is no datasheet for the type.
bool OrvekOutput::BuildFromDatasheet(Quorv::OutputDeviceType::Enum type) {
    QDomElement element;
    if (!DatasheetManager::instance()->GetOutputDatasheet(type, element))
        return false;
    QString name = ZHWResourceInfo::Instance()->GetLocalizedSensorName(element.attribute("NameTag"));
    const int ordinal = element.attribute("Ordinal").toInt();
    // The ordinal fills the place marker of the localized name: "Output %1" with ordinal 2 becomes
    // "Output 2". An ordinal of 0 or an absent one leaves the name as it is, and an empty name has
    // no marker to fill.
    if (ordinal != 0 && !name.isEmpty())
        name = name.arg(ordinal);
    mName = name;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const int parameter = ParameterOfElement(child.tagName());
        if (parameter < 0)
            continue;
        // Unreadable bounds, infinities and NaN included, read as 0.
        const auto bound = [&child](const char *name) {
            const double value = child.attribute(QLatin1String(name)).toDouble();
            return std::isfinite(value) ? value : 0.0;
        };
        OutputParameterInfo info;
        info.mMin = bound("Min");
        info.mMax = bound("Max");
        // The presence of the key is what marks a parameter as supported, even when both bounds
        // are 0. A repeated element replaces the earlier range.
        mParameters.insert(static_cast<Quorv::OutputParameter::Enum>(parameter), info);
    }
    const QDomElement waveform = element.firstChildElement("Waveform");
    if (!waveform.isNull()) {
        // The parts are not trimmed: "Sine,Square" gives two waveforms, but a space after the
        // comma would make the second name unknown, and unknown names are left out.
        const QStringList names = waveform.attribute("Waveforms").split(',');
        for (const QString &part : names) {
            if (const int code = WaveformOfName(part))
                mWaveforms.append(static_cast<Quorv::OutputWaveType::Enum>(code));
        }
    }
    return true;
}

// The list may be empty and the result is still true; the unnamed int is left untouched.
bool OrvekOutput::GetOutputWaveformsSupported(QVector<Quorv::OutputWaveType::Enum> &waveforms, int &) const {
    waveforms = mWaveforms;
    return true;
}

bool OrvekOutput::GetOutputParameterSupported(Quorv::OutputParameter::Enum parameter) const {
    return mParameters.contains(parameter);
}

// For an unsupported parameter the four results are left untouched. BuildFromDatasheet sets only
// the bounds, so first and second keep the defaults of OutputParameterInfo.
bool OrvekOutput::GetOutputParameterInfo(Quorv::OutputParameter::Enum parameter, double &min, double &max,
                                         int &first, int &second) const {
    const auto found = mParameters.constFind(parameter);
    if (found == mParameters.constEnd())
        return false;
    min = found->mMin;
    max = found->mMax;
    first = found->mFirst;
    second = found->mSecond;
    return true;
}

// An unsupported parameter still sets value, to 1.0, so callers need the return value to tell it
// from a real setting.
bool OrvekOutput::GetOutputParameterValue(Quorv::OutputParameter::Enum parameter, double &value) const {
    if (!mParameters.contains(parameter)) {
        value = 1.0;
        return false;
    }
    switch (parameter) {
    case Quorv::OutputParameter::Waveform:
        value = mWaveform;
        break;
    case Quorv::OutputParameter::Frequency:
        value = mFrequency;
        break;
    // Both parameters share one stored voltage; the waveform decides whether LimitVoltages treats
    // it as a level or as an amplitude.
    case Quorv::OutputParameter::DCVoltage:
    case Quorv::OutputParameter::Amplitude:
        value = GetOutputVoltage();
        break;
    case Quorv::OutputParameter::Percent:
        value = mScale;
        break;
    case Quorv::OutputParameter::Offset:
        value = mVoltageOffset;
        break;
    case Quorv::OutputParameter::VoltageLimit:
        value = mVoltageLimit;
        break;
    case Quorv::OutputParameter::CurrentLimit:
        value = mCurrentLimitType;
        break;
    case Quorv::OutputParameter::SweepType:
        value = mSweepType;
        break;
    case Quorv::OutputParameter::SweepInitFreq:
        value = mSweepInitialFrequency;
        break;
    case Quorv::OutputParameter::SweepFinalFreq:
        value = mSweepFinalFrequency;
        break;
    case Quorv::OutputParameter::SweepDuration:
        value = mSweepDuration;
        break;
    case Quorv::OutputParameter::SweepStepFreq:
        value = mSweepStepFrequency;
        break;
    case Quorv::OutputParameter::Phase:
        value = mPhase;
        break;
    }
    return true;
}

bool OrvekOutput::GetOutputParameterPlaceValue(Quorv::OutputParameter::Enum, int &place) const {
    place = 0;
    return true;
}

bool OrvekOutput::GetOutputParameterDefaults(Quorv::OutputParameter::Enum, double &value, int &place) const {
    value = 1.0;
    place = 0;
    return true;
}

// The cast is needed because the interface takes a non-const output. Without an interface the
// result is false and value is not set.
bool OrvekOutput::GetOutputStatusValue(Quorv::OutputStatus::Enum status, double &value) const {
    return mInterface && mInterface->GetOutputStatusValue(const_cast<OrvekOutput *>(this), status, value);
}

void OrvekOutput::SetOutputName(const QString &name) {
    // Built before the assignment, while mName still holds the old name that the event reports
    // beside the new one.
    Quorv::OutputNameChangedEventArgs args(this, name, mName);
    mName = name;
    RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputNameChanged, *this, args);
}

void OrvekOutput::RaiseEnabledChanged() {
    Quorv::OutputChangedEventArgs args(mInterface, mEnabled);
    RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputEnabledChanged, *this, args);
}

bool OrvekOutput::SetOutputEnabled(bool enabled) {
    // Set before the call, because the interface gets only this output and no separate argument
    // for the wanted state. Without an interface the wanted state stays stored, but the result is
    // false and no event is raised.
    mEnabled = enabled;
    if (!mInterface)
        return false;
    const bool ok = mInterface->SetOutputEnabled(this);
    // A refused switch-on falls back to off. The event follows either way, even when the state is
    // the same as before.
    mEnabled = enabled && ok;
    RaiseEnabledChanged();
    return ok;
}

bool OrvekOutput::SetOutputEnabledType(Quorv::OutputEnabledType::Enum type) {
    // The previous mode is needed below: what automatic does depends on whether the output was set
    // to on or off before.
    const Quorv::OutputEnabledType::Enum old = mEnabledType;
    mEnabledType = type;
    switch (type) {
    case Quorv::OutputEnabledType::On:
        return SetOutputEnabled(true);
    case Quorv::OutputEnabledType::Off:
        return SetOutputEnabled(false);
    case Quorv::OutputEnabledType::Automatic:
        if (old == Quorv::OutputEnabledType::Off)
            return SetOutputEnabled(false);
        if (old == Quorv::OutputEnabledType::On) {
            // Switched to automatic while sampling: the output stays on until sampling stops.
            Quorv::IQuorv *hardware = Quorv::Hardware();
            if (hardware && hardware->IsSampling())
                return false;
            return SetOutputEnabled(false);
        }
        // Automatic chosen again sends nothing. False here, as in the sampling case above, means
        // that no command was sent, not that the device refused one.
        return false;
    }
    return false;
}

// Common last step of the setters, which have already stored the value. Without an interface the
// result is false although the value is kept; while the output is off it is true although nothing
// was sent.
bool OrvekOutput::ApplySetting(bool (OrvekInterface::*send)(OrvekOutput *)) {
    if (!mInterface)
        return false;
    if (!mEnabled)
        return true; // sent when the interface enables the output
    return (mInterface->*send)(this);
}

// Numeric setters refuse values that are not finite: a NaN limit or frequency would reach the
// device as garbage and never compare as out of range.
static bool IsRefused(double value, const char *function) {
    if (std::isfinite(value))
        return false;
    qWarning() << function << ": refused" << value;
    return true;
}

bool OrvekOutput::SetOutputWaveform(Quorv::OutputWaveType::Enum waveform) {
    mWaveform = waveform;
    // DC and the other waveforms follow different limit rules, so the stored voltages are fitted
    // again before the waveform is sent.
    LimitVoltages();
    return ApplySetting(&OrvekInterface::SetOutputWaveform);
}

// The numeric setters do not apply the datasheet range; Clamped is used only when a document is
// opened.
bool OrvekOutput::SetOutputFrequency(double frequency) {
    if (IsRefused(frequency, "OrvekOutput::SetOutputFrequency"))
        return false;
    mFrequency = frequency;
    return ApplySetting(&OrvekInterface::SetOutputFrequency);
}

bool OrvekOutput::SetOutputScale(double scale) {
    if (IsRefused(scale, "OrvekOutput::SetOutputScale"))
        return false;
    mScale = scale;
    return ApplySetting(&OrvekInterface::SetOutputScale);
}

bool OrvekOutput::SetOutputPhase(double phase) {
    if (IsRefused(phase, "OrvekOutput::SetOutputPhase"))
        return false;
    mPhase = phase;
    return ApplySetting(&OrvekInterface::SetOutputPhase);
}

bool OrvekOutput::SetOutputVoltage(double voltage) {
    if (IsRefused(voltage, "OrvekOutput::SetOutputVoltage"))
        return false;
    // Stored first and then fitted, so the value sent can differ from the one asked for: with a
    // limit of 5, a DC voltage of 8 is stored as 5 and the call can still return true.
    mVoltage = voltage;
    LimitVoltages();
    return ApplySetting(&OrvekInterface::SetOutputVoltage);
}

bool OrvekOutput::SetOutputVoltageOffset(double offset) {
    if (IsRefused(offset, "OrvekOutput::SetOutputVoltageOffset"))
        return false;
    mVoltageOffset = offset;
    LimitVoltages();
    return ApplySetting(&OrvekInterface::SetOutputVoltageOffset);
}

bool OrvekOutput::SetOutputVoltageLimit(double limit) {
    if (IsRefused(limit, "OrvekOutput::SetOutputVoltageLimit"))
        return false;
    mVoltageLimit = limit;
    // A lower limit pulls the stored voltages down at once. Raising it again does not bring the
    // earlier ones back.
    LimitVoltages();
    return ApplySetting(&OrvekInterface::SetOutputVoltageLimit);
}

bool OrvekOutput::SetOutputCurrentLimitType(Quorv::OutputCurrentLimitType::Enum type) {
    mCurrentLimitType = type;
    return ApplySetting(&OrvekInterface::SetOutputCurrentLimitType);
}

bool OrvekOutput::SetOutputSweepType(Quorv::OutputSweepType::Enum type) {
    mSweepType = type;
    return ApplySetting(&OrvekInterface::SetOutputSweepType);
}

bool OrvekOutput::SetOutputSweepInitialFrequency(double frequency) {
    if (IsRefused(frequency, "OrvekOutput::SetOutputSweepInitialFrequency"))
        return false;
    mSweepInitialFrequency = frequency;
    return ApplySetting(&OrvekInterface::SetOutputSweepInitialFrequency);
}

bool OrvekOutput::SetOutputSweepFinalFrequency(double frequency) {
    if (IsRefused(frequency, "OrvekOutput::SetOutputSweepFinalFrequency"))
        return false;
    mSweepFinalFrequency = frequency;
    return ApplySetting(&OrvekInterface::SetOutputSweepFinalFrequency);
}

bool OrvekOutput::SetOutputSweepStepFrequency(double frequency) {
    if (IsRefused(frequency, "OrvekOutput::SetOutputSweepStepFrequency"))
        return false;
    mSweepStepFrequency = frequency;
    return ApplySetting(&OrvekInterface::SetOutputSweepStepFrequency);
}

bool OrvekOutput::SetOutputSweepDuration(double seconds) {
    if (IsRefused(seconds, "OrvekOutput::SetOutputSweepDuration"))
        return false;
    mSweepDuration = seconds;
    return ApplySetting(&OrvekInterface::SetOutputSweepDuration);
}

void OrvekOutput::LimitVoltages() {
    // An output without a declared limit has limit 0, which would turn every voltage into 0 V.
    if (!mParameters.contains(Quorv::OutputParameter::VoltageLimit))
        return;
    const double limit = mVoltageLimit;
    // A DC level may have either sign and is held between -limit and limit: with a limit of 5, -8
    // becomes -5. The offset plays no part and stays as it is.
    if (mWaveform == Quorv::OutputWaveType::DC) {
        if (mVoltage > 0 && mVoltage > limit)
            mVoltage = limit;
        else if (mVoltage < 0 && -mVoltage > limit)
            mVoltage = -limit;
        return;
    }
    // For other waveforms the voltage plus the size of the offset has to fit the limit, and the
    // offset gives way first. With limit 10 and voltage 8, an offset of 5 becomes 2 and one of -5
    // becomes -2.
    if (mVoltageOffset >= 0 && mVoltageOffset + mVoltage > limit)
        mVoltageOffset = limit > mVoltage ? limit - mVoltage : 0.0;
    else if (mVoltageOffset < 0 && mVoltage - mVoltageOffset > limit)
        mVoltageOffset = limit > mVoltage ? -(limit - mVoltage) : 0.0;
    // Comes after the offset: with limit 10, voltage 12 and offset 3, the offset has already
    // become 0 and the voltage now becomes 10.
    if (mVoltage > limit)
        mVoltage = limit;
}

// Goes through the normal setter, so the zero is sent only while the output is enabled; the offset
// is not reset.
bool OrvekOutput::ResetToZeroForAuto() {
    return SetOutputVoltage(0.0);
}

double OrvekOutput::Clamped(Quorv::OutputParameter::Enum parameter, double value) const {
    const auto found = mParameters.constFind(parameter);
    // An undeclared parameter has no range, and qBound needs a minimum that is not above the
    // maximum, so in both cases the value passes unchanged. A range of 0 to 10 turns 12 into 10.
    if (found == mParameters.constEnd() || found->mMin > found->mMax)
        return value;
    return qBound(found->mMin, value, found->mMax);
}

bool OrvekOutput::Open(QDomElement &element) {
    mEUID = ExperimentUID::FromString(element.attribute("EUID"));
    if (element.hasAttribute("OutputName"))
        mName = element.attribute("OutputName");
    // The saved state counts only for the RestoredEnableState type; other outputs open switched
    // off, whatever the document says. Only the field is set here, no command goes to the
    // interface.
    mEnabled = false;
    if (mDeviceType == Quorv::OutputDeviceType::RestoredEnableState)
        mEnabled = element.attribute("Enabled").toInt() != 0;

    // A missing attribute reads as its default; a text that is no finite number keeps the value.
    const auto read = [&element, this](const char *name, Quorv::OutputParameter::Enum parameter,
                                       double missing, double &field) {
        const QString text = element.attribute(QLatin1String(name));
        const double value = text.isEmpty() ? missing : text.toDouble();
        if (std::isfinite(value))
            field = Clamped(parameter, value);
    };
    // The lambda writes to a double, so the enum settings go through doubles. They start from the
    // current settings, so that a value the lambda leaves alone survives the cast back.
    double waveform = mWaveform, currentLimit = mCurrentLimitType, sweepType = mSweepType;
    read("WaveType", Quorv::OutputParameter::Waveform, 0, waveform);
    read("CurrentLimitType", Quorv::OutputParameter::CurrentLimit, 0, currentLimit);
    read("SweepType", Quorv::OutputParameter::SweepType, 0, sweepType);
    mWaveform = static_cast<Quorv::OutputWaveType::Enum>(int(waveform));
    mCurrentLimitType = static_cast<Quorv::OutputCurrentLimitType::Enum>(int(currentLimit));
    mSweepType = static_cast<Quorv::OutputSweepType::Enum>(int(sweepType));
    // The default for a missing attribute is clamped too: with a range of 2 to 100, a document
    // without a frequency gives 2, not 1.
    read("Frequency", Quorv::OutputParameter::Frequency, 1, mFrequency);
    read("Phase", Quorv::OutputParameter::Phase, 0, mPhase);
    read("Scale", Quorv::OutputParameter::Percent, 0, mScale);
    // The one stored voltage is checked against the amplitude range if the output declares one,
    // otherwise against the DC range.
    read("DCVoltage",
         mParameters.contains(Quorv::OutputParameter::Amplitude) ? Quorv::OutputParameter::Amplitude
                                                                 : Quorv::OutputParameter::DCVoltage,
         0, mVoltage);
    read("DCOffset", Quorv::OutputParameter::Offset, 0, mVoltageOffset);
    read("DCLimit", Quorv::OutputParameter::VoltageLimit, 0, mVoltageLimit);
    read("SweepInitFrequency", Quorv::OutputParameter::SweepInitFreq, 0, mSweepInitialFrequency);
    read("SweepFinalFrequency", Quorv::OutputParameter::SweepFinalFreq, 0, mSweepFinalFrequency);
    read("SweepStepFrequency", Quorv::OutputParameter::SweepStepFreq, 0, mSweepStepFrequency);
    read("SweepDuration", Quorv::OutputParameter::SweepDuration, 0, mSweepDuration);
    // Has to follow all the reads: each value was clamped only to its own range, while this rule
    // combines waveform, voltage, offset and limit.
    LimitVoltages();
    RaiseEnabledChanged();
    return true;
}

// The attribute names have to match those Open reads. The enabled state is written for every type
// though Open uses it for one, and the enabled mode, mEnabledType, is not saved.
void OrvekOutput::Save(QDomElement &element) const {
    element.setAttribute("ID", int(mDeviceType));
    element.setAttribute("EUID", mEUID.ToString());
    element.setAttribute("OutputName", mName);
    element.setAttribute("Enabled", mEnabled ? 1 : 0);
    element.setAttribute("WaveType", int(mWaveform));
    element.setAttribute("Frequency", mFrequency);
    element.setAttribute("Phase", mPhase);
    element.setAttribute("Scale", mScale);
    element.setAttribute("DCVoltage", mVoltage);
    element.setAttribute("DCOffset", mVoltageOffset);
    element.setAttribute("DCLimit", mVoltageLimit);
    element.setAttribute("CurrentLimitType", int(mCurrentLimitType));
    element.setAttribute("SweepType", int(mSweepType));
    element.setAttribute("SweepInitFrequency", mSweepInitialFrequency);
    element.setAttribute("SweepFinalFrequency", mSweepFinalFrequency);
    element.setAttribute("SweepStepFrequency", mSweepStepFrequency);
    element.setAttribute("SweepDuration", mSweepDuration);
}
