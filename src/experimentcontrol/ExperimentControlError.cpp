/*
 * Turns result codes into names and writes failures to the debug log, where FireErrorEvent takes
 * the name from ErrorName.
 */
#include "experimentcontrol/ExperimentControlError.h"

#include <QDebug>
#include <QFileInfo>

namespace ExperimentControls {

QString ErrorName(int code) {
    // The position is the code, from 0 for "Ok" to 20 for "TriggerDoesNotExist", so a new name
    // must stand at the index of its enum value.
    static const char *const names[] = {"Ok",
                                        "NotImplemented",
                                        "NotSupported",
                                        "InvalidParameterValue",
                                        "ItemDoesNotExist",
                                        "Ignored",
                                        "ValidInManualRecordingModeOnly",
                                        "InvalidCondition",
                                        "InvalidInCurrentMode",
                                        "StateTransitionIsInvalid",
                                        "CanChangeModeWhenIdleOnly",
                                        "CannotSwitchRunWhileRecording",
                                        "HasDisconnectedSensors",
                                        "HardwareError",
                                        "NoRunsExits",
                                        "NoCurrentRun",
                                        "SettingsIdAlreadyExists",
                                        "SettingsIdDoenNotExist",
                                        "BadStartCondition",
                                        "BadStopCondition",
                                        "TriggerDoesNotExist"};
    // std::size is unsigned; the cast keeps the comparison signed. Code 21 is already out of
    // range, as the last index is 20.
    if (code < 0 || code >= int(std::size(names)))
        return QStringLiteral("***Bad value***");
    return QLatin1String(names[code]);
}

// A null file is accepted and logged as an empty name.
void FireErrorEvent(Error::Enum code, const char *file, int line) {
    // The file name alone: the build machine's folders say nothing about the failure.
    const QString source = file ? QFileInfo(QString::fromUtf8(file)).fileName() : QString();
    // noquote() stops QDebug from adding its own quotes and escaping those around the name.
    qDebug().noquote() << QStringLiteral("Experiment control error: \"%1\" in %2, line %3")
                              .arg(ErrorName(code), source)
                              .arg(line);
}

} // namespace ExperimentControls
