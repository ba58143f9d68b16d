#pragma once

#include "gui/foundation/ZAppDialog.h"

#include "hardware/core/NamedConnection.h"

#include <QObject>
#include <QVector>

// The chooser scene's list of spectrometers reachable without a cable (QML type "NimbrelDialogData",
// created and owned by the scene). The device the experiment expects is listed first; display
// indexes map to the stored order. GUI thread.
class SpectrometerConnectionWarningBoxData : public QObject {
    Q_OBJECT
public:
    enum ConnectionStatus { ConnectionPassed = 12344321, ConnectionFailed = 12344322 };
    Q_ENUM(ConnectionStatus)

    explicit SpectrometerConnectionWarningBoxData(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void UpdateDeviceList();
    Q_INVOKABLE int GetDeviceCount();
    Q_INVOKABLE QString GetDevicePortName(int index) const;
    Q_INVOKABLE bool ConnectToNimbrel(int index);
    Q_INVOKABLE QString GetTitleString() const;
    // What the empty list says: "Searching..." while the first refreshes run, then "No devices found".
    Q_INVOKABLE QString GetSearchingString() const;
    Q_INVOKABLE QString GetNoDevicesString() const;
    // How many refreshes the list says "Searching..." before it says "No devices found".
    static constexpr int SearchingRefreshes = 3;
    Q_INVOKABLE int GetSearchingRefreshes() const { return SearchingRefreshes; }
    Q_INVOKABLE QString GetConnetButtonString() const;

private:
    // -1 outside 0..count-1.
    int DeviceIndex(int displayIndex) const;

    QVector<Quorv::NamedConnection> mDevices;
    int mPreferredIndex = -1;
};

// Lists the wireless spectrometers, refreshes the list every 1.5 s and connects the one chosen:
// ConnectionPassed or ConnectionFailed after Connect, -1 for the close button and Escape. GUI thread.
class SpectrometerChooseWirelessDeviceDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerChooseWirelessDeviceDialog(QQmlEngine *engine, QWidget *parent);
};
