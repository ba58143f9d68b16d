#include "experimentcontrol/ZExperimentSettings.h"

#include <limits>

ZExperimentSettings *ZExperimentSettings::sDefaultSettings = nullptr;
const SamplingRate ZExperimentSettings::mDefaultCommonSamplingRate(20.0, ZData::UnitType::Hertz);

namespace {

QString RecordingModeName(ZData::RecordingMode::Enum mode) {
    switch (mode) {
    case ZData::RecordingMode::None:
        return QStringLiteral("None");
    case ZData::RecordingMode::Continuous:
        return QStringLiteral("Continuous");
    case ZData::RecordingMode::Manual:
        return QStringLiteral("Manual");
    case ZData::RecordingMode::FastMonitor:
        return QStringLiteral("FastMonitor");
    case ZData::RecordingMode::PreStart:
        return QStringLiteral("PreStart");
    }
    return QStringLiteral("***Bad value***");
}

} // namespace

ZExperimentSettings::ZExperimentSettings() = default;

ZExperimentSettings::ZExperimentSettings(unsigned settingsId)
    : mSettingsID(settingsId) {}

ZExperimentSettings::~ZExperimentSettings() = default;

void ZExperimentSettings::SetPlaybackRun(Namespaces::ZNumberedObjectID run) {
    mPlaybackRun = run;
}

void ZExperimentSettings::SetPlaybackPosition(unsigned run, double seconds) {
    if (!mPositionLock)
        mPlaybackPositions.insert(run, seconds);
}

double ZExperimentSettings::GetPlaybackPosition(unsigned run) const {
    constexpr double none = std::numeric_limits<double>::infinity();
    const auto found = mPlaybackPositions.constFind(run);
    if (found == mPlaybackPositions.constEnd() || *found == none)
        return none;
    return *found;
}

QString ZExperimentSettings::toString() const {
    return QStringLiteral("EC::Settings ID = %1, Common SR = %2, UseCommon = %3, Recording mode = %4\n")
        .arg(mSettingsID)
        .arg(mCommonSamplingRate.ToString())
        .arg(mUseCommonSamplingRate ? 1 : 0)
        .arg(RecordingModeName(mRecordingMode));
}

void ZExperimentSettings::Clear() {
    // The per-sensor settings are the one thing a set clears; it holds none before they are built.
}

ZExperimentSettings *ZExperimentSettings::GetDefaultSettings() {
    if (!sDefaultSettings)
        sDefaultSettings = new ZExperimentSettings();
    return sDefaultSettings;
}

void ZExperimentSettings::DeleteDefaultSettings() {
    delete sDefaultSettings;
    sDefaultSettings = nullptr;
}
