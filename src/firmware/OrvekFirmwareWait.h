#pragma once

#include <functional>

// Every fixed wait of an upgrade (between device polls, after a restart, for a copy to finish)
// goes through here, so that a test can run whole upgrades on simulated devices in no time.
namespace OrvekFirmwareWait {

void Sleep(int milliseconds);
// Replaces the sleep; an empty function restores the real one. Set before an upgrade runs.
void SetSleeper(std::function<void(int)> sleeper);

} // namespace OrvekFirmwareWait
