/*
 * Accepts power-mode requests without acting on them; both reason texts start empty.
 */
#include "base/core/ZPowerManager.h"

QString ZPowerManager::mReasonRecordingText;
QString ZPowerManager::mReasonReplayingText;

void ZPowerManager::SetPowerMode(PowerMode::Enum) {}
