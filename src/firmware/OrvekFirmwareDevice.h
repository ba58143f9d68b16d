#pragma once

#include <QString>
#include <QVector>

#include <atomic>

// One firmware image a device can take.
struct OrvekFirmwareInfo {
    QString mFilePath;
    QString mVersion;
};

// The images offered for a device, with the record's companion value.
struct OrvekFirmwareInfoList {
    QVector<OrvekFirmwareInfo> mFiles;
    int mCompanion = 0;
};

// The firmware manager's record of one attached device that can be updated. Owned by the manager;
// the upgrade state is written by the GUI thread and the manager's polling.
class OrvekFirmwareDevice {
public:
    // The upgrade state that asks the manager's polling to start an upgrade.
    static constexpr int sUpgradeRequested = 3;

    OrvekFirmwareDevice() = default;
    OrvekFirmwareDevice(const OrvekFirmwareDevice &) = delete;
    OrvekFirmwareDevice &operator=(const OrvekFirmwareDevice &) = delete;
    virtual ~OrvekFirmwareDevice() = default;

    // The device's firmware version formatted for display.
    virtual QString GetFirmwareVersionString() const { return mVersionString; }
    void SetFirmwareVersionString(const QString &version) { mVersionString = version; }

    OrvekFirmwareInfoList GetFirmwareInfoList() const { return mInfoList; }
    void SetFirmwareInfoList(const OrvekFirmwareInfoList &list) { mInfoList = list; }

    int GetUpgradeState() const { return mUpgradeState.load(); }
    void SetUpgradeState(int state) { mUpgradeState.store(state); }
    // Asks for an upgrade only while none is under way; true when asked.
    bool RequestUpgrade() {
        int idle = 0;
        return mUpgradeState.compare_exchange_strong(idle, sUpgradeRequested);
    }

private:
    QString mVersionString;
    OrvekFirmwareInfoList mInfoList;
    std::atomic<int> mUpgradeState{0};
};
